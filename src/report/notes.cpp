/*
 * Builds the one-line notes in the run's language and writes them to the note descriptor. The text
 * functions only return strings; writeNote does the output, putting a note between the console's
 * own bytes and the progress line. Errors in writing are dropped, so a note cannot make the run
 * fail.
 */
#include "report/notes.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/console.hpp"
#include "platform/progress_meter.hpp"
#include "report/report.hpp"

namespace {

bool german(const LanguageChoice& language) { return language.language == Language::german; }

// A German text piece (UTF-8 in the source) in the bytes the terminal gets.
std::string piece(const LanguageChoice& language, std::string_view utf8Text) {
  return consoleText(utf8Text, language.utf8);
}

std::string quoted(std::string_view text) {
  std::string result = "\"";
  result.append(text).append("\"");
  return result;
}

void writeAll(int fd, std::string_view bytes) {
  // A write may take only some of the bytes, so the rest is tried again, as is a call that a
  // signal interrupted.
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;  // a note is not worth a failure
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

}  // namespace

int noteDescriptor(int fd) { return isatty(fd) != 0 ? fd : -1; }

std::string ignoredGroupNote(const LanguageChoice& language, std::string_view group) {
  std::string note = "tarvex: " + quoted(group);
  if (german(language)) {
    // The literal is split after \xBC because a hex escape takes in all hex digits that follow,
    // and the "be" of "bergangen" would become part of it.
    return note.append(piece(language,
                             " w\xC3\xA4hlt kein Resultat und wurde \xC3\xBC"
                             "bergangen"));
  }
  return note.append(" requests no result and was ignored");
}

std::string unpairedNameNote(const LanguageChoice& language, std::string_view name) {
  std::string note = "tarvex: " + quoted(name);
  if (german(language)) {
    return note.append(piece(language,
                             " geh\xC3\xB6rt zu keinem Schalter und wurde \xC3\xBC"
                             "bergangen"));
  }
  return note.append(" has no switch group and was ignored");
}

std::string noResultNote(const LanguageChoice& language) {
  if (german(language)) {
    return piece(language,
                 "tarvex: kein Schalter w\xC3\xA4hlt ein Resultat, also wurde keines geschrieben");
  }
  return "tarvex: no switch group requests a result, so none was written";
}

std::string overwriteNote(const LanguageChoice& language, std::string_view group,
                          std::string_view file) {
  std::string note = "tarvex: ";
  if (german(language)) {
    // Only the built-in text goes through piece(); the group and the file name are appended as
    // given, so their bytes stay unchanged. In English, group x and file y give: tarvex: add "o"
    // to "x" to replace y.
    note.append(piece(language, "\"o\" an ")).append(quoted(group));
    return note.append(piece(language, " anh\xC3\xA4ngen, um "))
        .append(file)
        .append(" zu ersetzen");
  }
  note.append("add \"o\" to ").append(quoted(group));
  return note.append(" to replace ").append(file);
}

void writeNote(Report& report, std::string_view note) {
  if (report.notes < 0) return;
  Console& console = report.console;
  // The console's bytes come first on a terminal both share; a line the
  // console has begun there is not split by the note.
  consoleFlush(console);
  std::string line;
  // With the console at column 12, the note starts with a line end and so gets a line of its own.
  if (console.terminal && console.column != 0) line = "\n";
  line.append(note).append("\n");
  progressHold(console.progress);
  writeAll(report.notes, line);
  progressRelease(console.progress, console.terminal && console.column != 0);
}
