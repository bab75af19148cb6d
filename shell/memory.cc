/*
 * Puts the global new and delete operators below on one malloc and free pair, adding the zero fill
 * on the way in, so array, nothrow and sized forms all share one heap.
 */
#include "memory.h"

#include <stdlib.h>
#include <string.h>

#include <new>

void* allocRaw(size_t size) {
  return malloc(size);
}

void freeRaw(void* block) {
  free(block);
}

void* allocZeroed(size_t size) {
  void* block = allocRaw(size);
  // For size 0 this writes nothing, and malloc may itself return null, so null then need not mean
  // exhausted memory.
  if (block != nullptr) memset(block, 0, size);
  return block;
}

void freeBlock(void* block) {
  if (block != nullptr) freeRaw(block);
}

// The replaced operators never throw: a failed allocation is a null pointer,
// which -fcheck-new makes every new-expression test before constructing.
void* operator new(size_t size) { return allocZeroed(size); }
void* operator new[](size_t size) { return allocZeroed(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocZeroed(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocZeroed(size); }
void operator delete(void* block) noexcept { freeBlock(block); }
void operator delete[](void* block) noexcept { freeBlock(block); }
void operator delete(void* block, size_t) noexcept { freeBlock(block); }
void operator delete[](void* block, size_t) noexcept { freeBlock(block); }
// A plain delete does not pick this form; the language calls it when a constructor throws after a
// nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept { freeBlock(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { freeBlock(block); }
