// Inputs whose size is not known before they are read (pipes, process
// substitutions, devices) beyond the memory budget: they go on by way of
// spill files from where they stand, with the bytes of a run in memory; an
// endless stream of lines ends at the disk, one endless line at the budget.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/catalogue.hpp"
#include "support/run_program.hpp"
#include "support/scratch_directory.hpp"
#include "support/small_file_system.hpp"

namespace {

struct ShellResult {
  int status = -1;
  std::string out;
  std::map<std::string, std::string> files;  // the result and header files
};

// Runs a bash command line in a directory that holds `files` and the message
// catalogues; "$T" in it is the program. Gives the status, the console and
// the files whose names start with "res" or "head".
ShellResult runInShell(const std::map<std::string, std::string>& files, const std::string& line,
                       const std::vector<std::string>& environment = {}) {
  const ScratchDirectory dir("tarvex-unknown");
  for (const auto& [name, bytes] : files) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  for (const char* name : {"message", "messageEN"}) {
    std::ofstream(dir / name, std::ios::binary)
        << fileBytes(std::string(TARVEX_SOURCE_DIR) + "/" + name);
  }
  std::string script = "cd '" + dir.path + "' || exit 99\nT='" TARVEX_BINARY "'\n";
  for (const std::string& entry : environment) script += "export " + entry + "\n";
  script += line + " > console.out 2> /dev/null\n";
  std::ofstream(dir / "run.sh") << script;
  const int raw = std::system(("bash '" + (dir / "run.sh") + "'").c_str());
  ShellResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  result.out = fileBytes(dir / "console.out");
  for (const char* name : {"res1", "res2", "res3", "head1", "head2"}) {
    std::ifstream in(dir / name, std::ios::binary);
    if (in) result.files[name] = fileBytes(dir / name);
  }
  return result;
}

// Lines of about 60 bytes, a share of them in both files, some repeated.
std::string sampleLines(std::uint64_t count, std::uint64_t seed) {
  std::string text = "head line " + std::to_string(seed) + "\n\n";
  for (std::uint64_t k = 0; k < count; ++k) {
    const std::uint64_t key = (k * 2654435761u + seed * (k % 3)) % (count * 2);
    text += "entry " + std::to_string(key) + "\twith  some words   " + std::to_string(key % 7);
    text += k % 50 == 0 ? "\n\n" : "\n";
  }
  return text;
}

}  // namespace

// Every way a pipe meets the budget: the reference file, the new file or both
// through pipes; a small pipe read whole before the other outgrows the
// budget (its header file written once), a large one before a small one;
// with filters, a header and its file, and grouped records. The results,
// header files, console and status are those of the run in memory.
TEST(UnknownSizeInputs, APipeBeyondTheBudgetGivesTheBytesOfTheRunInMemory) {
  const std::map<std::string, std::string> files = {
      {"ref.txt", sampleLines(60000, 1)},
      {"new.txt", sampleLines(58000, 2)},
      {"small.txt", sampleLines(300, 3)},
  };
  struct Way {
    const char* name;
    const char* reference;
    const char* newFile;
  };
  const Way ways[] = {
      {"a reference pipe", "<(cat ref.txt)", "new.txt"},
      {"a new pipe", "ref.txt", "<(cat new.txt)"},
      {"both pipes", "<(cat ref.txt)", "<(cat new.txt)"},
      {"a small reference pipe read before a large new one", "<(cat small.txt)", "<(cat new.txt)"},
      {"a small reference file before a large new pipe", "small.txt", "<(cat new.txt)"},
      {"a large reference pipe before a small new one", "<(cat ref.txt)", "<(cat small.txt)"},
  };
  const char* optionSets[] = {
      "res1 /zo res2 /awo res3 /ngo",
      "res1 /zo res2 /atlo /HE /HRF1 head1 /HRF2 head2",
      "res1 /zo res2 /awo /M",
      "res1 /zo res2 /wo /M#:3 /HE /KB:BEGIN /KE:END /KL:# /HRF1 head1",
  };
  for (const Way& way : ways) {
    for (const char* options : optionSets) {
      SCOPED_TRACE(std::string(way.name) + ", " + options);
      const auto plain = [](std::string name) {
        if (name.starts_with("<(cat ")) name = name.substr(6, name.size() - 7);
        return name;
      };
      const ShellResult inMemory = runInShell(files, "\"$T\" " + plain(way.reference) + " " +
                                                         plain(way.newFile) + " " + options);
      ASSERT_EQ(inMemory.status, 0) << inMemory.out;
      ShellResult piped =
          runInShell(files,
                     std::string("\"$T\" ") + way.reference + " " + way.newFile + " " + options,
                     {"TARVEX_MEMORY=1M"});
      EXPECT_EQ(piped.status, inMemory.status);
      EXPECT_EQ(piped.out, inMemory.out);
      EXPECT_EQ(piped.files.size(), inMemory.files.size());
      for (const auto& [name, bytes] : inMemory.files) {
        EXPECT_TRUE(piped.files[name] == bytes) << name << " differs";
      }
    }
  }
}

// A pipe beyond the budget is read ahead and its bytes are scanned for the
// carriage returns, Ctrl-Z and zero bytes that need a pass of their own:
// where such bytes come only late in the stream, behind the bytes read while
// it was loaded and behind the first pieces, the results and the heading are
// still those of the run in memory.
TEST(UnknownSizeInputs, BytesOfTheirOwnLateInAPipeGiveTheBytesOfTheRunInMemory) {
  struct Tail {
    const char* name;
    std::string bytes;
  };
  const Tail tails[] = {
      {"carriage returns before line feeds", "entry 17\twith  some words   3\r\nlate\r\n\r\n"},
      {"a lone carriage return", "late\rline\nentry 5\twith  some words   5\r"},
      {"a carriage return at the very end", "late line\n\r"},
      {"a Ctrl-Z", "late line\n\x1A\nbehind it\n"},
      {"a Ctrl-Z at the very end", "late line\n\x1A"},
      {"zero bytes", std::string("late\0line\n\0\n", 13)},
  };
  const std::string body = sampleLines(60000, 4);
  for (const Tail& tail : tails) {
    SCOPED_TRACE(tail.name);
    // The first line holds a zero byte where the heading is to show it.
    for (const std::string& head : {std::string(), std::string("first\0line\n", 11)}) {
      const std::map<std::string, std::string> files = {
          {"ref.txt", head + body + tail.bytes},
          {"new.txt", sampleLines(58000, 2) + tail.bytes},
      };
      const std::string options = " res1 /zo res2 /awo res3 /ngo";
      const ShellResult inMemory = runInShell(files, "\"$T\" ref.txt new.txt" + options);
      ASSERT_EQ(inMemory.status, 0) << inMemory.out;
      ShellResult piped =
          runInShell(files, "\"$T\" <(cat ref.txt) <(cat new.txt)" + options, {"TARVEX_MEMORY=1M"});
      EXPECT_EQ(piped.status, inMemory.status);
      EXPECT_EQ(piped.out, inMemory.out);
      EXPECT_EQ(piped.files.size(), inMemory.files.size());
      for (const auto& [name, bytes] : inMemory.files) {
        EXPECT_TRUE(piped.files[name] == bytes) << name << " differs";
      }
    }
  }
}

// The plan of a pipe beyond the budget is made from the bytes and lines it
// brought before it outgrew it: where its later lines are much shorter (many
// more records than planned) or much longer (many more bytes), the results
// are still those of the run in memory.
TEST(UnknownSizeInputs, APipeWhoseLaterLinesDifferGivesTheBytesOfTheRunInMemory) {
  const auto lines = [](std::uint64_t count, std::uint64_t width, std::uint64_t seed) {
    std::string text;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::string key = std::to_string((k * 2654435761u + seed) % (count / 2 + 1));
      text += key + std::string(width > key.size() ? width - key.size() : 0, 'x') + "\n";
    }
    return text;
  };
  struct Shape {
    const char* name;
    std::string reference;
    std::string newFile;
  };
  const Shape shapes[] = {
      {"short lines behind long ones", lines(4000, 200, 1) + lines(400000, 2, 2),
       lines(3000, 200, 3) + lines(300000, 2, 4)},
      {"long lines behind short ones", lines(200000, 2, 5) + lines(6000, 1000, 6),
       lines(150000, 2, 7) + lines(5000, 1000, 8)},
  };
  for (const Shape& shape : shapes) {
    const std::map<std::string, std::string> files = {{"ref.txt", shape.reference},
                                                      {"new.txt", shape.newFile}};
    const std::string options = " res1 /zo res2 /awo res3 /ngo";
    const ShellResult inMemory = runInShell(files, "\"$T\" ref.txt new.txt" + options);
    ASSERT_EQ(inMemory.status, 0) << inMemory.out;
    for (const char* inputs : {"<(cat ref.txt) <(cat new.txt)", "<(cat ref.txt) new.txt"}) {
      SCOPED_TRACE(std::string(shape.name) + ", " + inputs);
      ShellResult piped =
          runInShell(files, std::string("\"$T\" ") + inputs + options, {"TARVEX_MEMORY=1M"});
      EXPECT_EQ(piped.status, inMemory.status);
      EXPECT_EQ(piped.out, inMemory.out);
      EXPECT_EQ(piped.files.size(), inMemory.files.size());
      for (const auto& [name, bytes] : inMemory.files) {
        EXPECT_TRUE(piped.files[name] == bytes) << name << " differs";
      }
    }
  }
}

// An endless stream of lines is spread until the disk of the spill files is
// full: the run ends like any spill file that cannot be written, no result
// is written, and nothing is left on the disk.
TEST(UnknownSizeInputs, AnEndlessStreamOfLinesEndsAtTheDisk) {
  const SmallFileSystem temporary("4m");
  if (!temporary.whyNot.empty()) GTEST_SKIP() << temporary.whyNot;
  for (const char* line : {"\"$T\" <(yes) one.txt res1 /z", "\"$T\" one.txt <(yes) res1 /z"}) {
    SCOPED_TRACE(line);
    const ShellResult result =
        runInShell({{"one.txt", "y\n"}}, line,
                   {"TARVEX_MEMORY=1M", "TMPDIR=" + temporary.directory.path});
    EXPECT_EQ(result.status, 5);
    const std::string report = "28, \n" + catalogueLine(5) + temporary.directory.path + "\n";
    EXPECT_TRUE(result.out.ends_with(report)) << result.out;
    EXPECT_EQ(result.files.count("res1"), 0u);
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + temporary.directory.path + "')\"").c_str()), 0)
        << "the spill directory is not empty";
  }
}

// One record beyond what the budget can hold ends the run with message 2
// and the error number of memory that could not be had, status 1, whether it
// comes through a device, a pipe or a regular file (sparse, of zero bytes),
// and whether it is one line or a group of lines.
TEST(UnknownSizeInputs, ARecordBeyondTheBudgetEndsTheRun) {
  const std::string ending = catalogueLine(2) + "12 \n";
  struct Case {
    const char* name;
    std::string line;
  };
  const Case cases[] = {
      {"a device of zero bytes as the reference file", "\"$T\" /dev/zero one.txt res1 /z"},
      {"a device of zero bytes as the new file", "\"$T\" one.txt /dev/zero res1 /z"},
      {"a pipe of one endless line", "\"$T\" one.txt <(tr -d '\\n' < /dev/zero) res1 /z"},
      {"a sparse file of zero bytes", "truncate -s 64M zeros && \"$T\" zeros one.txt res1 /z"},
      {"a grouped record beyond it",
       "seq 1 2000000 > lines && \"$T\" lines one.txt res1 /z /M#:1000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShellResult result = runInShell({{"one.txt", "y\n"}}, c.line, {"TARVEX_MEMORY=4M"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with(ending)) << result.out;
    EXPECT_EQ(result.files.count("res1"), 0u);
  }
}
