// File loading: the reference, new and insert files read whole into buffers
// that are allocated once, zero-filled and never moved.
// Takes a file's name and role; gives its loaded text and the first storage
// of its line table, or the insert text.
#ifndef INPUT_FILE_LOADING_HPP
#define INPUT_FILE_LOADING_HPP

#include <cstdint>
#include <optional>
#include <string_view>

#include "input/line_table.hpp"
#include "platform/memory_budget.hpp"
#include "platform/reading_file.hpp"
#include "platform/workers.hpp"
#include "report/failure.hpp"
#include "settings/settings.hpp"

struct InputText {
  char* bytes = nullptr;            // file bytes as read, a zero byte behind them
  std::uint64_t allocated = 0;      // bytes of the buffer
  std::uint64_t byteCount = 0;      // meaningful bytes
  std::uint64_t readShortfall = 0;  // (file size + 1) - bytes read
  std::uint64_t headerOffset = 0;   // first byte after the header
  // Whether a record may hold a zero byte before its end (a zero byte or a
  // Ctrl-Z in the file, or grouped records cut inside); records are then
  // written only up to it.
  bool zeroBytesInside = false;
  // The bytes from the text's start that the heading line of a result may
  // show when no header is skipped: the first record's length, set by the
  // cut (the whole text when it makes none). The heading ends at its first
  // zero byte within them.
  std::uint64_t headingLength = ~std::uint64_t{0};
  // False when the loaded file held neither a zero byte nor a Ctrl-Z, so that
  // no zero byte can stand inside the text.
  bool mayHoldZeroBytes = true;
  // The text is a file's bytes as they are, which may hold a carriage return
  // before a line feed: the cut ends such a record before it, as the text
  // mode would have dropped it.
  bool returnsBeforeLineFeeds = false;
};

struct InsertText {
  char* bytes = nullptr;     // a line feed, then the insert file's bytes
  std::uint64_t length = 0;  // bytes written after every result line; 0 = none
};

// The heading line a result shows for an input text: a skipped header
// without the line feeds at its end, or else the first record up to its
// first zero byte (empty without a text).
std::string_view headingLine(const InputText& text);

enum class InputRole { reference, newFile };

// What the run reads for a role, by the same rules whether the file is read
// whole or in pieces: its name, the header file its skipped header goes to
// (none when not asked for), and the check of both names, made before the
// reference file, which is read first, and not again.
const char* inputName(const Settings& settings, InputRole role);
const std::optional<FileRequest>& headerFileOf(const Settings& settings, InputRole role);
[[nodiscard]] Failure checkNamesBeforeReading(const Settings& settings, InputRole role);

// Overwrites the first Ctrl-Z (0x1A) among the first `count` bytes with a
// zero byte; returns count - 1 when that Ctrl-Z was the last of the bytes,
// else count.
std::uint64_t cutAtCtrlZ(char* bytes, std::uint64_t count);

// The failure of a reference or new file without any bytes.
Failure emptyInput(InputRole role, const char* name);

// The failure of a reference or new file that is not named (nullptr);
// checked before the reference file is read.
[[nodiscard]] Failure checkInputNames(const char* referenceName, const char* newName);

// Takes the name of the insert file of "/i" (nullptr: none) and the run's
// budget, which its text may take at most; gives its text in `insert`, empty
// when there is none or it cannot be read, or the failure that ends the run.
[[nodiscard]] Failure loadInsertFile(const char* name, const MemoryBudget& budget,
                                     InsertText& insert);

// What loading an input file gives: its text as read and the first storage
// of its line table.
struct LoadedInput {
  InputText text;
  LineTable table;
};

// A regular input file read before the mode is chosen, with its line feeds
// counted by the same read, so that a run that stays in memory reads its
// files once.
struct InputReadAhead {
  bool ready = false;  // false: nothing was read, nothing is held
  StreamContents contents;
  ByteFacts bytes;
  std::uint64_t fileSize = 0;   // the size the file had when it was opened
  std::uint64_t lineFeeds = 0;  // of all its bytes
};

// Reads the named file as loadInputFile would, beside `heldBytes` of the
// other input; gives no failure: it is not ready when the name is no regular
// file with bytes or anything fails, which loadInputFile then meets again and
// gives back.
InputReadAhead readInputAhead(const char* name, std::uint64_t heldBytes, const MemoryBudget& budget,
                              Workers workers);

// Gives a read-ahead's buffer back (a run that does not stay in memory).
void releaseReadAhead(InputReadAhead& ahead);

// An input that does not fit beside the other one in memory, handed on to
// the external mode instead of failing: an input of unknown size (a pipe, a
// FIFO, a device, a file of /proc) with the bytes read so far, as they came,
// and the file open where the read stopped; or a regular file too large for
// the memory left, of which nothing was read (no bytes, the file not open).
struct OutgrownInput {
  bool happened = false;
  StreamContents contents;  // the bytes read, in a bulk block of its own
  ReadingFile file;         // fd -1: nothing is open, the file is read by its name
  std::uint64_t given = 0;  // the bytes at the block's front given back (releaseBulkFront)
  // What a record's bookkeeping takes in memory beside its text (0: not
  // counted): an input of unknown size read to its end whose text and
  // records together would not fit is handed on as well.
  std::uint64_t bytesPerRecord = 0;
  // A stream being read ahead from `file` already (its thread started while
  // the other input was spread); stopped before the file is closed.
  StreamReadAhead ahead;
  // The other input, a stream, to be read ahead into a ring of `laterBytes`
  // once as many of the bytes read here are handed on (or all of them): their
  // memory makes room for the ring (none: nullptr).
  OutgrownInput* later = nullptr;
  std::uint64_t laterBytes = 0;
  OutgrownInput() = default;
  OutgrownInput(const OutgrownInput&) = delete;
  OutgrownInput& operator=(const OutgrownInput&) = delete;
  ~OutgrownInput();
};

// Takes the role and name of the reference or the new file, the bytes of
// memory the other input text already holds, the run's budget (the two texts
// together take at most its input bytes) and the workers of the read; gives
// the loaded file in `loaded`, or the failure that ends the run. A ready
// `readAhead` is taken over instead of reading the file again. With
// `outgrown`, a file that does not fit is no failure: it is handed on there
// (`happened` set), and nothing is loaded.
[[nodiscard]] Failure loadInputFile(LoadedInput& loaded, InputRole role, const char* name,
                                    std::uint64_t heldBytes, const MemoryBudget& budget,
                                    Workers workers, InputReadAhead* readAhead = nullptr,
                                    OutgrownInput* outgrown = nullptr);

#endif  // INPUT_FILE_LOADING_HPP
