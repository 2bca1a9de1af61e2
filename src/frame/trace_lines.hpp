// The trace lines a run prints while it reads its command line, before any
// input is read: a line for every switch group ("/zl 3": the group and its
// length), and a line for every result or header file as it is checked
// ("temp = 3  out.txt": the index of its name and the name).
#ifndef FRAME_TRACE_LINES_HPP
#define FRAME_TRACE_LINES_HPP

#include "cmdline/argument_list.hpp"
#include "cmdline/result_checks.hpp"
#include "cmdline/result_requests.hpp"
#include "settings/settings.hpp"

struct Report;

// The line of every switch group the scan found, in the order of the
// arguments.
void printSwitchGroupLines(Report& report, const ArgumentList& arguments, const CommandScan& scan);

// Checks every file in check order, each after its trace line, and stops at
// the first failure, which the caller reports.
[[nodiscard]] ResultCheck checkResultFiles(Report& report, const Settings& settings);

#endif  // FRAME_TRACE_LINES_HPP
