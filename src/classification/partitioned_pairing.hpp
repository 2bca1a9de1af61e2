// The partitioned pairing, the classification's engine on one worker and on
// many: the records of both files are split by the top bits of their hash
// into parts that share no hash, each part is paired on its own by the
// whole hash in a table that fits the cache, and the texts of every pair
// are compared afterwards by ranges of the files. Where two texts share a
// hash, or the bookkeeping cannot be had, the one-table form classifies
// the records anew.
// Takes the two line tables, the workers and the hash keys; gives the class
// lists.
#ifndef CLASSIFICATION_PARTITIONED_PAIRING_HPP
#define CLASSIFICATION_PARTITIONED_PAIRING_HPP

#include "classification/class_lists.hpp"
#include "input/line_hash.hpp"
#include "input/line_table.hpp"
#include "platform/workers.hpp"

// How the records are split; the defaults are the run's. `hashBits` below
// 64 keeps only that many bits of the hash, so that different texts share
// hashes; `partBits` other than 0 takes 2^partBits parts whatever the size.
struct PairingShape {
  unsigned hashBits = 64;
  unsigned partBits = 0;
};

// The most parts a shape may ask for: 2^16.
inline constexpr unsigned kMaxPartBits = 16;

// How far the engine got: it gave up for want of memory for its
// bookkeeping, or found two different texts with one hash (the marks are
// then spoilt and no list is made), or set the marks.
enum class PairingEnd { gaveUp, collision, done };

// The lists and marks as classify makes them, with `end` done. Otherwise
// (`end` gaveUp, or std::bad_alloc thrown before the marks are set, or `end`
// collision) the work is left to the one-table form, which sets every mark
// anew. The entries take the pages of `spare`'s blocks, which are then
// empty; the caller releases what is left. Every record's number and text
// are as before on every way out. Requires fewer than 2^32 records a table.
ClassifyOutcome pairInParts(const LineTable& reference, const LineTable& newTable,
                            ClassLists& lists, Workers workers, const HashKeys& keys,
                            PairingEnd& end, const PairingShape& shape = {},
                            SpareMemory* spare = nullptr);

// The same with the fallback: the lists and marks as classify makes them;
// `collided` (where given) tells whether two texts shared a hash and the
// one-table form made them. Takes `spare` over.
ClassifyOutcome classifyInParts(const LineTable& reference, const LineTable& newTable,
                                ClassLists& lists, Workers workers, const HashKeys& keys,
                                const PairingShape& shape = {}, SpareMemory spare = {},
                                bool* collided = nullptr);

#endif  // CLASSIFICATION_PARTITIONED_PAIRING_HPP
