// Memory allocation of the whole process.
//
// The four global allocation operators are replaced: every block comes back
// filled with zero bytes, and a failed allocation yields a null pointer rather
// than an exception. Code relies on the zero fill (list nodes, records and
// buffers) and tests the results of buffer and record allocations itself.
// Nothing is printed on failure. Blocks belong to whoever allocated them and
// are released with freeBlock (or delete); releasing null is no error.
#ifndef VEXOR_SHELL_MEMORY_H
#define VEXOR_SHELL_MEMORY_H

#include <stddef.h>

// A block of `size` zero bytes, or null when no memory is available.
void* allocZeroed(size_t size);

// Releases a block from allocZeroed; null is ignored.
void freeBlock(void* block);

// The raw allocator under allocZeroed and freeBlock: the one place where a
// different memory source would come in.
void* allocRaw(size_t size);
void freeRaw(void* block);

#endif
