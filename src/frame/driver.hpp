// Program driver: one run from the process arguments to its exit status.
#ifndef FRAME_DRIVER_HPP
#define FRAME_DRIVER_HPP

#include <cstdint>

#include "settings/settings.hpp"
#include "input/file_loading.hpp"
#include "platform/workers.hpp"

struct Report;

// Runs the phases in their fixed order and returns the exit status.
int runProgram(int argc, char** argv);

// The input phase of one file. Takes the settings, the file's role (its name
// is in the settings), the bytes of memory the other input text already holds
// and the workers; loads the file, applies the filters, skips its header,
// writes its header file and cuts it into records; gives the text and its
// line table in `loaded`, or the failure that ends the run (a header file
// that cannot be written is reported at once, and the run goes on). A ready
// `readAhead` (the file as the mode choice read it) is taken over instead
// of reading the file again.
[[nodiscard]] Failure prepareInput(Report& report, const Settings& settings, InputRole role,
                                   std::uint64_t heldBytes, const MemoryBudget& budget,
                                   WorkerPool& workers, InputReadAhead* readAhead,
                                   LoadedInput& loaded);

#endif  // FRAME_DRIVER_HPP
