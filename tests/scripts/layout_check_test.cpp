// The layout check of src/ (scripts/check_layout.sh), run on small trees of
// its own, each with a README whose layout line gives the order: a tree that
// keeps the order passes, and every kind of wrong place fails with the file,
// the line and the include named, or with the circle of includes inside a
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "support/scratch_directory.hpp"
#include "support/shell_output.hpp"

namespace {

// Writes the files (path under the tree -> text) and runs the check on the tree.
ShellOutput checkTree(const std::map<std::string, std::string>& files) {
  ScratchDirectory tree;
  for (const auto& [name, text] : files) {
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      mkdir((tree / name.substr(0, slash)).c_str(), 0700);
    }
    std::ofstream(tree / name, std::ios::binary) << text;
  }
  const std::string command = "bash '" + std::string(TARVEX_SOURCE_DIR) +
                              "/scripts/check_layout.sh' '" + tree.path + "' 2>&1";
  return readShellOutput(command);
}

const char* const kLayoutLine =
    "Layout: `src/{frame,output,compare,input,cmdline,report,platform}/` (`frame/` on top)\n";

// A tree that keeps the order: every folder includes itself and folders below
// it, main.cpp includes the top, the files of platform/ include each other
// in one direction; report/ is left out (a folder of the order that does not
// exist).
std::map<std::string, std::string> keptTree() {
  return {
      {"README.md", std::string("# Tarvex\n\n") + kLayoutLine},
      {"src/main.cpp", "#include \"frame/driver.hpp\"\n"},
      {"src/frame/driver.hpp", "#include \"output/writer.hpp\"\n#include <vector>\n"},
      {"src/frame/driver.cpp", "#include \"frame/driver.hpp\"\n#include \"platform/io.hpp\"\n"},
      {"src/output/writer.hpp", "#include \"compare/lists.hpp\"\n"},
      {"src/compare/lists.hpp", "#include \"input/table.hpp\"\n"},
      {"src/input/table.hpp", "  #  include <cmdline/options.hpp>\n"},
      {"src/cmdline/options.hpp", "#include \"platform/io.hpp\"\n#include \"gtest/gtest.h\"\n"},
      {"src/platform/io.hpp", "#include <string>\n#include \"platform/other.hpp\"\n"},
      {"src/platform/io.cpp", "#include \"platform/io.hpp\"\n#include \"platform/other.hpp\"\n"},
      {"src/platform/other.hpp", "// includes \"frame/driver.hpp\" in a comment only\n"},
  };
}

TEST(LayoutCheck, ATreeThatKeepsTheOrderPasses) {
  const ShellOutput run = checkTree(keptTree());
  EXPECT_EQ(run.status, 0) << run.out;
}

TEST(LayoutCheck, EveryWrongPlaceIsNamed) {
  struct Case {
    const char* what;
    std::string file;
    std::string text;
    std::string named;  // a line the check must print
  };
  const Case cases[] = {
      {"one folder up", "src/compare/lists.hpp",
       "#include \"input/table.hpp\"\n#include \"output/writer.hpp\"\n",
       "src/compare/lists.hpp:2: includes \"output/writer.hpp\" (output is above compare)"},
      {"from the bottom to the top, in angle brackets", "src/platform/io.cpp",
       "#include <string>\n#include <frame/driver.hpp>\n",
       "src/platform/io.cpp:2: includes \"frame/driver.hpp\" (frame is above platform)"},
      {"to a folder of the order that is new", "src/report/console.cpp",
       "#include \"platform/io.hpp\"\n#include \"cmdline/options.hpp\"\n",
       "src/report/console.cpp:2: includes \"cmdline/options.hpp\" (cmdline is above report)"},
      {"an include the README's order puts above", "README.md",
       "Layout: `src/{frame,output,compare,cmdline,input,report,platform}/`\n",
       "src/input/table.hpp:1: includes \"cmdline/options.hpp\" (cmdline is above input)"},
      {"a folder that has no place in the order", "src/run/state.hpp",
       "#include \"platform/io.hpp\"\n", "src/run/: a folder that is not in the layout order"},
      {"a circle of two files inside a folder", "src/platform/other.hpp",
       "#include \"platform/io.hpp\"\n",
       "src/platform/: the includes run in a circle: io -> other -> io"},
      {"a circle through a .cpp and the .hpp of its name", "src/platform/other.cpp",
       "#include \"platform/other.hpp\"\n#include \"platform/io.hpp\"\n",
       "src/platform/: the includes run in a circle: io -> other -> io"},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> files = keptTree();
    files[c.file] = c.text;
    const ShellOutput run = checkTree(files);
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find(c.named), std::string::npos) << c.what << "\n" << run.out;
    EXPECT_NE(run.out.find("1 wrong place"), std::string::npos) << c.what << "\n" << run.out;
  }
}

TEST(LayoutCheck, ATreeWhoseReadmeHasNoLayoutLineIsNotChecked) {
  std::map<std::string, std::string> files = keptTree();
  files["README.md"] = "Layout: src/ and tests/\n";
  const ShellOutput run = checkTree(files);
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("README.md has no layout line"), std::string::npos) << run.out;
}

}  // namespace
