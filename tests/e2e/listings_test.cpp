// Whole-file listings: the reference file (1) or the new file (2), in
// alphabetic order (a) or by line number (n).
#include <gtest/gtest.h>

#include <utility>

#include "support/combined_expectations.hpp"
#include "support/run_program.hpp"

namespace {

// One pair of input texts with the listings expected from it, so that different orders and options
// are checked against the same records.
struct ListingCase {
  std::string name;
  std::string reference;
  std::string newText;
  // In a kind, l puts the line number and two spaces before the text, r reverses the order, and s
  // strips leading blanks and drops lines that were already empty: "\n  \nq\n" under n1s gives
  // "\nq\n", as the blank second line stays, now empty.
  std::vector<std::pair<std::string, std::string>> results;  // kind, text with LF
  std::string insertFile = {};                               // used when not empty
};

}  // namespace

// Equal lines keep file order and r turns that round too: for d, b, a, b, a1l numbers the two b 2
// then 4, and a1lr 4 then 2. A matched line of the new file shows its reference number, so the
// lone a of the last case is 3 under a2lr.
TEST(Listings, OneWholeFileIsWrittenInItsOrder) {
  // A hex escape takes in every hex digit that follows, so the letter behind \xE4 or \x7F must lie
  // outside a to f, as x and y do.
  const std::vector<ListingCase> cases = {
      {"reference d, b, a, b and new b, x",
       "d\nb\na\nb\n",
       "b\nx\n",
       {{"a1", "a\nb\nb\nd\n"},
        {"a1l", "3  a\n2  b\n4  b\n1  d\n"},
        {"a1r", "d\nb\nb\na\n"},
        {"a1lr", "1  d\n4  b\n2  b\n3  a\n"},
        {"n1", "d\nb\na\nb\n"},
        {"n1r", "b\na\nb\nd\n"},
        {"n1l", "1  d\n2  b\n3  a\n4  b\n"},
        // The matched b through the reference record numbered 2, before the
        // new line x numbered 2, in both directions.
        {"n2l", "2  b\n2  x\n"},
        {"n2lr", "2  b\n2  x\n"},
        {"n2r", "b\nx\n"},
        {"n2", "b\nx\n"},
        {"a2", "b\nx\n"},
        {"a2l", "2  b\n2  x\n"},
        {"a2r", "x\nb\n"}}},
      {"empty and blank lines of the reference file",
       "\n  \nq\n",
       "q\n",
       {{"a1", "\n  \nq\n"},
        {"a1s", "\nq\n"},
        {"a1ls", "2  \n3  q\n"},
        {"n1", "\n  \nq\n"},
        {"n1s", "\nq\n"},
        {"n1l", "1  \n2    \n3  q\n"},
        {"n1lrs", "3  q\n2  \n"}}},
      {"alphabetic listings leave out every non-graphic lead, numbered ones blanks only",
       "\t\xE4x\n \x7Fy\n",
       "k\n",
       {{"a1s", "x\ny\n"},
        {"a1rs", "y\nx\n"},
        {"n1s", "\xE4x\n\x7Fy\n"},
        {"n1rs", "\x7Fy\n\xE4x\n"},
        {"a2s", "k\n"},
        {"n2s", "k\n"}}},
      {"a reference file without records",
       "x",
       "ab\ncd\n",
       {{"a1", ""},
        {"a1lrs", ""},
        {"n1", ""},
        {"n1r", ""},
        {"n2", "ab\ncd\n"},
        {"n2lr", "2  cd\n1  ab\n"},
        {"a2r", "cd\nab\n"}}},
      {"the insert text after every line, the last one too",
       "b\n\na\n",
       "a\n",
       {{"a1", "\n\nI\na\n\nI\nb\n\nI\n"},
        {"a1s", "a\n\nI\nb\n\nI\n"},
        {"n1s", "b\n\nI\na\n\nI\n"},
        {"n2", "a\n\nI\n"},
        {"a2lr", "3  a\n\nI\n"}},
       "I\n"},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty text means a run without /i, so a case cannot express an insert file that is itself
    // empty.
    if (c.insertFile.empty()) {
      expectKindResults(c.reference, c.newText, c.results);
    } else {
      expectKindResults(c.reference, c.newText, c.results, {"/i", "ins.txt"},
                        {{"ins.txt", c.insertFile}});
    }
  }
}
