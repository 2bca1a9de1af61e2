// Splits arbitrary bytes as response-file text. Every argument must point into
// the buffer, end with a zero byte inside it, begin behind the previous
// argument's end, and the list must never pass its 512 entries.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cmdline/argument_list.hpp"
#include "fuzz_support.hpp"

namespace {

bool isGraphic(unsigned char byte) { return byte >= 0x21 && byte <= 0x7E; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto buffer = fuzz::copyWithZeros(data, size);
  char* const text = buffer.get();
  char* const end = text + size;  // the zero byte behind the data

  ArgumentList list;
  list.count = 1;  // as a response file leaves it: entry 0 stays empty
  list.entries[0] = "";
  const bool fits = parseResponseText(list, text, size);

  FUZZ_CHECK(list.count >= 1 && list.count <= kArgumentEntries);
  if (!fits) FUZZ_CHECK(list.count == kArgumentEntries);

  const char* previousEnd = nullptr;  // the terminator of the previous argument
  for (int i = 1; i < list.count; ++i) {
    const char* entry = list.entries[static_cast<std::size_t>(i)];
    FUZZ_CHECK(entry != nullptr);
    FUZZ_CHECK(entry >= text && entry <= end);
    const void* zero = std::memchr(entry, '\0', static_cast<std::size_t>(end - entry) + 1);
    FUZZ_CHECK(zero != nullptr);
    const char* terminator = static_cast<const char*>(zero);
    if (previousEnd != nullptr) FUZZ_CHECK(entry > previousEnd);
    previousEnd = terminator;

    // An argument that starts without a quote in front of it is unquoted:
    // it is a run of graphic bytes, and its first byte was graphic.
    const std::size_t at = static_cast<std::size_t>(entry - text);
    const bool quoted = at > 0 && data[at - 1] == '"';
    if (!quoted) {
      FUZZ_CHECK(entry < end && isGraphic(static_cast<unsigned char>(*entry)));
      for (const char* p = entry; p < terminator; ++p) {
        FUZZ_CHECK(isGraphic(static_cast<unsigned char>(*p)));
      }
    }
    for (const char* p = entry; p < terminator; ++p) FUZZ_CHECK(*p != '\n');
  }
  // Entries past the count are never written.
  for (int i = list.count; i < kArgumentEntries; ++i) {
    FUZZ_CHECK(list.entries[static_cast<std::size_t>(i)] == nullptr);
  }
  return 0;
}
