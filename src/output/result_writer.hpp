// Result writer: opening a result file with its failure report, the header
// line, one entry per written line with the insert text and the short rules,
// and closing.
// Takes what every result shares (ResultBasis) and one record at a time;
// gives the bytes of a result file.
#ifndef OUTPUT_RESULT_WRITER_HPP
#define OUTPUT_RESULT_WRITER_HPP

#include <cstdint>
#include <string_view>

#include "compare/result_plan.hpp"
#include "input/file_loading.hpp"
#include "input/line_table.hpp"
#include "platform/text_file.hpp"
#include "report/failure.hpp"
#include "settings/combinations.hpp"
#include "settings/settings.hpp"

struct Console;

// A line format compiled from its printf-style text: lead, the record's mark
// twice, a literal, the number, a literal, the text, a line end.
struct EntryLayout {
  std::string_view lead;
  bool markTwice = false;
  std::string_view afterMarks;
  bool numbered = false;
  std::string_view afterNumber;
};

EntryLayout compileFormat(std::string_view format);

// What a result needs for every entry.
struct EntryStyle {
  EntryLayout layouts[3];  // by EntryClass
  ShortRule shortRule = ShortRule::none;
  const char* insert = nullptr;  // the insert text, or nullptr
  std::uint64_t insertLength = 0;
  bool textMayHoldLineFeeds = false;  // records of several lines
  // Set when no record holds a zero byte before its end, so that no record
  // needs to be searched for one (records end at their first zero byte).
  bool textFreeOfZeroBytes = false;
};

// What every result of a run shares.
struct ResultBasis {
  const InputText* heading = nullptr;  // the text whose heading line starts a result, or none
  const char* insert = nullptr;        // the insert text, or nullptr
  std::uint64_t insertLength = 0;
  bool textMayHoldLineFeeds = false;  // records of several lines
  bool textFreeOfZeroBytes = false;   // no record holds a zero byte before its end
};

// Takes the settings, the insert text and the two input texts (in an
// external run, the small texts the streaming leaves); gives what every
// result shares. The texts must live while results are written.
ResultBasis resultBasis(const Settings& settings, const InsertText& insert,
                        const InputText& reference, const InputText& newText);

EntryStyle entryStyle(const ResultBasis& basis, const PlannedResult& result);

// Opens the result file of `request` and writes the header line. False when
// the file could not be created (handed to the sink under its name).
bool openResult(Console& console, const FailureSink& failures, TextFile& file,
                const FileRequest& request, const ResultBasis& basis);

void writeHeaderLine(const ResultBasis& basis, TextFile& file);

// One entry: with a short rule a record of length 0 is passed over.
// `number` is the record's line number: a record in memory holds its own, one
// read back from a spill file carries its 64-bit number beside it.
void writeEntry(TextFile& file, const LineRecord& record, std::uint64_t number,
                const EntryStyle& style, EntryClass entryClass);
inline void writeEntry(TextFile& file, const LineRecord& record, const EntryStyle& style,
                       EntryClass entryClass) {
  writeEntry(file, record, record.number, style, entryClass);
}

// Closes the file; a failed write or close is handed on like a failed open.
void closeResult(const FailureSink& failures, TextFile& file, const char* name);

// The result files of the planned results, for the result loop: each
// result's file is the one its request names, and every failure names it.
// The failures after which the run goes on are handed to `failures`.
struct ResultFiles {
  Console& console;
  const FailureSink& failures;
  const ResultBasis& basis;
  bool open(const PlannedResult& result, TextFile& file) const;
  EntryStyle style(const PlannedResult& result) const;
  void close(const PlannedResult& result, TextFile& file) const;
  // Memory the result could not get: reported like a file that could not
  // be created; the run goes on.
  void reportNoMemory(const PlannedResult& result) const;
  // The list a family reads could not be made: the failure that ends the
  // run, with the current errno.
  Failure listFailure(const PlannedResult& result) const;
};

// Position of the first of `length` bytes above 0x20, or `length`.
std::uint64_t skipLeadingBlanks(const char* text, std::uint64_t length);

// Position of the first of `length` bytes in 0x21..0x7E, or `length`.
std::uint64_t skipNonGraphic(const char* text, std::uint64_t length);

#endif  // OUTPUT_RESULT_WRITER_HPP
