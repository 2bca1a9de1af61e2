// Program driver: one run from the process arguments to its exit status.
#ifndef FRAME_DRIVER_HPP
#define FRAME_DRIVER_HPP

#include <cstdint>

#include "input/file_loading.hpp"
#include "platform/workers.hpp"
#include "settings/settings.hpp"

struct Report;

// Runs the phases in their fixed order and returns the exit status.
int runProgram(int argc, char** argv);

#endif  // FRAME_DRIVER_HPP
