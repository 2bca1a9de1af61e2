// Streamed input: the front end of a run (loading, text filters, header
// skipping with the header file, the cut into records with the grouping
// options) over a file that is read in pieces of whole lines, in memory
// bounded by the piece size, for files larger than the memory the program may
// use. It hands on the same records, numbered alike and with the same bytes,
// as the front end over the whole loaded text.
#ifndef INPUT_STREAMED_INPUT_HPP
#define INPUT_STREAMED_INPUT_HPP

#include <cstdint>

#include "input/file_loading.hpp"

struct RunState;

// Takes one record: its number (from 1, in file order) and its `length`
// bytes, which are followed by a zero byte. The bytes stay valid only until
// the next call.
struct RecordSink {
  void (*take)(void* context, std::uint32_t number, const char* text, std::uint64_t length) =
      nullptr;
  void* context = nullptr;
};

// Streams the reference file (entry 1) or the new file (entry 2) through the
// front end in pieces of about `pieceBytes` bytes (a piece grows where a line
// or record is longer) and hands every record to `sink` in file order.
//
// As the loaded front end does, it writes the role's header file, reports
// and ends the run on the same failures with the same texts and statuses,
// and sets run.recordLines from the reference file. It leaves in
// run.referenceText or run.newText a small text that holds only what the
// heading line of a result needs (the header bytes up to `headerOffset`, then
// the first record and its zero byte, `byteCount` their length), and sets that
// text's `zeroBytesInside` as the loaded front end would. Returns the number
// of records.
std::uint64_t streamInputRecords(RunState& run, InputRole role, std::uint64_t pieceBytes,
                                 RecordSink sink);

#endif  // INPUT_STREAMED_INPUT_HPP
