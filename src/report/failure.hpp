// The one way a phase tells of a failure: what failed, its error number and
// the file it concerns. Phases give a Failure back and print nothing; the
// driver reports it through the failure table (report/failure_table.hpp).
#ifndef REPORT_FAILURE_HPP
#define REPORT_FAILURE_HPP

#include <string>
#include <utility>

enum class FailureKind {
  none,
  // The argument list.
  badArguments,        // unusable arguments, or the inputs are not named
  responseUnreadable,  // the response file does not open or cannot be read
  responseTooShort,    // the response file holds less than two bytes
  noBuffer,            // a buffer of the arguments or of the insert file
  // The result-file checks.
  headerRule,         // "/HR1" without all of "/HE", "/HE:" and "/HEL:"
  missingResultName,  // a switch group without a result-file name
  existingResult,     // an existing result file without leave to replace it
  missingDirectory,   // the directory of a new result file does not exist
  // The input files.
  inputOpenFailed,  // the reference or new file does not open
  inputReadFailed,  // it opened but could not be read
  emptyReference,   // the reference file holds no byte
  emptyNew,         // the new file holds no byte
  emptyInsert,      // the insert file holds no byte
  textBuffer,       // the buffer of an input text
  inputMemory,      // other memory of reading an input file
  headerFile,       // a header file could not be written; the run goes on
  // The comparison.
  comparisonMemory,  // a line table, a class list or a partition
  // An input read into memory has more records than a line table numbers;
  // reported like a line table that cannot grow.
  tooManyRecords,
  spillFile,  // a spill file could not be made, written or read
  // The results.
  resultFile,       // a result could not be created, written or closed; the run goes on
  workList,         // the list a family of results reads could not be made
  resultsMemory,    // memory of the result phase outside any result
  argumentsMemory,  // memory of reading the arguments
  // The message catalogue itself.
  catalogueBuffer,  // the catalogue could not be held in memory
  emptyCatalogue,   // the catalogue holds no byte
};

// Every kind but none, for the table and its test.
inline constexpr FailureKind kLastFailureKind = FailureKind::emptyCatalogue;

struct Failure {
  FailureKind kind = FailureKind::none;
  int error = 0;               // errno, where the report shows one
  const char* file = nullptr;  // the file's name as given, where the report shows one
  std::string path;            // or a name the phase made (a full path, a directory)

  Failure() = default;
  explicit Failure(FailureKind k, int e = 0, const char* f = nullptr)
      : kind(k), error(e), file(f) {}
  Failure(FailureKind k, int e, std::string p) : kind(k), error(e), path(std::move(p)) {}

  explicit operator bool() const { return kind != FailureKind::none; }
  // The name the report shows.
  const char* name() const { return path.empty() ? (file == nullptr ? "" : file) : path.c_str(); }
};

// Where a phase hands a failure after which the run goes on (a result or
// header file that could not be written): the driver's, which reports it at
// once, so that it stands where it happened among the lines of the run.
struct FailureSink {
  void (*take)(void* context, const Failure& failure) = nullptr;
  void* context = nullptr;
  void operator()(const Failure& failure) const {
    if (take != nullptr) take(context, failure);
  }
};

#endif  // REPORT_FAILURE_HPP
