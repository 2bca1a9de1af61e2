/*
 * Flushes before throwing, so text already written is out before the stack unwinds.
 */
#include "run/run_state.hpp"

void endRun(RunState& run, int status) {
  consoleFlush(run.console);
  throw RunEnd{status};
}
