#include "input/mapped_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "input/line_table.hpp"
#include "input/text_filters.hpp"
#include "platform/mapped_file.hpp"
#include "platform/reading_file.hpp"
#include "platform/workers.hpp"

bool inputMayBeMapped(const Settings& settings, InputRole role) {
  return filterSteps(settings.filters, role).count == 0 && recordsAreLines(settings.grouping);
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

bool mapInputText(const Settings& settings, InputRole role, const char* name,
                  std::uint64_t heldBytes, const MemoryBudget& budget, Workers workers,
                  LoadedInput& loaded) {
  if (name == nullptr || !inputMayBeMapped(settings, role)) return false;
  // Only a regular file is opened here: opening a FIFO or a device could
  // wait, or take bytes that the read must see.
  struct stat facts {};
  if (stat(name, &facts) != 0 || !S_ISREG(facts.st_mode) ||
      static_cast<std::uint64_t>(facts.st_size) < kMappedFrom) {
    return false;
  }
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const std::uint64_t limit = budget.input > heldBytes ? budget.input - heldBytes : 0;
  MappedFile mapped;
  const bool fits = fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) &&
                    static_cast<std::uint64_t>(facts.st_size) >= kMappedFrom &&
                    static_cast<std::uint64_t>(facts.st_size) < limit &&
                    !writtenByTheRun(settings, facts);
  const bool done = fits && mapFile(fd, static_cast<std::uint64_t>(facts.st_size), mapped);
  close(fd);
  if (!done) return false;
  // Carriage returns before line feeds and a Ctrl-Z change the text: such a
  // file is read into memory as before.
  // The bytes are scanned in pieces on the workers.
  const std::uint64_t pieces = 4 * std::uint64_t{workers.count};
  ByteFacts pieceFacts[4 * kMaxWorkers];
  runParts(workers, pieces, [&](std::uint64_t i) {
    const std::uint64_t from = splitPoint(mapped.size, pieces, i);
    const std::uint64_t to = splitPoint(mapped.size, pieces, i + 1);
    pieceFacts[i] = scanBytes(mapped.bytes + from, to - from);
  });
  ByteFacts bytes{false, false, false};
  for (std::uint64_t i = 0; i < pieces; ++i) {
    bytes.carriageReturn = bytes.carriageReturn || pieceFacts[i].carriageReturn;
    bytes.ctrlZ = bytes.ctrlZ || pieceFacts[i].ctrlZ;
    bytes.zeroByte = bytes.zeroByte || pieceFacts[i].zeroByte;
  }
  if (bytes.carriageReturn || bytes.ctrlZ) {
    unmapFile(mapped);
    return false;
  }
  InputText& text = loaded.text;
  text.bytes = const_cast<char*>(mapped.bytes);  // only read: no rule writes into it
  text.allocated = mapped.size;
  text.byteCount = mapped.size;
  text.readShortfall = 1;
  text.mayHoldZeroBytes = bytes.zeroByte;
  if (!allocateLineTable(loaded.table, text.readShortfall)) {
    if (loaded.table.records != nullptr) releaseTableArray(loaded.table);
    unmapFile(mapped);
    loaded = LoadedInput{};
    return false;
  }
  return true;
}
