// Result-file checks, made before any input is read: the header-option rule,
// a name for every requested result, no existing file replaced without leave,
// and an existing directory for every new file; the header files alike.
// Takes the settings; gives the first failed check, which ends the run.
#ifndef CMDLINE_RESULT_CHECKS_HPP
#define CMDLINE_RESULT_CHECKS_HPP

#include "cmdline/settings.hpp"

struct Console;
struct Report;

// Takes the settings; ends the run with status 1 when "/HR1" is given
// without all of "/HE", "/HE:" and "/HEL:".
void checkHeaderOptions(Report& report, const Settings& settings);

enum class CheckFailure { none, missingName, existingFile, missingDirectory };

// What the checks found: no failure, or the first one, the file it concerns
// and the status the run ends with.
struct ResultCheck {
  CheckFailure failure = CheckFailure::none;
  const FileRequest* file = nullptr;
  int status = 0;
};

// Takes the settings; checks every requested result in check order, then the
// header files of "/HRF1" and "/HRF2", each after its trace line, and stops
// at the first failure, whose reason it prints. The caller ends the run then.
[[nodiscard]] ResultCheck checkResultFiles(Report& report, const Settings& settings);

// 0 = may be written, 1 = an existing file without overwrite permission,
// 2 = its directory does not exist. Prints the reason of a nonzero outcome.
int checkResultPath(Console& console, const char* name, bool overwrite);

#endif  // CMDLINE_RESULT_CHECKS_HPP
