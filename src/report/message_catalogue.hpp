// Message catalogue: numbered message lines read from "message" (German) or
// "messageEN" (English) in the working directory (or, where it has no such
// file, in the installed data directory), anew for every message; and the
// program's built-in texts.
#ifndef REPORT_MESSAGE_CATALOGUE_HPP
#define REPORT_MESSAGE_CATALOGUE_HPP

#include <string_view>

#include "report/failure.hpp"
#include "report/language.hpp"

struct Report;

// Message numbers.
inline constexpr unsigned kMessageEmptyFile = 1;
inline constexpr unsigned kMessageNoMemory = 2;
inline constexpr unsigned kMessageCannotOpen = 3;
inline constexpr unsigned kMessageBadArguments = 4;
inline constexpr unsigned kMessageCannotCreate = 5;
inline constexpr unsigned kMessageHeaderRule = 7;  // four lines

// Built-in texts.
// "empti" (and "Leer") kept as the program has always spelled it: scripts and
// users match this text.
inline constexpr char kTextEmptyFile[] = "This file is empti / Die Datei ist Leer %s\n";
inline constexpr char kTextNoMemory[] = " No Memory  / Kein Speicher\n";
inline constexpr char kTextErrorNumber[] = "%i, \n";
inline constexpr char kTextErrorNumberPlain[] = "%i \n";

// Prints catalogue lines n to n + k - 1 (k = 0 counts as 1; n = 0 prints
// nothing), each with a line end. Gives the failure of an empty catalogue,
// or of one that cannot be held in memory, which the failure table reports
// and which ends the run; a catalogue that cannot be opened or read shows
// its error number in place of the lines and is no failure.
[[nodiscard]] Failure printMessage(Report& report, unsigned n, unsigned k = 1);

// Prints "%i, \n" with the current errno.
void printErrorNumber(Report& report);

// Prints a built-in text written in UTF-8, in the console's German bytes.
void printGerman(Report& report, std::string_view utf8Text);

#endif  // REPORT_MESSAGE_CATALOGUE_HPP
