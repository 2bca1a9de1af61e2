// The shipped message catalogues, for expected outputs.
#ifndef TESTS_SUPPORT_CATALOGUE_HPP
#define TESTS_SUPPORT_CATALOGUE_HPP

#include <string>

// Line n (from 1) of the English or German catalogue, with its line end.
std::string catalogueLine(int n, bool german = false);

#endif  // TESTS_SUPPORT_CATALOGUE_HPP
