// A result or header file that is the file standard output writes: the name
// /dev/stdout or /dev/fd/1, or the file's own name, while standard output
// is a regular file. Replacing that file, or opening it anew with
// truncation, would lose the lines the console wrote into it or have them
// overwrite the result; so such a file is written through standard output
// at its place in the run: behind every line the console printed before it
// opened, and before every line printed after it closed, as on a terminal.
// On a terminal and on a pipe, the name is opened as any other.
#ifndef PLATFORM_STANDARD_OUTPUT_FILE_HPP
#define PLATFORM_STANDARD_OUTPUT_FILE_HPP

struct Console;
struct TextFile;

// Whether standard output is a regular file open for writing and `name` is
// that file (by device and inode, following symbolic links).
bool namesStandardOutputFile(const char* name);

// Opens a result or header file for writing. Where it names the file of
// standard output and may replace it, the console's lines go out first and
// the file is written through a descriptor of its own that shares standard
// output's place in the file (nothing is truncated; a file opened for
// appending is appended to); elsewhere as createTextFile does. Failures
// leave errno set.
bool createResultText(Console& console, TextFile& file, const char* name, bool mayReplace);

#endif  // PLATFORM_STANDARD_OUTPUT_FILE_HPP
