// Result-file checks, made before any input is read: the header-option rule,
// a name for every requested result, no existing file replaced without leave,
// and an existing directory for every new file; the header files alike.
// Takes the settings; gives the first failed check, which ends the run.
#ifndef CMDLINE_RESULT_CHECKS_HPP
#define CMDLINE_RESULT_CHECKS_HPP

#include <array>

#include "report/failure.hpp"
#include "settings/settings.hpp"

// Takes the settings; gives the failure of "/HR1" given without all of
// "/HE", "/HE:" and "/HEL:".
[[nodiscard]] Failure checkHeaderOptions(const Settings& settings);

// What the checks found: no failure, or the first one and the file it
// concerns.
struct ResultCheck {
  Failure failure;
  const FileRequest* file = nullptr;
};

// The files the checks go through, in their order: every requested result
// in check order, then the header files of "/HRF1" and "/HRF2".
struct CheckedFiles {
  std::array<const FileRequest*, kCombinationCount + 2> list{};
  int count = 0;
};

CheckedFiles filesToCheck(const Settings& settings);

// Takes one file; gives the failure of a result without a name, or of its
// path (below).
[[nodiscard]] Failure checkResultFile(const FileRequest& file);

// No failure when the file may be written; an existing file without leave to
// replace it, or a new one whose directory does not exist.
[[nodiscard]] Failure checkResultPath(const char* name, bool overwrite);

#endif  // CMDLINE_RESULT_CHECKS_HPP
