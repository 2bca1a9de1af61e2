// The input phase of a file read whole, beside the streamed one
// (input/streamed_input.hpp): both take the file's name, its header file and
// the check of the names by the same rules (input/file_loading.hpp).
#ifndef INPUT_LOADED_INPUT_HPP
#define INPUT_LOADED_INPUT_HPP

#include <cstdint>

#include "input/file_loading.hpp"
#include "input/line_hash.hpp"
#include "input/mapped_input.hpp"
#include "platform/console.hpp"
#include "platform/memory_budget.hpp"
#include "platform/workers.hpp"
#include "report/failure.hpp"
#include "settings/settings.hpp"

// The input phase of one file. Takes the settings, the file's role (its name
// is in the settings), the bytes of memory the other input text already holds
// and the workers; loads the file, applies the filters, skips its header,
// writes its header file and cuts it into records; gives the text and its
// line table in `loaded`, or the failure that ends the run (a header file
// that cannot be written goes to `failures` at once, and the run goes on). A ready
// `readAhead` (the file as the mode choice read it) is taken over instead
// of reading the file again. With `outgrown`, a file that does not fit
// beside the other one is handed on there instead (`happened` set), before
// any of its steps, and nothing is loaded. With `hashKeys`, the cut hashes
// the records under them where it can (the table's `hashes`). A ready
// `mappedAhead` (the file as the mode choice mapped it) is taken over
// instead of mapping the file again.
[[nodiscard]] Failure prepareInput(Console& console, const FailureSink& failures,
                                   const Settings& settings, InputRole role,
                                   std::uint64_t heldBytes, const MemoryBudget& budget,
                                   WorkerPool& workers, InputReadAhead* readAhead,
                                   LoadedInput& loaded, OutgrownInput* outgrown = nullptr,
                                   const HashKeys* hashKeys = nullptr,
                                   MappedAhead* mappedAhead = nullptr);

#endif  // INPUT_LOADED_INPUT_HPP
