// Result-file checks, made before any input is read: the header-option rule,
// a name for every requested result, no existing file replaced without leave,
// and an existing directory for every new file; the header files alike.
#ifndef CMDLINE_RESULT_CHECKS_HPP
#define CMDLINE_RESULT_CHECKS_HPP

#include "cmdline/options.hpp"

struct RunState;
struct Console;

// Ends the run with status 1 when "/HR1" is given without all of "/HE",
// "/HE:" and "/HEL:".
void checkHeaderOptions(RunState& run);

// Checks every requested result in check order, then the header files of
// "/HRF1" and "/HRF2"; ends the run at the first failure.
void checkResultFiles(RunState& run);

// 0 = may be written, 1 = an existing file without overwrite permission,
// 2 = its directory does not exist. Prints the reason of a nonzero outcome.
int checkResultPath(Console& console, const char* name, bool overwrite);

#endif  // CMDLINE_RESULT_CHECKS_HPP
