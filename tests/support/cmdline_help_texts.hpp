// The help screen's texts as the user guide prints them (UTF-8), for expected
// outputs of the help screen.
#ifndef TESTS_SUPPORT_CMDLINE_HELP_TEXTS_HPP
#define TESTS_SUPPORT_CMDLINE_HELP_TEXTS_HPP

#include <array>
#include <string>
#include <string_view>

// Entry k here and entry k of kGermanHelp describe the same item, so one index serves both
// languages; keep the two arrays in step. The first and last entries hold line ends of their own,
// the switch lines between them hold none. The spelling is part of the expected bytes, so
// correcting a word changes what a test compares.
inline constexpr std::array<std::string_view, 17> kEnglishHelp = {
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
    "Example  /ablhs :\noutput will be in alfabethic order, new and deleted lines with linenumber "
    "\nand marked with -- or ++\n",
};

// Two literals are split after \xBC because a hex escape takes in every hex digit that follows:
// the c of "ckt" and the b of "berschrebt" would become part of it. After \xB6 comes an s, which
// is no hex digit, so those need no split. Unlike the English one, the last entry has no line end.
inline constexpr std::array<std::string_view, 17> kGermanHelp = {
    "Syntax: tarvex  Referenzdatei  Testdatei Resultatdatei  /Schalter.... \nResultatdateien   "
    "/Schalter....\n",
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
    "s  kurze Ausgabe. Leere Zeilen und nicht druckbare Zeichen werden unterdr\xC3\xBC" "ckt.",
    "1  betrift nur das erste file. a1 sortiert das erste file alfabetisch.",
    "2  betrift nur das zweite file. a2 sortiert das zweite file alfabetisch.",
    "o  \xC3\xBC" "berschrebt existierende Dateien.",
    "r  umgekehrte Reihenfolge der Zeilensortierung",
    "Beispiel  /ablhs : \nalfabetische Ausgabe der gel\xC3\xB6schten und neuen linien mit "
    "Zeilennummer und Markierung. Leerzeilen und nicht druckbare Zeichen vor dem ersten "
    "druckbaren Zeichen werden nicht angezeigt.",
};

// The German texts in code page 850: o umlaut 0x94, u umlaut 0x81.
inline std::string cmdlineCp850(std::string_view utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // At the last byte substr gives one byte only, which matches neither pair and is copied as it
    // is.
    if (utf8.substr(i, 2) == "\xC3\xB6") {
      bytes += '\x94';
      // Steps over the second byte of the pair, so the nine bytes of gel\xC3\xB6scht become eight.
      ++i;
    } else if (utf8.substr(i, 2) == "\xC3\xBC") {
      bytes += '\x81';
      ++i;
    } else {
      // ASCII is the same in both encodings. Any other two-byte character would pass through as
      // UTF-8, so a text with a further umlaut needs a branch of its own.
      bytes += utf8[i];
    }
  }
  return bytes;
}

#endif  // TESTS_SUPPORT_CMDLINE_HELP_TEXTS_HPP
