/*
 * Picks the number startRecordCut gives a first record: 1, unless the build switch lets the
 * environment set it.
 */
#include "input/record_cut.hpp"

#if defined(TARVEX_FIRST_NUMBER_SWITCH)
#include <charconv>
#include <optional>
#include <string_view>

#include "platform/environment.hpp"
#endif

std::uint64_t firstRecordNumber() {
#if defined(TARVEX_FIRST_NUMBER_SWITCH)
  const std::optional<std::string_view> value = environmentValue("TARVEX_FIRST_NUMBER");
  std::uint64_t first = 0;
  // Parsing stops at the first non-digit, so "12x" gives 12; zero, overflow or no leading digit
  // falls through to 1.
  if (value &&
      std::from_chars(value->data(), value->data() + value->size(), first).ec == std::errc{} &&
      first > 0) {
    return first;
  }
#endif
  return 1;
}
