/*
 * Copies a text into a buffer of its own and has the line table built over that copy, so the
 * object owns both the bytes and the table cut from them.
 */
#include "support/input_cut_text.hpp"

#include <cstring>
#include <stdexcept>

#include "platform/memory.hpp"
#include "support/worker_pools.hpp"

// The array is one byte longer than the text and starts zeroed: "ab" is held as a, b, 0.
CutText::CutText(const std::string& text, std::uint64_t headerOffset, const Grouping& grouping,
                 std::uint64_t readShortfall, std::optional<std::uint64_t> byteCount,
                 const CutWorkers& workers)
    : bytes(new char[text.size() + 1]()), size(text.size()) {
  if (!text.empty()) std::memcpy(bytes.get(), text.data(), text.size());
  if (!allocateLineTable(table, readShortfall)) throw std::runtime_error("no line table");
  growth = buildLineTable(table, bytes.get(), byteCount.value_or(text.size()), headerOffset,
                          grouping, pooledWorkers(workers.workers), workers.parallelFrom,
                          workers.search != nullptr ? *workers.search : lineFeedSearch(),
                          workers.keys, nullptr, workers.returnsBeforeLineFeeds);
}

CutText::~CutText() {
  // The pointer array and the record blocks are separate allocations; a block goes back by its
  // capacity, not by the records used.
  if (table.records != nullptr) releaseTableArray(table);
  for (int k = 0; k < table.blockCount; ++k) {
    releaseBulk(table.blocks[k].records, table.blocks[k].capacity * sizeof(LineRecord));
  }
}

std::string CutText::recordText(std::uint64_t k) const {
  // The explicit length keeps zero bytes inside a line.
  const LineRecord& record = *recordAt(table, k);
  return std::string(record.text(), record.length);
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
