/*
 * Finds a combination's request by scanning the filled entries; the result points into the
 * caller's list.
 */
#include "settings/settings.hpp"

const ResultRequest* findRequest(const ResultRequests& requests, int executionIndex) {
  for (int k = 0; k < requests.count; ++k) {
    const ResultRequest& request = requests.list[static_cast<std::size_t>(k)];
    if (request.executionIndex == executionIndex) return &request;
  }
  return nullptr;
}
