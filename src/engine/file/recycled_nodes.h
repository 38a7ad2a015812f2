#pragma once
// The allocator of the byte-range and span maps of the held writes and the
// journal (file_state.h): their nodes come and go by the thousand in one
// lock section (each delete of a run adds some four ranges, each append a
// few, and a release or the end of a section drops them all), and taking
// each from the general heap and giving it back cost more than the map's
// own work. Freed nodes wait on a shelf of the thread, one per node size, for
// the next ones.
//
// What must stay true:
// 1. A shelf keeps at most `kShelvedNodes` nodes; beyond that a node goes
//    back to the general heap, so memory kept for later stays small.
// 2. Nodes are taken from and given back to the general heap one by one, so
//    a node freed on another thread than the one that made it (a database
//    handed to a background closer) is as good as any: it waits on the shelf
//    of the thread that freed it.
// 3. A thread's shelf gives its nodes back when the thread ends; a node freed
//    after that goes straight back to the heap.
// 4. Under AddressSanitizer a shelved node is poisoned until it is taken
//    again, so that a node used after it was freed is still caught.

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VARNIO_RECYCLED_NODES_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNIO_RECYCLED_NODES_ASAN 1
#endif
#endif
#if defined(VARNIO_RECYCLED_NODES_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace recycled_nodes {

inline constexpr std::size_t kShelvedNodes = 16384;

inline void Poison([[maybe_unused]] void* node, [[maybe_unused]] std::size_t bytes) {
#if defined(VARNIO_RECYCLED_NODES_ASAN)
  ASAN_POISON_MEMORY_REGION(node, bytes);
#endif
}

inline void Unpoison([[maybe_unused]] void* node, [[maybe_unused]] std::size_t bytes) {
#if defined(VARNIO_RECYCLED_NODES_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(node, bytes);
#endif
}

struct FreeNode {
  FreeNode* next;
};

// Trivially destructible, so that it can be looked at after the thread's
// drain ran.
struct Shelf {
  FreeNode* top = nullptr;
  std::size_t count = 0;
  std::size_t nodeBytes = 0;
  bool closed = false;
};

struct ShelfDrain {
  Shelf* shelf;
  ~ShelfDrain() {
    while (shelf->top != nullptr) {
      FreeNode* node = shelf->top;
      Unpoison(node, shelf->nodeBytes);
      shelf->top = node->next;
      ::operator delete(static_cast<void*>(node));
    }
    shelf->count = 0;
    shelf->closed = true;
  }
};

// The shelf of this thread for nodes of `Size` bytes.
template <std::size_t Size>
Shelf& ShelfOf() {
  thread_local Shelf shelf{nullptr, 0, Size, false};
  thread_local ShelfDrain drain{&shelf};
  (void)drain;
  return shelf;
}

// A node of `Size` bytes from the shelf, nullptr when it is empty.
template <std::size_t Size>
void* TakeShelved() {
  Shelf& shelf = ShelfOf<Size>();
  FreeNode* node = shelf.top;
  if (node == nullptr) return nullptr;
  Unpoison(node, Size);
  shelf.top = node->next;
  --shelf.count;
  return node;
}

// Puts a freed node of `Size` bytes on the shelf; false when the shelf is
// full or its thread is ending (then the caller gives it to the heap).
template <std::size_t Size>
bool Shelve(void* p) {
  Shelf& shelf = ShelfOf<Size>();
  if (shelf.closed || shelf.count >= kShelvedNodes) return false;
  auto* node = static_cast<FreeNode*>(p);
  node->next = shelf.top;
  shelf.top = node;
  ++shelf.count;
  Poison(node, Size);
  return true;
}

// The nodes of `Size` bytes waiting on this thread's shelf.
template <std::size_t Size>
std::size_t ShelvedCount() {
  return ShelfOf<Size>().count;
}

}  // namespace recycled_nodes

template <typename T>
struct RecycledNodes {
  using value_type = T;
  static_assert(sizeof(T) >= sizeof(recycled_nodes::FreeNode), "a shelved node holds the link to the next");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "nodes come from the plain operator new");

  RecycledNodes() noexcept = default;
  template <typename U>
  RecycledNodes(const RecycledNodes<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n == 1) {
      if (void* node = recycled_nodes::TakeShelved<sizeof(T)>()) return static_cast<T*>(node);
    }
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1 && recycled_nodes::Shelve<sizeof(T)>(p)) return;
    ::operator delete(static_cast<void*>(p));
  }

  template <typename U>
  bool operator==(const RecycledNodes<U>&) const noexcept {
    return true;
  }
};
