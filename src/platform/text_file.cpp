#include "platform/text_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/file_replacement.hpp"
#include "platform/staged_result.hpp"

TextFile::~TextFile() {
  if (fd >= 0) close(fd);
  if (oldFile >= 0) close(oldFile);
  // A file that was never closed does not take the name.
  if (replacement >= 0) abandonReplacement(replacement);
}

bool createTextFile(TextFile& file, const char* name, bool mayReplace) {
  if (file.buffer == nullptr) {
    file.buffer.reset(new (std::nothrow) char[kTextFileBuffer]);
    if (file.buffer == nullptr) {
      errno = ENOMEM;
      return false;
    }
  }
  const OpenedFile opened = openForReplacement(name, mayReplace);
  if (opened.fd < 0) return false;
  file.fd = opened.fd;
  file.replacement = opened.entry;
  file.oldFile = opened.oldFile;
  file.used = 0;
  file.error = 0;
  return true;
}

// The string is borrowed and must outlive its use here; `fd` stays -1, so closeTextFile does
// nothing for such a text.
void openMemoryText(TextFile& file, std::string& text) {
  file.fd = -1;
  file.buffer = std::make_unique_for_overwrite<char[]>(kTextFileBuffer);
  file.used = 0;
  file.error = 0;
  file.memoryText = &text;
}

void clearMemoryText(TextFile& file) {
  file.used = 0;
  file.memoryText->clear();
}

namespace {

// Hands `left` bytes to the system, unless an earlier write failed.
void writeAll(TextFile& file, const char* data, std::size_t left) {
  if (file.error != 0) return;
  while (left > 0) {
    const ssize_t put = write(file.fd, data, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      file.error = errno;
      return;
    }
    data += put;
    left -= static_cast<std::size_t>(put);
  }
}

}  // namespace

void writeMemoryText(TextFile& file, const TextFile& text) {
  const std::size_t bytes = text.memoryText->size() + text.used;
  if (file.memoryText != nullptr || bytes < kDirectWriteFrom) {
    writeRaw(file, text.memoryText->data(), text.memoryText->size());
    writeRaw(file, text.buffer.get(), text.used);
    return;
  }
  // A long text goes to the file from where it lies, behind what the
  // file's buffer holds, not through the buffer.
  flushTextFile(file);
  writeAll(file, text.memoryText->data(), text.memoryText->size());
  writeAll(file, text.buffer.get(), text.used);
}

void flushTextFile(TextFile& file) {
  const char* data = file.buffer.get();
  const std::size_t left = file.used;
  file.used = 0;
  if (file.memoryText != nullptr) {
    file.memoryText->append(data, left);
    return;
  }
  writeAll(file, data, left);
}

void writeText(TextFile& file, const char* data, std::size_t count) {
  while (count > 0) {
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', count));
    if (lineFeed == nullptr) {
      writeRaw(file, data, count);
      return;
    }
    const std::size_t stretch = static_cast<std::size_t>(lineFeed - data);
    writeRaw(file, data, stretch);
    writeLineEnd(file);
    // "a\nb" writes "a" and a line end, then moves on by 2 to "b".
    data += stretch + 1;
    count -= stretch + 1;
  }
}

bool closeTextFile(TextFile& file) {
  if (file.fd < 0) return true;
  flushTextFile(file);
  // An unnamed new file keeps a descriptor by which it is named after the
  // close.
  if (file.error == 0 && file.replacement >= 0 && !keepForNaming(file.replacement, file.fd)) {
    file.error = errno;
  }
  // A staged result goes over the old file only when it was written whole.
  if (file.oldFile >= 0) {
    if (file.error == 0 &&
        !copyStagedResult(file.fd, file.oldFile, file.buffer.get(), kTextFileBuffer)) {
      file.error = errno;
    }
    if (close(file.oldFile) != 0 && file.error == 0) file.error = errno;
    file.oldFile = -1;
  }
  const int closed = close(file.fd);
  const int closeError = errno;
  file.fd = -1;
  const int replacement = file.replacement;
  file.replacement = -1;
  if (file.error != 0 || closed != 0) {
    if (replacement >= 0) abandonReplacement(replacement);
    errno = file.error != 0 ? file.error : closeError;
    return false;
  }
  return replacement < 0 || finishReplacement(replacement);
}
