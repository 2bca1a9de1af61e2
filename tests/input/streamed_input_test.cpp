#include "input/streamed_input.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmdline/result_requests.hpp"
#include "cmdline/settings_resolution.hpp"
#include "frame/driver.hpp"
#include "frame/trace_lines.hpp"
#include "input/file_loading.hpp"
#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/loaded_input.hpp"
#include "input/text_filters.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/reading_file.hpp"
#include "report/failure_table.hpp"
#include "report/report.hpp"
#include "support/child_process.hpp"
#include "support/cmdline_capture.hpp"
#include "support/run_program.hpp"
#include "support/sanitizers.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace std::string_literals;

struct Record {
  std::uint64_t number = 0;
  std::string bytes;  // its `length` bytes
  bool operator==(const Record&) const = default;
};

// What the front end of one file leaves behind.
struct FrontEnd {
  int status = -1;  // the status the run ended with; -1 = it goes on
  std::string console;
  std::vector<Record> records;
  bool headerFileWritten = false;
  std::string headerFile;
  std::uint64_t headerOffset = 0;
  std::string heading;
  bool zeroBytesInside = false;
  bool operator==(const FrontEnd&) const = default;
};

std::string readWhole(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The heading a result would show for the text.
std::string headingOf(const InputText& text) { return std::string(headingLine(text)); }

void releaseTable(LineTable& table) {
  for (int k = 0; k < table.blockCount; ++k) {
    releaseBulk(table.blocks[k].records, table.blocks[k].capacity * sizeof(LineRecord));
  }
  if (table.records != nullptr) releaseTableArray(table);
  table = LineTable{};
}

// A run over the argument list (from entry 1 on), its options scanned as the
// program scans them.
struct TestRun {
  CapturedConsole capture;
  std::vector<std::string> texts;
  Report report;
  ArgumentList arguments;
  Settings settings;
  WorkerPool workers;
  MemoryBudget budget = takeMemoryBudget();
  // What the front end gives.
  InputText text;
  LineTable table;

  explicit TestRun(const std::vector<std::string>& given) : texts(given) {
    report.console = capture.console;
    arguments.entries[static_cast<std::size_t>(arguments.count++)] = "tarvex";
    for (const std::string& argument : texts) {
      arguments.entries[static_cast<std::size_t>(arguments.count++)] = argument.c_str();
    }
    const CommandScan scan = scanCommandLine(arguments);
    printSwitchGroupLines(report, arguments, scan);
    settings = resolveSettings(arguments, scan);
  }
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;
  ~TestRun() {
    if (text.bytes != nullptr) releaseBulk(text.bytes, text.allocated);
    releaseTable(table);
  }

  void finish(FrontEnd& end, const std::string& headerPath) {
    end.console = capture.text();
    end.headerFile = readWhole(headerPath, end.headerFileWritten);
    end.headerOffset = text.headerOffset;
    end.heading = headingOf(text);
    end.zeroBytesInside = text.zeroBytesInside;
  }
};

// The front end over the whole loaded text, as a run makes it; with
// `readAhead`, from the file as the mode choice reads it ahead, whose line
// feeds must then be those of the file.
FrontEnd loadedFrontEnd(const std::vector<std::string>& arguments, InputRole role,
                        const std::string& headerPath, bool readAhead = false,
                        const std::string& fileText = {}) {
  FrontEnd end;
  TestRun test(arguments);
  try {
    InputReadAhead ahead;
    if (readAhead) {
      ahead = readInputAhead(role == InputRole::newFile ? test.settings.newName
                                                        : test.settings.referenceName,
                             0, test.budget, Workers(test.workers));
      EXPECT_EQ(ahead.ready, !fileText.empty());
      if (ahead.ready) {
        EXPECT_EQ(ahead.lineFeeds,
                  static_cast<std::uint64_t>(std::count(fileText.begin(), fileText.end(), '\n')));
      }
    }
    LoadedInput loaded;
    if (const Failure failure =
            prepareInput(test.report.console, reportingSink(test.report), test.settings, role, 0,
                         test.budget, test.workers, &ahead, loaded)) {
      throw RunEnd{reportFailure(test.report, failure)};
    }
    test.text = loaded.text;
    test.table = loaded.table;
    for (std::uint64_t k = 0; k < test.table.count; ++k) {
      const LineRecord& record = *recordAt(test.table, k);
      end.records.push_back(
          Record{record.number,
                 std::string(record.text(), static_cast<std::size_t>(record.length))});
    }
  } catch (const RunEnd& ending) {
    end.status = ending.status;
  }
  test.finish(end, headerPath);
  return end;
}

void takeRecord(void* context, std::uint64_t number, const char* text, std::uint64_t length) {
  static_cast<std::vector<Record>*>(context)->push_back(
      Record{number, std::string(text, static_cast<std::size_t>(length))});
}

// Takes the records of pieces cut on the workers, by piece, and puts them
// behind the records taken one by one once the pieces' numbers are known.
struct PieceRecords {
  std::vector<Record>* records = nullptr;
  std::vector<std::vector<std::string>> pieces;
};

void beginPieces(void* context, const char*, std::uint64_t, std::uint64_t count) {
  auto& taken = *static_cast<PieceRecords*>(context);
  taken.pieces.assign(static_cast<std::size_t>(count), {});
}

void takePieceRecord(void* context, std::uint64_t piece, const char* text, std::uint64_t length) {
  static_cast<PieceRecords*>(context)
      ->pieces[static_cast<std::size_t>(piece)]
      .emplace_back(text, static_cast<std::size_t>(length));
}

void endPieces(void* context, const std::uint64_t* firstNumbers, std::uint64_t count) {
  auto& taken = *static_cast<PieceRecords*>(context);
  EXPECT_EQ(count, taken.pieces.size());
  for (std::size_t k = 0; k < taken.pieces.size(); ++k) {
    std::uint64_t number = firstNumbers[k];
    for (std::string& bytes : taken.pieces[k]) taken.records->push_back(Record{number++, bytes});
  }
  taken.pieces.clear();
}

// Where the streamed front end takes its input from: the named file; the
// file's first `split` bytes read already by a load that outgrew its memory,
// the rest from the file open behind them; or the file loaded whole (its
// header file written by the load).
enum class StreamFrom { file, outgrown, loaded };

FrontEnd streamedFrontEnd(const std::vector<std::string>& arguments, InputRole role,
                          const std::string& headerPath, std::uint64_t pieceBytes,
                          StreamFrom from = StreamFrom::file, std::uint64_t split = 0,
                          bool onWorkers = false) {
  FrontEnd end;
  TestRun test(arguments);
  PieceRecords pieceRecords{&end.records, {}};
  try {
    StreamedInput streamed;
    StreamStart start;
    if (onWorkers) {
      // Blocks and pieces of sizes that vary with the pieces read, so that
      // their ends fall everywhere.
      test.workers.count = 3;
      start.pieces =
          PieceSink{Workers(test.workers), 1 + pieceBytes % 4, 1 + pieceBytes % 13, beginPieces,
                    takePieceRecord,       endPieces,          &pieceRecords};
    }
    OutgrownInput outgrown;
    LoadedInput loaded;
    const char* name =
        role == InputRole::newFile ? test.settings.newName : test.settings.referenceName;
    if (from == StreamFrom::outgrown) {
      outgrown.happened = true;
      EXPECT_TRUE(openForReading(outgrown.file, name));
      StreamContents& early = outgrown.contents;
      early.capacity = split + 1;
      early.bytes = static_cast<char*>(allocateBulk(early.capacity));
      early.size = static_cast<std::uint64_t>(readUpTo(outgrown.file, early.bytes, split));
      start.outgrown = &outgrown;
    }
    if (from == StreamFrom::loaded) {
      if (const Failure failure =
              prepareInput(test.report.console, reportingSink(test.report), test.settings, role, 0,
                           test.budget, test.workers, nullptr, loaded)) {
        throw RunEnd{reportFailure(test.report, failure)};
      }
      test.table = loaded.table;
      start.loaded = &loaded;
      // The load wrote the header file; the stream must not write it again.
      std::remove(headerPath.c_str());
    }
    const Failure failure =
        streamInputRecords(test.report.console, reportingSink(test.report), test.settings, role,
                           pieceBytes, RecordSink{takeRecord, &end.records}, streamed, start);
    if (from == StreamFrom::loaded) releaseBulk(loaded.text.bytes, loaded.text.allocated);
    if (failure) throw RunEnd{reportFailure(test.report, failure)};
    test.text = streamed.text;
    EXPECT_EQ(streamed.records, end.records.size());
  } catch (const RunEnd& ending) {
    end.status = ending.status;
  }
  test.finish(end, headerPath);
  return end;
}

std::string roleName(InputRole role) { return role == InputRole::newFile ? "new" : "reference"; }

// The arguments of a run over the two files with the options; "@" in an
// option stands for the header file's path.
std::vector<std::string> argumentsFor(const ScratchDirectory& dir,
                                      const std::vector<std::string>& options,
                                      const std::string& headerPath) {
  std::vector<std::string> arguments = {dir / "ref.txt", dir / "new.txt"};
  for (const std::string& option : options)
    arguments.push_back(option == "@" ? headerPath : option);
  return arguments;
}

// Compares the streamed front end with the loaded one over the file of the
// role holding `text`; true when they agree.
bool sameAsLoaded(const ScratchDirectory& dir, const std::string& text,
                  const std::vector<std::string>& options, InputRole role,
                  std::uint64_t pieceBytes) {
  const std::string other = role == InputRole::newFile ? "ref.txt" : "new.txt";
  const std::string mine = role == InputRole::newFile ? "new.txt" : "ref.txt";
  writeWhole(dir / other, "x\n");
  writeWhole(dir / mine, text);
  const std::string loadedHeader = dir / "loaded.hdr";
  const std::string streamedHeader = dir / "streamed.hdr";
  std::remove(loadedHeader.c_str());
  std::remove(streamedHeader.c_str());
  const FrontEnd loaded =
      loadedFrontEnd(argumentsFor(dir, options, loadedHeader), role, loadedHeader);
  const FrontEnd streamed = streamedFrontEnd(argumentsFor(dir, options, streamedHeader), role,
                                             streamedHeader, pieceBytes);
  std::remove(loadedHeader.c_str());
  const FrontEnd readAhead =
      loadedFrontEnd(argumentsFor(dir, options, loadedHeader), role, loadedHeader, true, text);
  std::remove(streamedHeader.c_str());
  const std::uint64_t split = text.size() * (pieceBytes % 7) / 6;
  const FrontEnd outgrown =
      streamedFrontEnd(argumentsFor(dir, options, streamedHeader), role, streamedHeader, pieceBytes,
                       StreamFrom::outgrown, split);
  std::remove(streamedHeader.c_str());
  FrontEnd fromLoaded = streamedFrontEnd(argumentsFor(dir, options, streamedHeader), role,
                                         streamedHeader, pieceBytes, StreamFrom::loaded);
  std::remove(streamedHeader.c_str());
  const FrontEnd onWorkers =
      streamedFrontEnd(argumentsFor(dir, options, streamedHeader), role, streamedHeader, pieceBytes,
                       StreamFrom::file, 0, true);
  std::remove(streamedHeader.c_str());
  const FrontEnd outgrownOnWorkers =
      streamedFrontEnd(argumentsFor(dir, options, streamedHeader), role, streamedHeader, pieceBytes,
                       StreamFrom::outgrown, split, true);
  // Only the load wrote the header file.
  const bool writtenAgain = fromLoaded.headerFileWritten;
  fromLoaded.headerFileWritten = loaded.headerFileWritten;
  fromLoaded.headerFile = loaded.headerFile;

  std::ostringstream where;
  where << roleName(role) << " file " << showBytes(text) << ", pieces of " << pieceBytes
        << " bytes, options";
  for (const std::string& option : options) where << " " << showBytes(option);
  SCOPED_TRACE(where.str());
  bool same = true;
  auto check = [&](bool equal, const char* what) {
    if (!equal) {
      ADD_FAILURE() << what << " differs";
      same = false;
    }
  };
  check(readAhead == loaded, "the front end of the file read ahead");
  check(outgrown == streamed, "the front end after bytes read by an outgrown load");
  check(onWorkers == streamed, "the front end with lines cut on the workers");
  check(outgrownOnWorkers == streamed, "the same after bytes read by an outgrown load");
  check(fromLoaded == loaded, "the records of the loaded text streamed on");
  check(!writtenAgain, "no header file written by the loaded text streamed on");
  check(loaded.status == streamed.status, "the status");
  check(loaded.console == streamed.console, "the console output");
  check(loaded.records.size() == streamed.records.size(), "the record count");
  for (std::size_t k = 0; k < loaded.records.size() && k < streamed.records.size(); ++k) {
    if (!(loaded.records[k] == streamed.records[k])) {
      ADD_FAILURE() << "record " << k + 1 << ": loaded " << loaded.records[k].number << " "
                    << showBytes(loaded.records[k].bytes) << ", streamed "
                    << streamed.records[k].number << " " << showBytes(streamed.records[k].bytes);
      same = false;
      break;
    }
  }
  check(loaded.headerFileWritten == streamed.headerFileWritten, "whether a header file is written");
  check(loaded.headerFile == streamed.headerFile, "the header file");
  if (loaded.status == -1) {
    check(loaded.headerOffset == streamed.headerOffset, "the header offset");
    check(loaded.heading == streamed.heading, "the heading");
    check(loaded.zeroBytesInside == streamed.zeroBytesInside, "the zero-byte flag");
  }
  return same;
}

// Random texts of the bytes that need care, and random options over them.
struct CaseMaker {
  std::mt19937 random;
  explicit CaseMaker(unsigned seed) : random(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  }
  bool chance(unsigned percent) { return below(100) < percent; }
  template <std::size_t N>
  std::string oneOf(const std::string (&choices)[N]) {
    return choices[below(N)];
  }

  std::string text() {
    static const std::string tokens[] = {"a",    "b",  "ab",   "\n",  "\n",  "\n", "\n\n",
                                         "\r\n", "\r", "\x1a", "\0"s, "\t",  " ",  "  ",
                                         "<<",   ">>", "#",    " #",  "END", "x y"};
    std::string text;
    const std::size_t count = below(chance(10) ? 400 : 60);
    for (std::size_t k = 0; k < count; ++k) text += oneOf(tokens);
    return text;
  }

  std::vector<std::string> options() {
    static const std::string begins[] = {"<<", "<", "a", "a\nb"};
    static const std::string ends[] = {">>", ">", "\n", "b"};
    static const std::string lineKeys[] = {"#", "a", "\n#", "ab", "\t"};
    static const std::string tailKeys[] = {"#", "b", "END", "\n"};
    static const std::string headerTexts[] = {"END", "a", "", "\n", "b\n", "a\nb"};
    static const std::string lineStarts[] = {"END", "#", "", "a", "\n"};
    static const std::string counts[] = {"2", "3", "1", "4"};
    std::vector<std::string> options;
    if (chance(30)) options.push_back("/KB:" + oneOf(begins));
    if (chance(30)) options.push_back("/KE:" + oneOf(ends));
    if (chance(25)) options.push_back("/KL:" + oneOf(lineKeys));
    if (chance(25)) options.push_back("/KR:" + oneOf(tailKeys));
    if (chance(25)) options.push_back("/DL");
    if (chance(20)) options.push_back("/DT");
    if (chance(25)) options.push_back("/DS");
    if (chance(25)) options.push_back("/HE");
    if (chance(20)) options.push_back("/HE:" + oneOf(headerTexts));
    if (chance(20)) options.push_back("/HEL:" + oneOf(lineStarts));
    if (chance(25)) options.push_back("/M");
    if (chance(25)) options.push_back("/M:");
    if (chance(30)) options.push_back("/M#:" + oneOf(counts));
    if (chance(40)) {
      options.push_back(chance(50) ? "/HRF1" : "/HRF2");
      options.push_back("@");
    }
    return options;
  }

  std::uint64_t pieceBytes() {
    if (chance(70)) return 1 + below(64);
    if (chance(70)) return 65 + below(4000);
    return std::uint64_t{1} << 20;
  }
};

TEST(StreamedInput, HandsOnTheRecordsOfTheLoadedFrontEnd) {
  ScratchDirectory dir;
  CaseMaker maker(20261222);
  int failures = 0;
  for (int k = 0; k < 1500 && failures < 3; ++k) {
    const std::string text = maker.text();
    const std::vector<std::string> options = maker.options();
    const InputRole role = maker.chance(50) ? InputRole::reference : InputRole::newFile;
    const std::uint64_t pieceBytes = maker.pieceBytes();
    if (!sameAsLoaded(dir, text, options, role, pieceBytes)) ++failures;
  }
}

struct BoundaryCase {
  const char* name;
  std::string text;
  std::vector<std::string> options;
};

// Each case over both roles and every piece size up to the text's size, so
// that a piece ends at every byte of it.
TEST(StreamedInput, PiecesEndAtEveryAwkwardPlace) {
  const std::vector<BoundaryCase> cases = {
      {"carriage returns before line feeds", "ab\r\ncd\r\n\r\n\r\ne", {}},
      {"a carriage return before a carriage return and a line feed", "a\r\r\nb\r", {}},
      {"a Ctrl-Z in the last byte", "ab\ncd\x1a", {}},
      {"a Ctrl-Z in the middle and a second one", "a\x1a\nb\x1a", {}},
      {"a Ctrl-Z before the last line end", "ab\x1a\r\n", {}},
      {"a Ctrl-Z before a lone carriage return", "ab\x1a\r", {}},
      {"zero bytes in the text", "a\0b\n\0\n"s, {}},
      {"a zero byte only in the header", "h\0\n\nbody\n"s, {"/HE"}},
      {"one byte", "x", {}},
      {"lines of every length", "\na\nbb\n\nccc\ndddd\n\n\neeeee\nf\n", {}},
      {"the last line without its line feed", "ab\ncd\n\nef", {}},
      {"a zero byte in a late line", "a\nb\nc\nd\ne\0f\ng\n"s, {}},
      {"a Ctrl-Z in a late line", "a\nb\nc\nd\ne\x1a\nf\n", {}},
      {"a line longer than the rest", "a\nb\n" + std::string(40, 'x') + "\nc\nd\n", {}},
      {"a header rule that finds none", "a\nb\nc\nd\n", {"/HE:zz", "/HRF1", "@"}},
      {"a header file without a header rule", "a\nb\nc\n", {"/HRF2", "@"}},
      {"one line feed", "\n", {}},
      {"two line feeds", "\n\n", {}},
      {"a block over several lines", "a<<b\nc\nd>>e\nf\n", {"/KB:<<", "/KE:>>"}},
      {"a block right behind a block", "a<<x>><<y>>b\n<<\n>>\n", {"/KB:<<", "/KE:>>"}},
      {"an unclosed block", "a\n<<b\nc\n", {"/KB:<<", "/KE:>>"}},
      {"a block ended by a line feed", "a<b\nc<d\ne\n", {"/KB:<", "/KE:\n"}},
      {"key lines", "#a\nb\n  #c\n#d\ne", {"/KL:#"}},
      {"a key line key with a line feed", "a\n\n#b\n \n#c\n\n", {"/KL:\n#"}},
      {"line tails", "a#b\n#\nc#", {"/KR:#"}},
      {"a run of empty lines", "\n\na\n\n\n\nb\n\n", {"/DL"}},
      {"runs of blanks", "a    b\n  \n   ", {"/DS", "/DT"}},
      {"tabs and blanks", "a\t \tb\n\t\t", {"/DT", "/DS"}},
      {"an empty line ends the header", "h1\nh2\n\nbody\nmore\n", {"/HE", "/HRF1", "@"}},
      {"no empty line: no header", "a\nb\nc", {"/HE", "/HRF2", "@"}},
      {"a header text in the last line", "a\nb\nxENDy", {"/HE:END", "/HRF1", "@"}},
      {"a header text over a line end", "x\nab\nc\nd\n", {"/HE:b\nc", "/HRF2", "@"}},
      {"a header text cut by a block's held bytes",
       "aEN<x>D\nb\nEND\nc\n",
       {"/KB:<x", "/KE:>", "/HE:END"}},
      {"a line that starts a header end", "END\na\nENDz\nb\n", {"/HEL:END", "/HR1"}},
      {"three header rules", "t\n\na\nEND\nb\nENDc\nd\ne\n", {"/HE", "/HE:END", "/HEL:E"}},
      {"a header rule that fails after one that found", "t\n\na\nb\n", {"/HE", "/HE:zz"}},
      {"paragraphs", "a\nb\n\nc\nd\n\ne", {"/M"}},
      {"double spacing consumes the byte behind a line", "a\nXb\nYc\n\nd", {"/M:"}},
      {"counted lines", "a\nb\nc\nd\ne", {"/M#:2"}},
      {"counted lines with paragraphs", "a\nb\n\nc\nd\ne\n\nf\n\n", {"/M", "/M#:2"}},
      {"counted lines with double spacing", "a\n\nb\n\nc\n\nd\n", {"/M:", "/M#:3"}},
      {"all groupings", "a\n\nb\nc\n\n\nd\ne\n\n", {"/M", "/M:", "/M#:2"}},
      {"counted lines behind a header", "h\n\n\na\nb\nc\n", {"/HE", "/M#:2"}},
      {"everything at once",
       "h\r\n\r\n<<x\r\n>>a  b\r\n#c\r\n\r\nd\te#f\r\n\x1a",
       {"/KB:<<", "/KE:>>", "/KL:#", "/KR:#", "/DL", "/DT", "/DS", "/HE", "/M#:2", "/HRF1", "@"}},
  };
  ScratchDirectory dir;
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const InputRole role : {InputRole::reference, InputRole::newFile}) {
      for (std::uint64_t pieceBytes = 1; pieceBytes <= c.text.size() + 1; ++pieceBytes) {
        if (!sameAsLoaded(dir, c.text, c.options, role, pieceBytes)) break;
      }
    }
  }
}

// The failures before any record: the same texts and statuses as the loaded
// front end.
TEST(StreamedInput, EndsOnTheFailuresOfTheLoadedFrontEnd) {
  ScratchDirectory dir;
  for (const InputRole role : {InputRole::reference, InputRole::newFile}) {
    SCOPED_TRACE(roleName(role));
    const std::string mine = role == InputRole::newFile ? "new.txt" : "ref.txt";
    const std::string other = role == InputRole::newFile ? "ref.txt" : "new.txt";
    struct Failure {
      const char* name;
      void (*make)(const std::string& path);
    };
    const Failure failures[] = {
        {"an empty file", [](const std::string& path) { writeWhole(path, ""); }},
        {"a missing file", [](const std::string& path) { std::remove(path.c_str()); }},
        {"a directory",
         [](const std::string& path) {
           std::remove(path.c_str());
           ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
         }},
    };
    for (const Failure& failure : failures) {
      SCOPED_TRACE(failure.name);
      writeWhole(dir / other, "x\n");
      failure.make(dir / mine);
      const std::vector<std::string> arguments = {dir / "ref.txt", dir / "new.txt", "/HRF1",
                                                  dir / "h"};
      const FrontEnd loaded = loadedFrontEnd(arguments, role, dir / "h");
      std::remove((dir / "h").c_str());
      const FrontEnd streamed = streamedFrontEnd(arguments, role, dir / "h", 16);
      EXPECT_NE(loaded.status, -1);
      EXPECT_EQ(streamed.status, loaded.status);
      EXPECT_EQ(streamed.console, loaded.console);
      EXPECT_FALSE(streamed.headerFileWritten);
      std::remove((dir / "h").c_str());
      rmdir((dir / mine).c_str());
    }
  }
  // Without a new file's name the reference file is not even looked at.
  const FrontEnd loaded = loadedFrontEnd({dir / "ref.txt"}, InputRole::reference, dir / "h");
  const FrontEnd streamed =
      streamedFrontEnd({dir / "ref.txt"}, InputRole::reference, dir / "h", 16);
  EXPECT_EQ(loaded.status, kStatusBadArguments);
  EXPECT_EQ(streamed.status, loaded.status);
  EXPECT_EQ(streamed.console, loaded.console);
}

// Text that waits for its header and cannot go to the temporary directory
// ends the run like memory that could not be had.
TEST(StreamedInput, ATemporaryDirectoryThatCannotTakeTheWaitingTextEndsTheRun) {
  ScratchDirectory dir;
  writeWhole(dir / "ref.txt", "a\nb\nc\nd\ne\nf\n");
  writeWhole(dir / "new.txt", "x\n");
  const std::string missing = dir / "missing";
  // The outer TMPDIR, if any, is set back for the tests after this one.
  const char* outer = std::getenv("TMPDIR");
  const std::optional<std::string> kept =
      outer != nullptr ? std::optional<std::string>(outer) : std::nullopt;
  ASSERT_EQ(setenv("TMPDIR", missing.c_str(), 1), 0);
  const FrontEnd streamed = streamedFrontEnd({dir / "ref.txt", dir / "new.txt", "/HE"},
                                             InputRole::reference, dir / "head", 1);
  if (kept) {
    setenv("TMPDIR", kept->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(streamed.status, kStatusFailure);
  EXPECT_TRUE(streamed.records.empty());
  const std::string errorNumber = std::to_string(ENOENT) + " \n";
  EXPECT_TRUE(streamed.console.ends_with(errorNumber)) << streamed.console;
}

// A pipe is read to its end like a file; an empty one is an empty file.
TEST(StreamedInput, APipeIsReadToItsEnd) {
  ScratchDirectory dir;
  const std::string text = "h\r\n\r\na\r\nb\tc\r\n\x1a";
  const std::vector<std::string> options = {"/HE", "/DT", "/HRF1", dir / "head"};
  writeWhole(dir / "new.txt", "x\n");
  writeWhole(dir / "ref.txt", text);
  std::vector<std::string> arguments = {dir / "ref.txt", dir / "new.txt"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  const FrontEnd loaded = loadedFrontEnd(arguments, InputRole::reference, dir / "head");
  for (const std::string& bytes : {text, ""s}) {
    SCOPED_TRACE(showBytes(bytes));
    std::remove((dir / "head").c_str());
    std::remove((dir / "ref.txt").c_str());
    ASSERT_EQ(mkfifo((dir / "ref.txt").c_str(), 0600), 0);
    std::thread writer([&] { writeWhole(dir / "ref.txt", bytes); });
    const FrontEnd streamed = streamedFrontEnd(arguments, InputRole::reference, dir / "head", 3);
    writer.join();
    if (bytes.empty()) {
      EXPECT_EQ(streamed.status, kStatusFailure);
      EXPECT_EQ(streamed.console, "/HE 3\n/DT 3\nfile " + dir / "ref.txt" + " is empty \n");
      EXPECT_FALSE(streamed.headerFileWritten);
    } else {
      EXPECT_EQ(streamed.status, -1);
      EXPECT_EQ(streamed.records, loaded.records);
      EXPECT_EQ(streamed.headerFile, loaded.headerFile);
      EXPECT_EQ(streamed.heading, loaded.heading);
    }
  }
}

void countRecord(void* context, std::uint64_t, const char*, std::uint64_t) {
  ++*static_cast<std::uint64_t*>(context);
}

// A file several times larger than the address space left to the process is
// streamed whole, also where the header search finds nothing and the text
// that waits for it goes to the temporary directory; loading it fails.
TEST(StreamedInput, AFileLargerThanTheMemoryLeftIsStreamedWhole) {
  if (sanitized()) GTEST_SKIP() << "sanitizers need more address space than the limit";
  ScratchDirectory dir;
  constexpr std::uint64_t kLines = 3'000'000;
  {
    std::string text;
    text.reserve(kLines * 32);
    char line[64];
    for (std::uint64_t k = 0; k < kLines; ++k) {
      const int size = std::snprintf(line, sizeof line, "line %07llu with\tsome  words\r\n",
                                     static_cast<unsigned long long>(k));
      text.append(line, static_cast<std::size_t>(size));
    }
    writeWhole(dir / "ref.txt", text);
  }
  writeWhole(dir / "new.txt", "x\n");
  struct Way {
    std::vector<std::string> options;
    std::uint64_t records;
  };
  const Way ways[] = {
      {{}, kLines},
      {{"/HE"}, kLines},
      {{"/HEL:zz", "/HRF1", dir / "head"}, kLines},
      {{"/DT", "/DS", "/KR:some"}, kLines},
      {{"/M#:3"}, kLines / 3},
  };
  for (const Way& way : ways) {
    std::vector<std::string> arguments = {dir / "ref.txt", dir / "new.txt"};
    arguments.insert(arguments.end(), way.options.begin(), way.options.end());
    SCOPED_TRACE(arguments.back());
    const int status = statusOfChild([&] {
      setenv("TMPDIR", dir.path.c_str(), 1);
      TestRun test(arguments);
      // The address space the child holds now, and 24 MiB: a quarter of the file.
      std::ifstream statm("/proc/self/statm");
      unsigned long pages = 0;
      statm >> pages;
      const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{24} << 20);
      const rlimit limit{bytes, bytes};
      if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
      std::uint64_t records = 0;
      StreamedInput streamed;
      if (streamInputRecords(test.report.console, reportingSink(test.report), test.settings,
                             InputRole::reference, std::uint64_t{1} << 20,
                             RecordSink{countRecord, &records}, streamed)) {
        return 4;
      }
      if (streamed.records != way.records) return 3;
      if (records != way.records) return 5;
      LoadedInput loaded;
      // The budget of the address space left now.
      if (!loadInputFile(loaded, InputRole::reference, test.settings.referenceName, 0,
                         takeMemoryBudget(), test.workers)) {
        return 6;
      }
      return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace

namespace {

// The bytes of a text, then (when `endless`) zero bytes without end.
struct TextSource {
  std::string text;
  bool endless = false;
  std::uint64_t delivered = 0;
};

std::uint64_t readText(void* context, char* into, std::uint64_t count) {
  auto& source = *static_cast<TextSource*>(context);
  std::uint64_t given = 0;
  while (given < count && (source.endless || source.delivered < source.text.size())) {
    into[given++] = source.delivered < source.text.size() ? source.text[source.delivered] : '\0';
    ++source.delivered;
  }
  return given;
}

// A record longer than the limit ends the stream like a buffer that cannot
// be had, also one without end (a device of zero bytes); one at the limit
// goes through.
TEST(StreamedInput, ARecordLongerThanItsLimitEndsTheStream) {
  struct LimitCase {
    const char* name;
    std::string text;
    std::vector<std::string> options;
    std::uint64_t recordBytes;
    bool ends;
  };
  const LimitCase cases[] = {
      {"lines at the limit", "aaaa\nbb\naaaa", {}, 4, false},
      {"a line beyond it", "aaaa\nbbbbb\naaaa\n", {}, 4, true},
      {"the last line beyond it", "aaaa\nbbbbb", {}, 4, true},
      {"filtered down to the limit", "a  a  a\n", {"/DS"}, 5, false},
      {"a header of many lines", "h\nhh\nh\nhhh\nh\nh\nhh\nh\nh\n\na\n", {"/HE"}, 4, false},
      {"a counted record at the limit", "a\nb\nc\nd\n", {"/M#:2"}, 3, false},
      {"a counted record beyond it", "a\nb\nc\nd\n", {"/M#:3"}, 3, true},
      {"a paragraph beyond it", "a\nb\n\nccc\nddd\neee\n\nf\n", {"/M"}, 6, true},
      {"zero bytes without end", "", {}, 1000, true},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"r", "n"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    for (const std::uint64_t pieceBytes : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{64}}) {
      TestRun test(arguments);
      TextSource source{c.text, c.text.empty()};
      std::vector<Record> records;
      bool ended = false;
      try {
        const StreamedInput streamed =
            streamFrontEnd(frontEndSettings(test.settings), InputRole::reference, pieceBytes,
                           ByteSource{readText, &source}, HeaderSink{},
                           RecordSink{takeRecord, &records}, c.recordBytes);
        releaseBulk(streamed.text.bytes, streamed.text.allocated);
      } catch (const PieceBufferFailure& failure) {
        ended = true;
        EXPECT_EQ(failure.error, ENOMEM);
      }
      EXPECT_EQ(ended, c.ends) << "pieces of " << pieceBytes;
      for (const Record& record : records) EXPECT_LE(record.bytes.size(), c.recordBytes + 1);
      // The stream ends within a few records' and pieces' bytes.
      EXPECT_LE(source.delivered, c.text.size() + 4 * (c.recordBytes + pieceBytes) + 64);
    }
  }
}

}  // namespace
