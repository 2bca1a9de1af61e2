/*
 * Turns planned results into text files: it opens a file, writes an optional header line, formats
 * the entries and closes the file. resultBasis gathers what all results share, and entryStyle
 * joins it with one result's format strings, compiled once by compileFormat so that writeEntry
 * need not parse them for each record. A file that cannot be opened or closed is handed to the
 * failure sink with errno, and the caller goes on. The ResultFiles methods bind these functions to
 * one console, sink and basis.
 */
#include "output/result_writer.hpp"

#include <cerrno>
#include <cstring>

#include "platform/standard_output_file.hpp"

// Splits a printf-like format into literals and at most one "%c%c" and one "%i", in that order.
// "%c%c %i: " gives an empty lead, marks followed by " ", then a number followed by ": ". Whatever
// starts at a further '%' is dropped.
EntryLayout compileFormat(std::string_view format) {
  EntryLayout layout;
  auto literal = [&format]() {
    // Without a '%' left, find gives npos: substr then takes the whole rest and the format becomes
    // empty.
    const std::size_t percent = format.find('%');
    const std::string_view text = format.substr(0, percent);
    format.remove_prefix(percent == std::string_view::npos ? format.size() : percent);
    return text;
  };
  layout.lead = literal();
  if (format.starts_with("%c%c")) {
    layout.markTwice = true;
    format.remove_prefix(4);
    layout.afterMarks = literal();
  }
  if (format.starts_with("%i")) {
    layout.numbered = true;
    format.remove_prefix(2);
    layout.afterNumber = literal();
  }
  return layout;
}

// The basis keeps pointers to the input texts and the insert bytes, so these must outlive every
// result written with it.
ResultBasis resultBasis(const Settings& settings, const InsertText& insert,
                        const InputText& reference, const InputText& newText) {
  ResultBasis basis;
  if (settings.heading == HeadingSource::referenceFile) basis.heading = &reference;
  if (settings.heading == HeadingSource::newFile) basis.heading = &newText;
  if (insert.length > 0) {
    basis.insert = insert.bytes;
    basis.insertLength = insert.length;
  }
  basis.textMayHoldLineFeeds = !recordsAreLines(settings.grouping);
  // Both inputs must be free of zero bytes, as the flag serves the records of either file.
  basis.textFreeOfZeroBytes = !reference.zeroBytesInside && !newText.zeroBytesInside;
  return basis;
}

EntryStyle entryStyle(const ResultBasis& basis, const PlannedResult& result) {
  EntryStyle style;
  for (std::size_t k = 0; k < 3; ++k) style.layouts[k] = compileFormat(result.formats[k]);
  style.shortRule = result.shortRule;
  style.insert = basis.insert;
  style.insertLength = basis.insertLength;
  style.textMayHoldLineFeeds = basis.textMayHoldLineFeeds;
  style.textFreeOfZeroBytes = basis.textFreeOfZeroBytes;
  return style;
}

namespace {

void writeHeadingOf(TextFile& file, const InputText& text) {
  const std::string_view heading = headingLine(text);
  if (heading.empty()) return;
  writeText(file, heading.data(), heading.size());
}

// The decimal digits of the numbers 0 to 99, two each.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The count of decimal digits of `number`.
unsigned digitCount(std::uint64_t number) {
  unsigned count = 1;
  // The bound of 20 digits ends the loop for the largest 64-bit numbers, where the next power of
  // ten would overflow.
  for (std::uint64_t bound = 10; number >= bound && count < 20; bound *= 10) ++count;
  return count;
}

// Writes the number as its true decimal, also past 2 147 483 647 (where a
// signed 32-bit "%i" would show it negative) and past 4 294 967 295, and
// returns the count of characters written. The digits go from the last
// one back, two at a time.
std::size_t formatNumber(char* out, std::uint64_t number) {
  // For 12345 the size is 5: the loop places "45", then "23", and the remaining 1 is written as a
  // single digit. No terminating zero is added.
  const unsigned size = digitCount(number);
  char* at = out + size;
  std::uint64_t rest = number;
  while (rest >= 100) {
    const auto pair = static_cast<std::size_t>(rest % 100) * 2;
    rest /= 100;
    at -= 2;
    std::memcpy(at, kDigitPairs + pair, 2);
  }
  if (rest >= 10) {
    std::memcpy(at - 2, kDigitPairs + static_cast<std::size_t>(rest) * 2, 2);
  } else {
    at[-1] = static_cast<char>('0' + rest);
  }
  return size;
}

}  // namespace

bool openResult(Console& console, const FailureSink& failures, TextFile& file,
                const FileRequest& request, const ResultBasis& basis) {
  if (!createResultText(console, file, request.name, mayReplace(request))) {
    failures(Failure(FailureKind::resultFile, errno, request.name));
    return false;
  }
  writeHeaderLine(basis, file);
  return true;
}

// A chosen heading that is empty still gives its line end, so the file starts with a blank line;
// without a heading nothing is written.
void writeHeaderLine(const ResultBasis& basis, TextFile& file) {
  if (basis.heading == nullptr) return;
  writeHeadingOf(file, *basis.heading);
  writeLineEnd(file);
}

std::uint64_t skipLeadingBlanks(const char* text, std::uint64_t length) {
  // The cast keeps bytes from 0x80 up from counting as negative, and so as blanks, where char is
  // signed.
  std::uint64_t at = 0;
  while (at < length && static_cast<unsigned char>(text[at]) <= 0x20) ++at;
  return at;
}

// Unlike skipLeadingBlanks, this also passes over 0x7F and all higher bytes. Gives `length` when
// no graphic character is found.
std::uint64_t skipNonGraphic(const char* text, std::uint64_t length) {
  std::uint64_t at = 0;
  while (at < length && !(static_cast<unsigned char>(text[at]) >= 0x21 &&
                          static_cast<unsigned char>(text[at]) <= 0x7E)) {
    ++at;
  }
  return at;
}

void writeEntry(TextFile& file, const LineRecord& record, std::uint64_t number,
                const EntryStyle& style, EntryClass entryClass) {
  std::uint64_t from = 0;
  switch (style.shortRule) {
    case ShortRule::none: break;
    case ShortRule::skipLeadingBlanks:
      // Under a short rule an empty record leaves no trace, not even the insert; one holding only
      // blanks still gets its line, with empty text.
      if (record.length == 0) return;
      from = skipLeadingBlanks(record.text(), record.length);
      break;
    case ShortRule::skipNonGraphic:
      if (record.length == 0) return;
      from = skipNonGraphic(record.text(), record.length);
      break;
  }
  const EntryLayout& layout = style.layouts[static_cast<std::size_t>(entryClass)];
  // The line's front part (lead, marks, number and their separators) is
  // formatted here; it holds at most a few dozen bytes.
  char front[64];
  std::size_t used = 0;
  auto put = [&](std::string_view part) {
    std::memcpy(front + used, part.data(), part.size());
    used += part.size();
  };
  put(layout.lead);
  if (layout.markTwice) {
    front[used++] = static_cast<char>(record.mark);
    front[used++] = static_cast<char>(record.mark);
    put(layout.afterMarks);
  }
  if (layout.numbered) {
    used += formatNumber(front + used, number);
    put(layout.afterNumber);
  }
  // The text is written as a zero-terminated string.
  const char* text = record.text() + from;
  const std::size_t left = static_cast<std::size_t>(record.length - from);
  // The search for a zero byte is skipped when neither input holds one. Otherwise a text "ab",
  // zero, "cd" is written as "ab".
  const void* zero =
      left == 0 || style.textFreeOfZeroBytes ? nullptr : std::memchr(text, '\0', left);
  const std::size_t length =
      zero == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(zero) - text);
  if (style.textMayHoldLineFeeds) {
    writeRaw(file, front, used);
    writeText(file, text, length);
    // The usual path: the whole line is built in one reserved piece, the 2 extra bytes being its
    // CR and LF. When no room can be reserved, the same parts are written one by one.
    writeLineEnd(file);
  } else if (char* at = reserveRaw(file, used + length + 2)) {
    std::memcpy(at, front, used);
    std::memcpy(at + used, text, length);
    at[used + length] = '\r';
    at[used + length + 1] = '\n';
  } else {
    writeRaw(file, front, used);
    writeRaw(file, text, length);
    writeLineEnd(file);
  }
  if (style.insert != nullptr) {
    writeText(file, style.insert, static_cast<std::size_t>(style.insertLength));
  }
}

void closeResult(const FailureSink& failures, TextFile& file, const char* name) {
  if (!closeTextFile(file)) failures(Failure(FailureKind::resultFile, errno, name));
}

bool ResultFiles::open(const PlannedResult& result, TextFile& file) const {
  return openResult(console, failures, file, result.request->file, basis);
}

EntryStyle ResultFiles::style(const PlannedResult& result) const {
  return entryStyle(basis, result);
}

void ResultFiles::close(const PlannedResult& result, TextFile& file) const {
  closeResult(failures, file, result.request->file.name);
}

// ENOMEM is given outright, because a caught bad_alloc need not have set errno.
void ResultFiles::reportNoMemory(const PlannedResult& result) const {
  failures(Failure(FailureKind::resultFile, ENOMEM, result.request->file.name));
}

// Reads errno, so it must be called before anything else can change it. The failure is returned,
// not handed to the sink, so the caller can end the run with it.
Failure ResultFiles::listFailure(const PlannedResult& result) const {
  return Failure(FailureKind::workList, errno, result.request->file.name);
}
