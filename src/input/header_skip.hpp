// Header skipping: where a file's header ends ("/HE", "/HE:", "/HEL:"), and
// the header files of "/HRF1" and "/HRF2".
#ifndef INPUT_HEADER_SKIP_HPP
#define INPUT_HEADER_SKIP_HPP

#include <cstdint>
#include <optional>
#include <string_view>

struct HeaderRules {
  bool emptyLine = false;                 // "/HE"
  std::optional<std::string_view> text;   // "/HE:"
  std::optional<std::string_view> lineStart;  // "/HEL:"
};

// The header offset the rules give for a text of `count` bytes: each rule in
// force starts where the previous one ended and resets to 0 when it finds
// nothing.
std::uint64_t headerEnd(const char* text, std::uint64_t count, const HeaderRules& rules);

struct RunState;
struct Report;
struct InputText;

// Sets the text's headerOffset from the run's options.
void skipHeader(const RunState& run, InputText& text);

// Writes the text's header bytes to the file `name`; a failure is reported
// and the run goes on.
void writeHeaderFile(Report& report, const InputText& text, const char* name);

#endif  // INPUT_HEADER_SKIP_HPP
