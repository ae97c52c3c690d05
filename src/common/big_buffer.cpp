#include "common/big_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lw {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}  // namespace

void* allocate_big_buffer(std::size_t bytes) {
  if (bytes < kBigBufferBytes) return ::operator new(bytes);
  // Whole huge pages, so the advice covers every byte of the buffer.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = ::operator new(rounded, std::align_val_t{kHugePage});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only advice: where huge pages are off or short, ordinary pages serve.
  ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

void free_big_buffer(void* p, std::size_t bytes) noexcept {
  if (!p) return;
  if (bytes < kBigBufferBytes) {
    ::operator delete(p);
    return;
  }
  ::operator delete(p, std::align_val_t{kHugePage});
}

void release_free_heap() noexcept {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace lw
