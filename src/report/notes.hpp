// Notes for a person at a terminal: when standard error is a terminal, one
// line there for each thing on the command line that the run passes over (a
// switch group that selects no result, a result-file name that no switch
// group takes), for a run that writes no result at all, and for a result
// file refused because it exists and its switch group lacks "o". They go
// nowhere else: standard output, the result files and the exit status are
// the same with or without them.
#ifndef REPORT_NOTES_HPP
#define REPORT_NOTES_HPP

#include <string>
#include <string_view>

#include "report/language.hpp"

struct Report;

// `fd` when it is a terminal, else -1: where a run's notes go.
int noteDescriptor(int fd);

// The texts of the notes in the run's language, without the line end.
std::string ignoredGroupNote(const LanguageChoice& language, std::string_view group);
std::string unpairedNameNote(const LanguageChoice& language, std::string_view name);
std::string noResultNote(const LanguageChoice& language);
std::string overwriteNote(const LanguageChoice& language, std::string_view group,
                          std::string_view file);

// Writes the note as one line to the run's note descriptor, after what the
// console has written so far and with the progress line erased; nothing
// when the run has no note descriptor.
void writeNote(Report& report, std::string_view note);

#endif  // REPORT_NOTES_HPP
