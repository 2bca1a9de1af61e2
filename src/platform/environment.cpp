/*
 * Wraps getenv so that an unset variable differs from an empty one.
 */
#include "platform/environment.hpp"

#include <cstdlib>

std::optional<std::string_view> environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}
