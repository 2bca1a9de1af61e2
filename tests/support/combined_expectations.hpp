// Expected result files of the combined results (t, at, b, ab, nt, nb) and of
// the whole-file listings (a1, a2, n1, n2), built from orders of records that a
// test writes down by hand and from the line formats and short rules of these
// result kinds.
#ifndef TESTS_SUPPORT_COMBINED_EXPECTATIONS_HPP
#define TESTS_SUPPORT_COMBINED_EXPECTATIONS_HPP

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.hpp"

// One record as a result writes it: its number in its own file, its mark
// ('+' new, '-' deleted, ' ' same) and its text.
struct ExpectedRecord {
  std::uint32_t number = 0;
  char mark = ' ';
  std::string text;
};

using RecordOrder = std::vector<ExpectedRecord>;

// The orders of one pair of input files, all written by hand.
struct CombinedOrders {
  RecordOrder newList;         // new lines, by new-file number
  RecordOrder deletedList;     // deleted lines, by reference-file number
  RecordOrder sameList;        // same lines (reference records), by number
  RecordOrder alphaTotal;      // new, deleted and same lines, alphabetic
  RecordOrder alphaBoth;       // new and deleted lines, alphabetic
  RecordOrder mergedRising;    // nt: by number, new before deleted/same
  RecordOrder mergedFalling;   // ntr: by falling number, new still first
  RecordOrder referenceFile;   // n1: the reference file in its own order
  RecordOrder alphaReference;  // a1: the reference file, alphabetic
  RecordOrder newRising;       // n2: by number, same record before new record
  RecordOrder newFalling;      // n2r: by falling number, same record first
  RecordOrder alphaNew;        // a2: new and same records, alphabetic
};

// Everything around the entries of a result.
struct ResultFrame {
  std::string headerText;  // without its line end; used when `withHeader`
  bool withHeader = false;
  std::string insertFile;  // the insert file's bytes; used when `withInsert`
  bool withInsert = false;
};

// The 128 combined and listing kinds by canonical name: t, at, b, ab, nt, nb
// with any of h, l, r, s, and a1, a2, n1, n2 with any of l, r, s.
std::vector<std::string> allCombinedKinds();

// The bytes of the result file of one kind (a name from allCombinedKinds),
// as stored, with carriage return and line feed.
std::string expectedCombinedResult(const CombinedOrders& orders, const std::string& kind,
                                   const ResultFrame& frame = {});

// The result file name used for a kind in the tests.
inline std::string combinedResultName(const std::string& kind) { return "r_" + kind + ".txt"; }

// A run over ref.txt and new.txt that requests every kind of `kinds`, each
// paired with its result name.
ProgramRun combinedRun(const std::string& reference, const std::string& newText,
                       const std::vector<std::string>& kinds);

// The kinds of `results` with their expected texts (LF line ends; the result
// files hold CR LF).
using KindResults = std::vector<std::pair<std::string, std::string>>;

// Runs the files with every kind of `results` requested, the arguments in
// `extra` appended, and expects status 0 and each kind's text in its file.
void expectKindResults(const std::string& reference, const std::string& newText,
                       const KindResults& results, const std::vector<std::string>& extra = {},
                       const std::map<std::string, std::string>& extraFiles = {});

#endif  // TESTS_SUPPORT_COMBINED_EXPECTATIONS_HPP
