// A line record that points at a test's own text, which ends with the zero
// byte a record has behind it in a loaded buffer.
#ifndef TESTS_SUPPORT_LINE_RECORDS_HPP
#define TESTS_SUPPORT_LINE_RECORDS_HPP

#include <cstdint>
#include <string>

#include "input/line_table.hpp"

inline LineRecord recordOf(const std::string& text, std::uint32_t number) {
  return makeRecord(number, text.size(), text.c_str());  // zero byte behind, as in a buffer
}

#endif  // TESTS_SUPPORT_LINE_RECORDS_HPP
