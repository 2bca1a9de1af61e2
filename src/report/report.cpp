/*
 * Ends a run by exception, after pushing pending console text out.
 */
#include "report/report.hpp"

void endRun(Report& report, int status) {
  consoleFlush(report.console);
  throw RunEnd{status};
}
