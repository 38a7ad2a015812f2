#pragma once
// The program's heap made present in one step at its start.
//
// Where a page fault is costly (in a virtual machine each one can cost as
// much as tens of thousands of instructions), a start that makes its heap
// page by page pays for every page it touches first: the toolkit's objects,
// the font configuration, the pictures of the windows, the database's
// buffers. The reserve grows the heap once, offers it to the system for
// huge pages, asks for all of its pages in a single request, and keeps it:
// blocks up to twice the reserve's size are taken from the heap (a picture
// freed is reused by the next one rather than mapped afresh), and the free
// top of the heap is not handed back while it is below twice the reserve.

#include <cstddef>

namespace platform {

struct HeapReserveResult {
  bool reserved = false;     // the heap was grown and its pages made present
  std::size_t bytes = 0;     // bytes made present
};

// Grows the heap by `bytes` made present. Does nothing (reserved false)
// where the allocator is not the system library's heap (a sanitizer's, for
// one) or the system cannot make pages present in one request.
HeapReserveResult ReserveHeap(std::size_t bytes);

}  // namespace platform
