// Argument list: the program's arguments, copied from the command line or
// split out of a response file. Entry 1 is the reference file, entry 2 the new
// file, entries 3 and later result-file names, switch groups and options.
// Takes the process arguments; gives the ArgumentList.
#ifndef CMDLINE_ARGUMENT_LIST_HPP
#define CMDLINE_ARGUMENT_LIST_HPP

#include <array>
#include <cstdint>

#include "report/failure.hpp"
#include "settings/settings.hpp"

struct ArgumentList {
  // Zero-terminated texts that live until the process ends; nullptr = empty.
  std::array<const char*, kArgumentEntries> entries{};
  int count = 0;  // entries in use, entry 0 included
};

// The text of an entry; an entry at or beyond `count` is absent and reads as "".
const char* argumentText(const ArgumentList& list, int index);

bool argumentPresent(const ArgumentList& list, int index);

struct MemoryBudget;

// Takes the process arguments; gives the argument list: a copy of them, or,
// with exactly two arguments, the arguments of the response file that the
// second one names (a response file that is no regular file takes at most
// the budget's input bytes). Gives the failure of an unusable list or
// response file.
[[nodiscard]] Failure buildArgumentList(ArgumentList& arguments, int argc, char** argv,
                                        const MemoryBudget& budget);

// Splits `size` bytes of response text in place and appends the arguments to
// the list. Returns false when the list would hold more than its 512 entries.
bool parseResponseText(ArgumentList& list, char* text, std::uint64_t size);

#endif  // CMDLINE_ARGUMENT_LIST_HPP
