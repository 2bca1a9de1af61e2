// Result and header files that are written over the old file itself, because
// it cannot be replaced by a new one (its directory takes no new file, its
// owner or group could not be kept, it has several hard links). The result is
// first written whole to an unnamed file in the temporary directory (TMPDIR,
// default /tmp); only when that succeeded and the old file's file system has
// room for the new size is it copied over the old file, which keeps its inode
// and so its mode, owner, links and ACLs. A failure or a signal before the
// copy leaves the old file as it was; only a process killed during the copy
// leaves it torn.
//
// Devices, FIFOs and names reached through /proc (/dev/stdout) are written
// straight, as the result goes, like a name that does not exist yet.
#ifndef PLATFORM_STAGED_RESULT_HPP
#define PLATFORM_STAGED_RESULT_HPP

#include <cstddef>

// A file open to be written in place: the result goes to `fd`; `oldFile` is
// the old file it is copied over at the end (-1: `fd` is the file itself).
struct InPlaceFile {
  int fd = -1;
  int oldFile = -1;
};

// Opens `name` to be written in place; `createOnly`: the name may only be
// created (O_EXCL). An existing regular file outside /proc is opened without
// truncation and staged; anything else is opened with truncation, created
// where it does not exist. Fails (fd -1) with the errno of the failed call.
InPlaceFile openInPlaceFile(const char* name, bool createOnly);

// Copies the staged result `staging` over `oldFile` from its first byte and
// cuts the old file to the new length, after room for it was set aside on the
// old file's file system (and within the file-size limit); `buffer` of `size`
// bytes carries the bytes. False with errno when that failed; the old file is
// then untouched unless the copy itself failed. Closes neither file.
bool copyStagedResult(int staging, int oldFile, char* buffer, std::size_t size);

// A result that outgrows the file-size limit (ulimit -f) fails its write with
// EFBIG, like a full disk, instead of ending the process with SIGXFSZ.
void ignoreFileSizeSignal();

#endif  // PLATFORM_STAGED_RESULT_HPP
