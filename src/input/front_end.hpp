// The front end of an input file: the text-mode rules (input/text_mode.hpp),
// the text filters in the order of the file's role (input/text_filters.hpp),
// the header search (input/header_skip.hpp) and the cut into records
// (input/record_cut.hpp). Every step can be resumed, so that the loaded text
// goes through it as one piece (applyTextFilters, skipHeader and
// buildLineTable, each over the whole text) and the streamed one
// (input/streamed_input.hpp) in pieces, with the same records.
// Takes the settings; gives what the front end of a file reads of them.
#ifndef INPUT_FRONT_END_HPP
#define INPUT_FRONT_END_HPP

#include "settings/settings.hpp"

// What the front end of a file reads of the settings.
struct FrontEndSettings {
  TextFilterSettings filters;
  HeaderRules header;
  Grouping grouping;
};

inline FrontEndSettings frontEndSettings(const Settings& settings) {
  return FrontEndSettings{settings.filters, settings.header, settings.grouping};
}

#endif  // INPUT_FRONT_END_HPP
