// Record ends: where each record of a text's body ends under the grouping
// options ("/M" paragraphs, "/M:" double spacing, "/M#:" counted lines), cut
// as far as the body goes. The cut can be resumed: a body that arrives in
// pieces is cut up to the record that is not whole yet, and the rest is given
// again with the next piece; a whole body is cut in one call.
// Takes the grouping and a text's body, whole or in pieces; gives its records.
#ifndef INPUT_RECORD_CUT_HPP
#define INPUT_RECORD_CUT_HPP

#include <cstdint>

#include "input/line_feeds.hpp"
#include "settings/settings.hpp"

struct RecordCut {
  Grouping grouping;
  bool plain = true;              // no grouping: a record is one line
  std::uint64_t records = 0;      // records cut so far
  std::uint64_t firstNumber = 1;  // the number of the first record
  // Where in the body the last empty line lies that a paragraph search used
  // up (its zero byte), 0 when none; every empty line before it is used up too.
  std::uint64_t paragraphEnd = 0;
  bool done = false;  // the cut is over: the body is cut to its end, or was stopped
};

// The number of a text's first record: 1. The test builds' switch
// TARVEX_FIRST_NUMBER=<n> starts the count at n instead, so that numbers
// past 32 bits are reached without billions of lines.
std::uint64_t firstRecordNumber();

inline RecordCut startRecordCut(const Grouping& grouping) {
  RecordCut cut;
  cut.grouping = grouping;
  cut.plain = recordsAreLines(grouping);
  cut.firstNumber = firstRecordNumber();
  return cut;
}

namespace record_cut_detail {

// The bytes of the record being cut that the grouping steps overwrote, to be
// given back when the record's end is not in the text yet.
struct Overwritten {
  std::uint64_t at[2] = {};
  char byte[2] = {};
  int count = 0;
  void zero(char* text, std::uint64_t position) {
    at[count] = position;
    byte[count] = text[position];
    ++count;
    text[position] = '\0';
  }
  void giveBack(char* text) {
    while (count > 0) {
      --count;
      text[at[count]] = byte[count];
    }
  }
};

}  // namespace record_cut_detail

enum class RecordEnd { more, rest, at };

// Where the record that starts at `start` of `text` ends: at `end` (the byte
// that terminates it), or at the end of the body (`rest`, only when `last`:
// no more of the body follows), or `more` when that depends on bytes not in
// the text yet. `text` holds `count` bytes of the body from its position
// `base` on; `paragraphAt` gets the body position of the empty line that the
// paragraph step used up, if it used one. `firstLineFeed(from)` finds the
// first line feed at or after `from` for a record of one line; it is asked
// in rising order only.
template <class FirstLineFeed>
RecordEnd findRecordEnd(const RecordCut& cut, char* text, std::uint64_t count, std::uint64_t start,
                        std::uint64_t base, bool last, std::uint64_t& end,
                        std::uint64_t& paragraphAt, FirstLineFeed& firstLineFeed) {
  if (cut.plain) {
    const std::uint64_t e = firstLineFeed(start);
    if (e < count) {
      end = e;
      return RecordEnd::at;
    }
    return last ? RecordEnd::rest : RecordEnd::more;
  }
  const Grouping& g = cut.grouping;
  std::uint64_t e = lineFeedFrom(text, count, start);
  bool found = e < count;
  if (!found) return last ? RecordEnd::rest : RecordEnd::more;
  record_cut_detail::Overwritten overwritten;
  const auto more = [&] {
    overwritten.giveBack(text);
    return RecordEnd::more;
  };
  if (g.paragraphs) {
    // The record ends with an empty line and keeps its own line feeds. With
    // "/M#:" a record may end before the empty line that the search of an
    // earlier record used up; every empty line before that one is used up
    // too, so the search goes on behind it instead of passing them all again.
    if (e + base < cut.paragraphEnd) {
      e = lineFeedFrom(text, count, cut.paragraphEnd - base + 1);
      if (e >= count) {
        if (!last) return more();
        found = false;
      }
    }
    while (found) {
      if (e + 1 < count) {
        if (text[e + 1] == '\n') {
          e += 1;
          overwritten.zero(text, e);
          paragraphAt = base + e;
          break;
        }
      } else if (!last) {
        return more();
      }
      e = lineFeedFrom(text, count, e + 1);
      if (e >= count) {
        if (!last) return more();
        found = false;
      }
    }
  }
  if (found && g.doubleSpaced) {
    // The empty line behind the record's line is consumed.
    e += 1;
    if (e >= count && !last) return more();
    overwritten.zero(text, e);
  }
  if (g.lineCount >= 2) {
    // Counts line ends from the record's start (one byte behind it for the
    // first record), whatever was found before.
    std::uint64_t from = cut.records == 0 ? 1 : start;
    found = false;
    for (std::uint64_t k = 0; k < g.lineCount; ++k) {
      const std::uint64_t lineFeed = lineFeedFrom(text, count, from);
      if (lineFeed >= count) {
        if (!last) return more();
        found = false;
        break;
      }
      e = lineFeed;
      found = true;
      if (lineFeed + 1 >= count) {
        if (!last && k + 1 < g.lineCount) return more();
        break;
      }
      from = lineFeed + 1;
    }
  }
  if (!found) {
    if (!last) return more();
    return RecordEnd::rest;
  }
  end = e;
  return RecordEnd::at;
}

// Cuts the records of `count` bytes of the body (from its position `base`
// on) as far as they end in them, and hands each to `take(number, text,
// length)`: its number (64 bits, from the cut's first number on), its first byte, its length; a zero byte
// follows it. Before the end of a record is looked for, `room(number)` tells
// whether it can be taken; false stops the cut there (the cut is then done,
// and the text from that record on is as it was). A body of fewer than two
// bytes makes no record; a record without an end takes the rest of the
// body; a line feed in the body's last byte opens no empty record behind it.
// Returns where the record begins that is not whole yet (count when none is left); with `last`
// the cut is done. The text needs a writable byte behind its `count` bytes.
template <class FirstLineFeed, class Room, class Take>
std::uint64_t cutRecords(RecordCut& cut, char* text, std::uint64_t count, std::uint64_t base,
                         bool last, FirstLineFeed& firstLineFeed, Room&& room, Take&& take) {
  if (cut.records == 0 && count < 2) {
    if (last) cut.done = true;
    return 0;
  }
  // The state is worked on in a copy that the byte stores into the text
  // cannot reach, so that it stays in registers.
  RecordCut state = cut;
  std::uint64_t start = 0;
  if (state.plain) {
    // One line a record: the loop of the grouped cut below, with only its
    // first search.
    for (;;) {
      if (start >= count) {
        if (last) state.done = true;
        break;
      }
      const std::uint64_t number = state.firstNumber + state.records;
      if (!room(number)) {
        state.done = true;
        break;
      }
      std::uint64_t end = firstLineFeed(start);
      const bool rest = end >= count;
      if (rest) {
        if (!last) break;
        end = count;
      }
      text[end] = '\0';
      take(number, text + start, end - start);
      ++state.records;
      if (rest) {
        state.done = true;
        start = count;
        break;
      }
      start = end + 1;
    }
    cut = state;
    return start < count ? start : count;
  }
  for (;;) {
    if (start >= count) {
      if (last) state.done = true;
      break;
    }
    const std::uint64_t number = state.firstNumber + state.records;
    if (!room(number)) {
      state.done = true;
      break;
    }
    std::uint64_t end = 0;
    std::uint64_t paragraphAt = 0;
    const RecordEnd found =
        findRecordEnd(state, text, count, start, base, last, end, paragraphAt, firstLineFeed);
    if (found == RecordEnd::more) break;
    if (paragraphAt != 0) state.paragraphEnd = paragraphAt;
    if (found == RecordEnd::rest) end = count;
    text[end] = '\0';
    take(number, text + start, end - start);
    ++state.records;
    if (found == RecordEnd::rest) {
      state.done = true;
      start = count;
      break;
    }
    start = end + 1;
  }
  cut = state;
  return start < count ? start : count;
}

#endif  // INPUT_RECORD_CUT_HPP
