// The front end of one input file, loaded whole and streamed in pieces, timed
// side by side:
//   tarvex_front_end FILE [--piece BYTES] [--runs N] [options ...]
// The options are the program's global options ("/DT", "/M#:2", ...). Prints
// the records and the MB/s of each way; the streamed records must be those
// of the loaded front end (their count and a checksum of their bytes).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmdline/result_requests.hpp"
#include "cmdline/settings_resolution.hpp"
#include "input/file_loading.hpp"
#include "input/header_skip.hpp"
#include "input/line_table.hpp"
#include "input/streamed_input.hpp"
#include "input/text_filters.hpp"
#include "platform/file_system.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/workers.hpp"
#include "report/report.hpp"

namespace {

struct Tally {
  std::uint64_t records = 0;
  std::uint64_t sum = 0;  // of lengths and first bytes, an order-dependent mix
};

void mix(Tally& tally, const char* text, std::uint64_t length) {
  ++tally.records;
  tally.sum = tally.sum * 31 + length + (length > 0 ? static_cast<unsigned char>(text[0]) : 0);
}

void takeRecord(void* context, std::uint64_t, const char* text, std::uint64_t length) {
  mix(*static_cast<Tally*>(context), text, length);
}

// What the front end of one file reads.
struct FrontEndRun {
  Report report;
  ArgumentList arguments;
  Settings settings;
  WorkerPool workers;
};

std::unique_ptr<FrontEndRun> makeRun(const std::vector<const char*>& arguments, bool oneWorker) {
  auto run = std::make_unique<FrontEndRun>();
  run->report.console = openConsole();
  run->workers.count = oneWorker ? 1 : availableWorkers();
  for (const char* text : arguments) {
    run->arguments.entries[static_cast<std::size_t>(run->arguments.count++)] = text;
  }
  run->settings = resolveSettings(run->arguments, scanCommandLine(run->arguments));
  return run;
}

Tally loaded(FrontEndRun& run) {
  const Settings& settings = run.settings;
  LoadedInput input;
  if (loadInputFile(input, InputRole::reference, settings.referenceName, 0, takeMemoryBudget(),
                    run.workers)) {
    std::abort();
  }
  InputText& text = input.text;
  applyTextFilters(settings.filters, text, InputRole::reference);
  skipHeader(settings.header, text);
  buildLineTable(input.table, text.bytes, text.byteCount, text.headerOffset, settings.grouping,
                 run.workers);
  Tally tally;
  for (std::uint64_t k = 0; k < input.table.count; ++k) {
    const LineRecord& record = *recordAt(input.table, k);
    mix(tally, record.text(), record.length);
  }
  return tally;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tarvex_front_end FILE [--piece BYTES] [--runs N] [options]\n");
    return 2;
  }
  std::uint64_t pieceBytes = std::uint64_t{1} << 20;
  int runs = 3;
  std::vector<const char*> arguments = {"tarvex", argv[1], argv[1]};
  for (int k = 2; k < argc; ++k) {
    if (std::strcmp(argv[k], "--piece") == 0 && k + 1 < argc) {
      pieceBytes = std::strtoull(argv[++k], nullptr, 10);
    } else if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc) {
      runs = std::atoi(argv[++k]);
    } else {
      arguments.push_back(argv[k]);
    }
  }
  const double megabytes = static_cast<double>(queryFile(argv[1]).size) / 1e6;
  Tally loadedTally;
  Tally streamedTally;
  for (int r = 0; r < runs; ++r) {
    for (const bool oneWorker : {false, true}) {
      // The memory of the loaded runs is left to the end of the process, as
      // in the program.
      auto run = makeRun(arguments, oneWorker);
      const auto start = std::chrono::steady_clock::now();
      loadedTally = loaded(*run);
      const double took = seconds(start);
      std::printf("loaded (%s):   %8.3f s %8.1f MB/s %llu records\n",
                  oneWorker ? "one core " : "all cores", took, megabytes / took,
                  static_cast<unsigned long long>(loadedTally.records));
    }
    auto run = makeRun(arguments, true);
    streamedTally = Tally{};
    const auto start = std::chrono::steady_clock::now();
    StreamedInput streamed;
    if (streamInputRecords(run->report.console, FailureSink{}, run->settings, InputRole::reference,
                           pieceBytes, RecordSink{takeRecord, &streamedTally}, streamed)) {
      std::abort();
    }
    const double took = seconds(start);
    std::printf("streamed (pieces of %llu bytes): %8.3f s %8.1f MB/s %llu records\n",
                static_cast<unsigned long long>(pieceBytes), took, megabytes / took,
                static_cast<unsigned long long>(streamedTally.records));
  }
  if (loadedTally.records != streamedTally.records || loadedTally.sum != streamedTally.sum) {
    std::printf("the streamed records differ from the loaded ones\n");
    return 1;
  }
  return 0;
}
