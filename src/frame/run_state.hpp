// Run state: everything one run of the program holds, owned by the driver.
#ifndef FRAME_RUN_STATE_HPP
#define FRAME_RUN_STATE_HPP

#include <array>
#include <cstdint>

#include "cmdline/argument_list.hpp"
#include "classification/classification.hpp"
#include "input/file_loading.hpp"
#include "input/line_table.hpp"
#include "output/work_list.hpp"
#include "platform/memory_budget.hpp"
#include "platform/workers.hpp"
#include "report/report.hpp"
#include "settings/settings.hpp"

struct RunState {
  Report report;  // the console, the language and the failure flag
  ArgumentList arguments;
  Settings settings;  // the options and result requests, resolved after the scan

  InsertText insert;
  InputText referenceText;
  InputText newText;
  LineTable referenceTable;
  LineTable newTable;
  std::uint64_t referenceCount = 0;  // records of each file, kept after the tables
  std::uint64_t newCount = 0;
  ClassLists classes;
  WorkList work;
  WorkerPool workers;   // threads for the bulk steps of large files
  MemoryBudget budget;  // taken once, at the start of the run
};

#endif  // FRAME_RUN_STATE_HPP
