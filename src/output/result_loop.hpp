// The one loop over the planned results, for both modes: every result in
// its turn readies what it reads, opens its file with the header line,
// writes its entries and closes the file; a result that cannot get the
// memory it needs is reported like one that could not be created, and the
// next one is written. No result is put in place once a mapped input was
// cut short or written.
#ifndef OUTPUT_RESULT_LOOP_HPP
#define OUTPUT_RESULT_LOOP_HPP

#include <cerrno>
#include <new>

#include "compare/result_plan.hpp"
#include "output/result_writer.hpp"
#include "platform/mapped_file.hpp"
#include "platform/progress_meter.hpp"
#include "platform/text_file.hpp"
#include "report/failure.hpp"

// `files` opens, closes and reports the result files; `source` is the
// mode's own part: `prepare` before the file is opened (it gives the failure
// that ends the run), `write` the entries, `finish` after the result,
// whether or not it could be written. Each result is counted on `progress`
// (none when nullptr). Gives the failure that ended the run, if any.
template <typename Source>
[[nodiscard]] Failure writePlannedResults(const ResultPlan& plan, const ResultFiles& files,
                                          Source& source, ProgressMeter* progress) {
  for (const PlannedResult& result : plan.results()) {
    try {
      Failure failure = source.prepare(result);
      if (failure) return failure;
      TextFile file;
      if (files.open(result, file)) {
        source.write(result, file, files.style(result));
        // A mapped input cut short or written while the run went on gave
        // other bytes than the file held: the result is not put in place
        // (the file, never closed, does not take its name), and the run ends
        // like on a read error.
        if (anyMappedFileCutShort()) return Failure(FailureKind::inputReadFailed, EIO);
        files.close(result, file);
      }
    } catch (const std::bad_alloc&) {
      files.reportNoMemory(result);
    }
    source.finish(result);
    progressAdvance(progress, 1);
  }
  return {};
}

#endif  // OUTPUT_RESULT_LOOP_HPP
