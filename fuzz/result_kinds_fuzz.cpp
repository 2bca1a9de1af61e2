// Runs the program's phases, from the argument list to the written results,
// on two small texts with random global options and one to four switch
// groups, in a scratch directory. Layout:
//   byte 0      flags, each given as an option with a name of its own behind
//               it: bit 0 "/M", 1 "/DT", 2 "/DS", 3 "/DL", 4 "/HE", 5 "/HR1",
//               6 "/HR2", 7 "/M:" (with a value)
//   byte 1      options with a value of the input: bit 0 "/HE:", 1 "/HEL:",
//               2 "/KB:", 3 "/KE:", 4 "/KL:", 5 "/KR:", 6 "/i" with an insert
//               file, 7 "/HRF1" and "/HRF2" with header files
//   byte 2      bits 0-2 the "/M#:" count (0 = not given), bits 3-4 the number
//               of switch groups less one, bits 5-6 the workers less one
//   then        one byte per switch group: the combination (% 200)
//   then        per value option in the order above: a length byte (% 4, for
//               the insert text % 8) and that many bytes
//   then        two bytes: the reference text's size, modulo (rest + 1)
//   the rest    the reference text, then the new text
// The records of both files are taken from the line tables as the filters,
// the header rules and the grouping leave them. From them alone, every result
// file must hold exactly what the result formats describe: the lines of its
// classes (paired occurrence by occurrence), in file, alphabetic or line-number
// order, reversed with r, with the prefixes, numbers, short rule, heading and
// insert text of its letters, CR LF line ends. The run ends with the status
// the options call for and leaves no file but its inputs, header files and
// requested results.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/argument_list.hpp"
#include "cmdline/result_checks.hpp"
#include "cmdline/result_requests.hpp"
#include "cmdline/settings_resolution.hpp"
#include "classification/classification.hpp"
#include "compare/result_plan.hpp"
#include "frame/driver.hpp"
#include "frame/trace_lines.hpp"
#include "fuzz_support.hpp"
#include "input/file_loading.hpp"
#include "input/line_table.hpp"
#include "input/loaded_input.hpp"
#include "output/memory_results.hpp"
#include "output/work_list.hpp"
#include "platform/memory.hpp"
#include "platform/memory_budget.hpp"
#include "platform/workers.hpp"
#include "report/failure_table.hpp"
#include "report/report.hpp"
#include "scratch_directory.hpp"

namespace {

// Reports a failure the way the driver does and ends the case with its status.
void endOn(Report& report, const Failure& failure) {
  if (failure) throw RunEnd{reportFailure(report, failure)};
}

}  // namespace

namespace {

struct Record {
  std::uint32_t number = 0;
  std::string text;  // the record's bytes, its length long
};

// One input file as the run prepared it.
struct Side {
  std::string bytes;  // the buffer after the cut, its terminator included
  std::uint64_t headerOffset = 0;
  std::vector<Record> records;
};

// What the driver's input phase of one file leaves.
Side sideOf(const InputText& text, const LineTable& table) {
  Side side;
  side.bytes.assign(text.bytes, text.byteCount + 1);
  side.headerOffset = text.headerOffset;
  for (std::uint64_t i = 0; i < table.count; ++i) {
    const LineRecord& record = *recordAt(table, i);
    FUZZ_CHECK(record.number == i + 1);
    side.records.push_back({record.number, std::string(record.text(), record.length)});
  }
  return side;
}

// What the driver holds over one run.
struct FuzzRun {
  Report report;
  ArgumentList arguments;
  Settings settings;
  InsertText insert;
  InputText referenceText;
  InputText newText;
  LineTable referenceTable;
  LineTable newTable;
  ClassLists classes;
  WorkList work;
  WorkerPool workers;
};

void releaseRun(FuzzRun& run, std::size_t insertSize) {
  for (InputText* text : {&run.referenceText, &run.newText}) {
    releaseBulk(text->bytes, text->allocated);
    *text = InputText{};
  }
  if (run.insert.bytes != nullptr) releaseBulk(run.insert.bytes, insertSize + 2);
  run.insert = InsertText{};
  fuzz::releaseLineTable(run.referenceTable);
  fuzz::releaseLineTable(run.newTable);
  releaseClassLists(run.classes);
  releaseBulk(run.work.entries, run.work.capacity * sizeof(LineRecord*));
  run.work = WorkList{};
}

std::string withCrLf(std::string_view text) {
  std::string stored;
  for (char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  return stored;
}

// A classified record: its class mark and the record.
struct Entry {
  char mark;
  const Record* record;
};

struct Classes {
  std::vector<Entry> newLines, deleted, same;  // ascending by number
};

// The k-th occurrence of a text in the reference file pairs with its k-th
// occurrence in the new file; the same list holds the reference side.
Classes classifyModel(const Side& reference, const Side& newSide) {
  std::map<std::string, std::size_t> inReference, inNew;
  for (const Record& r : reference.records) ++inReference[r.text];
  for (const Record& r : newSide.records) ++inNew[r.text];
  Classes classes;
  std::map<std::string, std::size_t> seen;
  for (const Record& r : reference.records) {
    const bool paired = seen[r.text]++ < inNew[r.text];
    (paired ? classes.same : classes.deleted).push_back({paired ? ' ' : '-', &r});
  }
  seen.clear();
  for (const Record& r : newSide.records) {
    if (seen[r.text]++ >= inReference[r.text]) classes.newLines.push_back({'+', &r});
  }
  return classes;
}

// A class list as the classification left it: the number and the mark of
// every entry. The results release the lists once no later result reads them.
struct ListEntry {
  std::uint32_t number;
  std::uint32_t mark;
};

std::vector<ListEntry> copyOf(const ClassList& list) {
  std::vector<ListEntry> copy;
  for (std::uint64_t i = 0; i < list.count; ++i)
    copy.push_back({list.entries[i]->number, static_cast<std::uint32_t>(list.entries[i]->mark)});
  return copy;
}

void checkList(const std::vector<ListEntry>& list, const std::vector<Entry>& expected) {
  FUZZ_CHECK(list.size() == expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    FUZZ_CHECK(list[i].number == expected[i].record->number);
    FUZZ_CHECK(list[i].mark == static_cast<std::uint32_t>(expected[i].mark));
  }
}

// Alphabetic order: the texts up to their first zero byte by unsigned byte
// value, then the lengths, then the numbers.
int alphabetic(const Entry& a, const Entry& b) {
  const std::string& x = a.record->text;
  const std::string& y = b.record->text;
  const std::string_view xs(x.c_str());
  const std::string_view ys(y.c_str());
  const std::size_t common = std::min(xs.size(), ys.size());
  for (std::size_t k = 0; k < common; ++k) {
    const auto cx = static_cast<unsigned char>(xs[k]);
    const auto cy = static_cast<unsigned char>(ys[k]);
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (xs.size() != ys.size()) return xs.size() < ys.size() ? -1 : 1;
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  if (a.record->number != b.record->number) return a.record->number < b.record->number ? -1 : 1;
  return 0;
}

// Entries in the order of a result; a unit of two entries may come in either
// order (a new and a reference record that alphabetic order ranks equal).
using Units = std::vector<std::vector<Entry>>;

Units sortedUnits(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return alphabetic(a, b) < 0; });
  Units units;
  for (const Entry& e : entries) {
    if (!units.empty() && alphabetic(units.back().front(), e) == 0) {
      units.back().push_back(e);
    } else {
      units.push_back({e});
    }
  }
  return units;
}

Units singleUnits(const std::vector<std::vector<Entry>>& lists) {
  Units units;
  for (const auto& list : lists) {
    for (const Entry& e : list) units.push_back({e});
  }
  return units;
}

// At every number, the lists in the given order; falling numbers with r.
Units byNumber(const std::vector<const std::vector<Entry>*>& lists, bool reverse) {
  std::map<std::uint32_t, std::vector<Entry>> at;
  for (const auto* list : lists) {
    for (const Entry& e : *list) at[e.record->number].push_back(e);
  }
  Units units;
  for (const auto& [number, entries] : at) {
    for (const Entry& e : entries) units.push_back({e});
  }
  if (reverse) {
    Units falling;
    for (auto it = at.rbegin(); it != at.rend(); ++it) {
      for (const Entry& e : it->second) falling.push_back({e});
    }
    return falling;
  }
  return units;
}

bool has(std::string_view letters, char letter) {
  return letters.find(letter) != std::string_view::npos;
}

struct Format {
  bool merged = false;      // nt, nb
  bool combined = false;    // t, b, at, ab
  bool oneBlank = false;    // wl, awl, gl, agl
  bool numbered = false;    // l
  bool marked = false;      // h
  bool shortForm = false;   // s
  bool nonGraphic = false;  // the short rule leaves out every byte outside 0x21-0x7E
  std::string insert;       // as stored, or empty
};

std::string entryText(const Entry& e, const Format& f) {
  const std::string& text = e.record->text;
  if (f.shortForm && text.empty()) return {};
  std::size_t from = 0;
  if (f.shortForm) {
    while (from < text.size()) {
      const auto c = static_cast<unsigned char>(text[from]);
      if (f.nonGraphic ? (c >= 0x21 && c <= 0x7E) : c > 0x20) break;
      ++from;
    }
  }
  std::string line;
  if (f.marked && f.merged) {
    line = e.mark == '+'   ? "++ "
           : e.mark == '-' ? "-- "
                           : (f.numbered && !f.shortForm ? "    " : "   ");
  } else if (f.marked) {
    line = std::string(2, e.mark) + "  ";
  }
  if (f.numbered) line += std::to_string(e.record->number) + (f.oneBlank ? " " : "  ");
  line += std::string_view(text.c_str() + from);
  return withCrLf(line) + "\r\n" + f.insert;
}

// The expected result of one combination, matched against the file's bytes.
void checkResult(std::string_view name, const std::string& bytes, const Classes& classes,
                 const std::string& heading, const std::string& insert) {
  const bool a = has(name, 'a');
  const bool n = has(name, 'n');
  const bool r = has(name, 'r');
  Format f;
  f.numbered = has(name, 'l');
  f.marked = has(name, 'h');
  f.shortForm = has(name, 's');
  f.insert = insert;
  Units units;
  bool reversible = true;  // r reverses the whole sequence
  if (has(name, 'z') || has(name, 'w') || has(name, 'g')) {
    const auto& list = has(name, 'z')   ? classes.newLines
                       : has(name, 'w') ? classes.deleted
                                        : classes.same;
    units = a ? sortedUnits(list) : singleUnits({list});
    f.oneBlank = !n && !has(name, 'z');
  } else if (has(name, 'b') || has(name, 't')) {
    const bool total = has(name, 't');
    if (n) {
      f.merged = true;
      std::vector<const std::vector<Entry>*> lists = {&classes.newLines, &classes.deleted};
      if (total) lists.push_back(&classes.same);
      units = byNumber(lists, r);
      reversible = false;
    } else {
      f.combined = true;
      f.nonGraphic = !total;
      std::vector<Entry> all(classes.newLines);
      all.insert(all.end(), classes.deleted.begin(), classes.deleted.end());
      if (total) all.insert(all.end(), classes.same.begin(), classes.same.end());
      units = a ? sortedUnits(all)
                : (total ? singleUnits({classes.newLines, classes.deleted, classes.same})
                         : singleUnits({classes.newLines, classes.deleted}));
    }
  } else {
    const bool isNew = has(name, '2');
    const auto& own = isNew ? classes.newLines : classes.deleted;
    if (a) {
      f.nonGraphic = true;
      std::vector<Entry> all(own);
      all.insert(all.end(), classes.same.begin(), classes.same.end());
      units = sortedUnits(all);
    } else {
      units = byNumber({&classes.same, &own}, r);
      reversible = false;
    }
  }
  if (r && reversible) std::reverse(units.begin(), units.end());

  std::size_t at = 0;
  auto take = [&](std::string_view expected) {
    if (bytes.compare(at, expected.size(), expected) != 0) return false;
    at += expected.size();
    return true;
  };
  FUZZ_CHECK(take(heading));
  for (const auto& unit : units) {
    FUZZ_CHECK(unit.size() <= 2);
    const std::string first = entryText(unit.front(), f);
    if (unit.size() == 1) {
      FUZZ_CHECK(take(first));
      continue;
    }
    const std::string second = entryText(unit.back(), f);
    FUZZ_CHECK(take(first + second) || take(second + first));
  }
  FUZZ_CHECK(at == bytes.size());
}

// The heading of a file: a skipped header without the line feeds at its end,
// or the text up to the first zero byte.
std::string headingOf(const Side& side) {
  std::string text;
  if (side.headerOffset > 0) {
    text = side.bytes.substr(0, side.headerOffset);
    while (!text.empty() && text.back() == '\n') text.pop_back();
  } else {
    text = side.bytes.c_str();
  }
  return withCrLf(text) + "\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enterScratchDirectory("tarvex-result-kinds");
  fuzz::emptyScratch();
  fuzz::ByteReader reader(data, size);
  const fuzz::RunChoices choices = fuzz::readRunChoices(reader);
  std::vector<int> combinations;
  for (int g = 0; g < choices.groupCount(); ++g) {
    combinations.push_back(reader.byte() % kCombinationCount);
  }

  std::vector<std::string> arguments = {"tarvex", "ref", "new"};
  fuzz::PairedNames pairedNames;
  std::string insertText;
  fuzz::appendGlobalOptions(reader, choices, pairedNames, arguments, insertText);
  const bool insertGiven = choices.insertGiven();
  if (insertGiven) {
    // Carriage returns and Ctrl-Z have reading rules of their own.
    std::replace(insertText.begin(), insertText.end(), '\r', 'r');
    std::replace(insertText.begin(), insertText.end(), '\x1a', 'z');
    fuzz::writeFile("ins", insertText);
  }
  const bool headerFiles = choices.headerFiles();
  for (const int index : combinations) {
    arguments.push_back(pairedNames.next());
    arguments.push_back("/" +
                        std::string(combinationTable()[static_cast<std::size_t>(index)].name));
  }
  std::set<std::string> names;  // every result-file name given
  for (int k = 1; k <= pairedNames.count; ++k) names.insert(fuzz::PairedNames::name(k));

  const fuzz::TwoTexts texts = fuzz::readTwoTexts(reader);
  fuzz::writeFile("ref", texts.reference);
  fuzz::writeFile("new", texts.newText);

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  static std::FILE* const silent = std::fopen("/dev/null", "w");
  FUZZ_CHECK(silent != nullptr);
  auto run = std::make_unique<FuzzRun>();
  run->report.console.out = silent;
  run->workers.count = 1 + static_cast<unsigned>(choices.own() & 3);

  // The driver's phases.
  int status = 0;
  Side reference;
  Side newSide;
  bool referenceRead = false;
  std::vector<ListEntry> newList, deletedList, sameList;
  try {
    Report& report = run->report;
    const MemoryBudget budget = takeMemoryBudget();
    endOn(report, buildArgumentList(run->arguments, static_cast<int>(arguments.size()), argv.data(),
                                    budget));
    {
      const CommandScan scan = scanCommandLine(run->arguments);
      printSwitchGroupLines(report, run->arguments, scan);
      run->settings = resolveSettings(run->arguments, scan);
    }
    const Settings& settings = run->settings;
    endOn(report, checkHeaderOptions(settings));
    endOn(report, checkResultFiles(report, settings).failure);
    endOn(report, loadInsertFile(settings.insertName, budget, run->insert));
    LoadedInput loadedReference;
    endOn(report,
          prepareInput(report.console, reportingSink(report), settings, InputRole::reference, 0,
                       budget, run->workers, nullptr, loadedReference));
    run->referenceText = loadedReference.text;
    run->referenceTable = loadedReference.table;
    reference = sideOf(run->referenceText, run->referenceTable);
    referenceRead = true;
    LoadedInput loadedNew;
    endOn(report,
          prepareInput(report.console, reportingSink(report), settings, InputRole::newFile,
                       run->referenceText.allocated, budget, run->workers, nullptr, loadedNew));
    run->newText = loadedNew.text;
    run->newTable = loadedNew.table;
    newSide = sideOf(run->newText, run->newTable);
    endOn(report, classifyLines(run->referenceTable, run->newTable, run->workers, run->classes));
    newList = copyOf(run->classes.newList);
    deletedList = copyOf(run->classes.deletedList);
    sameList = copyOf(run->classes.sameList);
    ResultLists lists{run->classes, run->work,
                      std::max(run->referenceTable.count, run->newTable.count)};
    endOn(report, writeResults(report.console, reportingSink(report), planResults(settings.results),
                               resultBasis(settings, run->insert, run->referenceText, run->newText),
                               lists, run->workers));
    if (run->report.failureReported) status = kStatusIncomplete;
  } catch (const RunEnd& end) {
    status = end.status;
  }
  consoleFlush(run->report.console);

  const bool headerRuleBroken =
      (choices.flags & 0x20) != 0 && !((choices.flags & 0x10) != 0 && (choices.valued & 3) == 3);
  int expectedStatus = 0;
  if (headerRuleBroken || (insertGiven && insertText.empty()) || texts.reference.empty() ||
      texts.newText.empty()) {
    expectedStatus = kStatusFailure;
  }
  FUZZ_CHECK(status == expectedStatus);

  // The files left: the inputs, the header files of the files read, and the
  // requested results.
  std::set<std::string> expectedFiles = {"./ref", "./new"};
  if (insertGiven) expectedFiles.insert("./ins");
  if (headerFiles && referenceRead) expectedFiles.insert("./h1");
  std::map<std::string, std::string> results;  // name -> combination
  if (status == 0) {
    if (headerFiles) expectedFiles.insert("./h2");
    const ResultRequests& requests = run->settings.results;
    for (int k = 0; k < requests.count; ++k) {
      const ResultRequest& request = requests.list[static_cast<std::size_t>(k)];
      const int argument = request.file.argument;
      FUZZ_CHECK(argument > 0 && argument < run->arguments.count);
      const std::string name = arguments[static_cast<std::size_t>(argument)];
      FUZZ_CHECK(request.file.name == name);
      FUZZ_CHECK(names.count(name) == 1 && results.count(name) == 0);
      results[name] =
          std::string(combinationTable()[static_cast<std::size_t>(request.executionIndex)].name);
      expectedFiles.insert("./" + name);
    }
  }
  std::set<std::string> files;
  for (const auto& [path, facts] : fuzz::listScratch()) files.insert(path);
  FUZZ_CHECK(files == expectedFiles);

  std::string bytes;
  if (headerFiles && referenceRead) {
    FUZZ_CHECK(fuzz::readFile("h1", bytes));
    FUZZ_CHECK(bytes ==
               withCrLf(std::string_view(reference.bytes).substr(0, reference.headerOffset)));
  }
  if (status == 0) {
    if (headerFiles) {
      FUZZ_CHECK(fuzz::readFile("h2", bytes));
      FUZZ_CHECK(bytes ==
                 withCrLf(std::string_view(newSide.bytes).substr(0, newSide.headerOffset)));
    }
    const Classes classes = classifyModel(reference, newSide);
    checkList(newList, classes.newLines);
    checkList(deletedList, classes.deleted);
    checkList(sameList, classes.same);
    const HeadingSource source = run->settings.heading;
    const std::string heading = source == HeadingSource::referenceFile ? headingOf(reference)
                                : source == HeadingSource::newFile     ? headingOf(newSide)
                                                                       : std::string();
    const std::string insert = insertGiven ? withCrLf("\n" + insertText) : std::string();
    for (const auto& [name, combination] : results) {
      FUZZ_CHECK(fuzz::readFile(name, bytes));
      checkResult(combination, bytes, classes, heading, insert);
    }
  }
  releaseRun(*run, insertText.size());
  return 0;
}
