// The format check of the sources (scripts/check_format.sh), run on small
// trees of its own without git's records, as an unpacked archive is: it
// checks the sources it finds there, and a tree without any fails instead
// of passing on none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/scratch_directory.hpp"
#include "support/shell_output.hpp"

namespace {

// The check installs what it lacks; a machine without clang-format 14 and git
// installed skips these cases rather than install them from a test.
bool toolsInstalled() {
  return std::system(
             "dpkg-query -W -f='${Status}' clang-format-14 2>/dev/null |"
             " grep -q 'install ok installed' &&"
             " dpkg-query -W -f='${Status}' git 2>/dev/null |"
             " grep -q 'install ok installed'") == 0;
}

// A tree holding the check, its prerequisites script, the format rules and
// the given files, checked as it stands.
ShellOutput checkTree(const std::map<std::string, std::string>& files) {
  ScratchDirectory tree;
  const std::filesystem::path source = TARVEX_SOURCE_DIR;
  std::filesystem::create_directory(tree / "scripts");
  for (const char* script : {"scripts/check_format.sh", "scripts/prerequisites.sh"}) {
    std::filesystem::copy_file(source / script, tree / script);
  }
  std::filesystem::copy_file(source / ".clang-format", tree / ".clang-format");
  for (const auto& [name, text] : files) {
    std::filesystem::create_directories(std::filesystem::path(tree / name).parent_path());
    std::ofstream(tree / name, std::ios::binary) << text;
  }
  return readShellOutput("GIT_CEILING_DIRECTORIES='" + tree.path + "/..' bash '" + tree.path +
                         "/scripts/check_format.sh' 2>&1");
}

TEST(FormatCheck, ATreeWithoutGitChecksTheSourcesItHolds) {
  if (!toolsInstalled()) GTEST_SKIP() << "clang-format-14 or git is not installed";
  const ShellOutput formatted = checkTree(
      {{"src/a/one.cpp", "int one() { return 1; }\n"}, {"tests/two.hpp", "int two();\n"}});
  EXPECT_EQ(formatted.status, 0) << formatted.out;
  EXPECT_NE(formatted.out.find("all 2 files are formatted"), std::string::npos) << formatted.out;

  const ShellOutput unformatted = checkTree({{"src/a/one.cpp", "int   one( ) {return 1;}\n"}});
  EXPECT_NE(unformatted.status, 0) << unformatted.out;
  EXPECT_NE(unformatted.out.find("src/a/one.cpp"), std::string::npos) << unformatted.out;
}

TEST(FormatCheck, ATreeWithoutSourcesFails) {
  if (!toolsInstalled()) GTEST_SKIP() << "clang-format-14 or git is not installed";
  const ShellOutput run = checkTree({{"README.md", "# nothing to format\n"}});
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("no source files found"), std::string::npos) << run.out;
}

}  // namespace
