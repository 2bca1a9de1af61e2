#include "platform/mapped_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/scratch_directory.hpp"

namespace {

constexpr std::uint64_t kFileBytes = 64 * 1024;

// A file of kFileBytes letters, open for reading and writing.
struct LetterFile {
  std::string path;
  int fd = -1;
  LetterFile() : path(makeScratchFile("mapped")) {
    std::ofstream(path, std::ios::binary) << std::string(kFileBytes, 'a');
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  LetterFile(const LetterFile&) = delete;
  LetterFile& operator=(const LetterFile&) = delete;
  ~LetterFile() {
    if (fd >= 0) close(fd);
    std::remove(path.c_str());
  }
};

// Reads a byte so that the compiler cannot leave the read out.
char byteAt(const MappedFile& mapped, std::uint64_t at) {
  return *static_cast<const volatile char*>(mapped.bytes + at);
}

TEST(MappedFile, GivesTheFileBytesAndSeesNoCutWhileTheFileStaysWhole) {
  const LetterFile file;
  ASSERT_GE(file.fd, 0);
  MappedFile mapped;
  ASSERT_TRUE(mapFile(file.fd, kFileBytes, mapped));
  EXPECT_EQ(std::string(mapped.bytes, kFileBytes), std::string(kFileBytes, 'a'));
  EXPECT_FALSE(mappedFileCutShort(mapped));
  EXPECT_FALSE(anyMappedFileCutShort());
  unmapFile(mapped);
  EXPECT_EQ(mapped.bytes, nullptr);
}

// A file cut short under its mapping: a read past its new end gives zero
// bytes instead of ending the process, and the cut is seen, whether the
// page was read or only the size tells it.
TEST(MappedFile, AFileCutShortReadsAsZeroBytesAndIsSeen) {
  for (const bool read : {true, false}) {
    SCOPED_TRACE(read ? "a page past the end read" : "no page past the end read");
    const LetterFile file;
    ASSERT_GE(file.fd, 0);
    MappedFile mapped;
    ASSERT_TRUE(mapFile(file.fd, kFileBytes, mapped));
    EXPECT_EQ(byteAt(mapped, kFileBytes - 1), 'a');
    ASSERT_EQ(ftruncate(file.fd, 4096), 0);
    if (read) {
      EXPECT_EQ(byteAt(mapped, 0), 'a');
      EXPECT_EQ(byteAt(mapped, kFileBytes - 1), '\0');
      EXPECT_EQ(byteAt(mapped, 8192), '\0');
    }
    EXPECT_TRUE(mappedFileCutShort(mapped));
    EXPECT_TRUE(anyMappedFileCutShort());
    unmapFile(mapped);
    EXPECT_FALSE(anyMappedFileCutShort()) << "the watch ended with the mapping";
  }
}

TEST(MappedFile, AnEmptyFileOrAFileThatCannotBeMappedIsRefused) {
  MappedFile mapped;
  EXPECT_FALSE(mapFile(-1, 100, mapped));
  EXPECT_EQ(mapped.bytes, nullptr);
  const LetterFile file;
  EXPECT_FALSE(mapFile(file.fd, 0, mapped));
  EXPECT_EQ(mapped.bytes, nullptr);
}

}  // namespace
