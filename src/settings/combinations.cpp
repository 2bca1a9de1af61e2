/*
 * Builds the table of accepted combinations and the order of their checks at compile time from two
 * lists of names, so nothing here changes while the program runs. Each name is reduced to a bit
 * mask, which decides its formats and short rule, ties a name in the check list to its place in
 * the execution list, and serves as the key for lookups. That place is the index the check order
 * and the lookup give out. The build stops if the two lists do not match one to one.
 */
#include "settings/combinations.hpp"

namespace {

// The order in which results are written.
constexpr std::string_view kExecutionOrder[kCombinationCount] = {
    "nz",   "nzr",   "nzs",   "nzrs",  "z",     "zr",     "zs",    "zrs",    "zl",    "zlr",
    "zls",  "zlrs",  "az",    "azr",   "azs",   "azrs",   "azl",   "azlr",   "azls",  "azlrs",
    "nzl",  "nzlr",  "nzls",  "nzlrs", "nw",    "nwr",    "nws",   "nwrs",   "w",     "wr",
    "ws",   "wrs",   "wl",    "wlr",   "wls",   "wlrs",   "aw",    "awr",    "aws",   "awrs",
    "awl",  "awlr",  "awls",  "awlrs", "nwl",   "nwlr",   "nwls",  "nwlrs",  "ng",    "ngr",
    "ngl",  "nglr",  "ngs",   "ngrs",  "ngls",  "nglrs",  "g",     "gr",     "gl",    "glr",
    "gs",   "grs",   "gls",   "glrs",  "ag",    "agr",    "agl",   "aglr",   "ags",   "agrs",
    "agls", "aglrs", "nt",    "ntr",   "ntrs",  "nts",    "t",     "tr",     "ts",    "trs",
    "th",   "thr",   "ths",   "thrs",  "tl",    "tlr",    "tls",   "tlrs",   "tlh",   "tlhr",
    "tlhs", "tlhrs", "at",    "atr",   "ats",   "atrs",   "ath",   "athr",   "aths",  "athrs",
    "atl",  "atlr",  "atlrs", "atls",  "atlh",  "atlhr",  "atlhs", "atlhrs", "nth",   "nthr",
    "nths", "nthrs", "ntl",   "ntlr",  "ntls",  "ntlrs",  "ntlh",  "ntlhr",  "ntlhs", "ntlhrs",
    "nb",   "nbr",   "nbs",   "nbrs",  "nbh",   "nbhr",   "nbhs",  "nbhrs",  "nbl",   "nblr",
    "nbls", "nblrs", "nblh",  "nblhr", "nblhs", "nblhrs", "b",     "br",     "bs",    "brs",
    "bh",   "bhr",   "bhs",   "bhrs",  "bl",    "blr",    "bls",   "blrs",   "blh",   "blhr",
    "blhs", "blhrs", "ab",    "abr",   "abs",   "abrs",   "abh",   "abhr",   "abhs",  "abhrs",
    "abl",  "ablr",  "abls",  "ablrs", "ablh",  "ablhr",  "ablhs", "ablhrs", "a1",    "a1r",
    "a1s",  "a1rs",  "a1l",   "a1lr",  "a1ls",  "a1lrs",  "n1",    "n1r",    "n1l",   "n1lr",
    "n1ls", "n1lrs", "n1s",   "n1rs",  "n2",    "n2r",    "n2l",   "n2lr",   "n2ls",  "n2lrs",
    "n2s",  "n2rs",  "a2",    "a2r",   "a2s",   "a2rs",   "a2l",   "a2lr",   "a2ls",  "a2lrs",
};

// The order in which result files are checked.
constexpr std::string_view kCheckOrder[kCombinationCount] = {
    "z",    "zr",    "zs",    "zrs",    "zl",   "zlr",   "zls",   "zlrs",   "w",     "wr",
    "ws",   "wrs",   "wl",    "wlr",    "wls",  "wlrs",  "g",     "gr",     "gs",    "grs",
    "gl",   "glr",   "gls",   "glrs",   "b",    "br",    "bs",    "brs",    "bh",    "bhr",
    "bhs",  "bhrs",  "bl",    "blr",    "bls",  "blrs",  "t",     "tr",     "ts",    "trs",
    "th",   "thr",   "ths",   "thrs",   "tl",   "tlr",   "tls",   "tlrs",   "az",    "azr",
    "azs",  "azrs",  "aw",    "awr",    "aws",  "awrs",  "ag",    "agr",    "ags",   "agrs",
    "ab",   "abr",   "abs",   "abrs",   "at",   "atr",   "ats",   "atrs",   "blh",   "blhr",
    "blhs", "blhrs", "tlh",   "tlhr",   "tlhs", "tlhrs", "abh",   "abhr",   "abhs",  "abhrs",
    "ath",  "athr",  "aths",  "athrs",  "a1",   "a1r",   "a1s",   "a1rs",   "a2",    "a2r",
    "a2s",  "a2rs",  "nz",    "nzr",    "nzs",  "nzrs",  "nw",    "nwr",    "nws",   "nwrs",
    "ng",   "ngr",   "ngs",   "ngrs",   "nb",   "nbr",   "nbs",   "nbrs",   "nt",    "ntr",
    "nts",  "ntrs",  "nbh",   "nbhr",   "nbhs", "nbhrs", "nth",   "nthr",   "nths",  "nthrs",
    "azl",  "azlr",  "azls",  "azlrs",  "awl",  "awlr",  "awls",  "awlrs",  "agl",   "aglr",
    "agls", "aglrs", "abl",   "ablr",   "abls", "ablrs", "atl",   "atlr",   "atls",  "atlrs",
    "ablh", "ablhr", "ablhs", "ablhrs", "atlh", "atlhr", "atlhs", "atlhrs", "a1l",   "a1lr",
    "a1ls", "a1lrs", "a2l",   "a2lr",   "a2ls", "a2lrs", "nzl",   "nzlr",   "nzls",  "nzlrs",
    "nwl",  "nwlr",  "nwls",  "nwlrs",  "ngl",  "nglr",  "ngls",  "nglrs",  "nbl",   "nblr",
    "nbls", "nblrs", "ntl",   "ntlr",   "ntls", "ntlrs", "nblh",  "nblhr",  "nblhs", "nblhrs",
    "ntlh", "ntlhr", "ntlhs", "ntlhrs", "n1",   "n1l",   "n1lr",  "n1s",    "n1rs",  "n1r",
    "n1ls", "n1lrs", "n2",    "n2l",    "n2s",  "n2rs",  "n2lr",  "n2r",    "n2ls",  "n2lrs",
};

// The order and repetition of letters do not matter: "zl" and "lz" both give 4 + 512 = 516. A
// character that is no switch letter adds nothing.
constexpr int maskOf(std::string_view letters) {
  int mask = 0;
  for (char c : letters) mask |= letterValue(c);
  return mask;
}

// Everything follows from the letters, in three branches: z, w or g; b or t; and the rest, which
// in the list are the kinds with 1 or 2. The views refer to string literals and stay valid for the
// whole run.
constexpr Combination describe(std::string_view name) {
  Combination c;
  c.name = name;
  c.mask = maskOf(name);
  const int m = c.mask;
  const bool numeric = (m & kLetterN) != 0;
  const bool numbered = (m & kLetterL) != 0;
  const bool marked = (m & kLetterH) != 0;
  const bool shortForm = (m & kLetterS) != 0;
  // Kept for z, w, g and t, and for b, 1 and 2 with n; the others replace it below.
  ShortRule rule = ShortRule::skipLeadingBlanks;

  if (m & (kLetterZ | kLetterW | kLetterG)) {
    std::string_view format = "%s\n";
    if (numbered) {
      // wl, awl, gl, agl (and their r and s forms) put one blank after the number.
      const bool oneBlank = !numeric && (m & (kLetterW | kLetterG)) != 0;
      format = oneBlank ? "%i %s\n" : "%i  %s\n";
    }
    c.formats = {format, format, format};
  } else if (m & (kLetterB | kLetterT)) {
    if (numeric) {
      if (marked && numbered) {
        // The blanks of a same line stand where "++ " or "-- " would. With s they are three, as
        // wide as those marks; without s they are four, which puts the number one column further
        // right.
        c.formats = {"++ %i  %s\n", "-- %i  %s\n", shortForm ? "   %i  %s\n" : "    %i  %s\n"};
      } else if (marked) {
        c.formats = {"++ %s\n", "-- %s\n", "   %s\n"};
      } else if (numbered) {
        c.formats = {"%i  %s\n", "%i  %s\n", "%i  %s\n"};
      } else {
        c.formats = {"%s\n", "%s\n", "%s\n"};
      }
    } else {
      if ((m & kLetterB) != 0) rule = ShortRule::skipNonGraphic;
      // With h the format takes two characters ahead of the number and text, so the arguments
      // passed must follow the same order.
      std::string_view format =
          marked ? (numbered ? "%c%c  %i  %s\n" : "%c%c  %s\n") : (numbered ? "%i  %s\n" : "%s\n");
      c.formats = {format, format, format};
    }
  } else {
    if ((m & kLetterA) != 0) rule = ShortRule::skipNonGraphic;
    std::string_view format = numbered ? "%i  %s\n" : "%s\n";
    c.formats = {format, format, format};
  }
  c.shortRule = shortForm ? rule : ShortRule::none;
  return c;
}

// Keeps the order of the list, so a position in the table is the execution index: "nz" is 0, "z"
// is 4, "zl" is 8.
constexpr std::array<Combination, kCombinationCount> buildTable() {
  std::array<Combination, kCombinationCount> table{};
  for (int i = 0; i < kCombinationCount; ++i) {
    table[static_cast<std::size_t>(i)] = describe(kExecutionOrder[i]);
  }
  return table;
}

constexpr std::array<Combination, kCombinationCount> kTable = buildTable();

// "z" heads the check list and is entry 4 of the table, so the first element is 4. A name without
// a match leaves -1.
constexpr std::array<int, kCombinationCount> buildCheckOrder() {
  std::array<int, kCombinationCount> order{};
  for (int k = 0; k < kCombinationCount; ++k) {
    const int mask = maskOf(kCheckOrder[k]);
    order[static_cast<std::size_t>(k)] = -1;
    for (int i = 0; i < kCombinationCount; ++i) {
      if (kTable[static_cast<std::size_t>(i)].mask == mask) order[static_cast<std::size_t>(k)] = i;
    }
  }
  return order;
}

constexpr std::array<int, kCombinationCount> kChecks = buildCheckOrder();

// Both lists have the same length, so finding each index exactly once also proves that no -1 is
// left and that no two combinations share a mask: the earlier of such a pair would never be found.
constexpr bool everyCombinationCheckedOnce() {
  for (int i = 0; i < kCombinationCount; ++i) {
    int seen = 0;
    for (int k : kChecks) seen += k == i ? 1 : 0;
    if (seen != 1) return false;
  }
  return true;
}
static_assert(everyCombinationCheckedOnce(), "the check order must hold every combination once");

}  // namespace

const std::array<Combination, kCombinationCount>& combinationTable() { return kTable; }

const std::array<int, kCombinationCount>& checkOrder() { return kChecks; }

// The whole mask must match: 516 gives 8, the place of "zl", while 0 or a lone n gives -1, which
// must not be used as an index.
int selectCombination(int mask) {
  for (int i = 0; i < kCombinationCount; ++i) {
    if (kTable[static_cast<std::size_t>(i)].mask == mask) return i;
  }
  return -1;
}
