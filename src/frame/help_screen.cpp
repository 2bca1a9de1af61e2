/*
 * Prints the help as a fixed sequence of texts in German or English, one character at a time, so
 * that a page break can fall between any two characters. The chosen table holds UTF-8; German
 * texts are converted for the console first, and the same UTF-8 setting then decides how the
 * result is cut into characters. Paging applies only on a terminal, while other outputs receive
 * the same texts and prompt without a pause.
 */
#include "frame/help_screen.hpp"

#include <string>

#include "platform/console.hpp"

namespace {

// Both tables keep the same order of entries. A missing entry would still compile and print as an
// empty line, as the array fills up with empty views.
constexpr std::array<std::string_view, 17> kEnglish = {
    "Syntax:  Tarvex  referencefile  newfile  resultfile   /switch ...\nresultfiles... /switches...\n",
    "/  is the beginning of a switch followed by one or more option",
    "a  alfabetic lineoutput.",
    "n  numeric lineoutput.",
    "l  linenumbers will be printed.",
    "z  new lines. Lines, wich are only in the newfile.",
    "w  deletet lines. Lines, wich are only in the referencefile.",
    "g  lines wich are in both files.",
    "b  both, new and deleted lines.",
    "t  new, deleted and same lines.",
    "h  only with b or t. Prints \"--\" for delet lines and \"++\" for new lines",
    "s  short output. Empty lines and not printable characters are supressed.",
    "1  only for the first file. a1 sorts the first file in alfabetic order.",
    "2  only for the second file. A2 sorts the second file in alfabetic order.",
    "o  owerwrights existing files.",
    "r  Output is in revers order.",
    "Example  /ablhs :\noutput will be in alfabethic order, new and deleted lines with linenumber \nand marked with -- or ++\n",
};

// Two literals are split right after \xBC because a hex escape takes in every hex digit that
// follows: the "c" of "ckt" or the "b" of "berschrebt" would otherwise become part of the escape.
constexpr std::array<std::string_view, 17> kGerman = {
    "Syntax: tarvex  Referenzdatei  Testdatei Resultatdatei  /Schalter.... \nResultatdateien   /Schalter....\n",
    "/  ist das erste Zeichen eines Schalters, gefolgt von einer oder mehreren Optionen",
    "a  alfabetische Zeilenausgabe.",
    "n  numerische Zeilenausgabe.",
    "l  Liniennummern werden ausgegeben",
    "z  Zunahme. Zeilen die nur in der Testdatei vorkommen.",
    "w  gel\xC3\xB6schte Zeilen. Zeilen die nur in der Referenzdatei vorkommen",
    "g  gleiche Zeilen. Zeilen die in beiden Dateien gleich sind",
    "b  beides.  gel\xC3\xB6schte und neue Zeilen",
    "t  neue, gel\xC3\xB6schte und gleiche Zeilen. Totale Auswertung",
    "h  nur mit b oder t. Gel\xC3\xB6schte Zeilen werden mit --   neue Zeilen mit ++ markiert",
    "s  kurze Ausgabe. Leere Zeilen und nicht druckbare Zeichen werden unterdr\xC3\xBC"
    "ckt.",
    "1  betrift nur das erste file. a1 sortiert das erste file alfabetisch.",
    "2  betrift nur das zweite file. a2 sortiert das zweite file alfabetisch.",
    "o  \xC3\xBC"
    "berschrebt existierende Dateien.",
    "r  umgekehrte Reihenfolge der Zeilensortierung",
    "Beispiel  /ablhs : \nalfabetische Ausgabe der gel\xC3\xB6schten und neuen linien mit Zeilennummer und Markierung. Leerzeilen und nicht druckbare Zeichen vor dem ersten druckbaren Zeichen werden nicht angezeigt.",
};

// One character of a text: a single byte, or a whole UTF-8 sequence.
std::size_t characterLength(std::string_view text, std::size_t at, bool utf8) {
  if (!utf8) return 1;
  std::size_t length = 1;
  // Bytes of the form 10xxxxxx continue a sequence: for C3 B6 the second byte matches, so the
  // length is 2. The size check stops a sequence cut off at the end of the text.
  while (at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

const std::array<std::string_view, 17>& helpTexts(Language language) {
  return language == Language::german ? kGerman : kEnglish;
}

void showHelp(Console& console, const LanguageChoice& language) {
  const bool utf8 = language.language == Language::german && language.utf8;
  console.utf8Columns = utf8;
  // Into a pipe or a file the texts go as they stand: no screen to clear, no
  // page to wait at, and no key asked for (a reader such as less would never
  // see the prompt before the program blocked).
  const bool pager = console.terminal;
  const int step = console.rows - 1;
  unsigned short page = 1;
  if (pager) consoleClearScreen(console);
  consoleWrite(console, "\n");
  for (std::string_view utf8Text : helpTexts(language.language)) {
    const std::string text = language.language == Language::german
                                 ? consoleText(utf8Text, language.utf8)
                                 : std::string(utf8Text);
    // The limit grows with the pages, as the row is not reset here: with 25 rows the step is 24
    // and the pauses come at rows 24, 48 and 72. Page and limit advance together below, so the
    // next text starts with the same limit.
    int limit = page * step;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = characterLength(text, at, utf8);
      // Tested before each character, so a long text can pause midway and no character is lost at
      // the break.
      if (pager && console.row >= limit) {
        waitForKey(console);
        limit += step;
        ++page;
        consoleWrite(console, "\n");
        consoleClearScreen(console);
      }
      consoleWrite(console, std::string_view(text).substr(at, length));
      consoleFlush(console);
      at += length;
    }
    consoleWrite(console, "\n");
  }
  consoleWrite(console, language.language == Language::german ? "Weiter mit einer Taste\n"
                                                              : "type any key\n");
  if (pager) waitForKey(console);
  consoleWrite(console, "\n");
  consoleFlush(console);
}
