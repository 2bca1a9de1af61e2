/*
 * Builds the expected bytes of a result file from hand-written record orders, and runs the program
 * to compare its files with expected texts. A kind name such as "abhl" is parsed into a family and
 * its option letters; the family picks the record order, and family and letters together fix how
 * each record becomes a line. The order is never computed by sorting here, so a wrong ordering in
 * the program cannot be repeated in the expectation. Texts are built with LF and pass through crlf
 * as the last step.
 */
#include "support/combined_expectations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/run_program.hpp"

namespace {

enum class Family {
  total,
  alphaTotal,
  both,
  alphaBoth,
  mergedTotal,
  mergedBoth,
  alphaReference,
  alphaNew,
  numberedReference,
  numberedNew
};

// A parsed kind name: "nthl" gives mergedTotal with h and l set.
struct Kind {
  Family family = Family::total;
  bool h = false;
  bool l = false;
  bool r = false;
  bool s = false;
};

Kind parseKind(const std::string& name) {
  // No prefix is the beginning of another, so at most one fits a name and the order of the entries
  // does not matter. A new prefix must keep this or stand before the shorter one.
  static const std::vector<std::pair<std::string, Family>> prefixes = {{"at", Family::alphaTotal},
                                                                       {"ab", Family::alphaBoth},
                                                                       {"nt", Family::mergedTotal},
                                                                       {"nb", Family::mergedBoth},
                                                                       {"a1",
                                                                        Family::alphaReference},
                                                                       {"a2", Family::alphaNew},
                                                                       {"n1",
                                                                        Family::numberedReference},
                                                                       {"n2", Family::numberedNew},
                                                                       {"t", Family::total},
                                                                       {"b", Family::both}};
  for (const auto& [prefix, family] : prefixes) {
    // rfind from position 0 can only match at the very start, so "t" does not match "at".
    if (name.rfind(prefix, 0) != 0) continue;
    Kind kind;
    kind.family = family;
    for (char letter : name.substr(prefix.size())) {
      switch (letter) {
        case 'h': kind.h = true; break;
        case 'l': kind.l = true; break;
        case 'r': kind.r = true; break;
        case 's': kind.s = true; break;
        // Throwing keeps a mistyped kind in a test from quietly yielding the expectation of
        // another kind.
        default: throw std::invalid_argument("unknown letter in " + name);
      }
    }
    return kind;
  }
  throw std::invalid_argument("unknown kind " + name);
}

RecordOrder joined(std::initializer_list<const RecordOrder*> parts) {
  RecordOrder all;
  for (const RecordOrder* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

RecordOrder reversed(RecordOrder order) {
  std::reverse(order.begin(), order.end());
  return order;
}

// Leaves the remaining records in their relative order, which lets nb be derived from the
// hand-written nt orders.
RecordOrder withoutSameLines(const RecordOrder& order) {
  RecordOrder kept;
  for (const ExpectedRecord& record : order) {
    if (record.mark != ' ') kept.push_back(record);
  }
  return kept;
}

// The records of a kind in the order the result holds them.
RecordOrder recordsOf(const CombinedOrders& o, const Kind& kind) {
  switch (kind.family) {
    case Family::total: {
      // The three lists stand one after another, not mixed. With r the whole sequence is turned
      // round, so the same lines come first, then deleted, then new.
      RecordOrder order = joined({&o.newList, &o.deletedList, &o.sameList});
      return kind.r ? reversed(order) : order;
    }
    case Family::alphaTotal: return kind.r ? reversed(o.alphaTotal) : o.alphaTotal;
    case Family::both: {
      RecordOrder order = joined({&o.newList, &o.deletedList});
      return kind.r ? reversed(order) : order;
    }
    case Family::alphaBoth: return kind.r ? reversed(o.alphaBoth) : o.alphaBoth;
    // Falling order is not the reverse of rising order: with a new and a deleted line both
    // numbered 3, the new one comes first in both, while reversing would put the deleted one
    // first. That is why it has its own hand-written list.
    case Family::mergedTotal: return kind.r ? o.mergedFalling : o.mergedRising;
    case Family::mergedBoth: return withoutSameLines(kind.r ? o.mergedFalling : o.mergedRising);
    case Family::alphaReference: return kind.r ? reversed(o.alphaReference) : o.alphaReference;
    case Family::alphaNew: return kind.r ? reversed(o.alphaNew) : o.alphaNew;
    case Family::numberedReference: return kind.r ? reversed(o.referenceFile) : o.referenceFile;
    // As with the merged kinds, records of equal number keep their order when the numbers fall, so
    // reversing newRising would be wrong.
    case Family::numberedNew: return kind.r ? o.newFalling : o.newRising;
  }
  return {};
}

bool isGraphic(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// The text a kind writes for a record: whole, or the rest the short rule leaves.
std::string shortText(const std::string& text, const Kind& kind) {
  if (!kind.s) return text;
  // These families skip everything outside 0x21 to 0x7E at the start of a line, the others only
  // bytes up to 0x20. A text of tab, 0xF6, x is cut to x by the first rule and to 0xF6, x by the
  // second.
  const bool nonGraphicRule = kind.family == Family::both || kind.family == Family::alphaBoth ||
                              kind.family == Family::alphaReference ||
                              kind.family == Family::alphaNew;
  std::size_t start = 0;
  while (start < text.size()) {
    // Where char is signed, 0xF6 would be negative and count as at most 0x20 without this cast.
    const auto c = static_cast<unsigned char>(text[start]);
    const bool skipped = nonGraphicRule ? !isGraphic(c) : c <= 0x20;
    if (!skipped) break;
    ++start;
  }
  // Only the start is cut; blanks further on stay, and a text of skipped bytes alone becomes
  // empty.
  return text.substr(start);
}

std::string lineOf(const ExpectedRecord& record, const Kind& kind) {
  const std::string number = kind.l ? std::to_string(record.number) + "  " : "";
  const std::string text = shortText(record.text, kind);
  std::string prefix;
  switch (kind.family) {
    case Family::total:
    case Family::alphaTotal:
    case Family::both:
    case Family::alphaBoth:
      // "%c%c  ": the mark twice and two blanks.
      if (kind.h) prefix = std::string(2, record.mark) + "  ";
      break;
    case Family::mergedTotal:
    case Family::mergedBoth:
      if (kind.h) {
        if (record.mark == '+') {
          prefix = "++ ";
        } else if (record.mark == '-') {
          prefix = "-- ";
        } else {
          // A same line gets blanks in place of the marker, one more when numbers are printed
          // without s: record 7 starts with four blanks under "nthl" but three under "nthls". Only
          // nt gets here, since nb has dropped its same lines.
          prefix = kind.l && !kind.s ? "    " : "   ";
        }
      }
      break;
    default: break;  // listings: no markers
  }
  return prefix + number + text + "\n";
}

}  // namespace

std::vector<std::string> allCombinedKinds() {
  std::vector<std::string> kinds;
  const std::string optional4 = "hlrs";
  for (const char* family : {"t", "at", "b", "ab", "nt", "nb"}) {
    // Each bit of subset switches one letter on: 5 has bits 0 and 2 set, which gives h and r, so
    // "thr". Letters therefore appear in the order h, l, r, s. Six families with 16 subsets make
    // 96 names.
    for (unsigned subset = 0; subset < 16; ++subset) {
      std::string name = family;
      for (unsigned bit = 0; bit < 4; ++bit) {
        if ((subset & (1U << bit)) != 0) name += optional4[bit];
      }
      kinds.push_back(name);
    }
  }
  // Listings have no markers, hence no h; four families with 8 subsets add 32 names.
  const std::string optional3 = "lrs";
  for (const char* family : {"a1", "a2", "n1", "n2"}) {
    for (unsigned subset = 0; subset < 8; ++subset) {
      std::string name = family;
      for (unsigned bit = 0; bit < 3; ++bit) {
        if ((subset & (1U << bit)) != 0) name += optional3[bit];
      }
      kinds.push_back(name);
    }
  }
  return kinds;
}

std::string expectedCombinedResult(const CombinedOrders& orders, const std::string& kindName,
                                   const ResultFrame& frame) {
  const Kind kind = parseKind(kindName);
  std::string text;
  if (frame.withHeader) text += frame.headerText + "\n";
  for (const ExpectedRecord& record : recordsOf(orders, kind)) {
    // Tests the text before it is shortened: a record of blanks only still gets its line, with
    // nothing after prefix and number.
    if (kind.s && record.text.empty()) continue;  // no line, no insert text
    text += lineOf(record, kind);
    // The insert text follows every written record, after an empty line, and gets no line end of
    // its own.
    if (frame.withInsert) text += "\n" + frame.insertFile;
  }
  return crlf(text);
}

ProgramRun combinedRun(const std::string& reference, const std::string& newText,
                       const std::vector<std::string>& kinds) {
  ProgramRun run;
  run.arguments = {"ref.txt", "new.txt"};
  for (const std::string& kind : kinds) {
    run.arguments.push_back(combinedResultName(kind));
    run.arguments.push_back("/" + kind);
  }
  run.files = {{"ref.txt", reference}, {"new.txt", newText}};
  return run;
}

void expectKindResults(const std::string& reference, const std::string& newText,
                       const KindResults& results, const std::vector<std::string>& extra,
                       const std::map<std::string, std::string>& extraFiles) {
  std::vector<std::string> kinds;
  for (const auto& [kind, text] : results) kinds.push_back(kind);
  ProgramRun run = combinedRun(reference, newText, kinds);
  run.arguments.insert(run.arguments.end(), extra.begin(), extra.end());
  // insert keeps entries that exist, so extraFiles cannot replace ref.txt or new.txt.
  run.files.insert(extraFiles.begin(), extraFiles.end());
  const ProgramResult result = runProgramCase(run);
  EXPECT_EQ(result.status, 0) << result.out;
  for (const auto& [kind, text] : results) {
    SCOPED_TRACE(kind);
    const auto file = result.files.find(combinedResultName(kind));
    // Leaves the function when a file is absent, because the iterator must not be read; later
    // kinds are then not compared.
    ASSERT_NE(file, result.files.end());
    EXPECT_EQ(showBytes(file->second), showBytes(crlf(text)));
  }
}
