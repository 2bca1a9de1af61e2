// The resolution of the command line into the run's settings
// (settings/settings.hpp), right after the scan of the arguments.
#ifndef CMDLINE_SETTINGS_RESOLUTION_HPP
#define CMDLINE_SETTINGS_RESOLUTION_HPP

#include <cstdint>
#include <optional>
#include <string_view>

#include "cmdline/argument_list.hpp"
#include "cmdline/result_requests.hpp"
#include "settings/settings.hpp"

// The record size in lines of a "/M#:" value: read like the standard
// string-to-integer conversion; below 2 gives 0 (off).
std::uint64_t recordLineCount(std::optional<std::string_view> value);

// Takes the argument list and what its scan found; gives the settings.
Settings resolveSettings(const ArgumentList& arguments, const CommandScan& scan);

#endif  // CMDLINE_SETTINGS_RESOLUTION_HPP
