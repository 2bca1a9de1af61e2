// Environment: the values of environment variables.
#ifndef PLATFORM_ENVIRONMENT_HPP
#define PLATFORM_ENVIRONMENT_HPP

#include <optional>
#include <string_view>

// The variable's value, or nothing when it is not set.
std::optional<std::string_view> environmentValue(const char* name);

#endif  // PLATFORM_ENVIRONMENT_HPP
