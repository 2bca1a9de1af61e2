/*
 * Gives bulk blocks back and resets each owner to its empty state, so no stale pointer or size
 * stays behind.
 */
#include "classification/class_lists.hpp"

#include "platform/memory.hpp"

void releaseClassList(ClassList& list) {
  // The size follows from the capacity allocated, not the entries in use.
  releaseBulk(list.entries, list.capacity * sizeof(LineRecord*));
  list = ClassList{};
}

void releaseClassLists(ClassLists& lists) {
  for (ClassList* list : {&lists.newList, &lists.deletedList, &lists.sameList}) {
    releaseClassList(*list);
  }
}

void releaseSpare(SpareMemory& spare) {
  for (SpareBlock& block : spare.blocks) {
    releaseBulk(block.block, block.bytes);
    block = SpareBlock{};
  }
}
