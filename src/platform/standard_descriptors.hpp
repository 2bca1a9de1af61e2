// Standard descriptors: a program started with descriptor 0, 1 or 2 closed
// would hand that number to the next file it opens, and the console would
// then read from or write into that file.
#ifndef PLATFORM_STANDARD_DESCRIPTORS_HPP
#define PLATFORM_STANDARD_DESCRIPTORS_HPP

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null in the
// direction it is not used in (0 for writing, 1 and 2 for reading), so that
// no file of the run takes its number, reading a closed standard input still
// fails, and so does writing a closed standard output or error. Called first
// thing, while the process has no other files open.
void openClosedStandardDescriptors();

#endif  // PLATFORM_STANDARD_DESCRIPTORS_HPP
