// The results with n and t or b: lines interleaved by line number, the new
// line first among the lines of one number, in both directions.
#include <gtest/gtest.h>

#include <utility>

#include "support/combined_expectations.hpp"
#include "support/run_program.hpp"

namespace {

// One pair of inputs with the results expected from it. In a kind, the data show l adding line
// numbers, h the marks ++, -- or blanks, r reversing the order and s dropping leading blanks and
// empty lines.
struct MergeCase {
  std::string name;
  std::string reference;
  std::string newText;
  std::vector<std::pair<std::string, std::string>> results;  // kind, text with LF
  // The default lets a case leave this out; the case that asks for a heading line sets it.
  std::vector<std::string> extraArguments = {};
};

}  // namespace

// Lines count as the same by their text, not their place: reference a, b, c against new c, a
// leaves only b deleted. A same line appears once, at its number in the reference file, so s, t, u
// against u, t, s, v gives s, t, u and then v as number 4.
TEST(MergedResults, LinesOfBothFilesAreInterleavedByNumber) {
  // Reversing turns the order of the numbers but not the pair within one number: p, q against x, y
  // gives x p y q forwards and y q x p backwards, not q y p x. A change that simply reverses the
  // finished output fails here.
  const std::vector<MergeCase> cases = {
      {"no new lines: the reference file in its order",
       "a\nb\nc\n",
       "c\na\n",
       {{"nt", "a\nb\nc\n"},
        {"ntr", "c\nb\na\n"},
        {"nth", "   a\n-- b\n   c\n"},
        {"ntlh", "    1  a\n-- 2  b\n    3  c\n"},
        {"ntlhs", "   1  a\n-- 2  b\n   3  c\n"},
        {"nb", "b\n"},
        {"nbr", "b\n"}}},
      {"a reference file much shorter than the new file",
       "a\n",
       "a\nb\nc\nd\ne\nf\ng\nh\ni\n",
       {{"nt", "a\nb\nc\nd\ne\nf\ng\nh\ni\n"},
        {"ntr", "i\nh\ng\nf\ne\nd\nc\nb\na\n"},
        {"ntl", "1  a\n2  b\n3  c\n4  d\n5  e\n6  f\n7  g\n8  h\n9  i\n"},
        {"nblr", "9  i\n8  h\n7  g\n6  f\n5  e\n4  d\n3  c\n2  b\n"},
        {"nthr", "++ i\n++ h\n++ g\n++ f\n++ e\n++ d\n++ c\n++ b\n   a\n"},
        {"ntlhr",
         "++ 9  i\n++ 8  h\n++ 7  g\n++ 6  f\n++ 5  e\n++ 4  d\n++ 3  c\n++ 2  b\n    1  a\n"}}},
      {"a new file shorter than the reference file",
       "a\nb\nc\nd\n",
       "z\n",
       {{"nt", "z\na\nb\nc\nd\n"},
        {"ntr", "d\nc\nb\nz\na\n"},
        {"nbh", "++ z\n-- a\n-- b\n-- c\n-- d\n"},
        {"ntlhr", "-- 4  d\n-- 3  c\n-- 2  b\n++ 1  z\n-- 1  a\n"}}},
      {"a new and a deleted line at every number",
       "p\nq\n",
       "x\ny\n",
       {{"nt", "x\np\ny\nq\n"},
        {"ntr", "y\nq\nx\np\n"},
        {"nbl", "1  x\n1  p\n2  y\n2  q\n"},
        {"nbhr", "++ y\n-- q\n++ x\n-- p\n"},
        {"nblhrs", "++ 2  y\n-- 2  q\n++ 1  x\n-- 1  p\n"}}},
      {"the both kinds leave out every same line",
       "s\nt\nu\n",
       "u\nt\ns\nv\n",
       {{"nb", "v\n"},
        {"nbr", "v\n"},
        {"nbs", "v\n"},
        {"nblh", "++ 4  v\n"},
        {"nt", "s\nt\nu\nv\n"},
        {"nth", "   s\n   t\n   u\n++ v\n"}}},
      {"the short form passes over an empty record and goes on",
       "\n  a\n",
       "b\n\n",
       {{"nt", "b\n\n  a\n"},
        {"nts", "b\na\n"},
        {"ntrs", "a\nb\n"},
        {"nthrs", "-- a\n++ b\n"},
        {"ntlh", "++ 1  b\n    1  \n-- 2    a\n"},
        {"ntlhs", "++ 1  b\n-- 2  a\n"},
        {"nbs", "b\na\n"}}},
      {"identical files: the both kinds hold the heading line only",
       "s\n",
       "s\n",
       {{"nb", "s\n"}, {"nblhrs", "s\n"}, {"ntlh", "s\n    1  s\n"}},
       {"/HR2"}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    expectKindResults(c.reference, c.newText, c.results, c.extraArguments);
  }
}
