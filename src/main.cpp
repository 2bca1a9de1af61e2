#include "frame/driver.hpp"
#include "platform/standard_descriptors.hpp"
#include "platform/workers.hpp"

int main(int argc, char** argv) {
  // Before any file is opened: no file of the run may take the number of a
  // closed standard descriptor.
  openClosedStandardDescriptors();
  limitThreadCosts();
  return runProgram(argc, argv);
}
