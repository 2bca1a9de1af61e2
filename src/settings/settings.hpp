// Settings: what the run was asked to do, resolved once from the command
// line into the values every later phase uses: the text filters, the header
// rules, the grouping into records, the result and header files to write.
// No phase after the command line reads an argument index.
#ifndef SETTINGS_SETTINGS_HPP
#define SETTINGS_SETTINGS_HPP

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "settings/combinations.hpp"

// The most entries a command line has, the program's name included.
inline constexpr int kArgumentEntries = 512;

// The text filters asked for, with their keys ("" for an option without a
// value).
struct TextFilterSettings {
  bool blocks = false;  // "/KB:" and "/KE:" both given
  std::string_view blockBegin;
  std::string_view blockEnd;
  bool keyLines = false;  // "/KL:"
  std::string_view lineKey;
  bool lineTails = false;  // "/KR:"
  std::string_view tailKey;
  bool emptyLines = false;  // "/DL"
  bool tabs = false;        // "/DT"
  bool blanks = false;      // "/DS"
};

// Where a file's header ends: each rule given, in this order.
struct HeaderRules {
  bool emptyLine = false;                     // "/HE"
  std::optional<std::string_view> text;       // "/HE:"
  std::optional<std::string_view> lineStart;  // "/HEL:"
};

// How a text is cut into records.
struct Grouping {
  bool paragraphs = false;      // "/M"
  bool doubleSpaced = false;    // "/M:"
  std::uint64_t lineCount = 0;  // "/M#:" count, 0 = off
};

// Whether no grouping option is in force: a record is then one line, and
// its text holds no line feed.
inline bool recordsAreLines(const Grouping& grouping) {
  return !grouping.paragraphs && !grouping.doubleSpaced && grouping.lineCount == 0;
}

// Whether the grouping steps leave a zero byte before a record's end: when
// two of them are in force, the one that ends the record last cuts through
// the zero byte that another one wrote.
inline bool groupingCutsInside(const Grouping& grouping) {
  const int steps = (grouping.paragraphs ? 1 : 0) + (grouping.doubleSpaced ? 1 : 0) +
                    (grouping.lineCount != 0 ? 1 : 0);
  return steps >= 2;
}

// Which input file's heading line starts every result.
enum class HeadingSource : std::uint8_t {
  none,
  referenceFile,  // "/HR1"
  newFile,        // "/HR2" (without "/HR1")
};

// A file the run is asked to write, a result or a header file.
struct FileRequest {
  // The index of its name among the arguments, 0 = none; only shown in the
  // trace line of its check.
  int argument = 0;
  // Its name; without one, entry 0 of the argument list.
  const char* name = "";
  bool named = false;  // a name was given
  // The switch group or option that asks for it, as given ("/zl", "/HRF1").
  const char* requestedBy = "";
  bool overwrite = false;  // an existing file may be replaced
  // A file the run writes before this one has the same name, so that this
  // one replaces what that one put there.
  bool followsSameName = false;
};

// Whether the file may replace one that stands under its name when it is
// written: with leave, or where it follows a file of the run of the same
// name. Otherwise a name that appeared while the run went on is kept.
inline bool mayReplace(const FileRequest& file) { return file.overwrite || file.followsSameName; }

// One requested combination and its result file.
struct ResultRequest {
  int executionIndex = 0;  // the combination's place in combinationTable()
  FileRequest file;
};

struct ResultRequests {
  std::array<ResultRequest, kCombinationCount> list{};  // in execution order
  int count = 0;
};

// The request for the combination at `executionIndex`, or nullptr.
const ResultRequest* findRequest(const ResultRequests& requests, int executionIndex);

// An entry of the command line that asks for nothing the run does: a switch
// group that selects no combination, or a result-file name that no switch
// group takes.
struct PassedOver {
  const char* text = "";
  bool group = false;  // a switch group; else a result-file name
};

struct PassedOverEntries {
  std::array<PassedOver, kArgumentEntries> list{};  // in the order of the arguments
  int count = 0;
};

struct Settings {
  const char* referenceName = nullptr;  // entry 1, nullptr when not given
  const char* newName = nullptr;        // entry 2, nullptr when not given
  TextFilterSettings filters;
  HeaderRules header;
  HeadingSource heading = HeadingSource::none;
  Grouping grouping;
  std::optional<FileRequest> referenceHeaderFile;  // "/HRF1", "/HRF1o"
  std::optional<FileRequest> newHeaderFile;        // "/HRF2", "/HRF2o"
  const char* insertName = nullptr;                // "/i", nullptr when not given
  ResultRequests results;
  PassedOverEntries passedOver;
};

#endif  // SETTINGS_SETTINGS_HPP
