/*
 * Reads the catalogue from its start on each call; a number outside it gives an empty string.
 */
#include "support/catalogue.hpp"

#include <fstream>

std::string catalogueLine(int n, bool german) {
  std::ifstream in(std::string(TARVEX_SOURCE_DIR) + (german ? "/message" : "/messageEN"));
  std::string line;
  for (int k = 1; std::getline(in, line); ++k) {
    if (k == n) return line + "\n";
  }
  return "";
}
