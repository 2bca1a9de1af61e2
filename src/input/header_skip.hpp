// Header skipping: where a file's header ends ("/HE", "/HE:", "/HEL:"), and
// the header files of "/HRF1" and "/HRF2".
// Takes the header rules and a filtered text; gives its header offset and
// writes its header file.
#ifndef INPUT_HEADER_SKIP_HPP
#define INPUT_HEADER_SKIP_HPP

#include <cstdint>
#include <optional>
#include <string_view>

#include "cmdline/settings.hpp"

// The header offset the rules give for a text of `count` bytes: each rule in
// force starts where the previous one ended and resets to 0 when it finds
// nothing.
std::uint64_t headerEnd(const char* text, std::uint64_t count, const HeaderRules& rules);

struct Report;
struct InputText;

// Takes the header rules and a filtered text; sets the text's headerOffset.
void skipHeader(const HeaderRules& rules, InputText& text);

// Writes the text's header bytes to the requested header file; a failure is
// reported and the run goes on.
void writeHeaderFile(Report& report, const InputText& text, const FileRequest& file);

#endif  // INPUT_HEADER_SKIP_HPP
