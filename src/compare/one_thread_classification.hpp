// The classification on one thread. A small reference file is paired in
// one table of its texts; a larger one in pieces that fit the cache: the
// records are put by their hash into pieces, each piece is paired by the
// whole hash, and the texts are compared afterwards in file order. Where
// two texts share a hash, the records are classified again in one table,
// which compares texts.
// Takes the two line tables and a hash seed; gives the class lists.
#ifndef COMPARE_ONE_THREAD_CLASSIFICATION_HPP
#define COMPARE_ONE_THREAD_CLASSIFICATION_HPP

#include <cstdint>

#include "compare/class_lists.hpp"
#include "compare/line_hash.hpp"
#include "input/line_table.hpp"

// The lists and marks as classify makes them, on one thread.
// Takes `spare` over.
ClassifyOutcome classifyOnOneThread(const LineTable& reference, const LineTable& newTable,
                                    ClassLists& lists, std::uint64_t hashSeed,
                                    SpareMemory spare = {});

// The same in one table, which sets every mark anew (also after another
// form gave up half-way).
ClassifyOutcome classifyInOneTable(const LineTable& reference, const LineTable& newTable,
                                   ClassLists& lists, const HashKeys& keys);

// The same in pieces, on tables of any size; a piece's entries of a file
// take the pages of that file's spare block. `hashBits` below 64 keeps only
// that many bits of the hash, so that different texts share hashes. Takes
// `spare` over.
ClassifyOutcome classifyInPieces(const LineTable& reference, const LineTable& newTable,
                                 ClassLists& lists, std::uint64_t hashSeed = 0,
                                 unsigned hashBits = 64, SpareMemory spare = {});

#endif  // COMPARE_ONE_THREAD_CLASSIFICATION_HPP
