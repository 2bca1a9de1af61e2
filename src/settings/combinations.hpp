// The 200 accepted combinations of switch letters, the result kinds: their
// letters, line formats and short rule, in the order results are written and
// in the order their files are checked. The lists each kind reads and their
// order follow from its letters in the result plan (compare/result_plan.hpp).
#ifndef SETTINGS_COMBINATIONS_HPP
#define SETTINGS_COMBINATIONS_HPP

#include <array>
#include <cstdint>
#include <string_view>

// Letter values of a switch group.
inline constexpr int kLetterA = 1;
inline constexpr int kLetterN = 2;
inline constexpr int kLetterZ = 4;
inline constexpr int kLetterW = 8;
inline constexpr int kLetterG = 16;
inline constexpr int kLetterB = 32;
inline constexpr int kLetterT = 64;
inline constexpr int kLetter1 = 128;
inline constexpr int kLetter2 = 256;
inline constexpr int kLetterL = 512;
inline constexpr int kLetterH = 1024;
inline constexpr int kLetterR = 2048;
inline constexpr int kLetterS = 4096;

inline constexpr int kCombinationCount = 200;

enum class ShortRule : std::uint8_t { none, skipLeadingBlanks, skipNonGraphic };

// Which list an entry comes from; selects its line format.
enum class EntryClass : std::uint8_t { newLine = 0, deletedLine = 1, sameLine = 2 };

struct Combination {
  std::string_view name;  // canonical letters in the order a n z w g b t 1 2 l h r s
  int mask = 0;
  ShortRule shortRule = ShortRule::none;  // set only with s
  // printf-style line formats for entries from the new, deleted and same list.
  std::array<std::string_view, 3> formats{};
};

// Every accepted combination, in execution order (the order results are written).
const std::array<Combination, kCombinationCount>& combinationTable();

// Execution indexes in the order the result files are checked.
const std::array<int, kCombinationCount>& checkOrder();

// The execution index of the combination with this mask, or -1.
int selectCombination(int mask);

// The value of one switch letter (any case; "+" is h), 0 for any other
// character.
inline constexpr int letterValue(char c) {
  switch (c) {
    case 'a':
    case 'A': return kLetterA;
    case 'n':
    case 'N': return kLetterN;
    case 'z':
    case 'Z': return kLetterZ;
    case 'w':
    case 'W': return kLetterW;
    case 'g':
    case 'G': return kLetterG;
    case 'b':
    case 'B': return kLetterB;
    case 't':
    case 'T': return kLetterT;
    case '1': return kLetter1;
    case '2': return kLetter2;
    case 'l':
    case 'L': return kLetterL;
    case 'h':
    case 'H':
    case '+': return kLetterH;
    case 'r':
    case 'R': return kLetterR;
    case 's':
    case 'S': return kLetterS;
    default: return 0;
  }
}


#endif  // SETTINGS_COMBINATIONS_HPP
