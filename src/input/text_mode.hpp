// Text mode of an input as it is read, whole or in pieces: a carriage return
// right before a line feed is dropped, and the first Ctrl-Z (0x1A) becomes a
// zero byte; only a Ctrl-Z that ends the text ends it one byte early.
// Takes bytes as read, whole or in pieces; gives them in text mode and the
// text's byte count.
#ifndef INPUT_TEXT_MODE_HPP
#define INPUT_TEXT_MODE_HPP

#include <cstdint>
#include <cstring>

#include "platform/reading_file.hpp"

struct TextModeState {
  // The last piece ended in a carriage return, which was not handed on: it
  // belongs in front of the next piece's bytes.
  bool carriageReturnHeld = false;
  bool ctrlZFound = false;
  std::uint64_t ctrlZAt = 0;   // where the first Ctrl-Z stands in the text handed on
  std::uint64_t handedOn = 0;  // bytes handed on so far
};

// Converts `count` bytes as read in place and returns how many are handed
// on. Unless the piece is the `last`, a carriage return in its last byte is
// held back. `carriageReturns` and `ctrlZ` false tell that the bytes hold no
// carriage return resp. no Ctrl-Z, so that their search is left out.
inline std::uint64_t textModePiece(TextModeState& state, char* bytes, std::uint64_t count,
                                   bool last, bool carriageReturns = true, bool ctrlZ = true) {
  state.carriageReturnHeld = !last && count > 0 && bytes[count - 1] == '\r';
  std::uint64_t handed = count - (state.carriageReturnHeld ? 1 : 0);
  if (carriageReturns) handed = dropCarriageReturns(bytes, handed);
  if (ctrlZ && !state.ctrlZFound && handed > 0) {
    char* found = static_cast<char*>(std::memchr(bytes, 0x1A, static_cast<std::size_t>(handed)));
    if (found != nullptr) {
      *found = '\0';
      state.ctrlZFound = true;
      state.ctrlZAt = state.handedOn + static_cast<std::uint64_t>(found - bytes);
    }
  }
  state.handedOn += handed;
  return handed;
}

// The byte count of the whole text handed on: one less when its first
// Ctrl-Z is its last byte.
inline std::uint64_t textModeCount(const TextModeState& state) {
  return state.ctrlZFound && state.ctrlZAt + 1 == state.handedOn ? state.handedOn - 1
                                                                 : state.handedOn;
}

#endif  // INPUT_TEXT_MODE_HPP
