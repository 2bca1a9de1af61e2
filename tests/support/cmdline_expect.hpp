// Table-driven end-to-end checks: one run of the program against its exit
// status, its exact standard output and the exact set of files it leaves.
#ifndef TESTS_SUPPORT_CMDLINE_EXPECT_HPP
#define TESTS_SUPPORT_CMDLINE_EXPECT_HPP

#include <gtest/gtest.h>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.hpp"

struct ExpectedRun {
  int status = 0;
  // "@DIR@" stands for the full path of the scratch directory.
  std::string out;
  // Every file afterwards (catalogues excluded); nothing = any content.
  std::map<std::string, std::optional<std::string>> files;
};

inline std::string cmdlineReplaceAll(std::string text, const std::string& from,
                                     const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

inline ProgramResult expectRun(const ProgramRun& run, const ExpectedRun& expected) {
  const ProgramResult result = runProgramCase(run);
  char resolved[PATH_MAX];
  const std::string directory =
      realpath(result.directory.c_str(), resolved) != nullptr ? resolved : result.directory;
  EXPECT_EQ(result.status, expected.status);
  EXPECT_EQ(showBytes(result.out), showBytes(cmdlineReplaceAll(expected.out, "@DIR@", directory)));
  std::vector<std::string> names;
  std::vector<std::string> expectedNames;
  for (const auto& entry : result.files) names.push_back(entry.first);
  for (const auto& entry : expected.files) expectedNames.push_back(entry.first);
  EXPECT_EQ(names, expectedNames);
  for (const auto& [name, bytes] : expected.files) {
    const auto found = result.files.find(name);
    if (found == result.files.end() || !bytes) continue;
    EXPECT_EQ(showBytes(found->second), showBytes(*bytes)) << "file " << name;
  }
  return result;
}

// The files given to a run, all expected unchanged afterwards, plus others.
inline std::map<std::string, std::optional<std::string>> cmdlineUnchanged(
    const std::map<std::string, std::string>& given,
    const std::map<std::string, std::optional<std::string>>& more = {}) {
  std::map<std::string, std::optional<std::string>> files(more.begin(), more.end());
  for (const auto& [name, bytes] : given) files.emplace(name, bytes);
  return files;
}

#endif  // TESTS_SUPPORT_CMDLINE_EXPECT_HPP
