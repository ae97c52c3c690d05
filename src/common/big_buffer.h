#pragma once
// Storage for large numeric buffers (height grids, spline coefficients,
// sample lists of millions of values). A fresh memory page is costly on the
// machines the program runs on, so:
//  - a buffer of at least kBigBufferBytes is aligned to 2 MiB and, where the
//    system offers transparent huge pages, asked to be backed by them
//    (madvise MADV_HUGEPAGE on Linux; nothing elsewhere), which takes one page
//    fault per 2 MiB instead of one per 4 KiB;
//  - BigVector's elements are default-initialised: resize() and the size
//    constructor leave doubles unwritten instead of zeroing them first, so a
//    buffer that is about to be filled is written once. Ask for a value
//    (BigVector<double>(n, 0.0), assign) where zeros are needed.
#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace lw {

inline constexpr std::size_t kBigBufferBytes = std::size_t{4} << 20;

// Raw storage of `bytes` bytes, as above; throws std::bad_alloc.
void* allocate_big_buffer(std::size_t bytes);
// Gives back storage from allocate_big_buffer with the same `bytes`.
void free_big_buffer(void* p, std::size_t bytes) noexcept;

// Hands the free pages of the calling process's heaps back to the system
// (glibc's malloc_trim; nothing elsewhere). A phase that freed much small
// storage on one thread calls it before work moves to other threads, whose
// heaps would not reuse that storage.
void release_free_heap() noexcept;

template <class T>
struct BigBufferAllocator {
  using value_type = T;

  BigBufferAllocator() noexcept = default;
  template <class U>
  BigBufferAllocator(const BigBufferAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_big_buffer(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_big_buffer(p, n * sizeof(T)); }

  // Default-initialisation where the container would value-initialise.
  template <class U>
  void construct(U* p) noexcept(noexcept(::new (static_cast<void*>(p)) U)) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  template <class U>
  friend bool operator==(const BigBufferAllocator&, const BigBufferAllocator<U>&) noexcept {
    return true;
  }
};

template <class T>
using BigVector = std::vector<T, BigBufferAllocator<T>>;

}  // namespace lw
