// Program driver: one run from the process arguments to its exit status.
#ifndef FRAME_DRIVER_HPP
#define FRAME_DRIVER_HPP

struct RunState;
enum class InputRole;

// Runs the phases in their fixed order and returns the exit status.
int runProgram(int argc, char** argv);

// The input phase of one file: loads it, applies the filters, skips its
// header, writes its header file and cuts it into records.
void prepareInput(RunState& run, InputRole role);

#endif  // FRAME_DRIVER_HPP
