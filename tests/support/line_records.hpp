// A line record that points at a test's own text, which ends with the zero
// byte a record has behind it in a loaded buffer.
#ifndef TESTS_SUPPORT_LINE_RECORDS_HPP
#define TESTS_SUPPORT_LINE_RECORDS_HPP

#include <cstdint>
#include <string>

#include "input/line_table.hpp"

inline LineRecord recordOf(const std::string& text, std::uint32_t number) {
  LineRecord record;
  record.number = number;
  record.length = text.size();
  record.text = const_cast<char*>(text.c_str());  // zero byte behind, as in a buffer
  return record;
}

#endif  // TESTS_SUPPORT_LINE_RECORDS_HPP
