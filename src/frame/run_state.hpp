// Run state: everything one run of the program holds, owned by the driver.
#ifndef FRAME_RUN_STATE_HPP
#define FRAME_RUN_STATE_HPP

#include <array>
#include <cstdint>

#include "cmdline/argument_list.hpp"
#include "cmdline/options.hpp"
#include "cmdline/result_requests.hpp"
#include "compare/classification.hpp"
#include "input/file_loading.hpp"
#include "input/line_table.hpp"
#include "output/work_list.hpp"
#include "platform/workers.hpp"
#include "report/report.hpp"

struct RunState {
  Report report;  // the console, the language and the failure flag
  ArgumentList arguments;
  std::int32_t groupCount = 0;
  std::int32_t nameCount = 0;
  std::array<std::int32_t, kArgumentEntries> resultNames{};
  std::array<ResultSlot, kCombinationCount> slots{};  // in execution order
  OptionSettings options;

  InsertText insert;
  InputText referenceText;
  InputText newText;
  std::uint64_t recordLines = 0;  // "/M#:" count, 0 = off
  LineTable referenceTable;
  LineTable newTable;
  std::uint64_t referenceCount = 0;  // records of each file, kept after the tables
  std::uint64_t newCount = 0;
  ClassLists classes;
  WorkList work;
  WorkerPool workers;  // threads for the bulk steps of large files
};

#endif  // FRAME_RUN_STATE_HPP
