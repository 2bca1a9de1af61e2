#include "input/mapped_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "input/line_feeds.hpp"
#include "input/line_table.hpp"
#include "input/text_filters.hpp"
#include "platform/line_feed_search.hpp"
#include "platform/mapped_file.hpp"
#include "platform/reading_file.hpp"
#include "platform/workers.hpp"

bool inputMayBeMapped(const Settings& settings, InputRole role) {
  return filterSteps(settings.filters, role).count == 0 && recordsAreLines(settings.grouping);
}

bool bytesNeedACopy(const Settings& settings, InputRole role, const ByteFacts& bytes) {
  if (bytes.ctrlZ) return true;
  if (!bytes.carriageReturn) return false;
  const HeaderRules& header = settings.header;
  return header.emptyLine || header.text.has_value() || header.lineStart.has_value() ||
         headerFileOf(settings, role).has_value();
}

namespace {

// Whether a file the run writes (a result or a header file) is already the
// file `facts` describes: one written in place would change the mapped
// bytes under the results still to come, where a copy keeps them.
bool writtenByTheRun(const Settings& settings, const struct stat& facts) {
  const auto same = [&facts](const char* name) {
    struct stat other {};
    return name != nullptr && stat(name, &other) == 0 && other.st_dev == facts.st_dev &&
           other.st_ino == facts.st_ino;
  };
  for (int k = 0; k < settings.results.count; ++k) {
    if (same(settings.results.list[static_cast<std::size_t>(k)].file.name)) return true;
  }
  for (const InputRole role : {InputRole::reference, InputRole::newFile}) {
    const std::optional<FileRequest>& header = headerFileOf(settings, role);
    if (header && same(header->name)) return true;
  }
  return false;
}

}  // namespace

namespace {

// Maps the file when it is a regular one of at least kMappedFrom bytes,
// below `limit` bytes, that the run does not write.
bool mapRegularFile(const Settings& settings, const char* name, std::uint64_t limit,
                    MappedFile& mapped) {
  // Only a regular file is opened here: opening a FIFO or a device could
  // wait, or take bytes that the read must see.
  struct stat facts {};
  if (stat(name, &facts) != 0 || !S_ISREG(facts.st_mode) ||
      static_cast<std::uint64_t>(facts.st_size) < kMappedFrom) {
    return false;
  }
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool fits = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
                    static_cast<std::uint64_t>(facts.st_size) >= kMappedFrom &&
                    static_cast<std::uint64_t>(facts.st_size) < limit &&
                    !writtenByTheRun(settings, facts);
  const bool done = fits && mapFile(fd, static_cast<std::uint64_t>(facts.st_size), mapped);
  close(fd);
  return done;
}

// Scans the mapped bytes in pieces on the workers, and with `known` counts
// their line feeds in the same pass, by the pieces the cut in pieces takes.
ByteFacts scanMapped(const MappedFile& mapped, Workers workers, KnownLineFeeds* known) {
  if (workers.count > kMaxWorkers) workers.count = kMaxWorkers;
  if (workers.count == 0) workers.count = 1;
  const std::uint64_t pieces = kPiecesPerWorker * std::uint64_t{workers.count};
  ByteFacts pieceFacts[kMostCutPieces];
  const LineFeedSearch& search = lineFeedSearch();
  runParts(workers, pieces, [&](std::uint64_t i) {
    const std::uint64_t from = splitPoint(mapped.size, pieces, i);
    const std::uint64_t to = splitPoint(mapped.size, pieces, i + 1);
    if (known == nullptr) {
      pieceFacts[i] = scanBytes(mapped.bytes + from, to - from);
      return;
    }
    unsigned found = 0;
    const std::uint64_t lines = search.scan(mapped.bytes + from, to - from, found);
    pieceFacts[i] = byteFactsOf(found);
    known->lineFeeds[i] = lines;
    const std::uint64_t whole = wholeLines(mapped.bytes + from, to - from);
    known->last[i] = whole > 0 ? from + whole - 1 : 0;
  });
  ByteFacts bytes{false, false, false};
  for (std::uint64_t i = 0; i < pieces; ++i) addByteFacts(bytes, pieceFacts[i]);
  if (known != nullptr) {
    known->bytes = mapped.size;
    known->pieces = pieces;
  }
  return bytes;
}

}  // namespace

bool mapInputAhead(const Settings& settings, InputRole role, const char* name, Workers workers,
                   MappedAhead& ahead) {
  ahead = MappedAhead{};
  if (name == nullptr || !inputMayBeMapped(settings, role)) return false;
  if (!mapRegularFile(settings, name, ~std::uint64_t{0}, ahead.mapped)) return false;
  ahead.bytes = scanMapped(ahead.mapped, workers, &ahead.known);
  ahead.needsCopy = bytesNeedACopy(settings, role, ahead.bytes);
  for (std::uint64_t i = 0; i < ahead.known.pieces; ++i)
    ahead.lineFeeds += ahead.known.lineFeeds[i];
  ahead.ready = true;
  return true;
}

void releaseMappedAhead(MappedAhead& ahead, bool keepVerdict) {
  if (ahead.ready) unmapFile(ahead.mapped);
  const bool readInstead = keepVerdict && ahead.ready && ahead.needsCopy;
  ahead = MappedAhead{};
  ahead.readInstead = readInstead;
}

bool mapInputText(const Settings& settings, InputRole role, const char* name,
                  std::uint64_t heldBytes, const MemoryBudget& budget, Workers workers,
                  LoadedInput& loaded, MappedAhead* ahead) {
  const std::uint64_t limit = budget.input > heldBytes ? budget.input - heldBytes : 0;
  MappedFile mapped;
  ByteFacts bytes;
  if (ahead != nullptr && ahead->readInstead) {
    *ahead = MappedAhead{};
    return false;
  }
  if (ahead != nullptr && ahead->ready) {
    mapped = ahead->mapped;
    bytes = ahead->bytes;
    // Only the counts by pieces stay, for the cut of this mapping.
    const KnownLineFeeds known = ahead->known;
    *ahead = MappedAhead{};
    if (mapped.size >= limit || bytesNeedACopy(settings, role, bytes)) {
      unmapFile(mapped);
      return false;
    }
    ahead->known = known;
  } else {
    if (name == nullptr || !inputMayBeMapped(settings, role)) return false;
    if (!mapRegularFile(settings, name, limit, mapped)) return false;
    // The bytes are scanned in pieces on the workers; with somewhere to keep
    // them, their line feeds are counted in the same pass for the cut.
    bytes = scanMapped(mapped, workers, ahead != nullptr ? &ahead->known : nullptr);
  }
  // Bytes that change the text: such a file is read into memory as before.
  if (bytesNeedACopy(settings, role, bytes)) {
    unmapFile(mapped);
    if (ahead != nullptr) *ahead = MappedAhead{};
    return false;
  }
  InputText& text = loaded.text;
  text.bytes = const_cast<char*>(mapped.bytes);  // only read: no rule writes into it
  text.allocated = mapped.size;
  text.byteCount = mapped.size;
  text.readShortfall = 1;
  text.mayHoldZeroBytes = bytes.zeroByte;
  text.returnsBeforeLineFeeds = bytes.carriageReturn;
  if (!allocateLineTable(loaded.table, text.readShortfall)) {
    if (loaded.table.records != nullptr) releaseTableArray(loaded.table);
    unmapFile(mapped);
    loaded = LoadedInput{};
    if (ahead != nullptr) *ahead = MappedAhead{};
    return false;
  }
  return true;
}
