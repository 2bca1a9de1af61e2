// Mapped inputs: a regular reference or new file whose bytes no rule of the
// run rewrites is mapped instead of copied: no filter of its role, one line
// a record, no carriage return and no Ctrl-Z in it (a zero byte is fine, its
// records end there as in a copy). Any other file is read as before.
// Takes the settings, a role and its file; gives the mapped text and the
// first storage of its line table.
#ifndef INPUT_MAPPED_INPUT_HPP
#define INPUT_MAPPED_INPUT_HPP

#include <cstdint>

#include "input/file_loading.hpp"
#include "input/line_table.hpp"
#include "platform/mapped_file.hpp"
#include "platform/memory_budget.hpp"
#include "platform/reading_file.hpp"
#include "platform/workers.hpp"
#include "settings/settings.hpp"

// Files from this size on are mapped; smaller ones cost little to copy.
inline constexpr std::uint64_t kMappedFrom = std::uint64_t{1} << 20;

// Whether the settings leave the bytes of the role's file as they are (no
// filter of its role, one line a record), so that it may be mapped.
bool inputMayBeMapped(const Settings& settings, InputRole role);

// Whether the bytes a scan found keep the role's text from being mapped: a
// Ctrl-Z changes the text. Carriage returns before line feeds are left out
// of the records by their lengths, but not out of a header: with a header
// rule or a header file they keep the text from being mapped too.
bool bytesNeedACopy(const Settings& settings, InputRole role, const ByteFacts& bytes);

// A file mapped while the run's mode is chosen, its bytes read once: its
// line feeds counted and the bytes looked for that keep a text from being
// mapped, so that neither the count nor the load reads the file again.
struct MappedAhead {
  bool ready = false;  // false: nothing is held
  // The scan found bytes that keep the text from being mapped: the mapping
  // is gone, and the file is read without being mapped again.
  bool readInstead = false;
  MappedFile mapped;
  ByteFacts bytes;
  bool needsCopy = false;       // bytesNeedACopy of the scan's bytes
  std::uint64_t lineFeeds = 0;  // of all its bytes
  // The same by the pieces of the cut on the same workers; kept for the cut
  // once a load has taken the mapping over (and only then).
  KnownLineFeeds known;
};

// Maps the file of `role` ahead where the settings leave its bytes as they
// are and it is a regular file of at least kMappedFrom bytes that the run
// does not write, and scans it on `workers`; true when it was. False, with
// nothing held, when it is to be counted and read instead (also on any
// failure).
bool mapInputAhead(const Settings& settings, InputRole role, const char* name, Workers workers,
                   MappedAhead& ahead);

// Ends an ahead mapping that no load took over; with `keepVerdict`, one
// whose file is to be read stays marked so.
void releaseMappedAhead(MappedAhead& ahead, bool keepVerdict = false);

// Maps the file of `role` as its text into `loaded` when the settings leave
// its bytes as they are and it is a regular file of at least kMappedFrom
// bytes that fits beside `heldBytes` of the other input (its bytes scanned
// on `workers`); true when it was
// mapped (its text's `allocated` bytes are the mapping's). False, with
// nothing held, when the file is to be read instead (also on any failure,
// which the read then meets and reports). A ready `ahead` is taken over
// instead of mapping and scanning the file again (or released, when the
// file is to be read), and is then empty but for its `known` counts where
// the text is its mapping; a file mapped here has its line feeds counted
// into an empty `ahead`'s `known` by the same scan.
bool mapInputText(const Settings& settings, InputRole role, const char* name,
                  std::uint64_t heldBytes, const MemoryBudget& budget, Workers workers,
                  LoadedInput& loaded, MappedAhead* ahead = nullptr);

#endif  // INPUT_MAPPED_INPUT_HPP
