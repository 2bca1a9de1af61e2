// Streamed input: the front end of a run (loading, text filters, header
// skipping with the header file, the cut into records with the grouping
// options) over a file that is read in pieces of whole lines, in memory
// bounded by the piece size, for files larger than the memory the program may
// use. Its steps are those of the loaded front end (input/front_end.hpp), fed
// in pieces, so it hands on the same records, numbered alike and with the
// same bytes, as the front end over the whole loaded text.
// Takes the settings and a file's role; gives its records to a sink, then
// what a result's heading needs and the record count.
#ifndef INPUT_STREAMED_INPUT_HPP
#define INPUT_STREAMED_INPUT_HPP

#include <cstdint>

#include "input/file_loading.hpp"
#include "input/front_end.hpp"
#include "platform/reading_file.hpp"
#include "platform/workers.hpp"
#include "settings/settings.hpp"

struct Console;

// Takes one record: its number (from 1, in file order; 64 bits) and its
// `length` bytes (nothing marks their end). The bytes stay valid
// only until the next call.
struct RecordSink {
  void (*take)(void* context, std::uint64_t number, const char* text,
               std::uint64_t length) = nullptr;
  void* context = nullptr;
};

// What streaming a file gives besides its records: a small text that holds
// only what the heading line of a result needs (the header bytes up to
// `headerOffset`, or where there is none the first record up to its first
// zero byte, then a zero byte; `byteCount` their length), with
// `zeroBytesInside` set as the loaded front end would set it, and the number
// of records.
struct StreamedInput {
  InputText text;
  std::uint64_t records = 0;
};

// Gives the bytes of the input as read: up to `count` bytes into `into`;
// returns how many came, fewer than `count` only at the end of the input.
// A read that fails ends the stream from within the source itself.
struct ByteSource {
  std::uint64_t (*read)(void* context, char* into, std::uint64_t count) = nullptr;
  void* context = nullptr;
  // What the bytes of the last read hold, where the source scans them as it
  // reads them; nullptr: any read may hold any byte.
  const ByteFacts* facts = nullptr;
};

// Takes the header, once it is known: the first `count` bytes of the text.
struct HeaderSink {
  void (*take)(void* context, const char* bytes, std::uint64_t count) = nullptr;
  void* context = nullptr;
};

// Thrown by streamFrontEnd when a buffer for the pieces or the temporary file
// that takes text waiting for its header cannot be had; `error` says why.
struct PieceBufferFailure {
  int error = 0;
};

// Takes the records of a text of one line a record on the workers: the
// front end cuts what it has read of whole lines into pieces at line feeds,
// each cut on a worker, and hands on a piece's records in file order on the
// worker that cuts it; once every piece is cut, the numbers of the pieces'
// first records follow them on the streaming thread. Where the text is not
// of one line a record (a grouping, a filter, a header being looked for),
// its records go to the RecordSink one by one instead; a sink that takes
// pieces must take records one by one too, and in file order with them.
struct PieceSink {
  Workers workers;
  std::uint64_t pieces = 0;  // the most pieces a block is cut into; 0: no pieces
  // The most bytes a block takes (more where a line alone is longer), so
  // that what the sink keeps of a block's records stays small.
  std::uint64_t blockBytes = 1;
  // A block of `bytes` bytes from `text` on comes, in `count` pieces (on
  // the streaming thread); its bytes stay as they are until `end` returns.
  void (*begin)(void* context, const char* text, std::uint64_t bytes,
                std::uint64_t count) = nullptr;
  // A record of piece `piece`, on the worker that cuts it; its bytes stay
  // valid until `end` returns.
  void (*take)(void* context, std::uint64_t piece, const char* text,
               std::uint64_t length) = nullptr;
  // The pieces are cut: `firstNumbers[k]` is the number of piece k's first
  // record (its records are numbered on from it), for k below `count`.
  void (*end)(void* context, const std::uint64_t* firstNumbers, std::uint64_t count) = nullptr;
  void* context = nullptr;
};

// No limit on a record's bytes.
inline constexpr std::uint64_t kAnyRecordBytes = ~std::uint64_t{0};

// Takes the front-end settings, the file's role and its bytes as read from
// `source`; streams them through the front end in pieces of about
// `pieceBytes` bytes (a piece grows where a line or record is longer), hands
// every record to `records` in file order and the header to `header` (when
// it takes one), and gives the streamed input.
//
// A record may take at most `recordBytes` bytes, and so may the text any
// step holds for it (a line, a record, a filter's key): a longer one throws
// PieceBufferFailure with ENOMEM, as a buffer that cannot be had, however
// much of the input is left.
//
// With `pieces` (its `pieces` above 0), the records of whole lines of one
// line a record go there instead, a block at a time.
StreamedInput streamFrontEnd(const FrontEndSettings& settings, InputRole role,
                             std::uint64_t pieceBytes, ByteSource source, HeaderSink header,
                             RecordSink records, std::uint64_t recordBytes = kAnyRecordBytes,
                             const PieceSink& pieces = {});

// Where a streamed input begins when not at the start of its named file,
// and what a record may take.
struct StreamStart {
  // An input that did not fit into memory: the bytes it read come first,
  // then the rest of its open file (with none open, the named file is read
  // from its start). The bytes are given back to the system as they are
  // streamed.
  OutgrownInput* outgrown = nullptr;
  // An input loaded whole already (its filters applied, its header file
  // written, its records cut): its records are handed on as they are.
  const LoadedInput* loaded = nullptr;
  std::uint64_t recordBytes = kAnyRecordBytes;
  // Where the records may be cut on the workers (see streamFrontEnd).
  PieceSink pieces = {};
};

// Takes a text loaded whole and its line table; hands its records to `sink`
// in file order and gives the streamed input the front end in pieces would
// give for it.
StreamedInput streamLoadedRecords(const LoadedInput& loaded, RecordSink sink);

// Takes the settings and the role of the reference or the new file (its name
// is in the settings); streams the file through the front end in pieces of
// about `pieceBytes` bytes (a piece grows where a line or record is longer),
// hands every record to `sink` in file order and gives the streamed input.
//
// As the loaded front end does, it writes the role's header file, handing
// its failure to `failures` (the run goes on), and gives the failures that
// end the run as loading the file would.
[[nodiscard]] Failure streamInputRecords(Console& console, const FailureSink& failures,
                                         const Settings& settings, InputRole role,
                                         std::uint64_t pieceBytes, RecordSink sink,
                                         StreamedInput& streamed, const StreamStart& start = {});

#endif  // INPUT_STREAMED_INPUT_HPP
