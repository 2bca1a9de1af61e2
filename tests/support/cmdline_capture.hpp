// A console whose output is kept in memory, for tests of what the program
// prints and of its cursor tracking.
#ifndef TESTS_SUPPORT_CMDLINE_CAPTURE_HPP
#define TESTS_SUPPORT_CMDLINE_CAPTURE_HPP

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.hpp"

struct CapturedConsole {
  char* buffer = nullptr;
  std::size_t size = 0;
  Console console;

  CapturedConsole() { console.out = open_memstream(&buffer, &size); }
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;
  ~CapturedConsole() {
    std::fclose(console.out);
    std::free(buffer);
  }

  std::string text() {
    std::fflush(console.out);
    return std::string(buffer, size);
  }
};

#endif  // TESTS_SUPPORT_CMDLINE_CAPTURE_HPP
