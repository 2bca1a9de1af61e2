#include "platform/standard_descriptors.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/child_process.hpp"

// In a child: the descriptors named by the bits of `closed` are closed, then
// opened again; each must be open in the direction that fails the console's
// use of it, and a file opened afterwards must take a number above 2.
TEST(StandardDescriptors, ClosedOnesAreOpenedOnDevNullInTheOtherDirection) {
  for (int closed = 1; closed < 8; ++closed) {
    SCOPED_TRACE(closed);
    const int status = statusOfChild([closed] {
      for (int fd = 0; fd <= 2; ++fd) {
        if ((closed & (1 << fd)) != 0) close(fd);
      }
      openClosedStandardDescriptors();
      char byte = 'x';
      for (int fd = 0; fd <= 2; ++fd) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0) return 10 + fd;
        if ((closed & (1 << fd)) == 0) continue;
        const int wanted = fd == 0 ? O_WRONLY : O_RDONLY;
        if ((flags & O_ACCMODE) != wanted) return 20 + fd;
        if (fd == 0 ? read(fd, &byte, 1) >= 0 : write(fd, &byte, 1) >= 0) return 30 + fd;
      }
      const int next = open("/dev/null", O_RDONLY);
      return next > 2 ? 0 : 40;
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}
