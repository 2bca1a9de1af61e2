#include "frame/driver.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "cmdline/argument_list.hpp"
#include "cmdline/result_checks.hpp"
#include "cmdline/result_requests.hpp"
#include "cmdline/settings_resolution.hpp"
#include "classification/classification.hpp"
#include "compare/result_plan.hpp"
#include "external/external_merge.hpp"
#include "external/external_plan.hpp"
#include "external/partition_classification.hpp"
#include "external/spreading.hpp"
#include "frame/help_screen.hpp"
#include "frame/run_state.hpp"
#include "frame/trace_lines.hpp"
#include "input/file_loading.hpp"
#include "input/header_skip.hpp"
#include "input/input_measures.hpp"
#include "input/line_table.hpp"
#include "input/loaded_input.hpp"
#include "input/record_cut.hpp"
#include "input/streamed_input.hpp"
#include "input/text_filters.hpp"
#include "output/memory_results.hpp"
#include "platform/environment.hpp"
#include "platform/file_replacement.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/progress_meter.hpp"
#include "platform/random_seed.hpp"
#include "platform/reading_file.hpp"
#include "platform/spill_file.hpp"
#include "platform/staged_result.hpp"
#include "platform/workers.hpp"
#include "report/failure_table.hpp"
#include "report/message_catalogue.hpp"
#include "report/notes.hpp"
#include "report/report.hpp"


namespace {

// The phases of a run, as far as an allocation failure that no step reports
// itself is concerned: each is reported like the named failure of its phase.
enum class Phase { arguments, input, classes, results };

void enterPhase(Phase& phase, Phase next, const char* name) {
  phase = next;
  enterAllocationPhase(name);
}

// Reports memory that a phase could not get; the reports need little memory
// themselves, and what they cannot print is left out.
int reportNoMemory(RunState& state, Phase phase) {
  FailureKind kind = FailureKind::argumentsMemory;
  switch (phase) {
    case Phase::arguments: kind = FailureKind::argumentsMemory; break;
    case Phase::input: kind = FailureKind::inputMemory; break;
    case Phase::classes: kind = FailureKind::comparisonMemory; break;
    // Every result reports its own failures under its own name; this is
    // memory the phase could not get outside any result.
    case Phase::results: kind = FailureKind::resultsMemory; break;
  }
  int status = failureReport(kind).status;
  try {
    reportFailure(state.report, Failure(kind, ENOMEM));
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    // nothing more can be printed
  }
  return status;
}

// What every result of the run shares.
ResultBasis basisOf(const RunState& state) {
  return resultBasis(state.settings, state.insert, state.referenceText, state.newText);
}

// The size of a named input when it is a regular file, else 0 (unknown).
std::uint64_t inputSize(const char* name) {
  if (name == nullptr) return 0;
  const FileFacts facts = queryFile(name);
  return facts.found && facts.regular ? facts.size : 0;
}

// A long run shows how far it is on a terminal's standard error, unless a
// result is written to that very terminal, where the line would stand
// between its lines.
ProgressMeter* startProgressIfWanted(Report& report, const ResultRequests& results,
                                     ProgressMeter& meter) {
  if (!progressWanted(STDERR_FILENO, environmentValue("TARVEX_PROGRESS"))) return nullptr;
  for (int k = 0; k < results.count; ++k) {
    const char* name = results.list[static_cast<std::size_t>(k)].file.name;
    if (namesDeviceOf(name, STDERR_FILENO)) return nullptr;
  }
  startProgress(meter, STDERR_FILENO);
  report.console.progress = &meter;
  return &meter;
}

// Writes the note that `make` gives when the run shows notes; a note that
// finds no memory is left out, and the run goes on as without it.
template <typename Make>
void note(Report& report, Make make) {
  if (report.notes < 0) return;
  try {
    writeNote(report, make());
  } catch (const std::bad_alloc&) {
    // the note is left out
  }
}

// A note for every switch group and result-file name that asks for nothing,
// in the order of the arguments, once their trace lines are out.
void notePassedOver(Report& report, const Settings& settings) {
  const PassedOverEntries& entries = settings.passedOver;
  for (int k = 0; k < entries.count; ++k) {
    const PassedOver& entry = entries.list[static_cast<std::size_t>(k)];
    note(report, [&] {
      return entry.group ? ignoredGroupNote(report.language, entry.text)
                         : unpairedNameNote(report.language, entry.text);
    });
  }
}

// Reports a failed result-file check, with a note when the file exists and
// its switch group lacks "o"; gives the status the run ends with.
int reportFailedCheck(Report& report, const ResultCheck& check) {
  const int status = reportFailure(report, check.failure);
  if (check.failure.kind == FailureKind::existingResult) {
    note(report,
         [&] { return overwriteNote(report.language, check.file->requestedBy, check.file->name); });
  }
  return status;
}

// The end of a run that went through: a run asked for no result says so
// once the progress line is gone.
int endOfRun(Report& report, const Settings& settings, ProgressMeter& meter) {
  if (settings.results.count == 0) {
    stopProgress(meter);
    report.console.progress = nullptr;
    note(report, [&] { return noResultNote(report.language); });
  }
  return completedStatus(report);
}

// Where the inputs of an external run begin when a run in memory went
// before it: an input that did not fit (reference, new), a reference file
// loaded whole, which is released once it is spread.
struct InputsSoFar {
  OutgrownInput* outgrown[2] = {nullptr, nullptr};
  LoadedInput* loadedReference = nullptr;
};

// Opens a stream to be read ahead while the other input is spread: the
// named file where it is no regular file of known size, nor the very file
// of the other input (`other`, open, or read by its name); false, nothing
// open, otherwise.
bool openStreamAside(const char* name, const OutgrownInput& other, ReadingFile& file) {
  if (name == nullptr) return false;
  const FileFacts facts = queryFile(name);
  if (!facts.found || (facts.regular && facts.size > 0)) return false;
  if (!openForReading(file, name)) return false;
  if (!isStream(file) || sameFile(file, other.file)) {
    close(file.fd);
    file.fd = -1;
    return false;
  }
  return true;
}

Failure runExternally(RunState& state, const ResultPlan& results, const ExternalPlan& plan,
                      Phase& phase, ProgressMeter* progress, const InputsSoFar& soFar = {}) {
  const Settings& settings = state.settings;
  const FailureSink failures = reportingSink(state.report);
  enterPhase(phase, Phase::input, "reference");
  Distribution distribution;
  Failure failure = beginDistribution(state.report.console, failures, settings,
                                      Workers(state.workers), plan, distribution);
  if (failure) return failure;
  distribution.progress = progress;
  progressPhase(progress, "spreading the reference file", ProgressUnit::bytes,
                inputSize(settings.referenceName), true);
  StreamedInput reference;
  failure = distributeInput(distribution, InputRole::reference, reference,
                            StreamStart{soFar.outgrown[0], soFar.loadedReference});
  if (soFar.loadedReference != nullptr) {
    InputText& loaded = soFar.loadedReference->text;
    releaseBulk(loaded.bytes, loaded.allocated);
    loaded = InputText{};
    releaseLineTable(soFar.loadedReference->table);
    state.referenceTable = LineTable{};
    state.referenceText = InputText{};
  }
  if (failure) return failure;
  state.referenceText = reference.text;
  state.referenceCount = reference.records;
  enterPhase(phase, Phase::input, "new");
  progressPhase(progress, "spreading the new file", ProgressUnit::bytes,
                inputSize(settings.newName), true);
  StreamedInput newInput;
  failure = distributeInput(distribution, InputRole::newFile, newInput,
                            StreamStart{soFar.outgrown[1], nullptr});
  if (failure) return failure;
  state.newText = newInput.text;
  state.newCount = newInput.records;
  enterPhase(phase, Phase::classes, "classes");
  ExternalClasses classes;
  progressPhase(progress, "classifying", ProgressUnit::partitions, plan.partitions, true);
  failure = classifyPartitions(distribution, classes);
  if (failure) return failure;
  enterPhase(phase, Phase::results, "results");
  progressPhase(progress, "writing", ProgressUnit::results,
                static_cast<std::uint64_t>(settings.results.count), true);
  return writeExternalResults(state.report.console, failures, results, basisOf(state), classes,
                              Workers(state.workers), progress);
}

int run(RunState& state, int argc, char** argv, Phase& phase, ProgressMeter& meter) {
  Report& report = state.report;
  report.language = chooseLanguage();
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    consoleWrite(report.console, "tarvex " TARVEX_VERSION "\n");
    return kStatusCompleted;
  }
  if (argc < 3) {
    showHelp(report.console, report.language);
    return kStatusCompleted;
  }
  if (std::strcmp(argv[1], "/?") == 0) {
    showHelp(report.console, report.language);
    return kStatusCompleted;
  }
  enterPhase(phase, Phase::arguments, "arguments");
  if (Failure failure = buildArgumentList(state.arguments, argc, argv, state.budget)) {
    return reportFailure(report, failure);
  }
  {
    CommandScan scan;
    if (state.arguments.count > 3) scan = scanCommandLine(state.arguments);
    printSwitchGroupLines(report, state.arguments, scan);
    state.settings = resolveSettings(state.arguments, scan);
  }
  const Settings& settings = state.settings;
  notePassedOver(report, settings);
  if (Failure failure = checkHeaderOptions(settings)) return reportFailure(report, failure);
  if (const ResultCheck check = checkResultFiles(report, settings); check.failure) {
    return reportFailedCheck(report, check);
  }
  const ResultPlan results = planResults(settings.results);
  ProgressMeter* const progress = startProgressIfWanted(report, settings.results, meter);

  enterPhase(phase, Phase::input, "insert");
  if (Failure failure = loadInsertFile(settings.insertName, state.budget, state.insert)) {
    return reportFailure(report, failure);
  }
  // Inputs larger than the memory the run may use are compared by way of
  // spill files, with the same results.
  // Where the sizes alone leave the choice open, the line feeds are counted
  // by reading the files into the buffers a run in memory keeps, so that such
  // a run reads its files once.
  InputReadAhead readAheads[2];
  MappedAhead mappedAheads[2];
  InputMeasures inputs = measureInputSizes(settings);
  if (lineFeedsNeeded(inputs, state.budget)) {
    countInputLineFeeds(settings, state.budget, Workers(state.workers), readAheads, inputs,
                        mappedAheads);
  }
  if (const std::optional<ExternalPlan> plan = planExternalRun(inputs, results, state.budget)) {
    for (InputReadAhead& ahead : readAheads) releaseReadAhead(ahead);
    for (MappedAhead& ahead : mappedAheads) releaseMappedAhead(ahead);
    if (Failure failure = runExternally(state, results, *plan, phase, progress)) {
      return reportFailure(report, failure);
    }
    return endOfRun(report, settings, meter);
  }
  // An input that does not fit beside the other one (an input of unknown
  // size that outgrows the budget, a file too large for the memory left)
  // goes on into the external mode from where it stands, with the same
  // results.
  const auto goOnExternally = [&](const InputsSoFar& soFar, int role, const OutgrownInput& grown) {
    // What it brought gives the plan a line length, and where it was read
    // to its end (its records outgrew the budget), its size.
    OutgrownStart start;
    start.readBytes = grown.contents.size;
    if (grown.contents.ok) inputs.sizes[role] = grown.contents.size;
    start.readLineFeeds =
        lineFeedsOnWorkers(grown.contents.bytes, grown.contents.size, Workers(state.workers));
    // A new file that is a stream of its own is read ahead while the
    // reference file is spread.
    OutgrownInput newAhead;
    InputsSoFar from = soFar;
    if (role == 0 && state.workers.count > 1) {
      start.newAhead = openStreamAside(settings.newName, grown, newAhead.file);
    }
    const ExternalPlan plan =
        planOutgrownRun(inputs, start, freeBytesIn(spillDirectory()), results, state.budget);
    if (plan.aheadBytes > 0 && newAhead.file.fd >= 0 && soFar.outgrown[0] != nullptr) {
      soFar.outgrown[0]->later = &newAhead;
      soFar.outgrown[0]->laterBytes = plan.aheadBytes;
      from.outgrown[1] = &newAhead;
    }
    if (Failure failure = runExternally(state, results, plan, phase, progress, from)) {
      return reportFailure(report, failure);
    }
    return endOfRun(report, settings, meter);
  };
  enterPhase(phase, Phase::input, "reference");
  progressPhase(progress, "reading the reference file", ProgressUnit::bytes,
                inputSize(settings.referenceName), false);
  // One seed for the run's line hash: the cut hashes the records of both
  // files under it, and the classification pairs by those hashes.
  const std::uint64_t hashSeed = randomSeed();
  const HashKeys keys = hashKeys(hashSeed);
  LoadedInput reference;
  OutgrownInput outgrownReference;
  outgrownReference.bytesPerRecord = kPartitionRecordBytes;
  if (Failure failure =
          prepareInput(report.console, reportingSink(report), settings, InputRole::reference, 0,
                       state.budget, state.workers, &readAheads[0], reference, &outgrownReference,
                       &keys, &mappedAheads[0])) {
    return reportFailure(report, failure);
  }
  if (outgrownReference.happened) {
    releaseReadAhead(readAheads[1]);
    releaseMappedAhead(mappedAheads[1]);
    InputsSoFar soFar;
    soFar.outgrown[0] = &outgrownReference;
    return goOnExternally(soFar, 0, outgrownReference);
  }
  state.referenceText = reference.text;
  state.referenceTable = reference.table;
  enterPhase(phase, Phase::input, "new");
  progressPhase(progress, "reading the new file", ProgressUnit::bytes, inputSize(settings.newName),
                false);
  LoadedInput newInput;
  OutgrownInput outgrownNew;
  outgrownNew.bytesPerRecord = kPartitionRecordBytes;
  // The reference file's text and its records' bookkeeping stay beside it.
  const std::uint64_t referenceHeld =
      state.referenceText.allocated + reference.table.count * kPartitionRecordBytes;
  if (Failure failure =
          prepareInput(report.console, reportingSink(report), settings, InputRole::newFile,
                       referenceHeld, state.budget, state.workers, &readAheads[1], newInput,
                       &outgrownNew, &keys, &mappedAheads[1])) {
    return reportFailure(report, failure);
  }
  if (outgrownNew.happened) {
    // A reference of unknown size that was read whole is planned for what
    // it holds.
    if (inputs.sizes[0] == 0) inputs.sizes[0] = reference.text.byteCount;
    InputsSoFar soFar;
    soFar.outgrown[1] = &outgrownNew;
    soFar.loadedReference = &reference;
    return goOnExternally(soFar, 1, outgrownNew);
  }
  state.newText = newInput.text;
  state.newTable = newInput.table;
  enterPhase(phase, Phase::classes, "classes");
  state.referenceCount = state.referenceTable.count;
  state.newCount = state.newTable.count;
  progressPhase(progress, "classifying", ProgressUnit::records,
                state.referenceCount + state.newCount, false);
  if (Failure failure = classifyLines(state.referenceTable, state.newTable, state.workers,
                                      state.classes, hashSeed)) {
    return reportFailure(report, failure);
  }
  enterPhase(phase, Phase::results, "results");
  progressPhase(progress, "writing", ProgressUnit::results,
                static_cast<std::uint64_t>(settings.results.count), true);
  // The highest number of a record: the count starts at the first number.
  ResultLists lists{state.classes, state.work,
                    firstRecordNumber() - 1 + std::max(state.referenceCount, state.newCount)};
  if (Failure failure = writeResults(report.console, reportingSink(report), results, basisOf(state),
                                     lists, state.workers, progress)) {
    return reportFailure(report, failure);
  }
  return endOfRun(report, settings, meter);
}

}  // namespace

int runProgram(int argc, char** argv) {
  // A signal that ends the run removes the result or header file being
  // written before the old one would be replaced.
  installReplacementCleanup();
  // A result or spill file that outgrows the file-size limit fails like one
  // on a full disk, and the run goes on.
  ignoreFileSizeSignal();
  // The run state is large (512 arguments, 200 slots, the tables); without
  // it there is not even an argument list.
  std::unique_ptr<RunState> state(new (std::nothrow) RunState);
  if (!state) {
    std::printf(kTextErrorNumber, ENOMEM);
    return kStatusFailure;
  }
  // What the machine can give is taken once, before the run's own memory
  // counts against it, and handed to the phases that plan with it.
  state->budget = takeMemoryBudget();
  state->workers.count = state->budget.workers;
  state->report.memoryBudget = state->budget.input;
  state->report.console = openConsole();
  state->report.notes = noteDescriptor(STDERR_FILENO);
  int status = kStatusCompleted;
  Phase phase = Phase::arguments;
  ProgressMeter progress;
  try {
    status = run(*state, argc, argv, phase, progress);
  } catch (const RunEnd& end) {
    status = end.status;
  } catch (const std::bad_alloc&) {
    status = reportNoMemory(*state, phase);
  }
  // The progress line is erased before the last of standard output goes.
  stopProgress(progress);
  state->report.console.progress = nullptr;
  consoleFlush(state->report.console);
  // A console that could not be written leaves a run incomplete that would have succeeded.
  if (status == kStatusCompleted && state->report.console.failed) status = kStatusIncomplete;
  // Every result is closed and the console flushed: the run state, its
  // threads and its memory go with the process.
  if constexpr (!kGiveBackAtEnd) static_cast<void>(state.release());
  return status;
}
