// Generates a reference file and a new file derived from it, for the benchmark.
//
//   tarvex_gen_pairs --lines N --out-ref REF --out-new NEW
//                    [--seed S] [--changes P] [--delete P] [--insert P] [--move P]
//                    [--dup P] [--empty P] [--eol lf|crlf]
//
// The reference file holds N lines of mixed realistic text (prose, log lines,
// indented code, comma-separated records), each 20 to 120 bytes long, with a
// few per cent duplicates of earlier lines and a few per cent empty lines. The
// new file keeps the reference lines in their order except for the deleted
// ones and the moved ones (taken out and put back at a random place), and gets
// freshly generated lines inserted at random places. Rates are per cent of N;
// --changes P splits into 40 % deletions, 40 % insertions and 20 % moves.
//
// The output depends only on the arguments: the random generator is a fixed
// xoshiro256** seeded through splitmix64, with no library distributions.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Four words of state that every draw advances, so the output depends on the order and the number
// of draws as well as on the seed. Adding, dropping or reordering a single draw changes everything
// later taken from the same object.
class Random {
 public:
  // The seed is stepped before each mix, so seed 0 works like any other. The mix maps different
  // inputs to different words, so the four words can't all be zero, a state the generator would
  // never leave.
  explicit Random(std::uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t next() {
    const std::uint64_t result = rotl(state_[1] * 5, 7) * 9;
    // Taken before state_[1] is overwritten below. The xor steps feed each other, so their order
    // is part of the generator.
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // Uniform in [0, bound), bound > 0.
  std::uint64_t below(std::uint64_t bound) { return (next() >> 11) % bound; }

  // Uniform in [low, high].
  int between(int low, int high) {
    // The + 1 makes high reachable: between(20, 120) draws below(101), 0 to 100, and adds 20. high
    // must not be less than low.
    return low + static_cast<int>(below(static_cast<std::uint64_t>(high - low + 1)));
  }

 private:
  // k must be 1 to 63, since a shift by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> state_{};
};

// The size must match the list: a larger one would fill up with empty views, and appendProse reads
// the first byte of a word without asking whether it has one.
constexpr std::array<std::string_view, 130> kWords =
    {"the",      "of",        "and",      "to",      "in",      "is",       "that",     "for",
     "it",       "as",        "was",      "with",    "be",      "by",       "on",       "not",
     "he",       "this",      "are",      "or",      "his",     "from",     "at",       "which",
     "but",      "have",      "an",       "had",     "they",    "you",      "were",     "their",
     "one",      "all",       "we",       "can",     "her",     "has",      "there",    "been",
     "if",       "more",      "when",     "will",    "would",   "who",      "so",       "no",
     "file",     "line",      "record",   "table",   "value",   "number",   "order",    "result",
     "change",   "report",    "system",   "process", "window",  "account",  "customer", "invoice",
     "shipment", "warehouse", "delivery", "payment", "balance", "contract", "meeting",  "project",
     "schedule", "budget",    "review",   "release", "version", "server",   "client",   "network",
     "request",  "response",  "message",  "error",   "warning", "status",   "update",   "current",
     "previous", "following", "several",  "between", "without", "through",  "against",  "during",
     "before",   "after",     "under",    "again",   "further", "then",     "once",     "here",
     "where",    "why",       "how",      "each",    "few",     "most",     "other",    "some",
     "such",     "only",      "own",      "same",    "than",    "too",      "very",     "just",
     "should",   "now",       "north",    "south",   "river",   "market",   "station",  "garden",
     "morning",  "evening"};

// Some literals are split because a hex escape swallows every hex digit after it: without the
// break, the "e" after \x9F would become part of the escape.
constexpr std::array<std::string_view, 8> kForeignWords =
    {"Gr\xC3\xB6\xC3\x9F"
     "e",
     "Stra\xC3\x9F"
     "e",
     "caf\xC3\xA9",
     "na\xC3\xAFve",
     "\xC3\x84rger",
     "M\xC3\xBCller",
     "se\xC3\xB1or",
     "fa\xC3\xA7"
     "ade"};

constexpr std::array<std::string_view, 12> kNames = {"Meier",    "Schmidt", "Hansen", "Novak",
                                                     "Rossi",    "Garcia",  "Dubois", "Jensen",
                                                     "Kowalski", "Smith",   "Tanaka", "Larsen"};

constexpr std::array<std::string_view, 12> kCities = {"Hamburg", "Berlin", "Oslo",  "Prague",
                                                      "Milan",   "Madrid", "Lyon",  "Aarhus",
                                                      "Krakow",  "Leeds",  "Osaka", "Bergen"};

// Padded to five characters each, so the text after the level starts in the same column.
constexpr std::array<std::string_view, 5> kLevels = {"INFO ", "DEBUG", "WARN ", "ERROR", "TRACE"};

constexpr std::array<std::string_view, 10> kCode = {"if (",        "return ",
                                                    "for (auto& ", "while (",
                                                    "const auto ", "std::size_t ",
                                                    "total += ",   "} else {",
                                                    "assert(",     "result.push_back("};

// Costs exactly one draw. The list must not be empty, because its size is the divisor in below.
template <std::size_t N>
std::string_view pick(Random& random, const std::array<std::string_view, N>& list) {
  return list[static_cast<std::size_t>(random.below(N))];
}

// width is a minimum filled with zeros, never a limit: 7 with width 3 gives "007", 1234 with width
// 3 stays "1234", and width 1 means no padding. The buffer has room for the 20 digits of the
// largest value.
void appendNumber(std::string& text, std::uint64_t value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
  text += buffer;
}

// Like the other three appenders, this treats length as the least size to reach. It stops after
// the word that gets there and may overshoot, which makeLine trims.
void appendProse(Random& random, std::string& text, std::size_t length) {
  bool first = true;
  while (text.size() < length) {
    std::string_view word =
        random.unit() < 0.03 ? pick(random, kForeignWords) : pick(random, kWords);
    if (!first) {
      text += random.unit() < 0.08 ? ", " : " ";
    }
    if (first) {
      // The cast keeps bytes above 0x7F from reaching toupper as negative values. In the default
      // "C" locale the lead byte of a foreign word comes back unchanged, so its sequence stays
      // whole.
      text += static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      word.remove_prefix(1);
    }
    text += word;
    // The number is glued to the word, as in "table57".
    if (random.unit() < 0.05) {
      appendNumber(text, random.below(1000), 1);
    }
    first = false;
  }
  text += '.';
}

// The fixed part, such as "2024-03-07 09:05:02.042 INFO  [worker-7] ", is already 41 or 42 bytes
// long. For shorter lengths the loop adds nothing and makeLine cuts inside this part.
void appendLog(Random& random, std::string& text, std::size_t length) {
  appendNumber(text, 2020 + random.below(6), 4);
  text += '-';
  appendNumber(text, 1 + random.below(12), 2);
  text += '-';
  // Days stop at 28, so every month yields a valid date.
  appendNumber(text, 1 + random.below(28), 2);
  text += ' ';
  appendNumber(text, random.below(24), 2);
  text += ':';
  appendNumber(text, random.below(60), 2);
  text += ':';
  appendNumber(text, random.below(60), 2);
  text += '.';
  appendNumber(text, random.below(1000), 3);
  text += ' ';
  text += pick(random, kLevels);
  text += " [worker-";
  appendNumber(text, random.below(64), 1);
  text += "] ";
  while (text.size() < length) {
    text += pick(random, kWords);
    text += ' ';
    if (random.unit() < 0.3) {
      appendNumber(text, random.below(100000), 1);
      text += random.unit() < 0.5 ? " ms " : " ";
    }
  }
}

void appendCode(Random& random, std::string& text, std::size_t length) {
  // An indent of 0, 4, 8, 12 or 16 spaces.
  text.append(static_cast<std::size_t>(random.between(0, 4)) * 4, ' ');
  text += pick(random, kCode);
  while (text.size() < length) {
    text += pick(random, kWords);
    text += '_';
    appendNumber(text, random.below(100), 1);
    switch (random.below(6)) {
      case 0: text += " > limit "; break;
      case 1: text += "[i] "; break;
      case 2: text += ".size() "; break;
      case 3: text += ", "; break;
      case 4: text += " =\t"; break;
      default: text += ' '; break;
    }
  }
  text += random.unit() < 0.5 ? ");" : ") {";
}

// Puts whole groups such as "48213,Novak,Oslo,2007-03,512.07,ok;" one after another until the
// length is reached, so a long line holds several and the last is usually cut.
void appendRecord(Random& random, std::string& text, std::size_t length) {
  while (text.size() < length) {
    appendNumber(text, random.below(1000000), 1);
    text += ',';
    text += pick(random, kNames);
    text += ',';
    text += pick(random, kCities);
    text += ',';
    appendNumber(text, 2000 + random.below(25), 4);
    text += '-';
    appendNumber(text, 1 + random.below(12), 2);
    text += ',';
    appendNumber(text, random.below(10000), 1);
    text += '.';
    appendNumber(text, random.below(100), 2);
    text += random.unit() < 0.9 ? ",ok;" : ",open;";
  }
}

// One line of 20 to 120 bytes, never cut inside a multi-byte character.
std::string makeLine(Random& random) {
  const auto length = static_cast<std::size_t>(random.between(20, 120));
  std::string text;
  // One draw picks the kind by cumulative bounds: 40 % prose, 25 % log, 20 % code and 15 %
  // records. A draw of 0.70, for example, gives code.
  const double kind = random.unit();
  if (kind < 0.40) {
    appendProse(random, text, length);
  } else if (kind < 0.65) {
    appendLog(random, text, length);
  } else if (kind < 0.85) {
    appendCode(random, text, length);
  } else {
    appendRecord(random, text, length);
  }
  // This must only shorten. An appender that stopped below length would have its line filled up
  // with zero bytes here.
  text.resize(length);
  // A cut inside a UTF-8 sequence leaves a lead byte and fewer continuation
  // bytes than it announces; replace that tail with dots.
  std::size_t start = length;
  // Steps back over continuation bytes (10xxxxxx), so that text[start - 1] is the last byte that
  // begins a character.
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0xC0) {
    const auto lead = static_cast<unsigned char>(text[start - 1]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // With length 50 and 0xC3 as the last byte, start is 50 and one byte is there where two are
    // needed, so it becomes a dot. With 0xC3 0xA9 at the end, start is 49, both bytes are there
    // and the text stays. Either way the length is unchanged.
    if (length - (start - 1) < need) {
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(start - 1), text.end(), '.');
    }
  }
  return text;
}

// Append-only store of all lines, without line endings. A line's index never changes, so the two
// output files are just lists of indexes into it. starts has one entry more than there are lines,
// and an empty line is two equal neighbours.
struct Pool {
  std::string bytes;
  std::vector<std::uint64_t> starts;  // line i is bytes[starts[i], starts[i + 1])

  Pool() { starts.push_back(0); }
  void add(std::string_view text) {
    bytes += text;
    starts.push_back(bytes.size());
  }
  std::size_t count() const { return starts.size() - 1; }
  // The view points into bytes and may dangle after the next add, which can move the buffer.
  std::string_view line(std::size_t i) const {
    return std::string_view(bytes).substr(starts[i], starts[i + 1] - starts[i]);
  }
};

struct Options {
  std::uint64_t lines = 0;
  std::uint64_t seed = 1;
  // These three defaults equal --changes 5.
  double deleteRate = 2.0;
  double insertRate = 2.0;
  double moveRate = 1.0;
  double dupRate = 3.0;
  double emptyRate = 2.0;
  bool crlf = false;
  std::string refPath;
  std::string newPath;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "tarvex_gen_pairs: %s\n"
               "usage: tarvex_gen_pairs --lines N --out-ref REF --out-new NEW [--seed S]\n"
               "       [--changes P] [--delete P] [--insert P] [--move P] [--dup P]\n"
               "       [--empty P] [--eol lf|crlf]\n",
               message);
  std::exit(2);
}

// Options are applied from left to right and the last one wins: "--changes 10 --move 0" gives
// rates 4, 4 and 0, while the reverse order gives moves a rate of 2.
Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) {
      usage("an option lacks its value");
    }
    const char* value = argv[++i];
    if (name == "--lines") {
      options.lines = std::strtoull(value, nullptr, 10);
    } else if (name == "--seed") {
      options.seed = std::strtoull(value, nullptr, 10);
    } else if (name == "--changes") {
      const double rate = std::strtod(value, nullptr);
      options.deleteRate = rate * 0.4;
      options.insertRate = rate * 0.4;
      options.moveRate = rate * 0.2;
    } else if (name == "--delete") {
      options.deleteRate = std::strtod(value, nullptr);
    } else if (name == "--insert") {
      options.insertRate = std::strtod(value, nullptr);
    } else if (name == "--move") {
      options.moveRate = std::strtod(value, nullptr);
    } else if (name == "--dup") {
      options.dupRate = std::strtod(value, nullptr);
    } else if (name == "--empty") {
      options.emptyRate = std::strtod(value, nullptr);
    } else if (name == "--eol") {
      const std::string_view eol = value;
      if (eol != "lf" && eol != "crlf") {
        usage("--eol takes lf or crlf");
      }
      options.crlf = eol == "crlf";
    } else if (name == "--out-ref") {
      options.refPath = value;
    } else if (name == "--out-new") {
      options.newPath = value;
    } else {
      usage("unknown option");
    }
  }
  // A --lines value without leading digits parses as 0 and so ends here too.
  if (options.lines == 0 || options.refPath.empty() || options.newPath.empty()) {
    usage("--lines, --out-ref and --out-new are required");
  }
  return options;
}

void writeFile(const std::string& path, const Pool& pool, const std::vector<std::uint32_t>& order,
               bool crlf) {
  // Binary mode keeps the line endings exactly as chosen on every platform.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  // The stream uses this buffer until fclose, so it must outlive the stream. Being static also
  // keeps 1 MiB off the stack, and the calls can share it because each closes its file before
  // returning.
  static char buffer[1 << 20];
  std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
  const std::string_view eol = crlf ? "\r\n" : "\n";
  for (const std::uint32_t index : order) {
    const std::string_view text = pool.line(index);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fwrite(eol.data(), 1, eol.size(), file);
  }
  // Closing writes out what is still buffered, so a full disk may show up only here.
  if (std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  const std::size_t lines = options.lines;

  // The reference text comes from its own stream, so it does not depend on
  // the change rates.
  Random textRandom(options.seed);
  Pool pool;
  pool.bytes.reserve(lines * 72);
  pool.starts.reserve(lines + lines / 10 + 2);
  std::size_t duplicates = 0;
  std::size_t empties = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    // One roll decides between three outcomes. With the default rates, below 2 is an empty line, 2
    // up to 5 a duplicate, and the rest fresh text.
    const double roll = textRandom.unit() * 100.0;
    if (roll < options.emptyRate) {
      pool.add("");
      ++empties;
    } else if (i > 0 && roll < options.emptyRate + options.dupRate) {
      // Copy an earlier line, as often a near one as a far one.
      const std::size_t back = textRandom.unit() < 0.5
                                   ? 1 + textRandom.below(std::min<std::uint64_t>(i, 200))
                                   : 1 + textRandom.below(i);
      // back is 1 to i and the pool holds i lines, so the index is valid. The text is copied first
      // because add may move the buffer the view points into. A copied empty line counts as a
      // duplicate, not as empty.
      const std::string copy(pool.line(i - back));
      pool.add(copy);
      ++duplicates;
    } else {
      pool.add(makeLine(textRandom));
    }
  }

  // The new file: every kept line at its old place, moved and inserted lines
  // at random places, ordered by that place.
  Random changeRandom(options.seed ^ 0x5DEECE66DULL);
  // place is a sort key on the scale of reference line numbers; index is the line's number in the
  // pool, which must fit in 32 bits.
  struct Placed {
    double place;
    std::uint32_t index;
  };
  std::vector<Placed> placed;
  placed.reserve(lines + lines / 10 + 1);
  std::size_t deleted = 0;
  std::size_t moved = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const double roll = changeRandom.unit() * 100.0;
    if (roll < options.deleteRate) {
      ++deleted;
    } else if (roll < options.deleteRate + options.moveRate) {
      placed.push_back(
          {changeRandom.unit() * static_cast<double>(lines), static_cast<std::uint32_t>(i)});
      ++moved;
    } else {
      placed.push_back({static_cast<double>(i), static_cast<std::uint32_t>(i)});
    }
  }
  // Rounded to the nearest whole line: 130 lines at 2 % give 2.6, so 3 are inserted.
  const auto inserted =
      static_cast<std::size_t>(static_cast<double>(lines) * options.insertRate / 100.0 + 0.5);
  for (std::size_t k = 0; k < inserted; ++k) {
    // Read before the add, when the count is the index the new line will get.
    const std::uint32_t index = static_cast<std::uint32_t>(pool.count());
    // Drawing from textRandom leaves the reference alone, since all its lines exist by now.
    pool.add(makeLine(textRandom));
    placed.push_back({changeRandom.unit() * static_cast<double>(lines), index});
  }
  // Stability settles equal places by the order of insertion, so the result doesn't depend on how
  // a library's sort treats ties.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.place < b.place; });

  // The reference is the first lines entries of the pool; the inserted ones lie behind them and
  // are left out.
  std::vector<std::uint32_t> order(lines);
  for (std::size_t i = 0; i < lines; ++i) {
    order[i] = static_cast<std::uint32_t>(i);
  }
  writeFile(options.refPath, pool, order, options.crlf);
  order.clear();
  order.reserve(placed.size());
  for (const Placed& entry : placed) {
    order.push_back(entry.index);
  }
  writeFile(options.newPath, pool, order, options.crlf);

  // order now describes the new file, so its size is lines - deleted + inserted. Moves don't
  // change it.
  std::printf(
      "reference %zu lines (%zu empty, %zu duplicates); new %zu lines: %zu deleted, "
      "%zu inserted, %zu moved\n",
      lines, empties, duplicates, order.size(), deleted, inserted, moved);
  return 0;
}
