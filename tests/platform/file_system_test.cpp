/*
 * Checks the path helpers with tables of inputs and expected results. The full-path tests work on
 * text, taking relative names from the working directory, while the directory query is run against
 * a scratch directory made on disk. A bare name splits into an empty directory part, and the query
 * answers found for that same empty string.
 */
#include "platform/file_system.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch_directory.hpp"

namespace {

std::string currentDirectory() {
  char buffer[4096];
  // getcwd gives null when the path does not fit the buffer, which becomes an empty string; the
  // caller must rule that out before building expected paths from it.
  return getcwd(buffer, sizeof buffer) == nullptr ? std::string() : std::string(buffer);
}

}  // namespace

TEST(FullPath, IsAbsoluteAndLexicallyNormalised) {
  const std::string cwd = currentDirectory();
  ASSERT_FALSE(cwd.empty());
  struct PathCase {
    const char* name;
    std::string path;
  };
  const std::vector<PathCase> cases = {
      {"list", cwd + "/list"},
      {"./list", cwd + "/list"},
      {"a/./b//c/../d", cwd + "/a/b/d"},
      {"a/b/../../list", cwd + "/list"},
      {".", cwd},
      {"dir/", cwd + "/dir"},
      {"/abs/x.txt", "/abs/x.txt"},
      {"//abs///x.txt", "/abs/x.txt"},
      {"/abs/./y/../x.txt", "/abs/x.txt"},
      {"/..", "/"},
      {"/../../etc", "/etc"},
      {"/", "/"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fullPath(c.name), c.path);
  }
}

TEST(FullPath, KeepsSymbolicLinks) {
  const ScratchDirectory scratch;
  const std::string& dir = scratch.path;
  ASSERT_EQ(symlink("/usr", (dir + "/link").c_str()), 0);
  // Resolving the link would give /usr here; cancelling bin against the dots as text keeps the
  // link's own name.
  EXPECT_EQ(fullPath(dir + "/link/bin/.."), dir + "/link");
  EXPECT_EQ(fullPath(dir + "/link/../x"), dir + "/x");
}

TEST(SplitPath, GivesDirectoryWithItsSeparatorBaseNameAndExtension) {
  struct SplitCase {
    const char* path;
    const char* directory;
    const char* baseName;
    const char* extension;
  };
  // In each row the three parts joined give the path back. Only the last dot of the final name
  // starts the extension: x.tar.gz gives x.tar and .gz, while the dot in a.d/res stays in the
  // directory.
  const std::vector<SplitCase> cases = {
      {"res.txt", "", "res", ".txt"},
      {"res", "", "res", ""},
      {"dir/res.txt", "dir/", "res", ".txt"},
      {"a/b/c/res", "a/b/c/", "res", ""},
      {"/abs/x.tar.gz", "/abs/", "x.tar", ".gz"},
      {"/res.txt", "/", "res", ".txt"},
      {"a.d/res", "a.d/", "res", ""},
      {"dir/", "dir/", "", ""},
      {"../up.txt", "../", "up", ".txt"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    const PathParts parts = splitPath(c.path);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.baseName, c.baseName);
    EXPECT_EQ(parts.extension, c.extension);
  }
}

TEST(DirectoryQuery, MissingPathsAndFilesAreNotFound) {
  const ScratchDirectory scratch;
  const std::string& dir = scratch.path;
  // The temporary stream closes at the end of this statement, so the file exists before the
  // queries run.
  std::ofstream(dir + "/file") << "x";
  struct QueryCase {
    const char* name;
    std::string path;
    PathAnswer answer;
  };
  const std::vector<QueryCase> cases = {
      {"empty path is the current directory", "", PathAnswer::found},
      {"existing directory", dir + "/", PathAnswer::found},
      {"existing directory without separator", dir, PathAnswer::found},
      {"missing directory", dir + "/none/", PathAnswer::notFound},
      {"missing deeper directory", dir + "/none/more/", PathAnswer::notFound},
      {"file as directory", dir + "/file/", PathAnswer::notFound},
      {"below a file", dir + "/file/sub/", PathAnswer::notFound},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(queryDirectory(c.path), c.answer);
  }
}
