// Header skipping: where a file's header ends ("/HE", "/HE:", "/HEL:"), and
// the header files of "/HRF1" and "/HRF2".
// Takes the header rules and a filtered text; gives its header offset and
// writes its header file.
#ifndef INPUT_HEADER_SKIP_HPP
#define INPUT_HEADER_SKIP_HPP

#include <cstdint>
#include <optional>
#include <string_view>

#include "report/failure.hpp"
#include "settings/settings.hpp"

// The header search, resumable: it goes on over a text that grows as it
// arrives and tells when it needs more of it. The rules in force run in
// their order ("/HE", "/HE:", "/HEL:"); each starts where the previous one
// ended, runs only while at least two bytes follow that, and resets the
// header to 0 when it finds nothing. The empty-line rule is the line-start
// rule with a line feed for its text.
struct HeaderSearch {
  enum class Rule { text, lineStart };
  Rule rules[3] = {};
  std::string_view texts[3];
  int ruleCount = 0;

  int rule = 0;              // the rule that runs
  bool searching = false;    // the rule found room to search
  bool lineEnd = false;      // the rule found its mark; the end of its line is looked for
  std::uint64_t h = 0;       // the header found so far
  std::uint64_t resume = 0;  // where the search goes on
  bool known = false;
  std::uint64_t offset = 0;  // the header offset, once known
};

HeaderSearch startHeaderSearch(const HeaderRules& rules);

// Part of the text: its bytes from the position `base` to `end`.
struct TextWindow {
  const char* bytes = nullptr;
  std::uint64_t base = 0;
  std::uint64_t end = 0;
};

// Where the text is needed from for the search to go on.
std::uint64_t headerNeededFrom(const HeaderSearch& search);

// Goes on with the search over the window, the text so far from
// `window.base` on (`last`: the text ends with it), as far as it goes; true
// when the header is known (`offset`). The window must begin at or before
// headerNeededFrom(); a rule that needs the text before it waits for a
// window from there.
bool searchHeader(HeaderSearch& search, const TextWindow& window, bool last);

// The header offset the rules give for a whole text of `count` bytes.
std::uint64_t headerEnd(const char* text, std::uint64_t count, const HeaderRules& rules);

struct Console;
struct InputText;

// Takes the header rules and a filtered text; sets the text's headerOffset.
void skipHeader(const HeaderRules& rules, InputText& text);

// Writes the text's header bytes to the requested header file; gives the
// failure of a file that could not be written, after which the run goes on.
[[nodiscard]] Failure writeHeaderFile(Console& console, const InputText& text,
                                      const FileRequest& file);

#endif  // INPUT_HEADER_SKIP_HPP
