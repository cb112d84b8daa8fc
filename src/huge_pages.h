// Memory for large arrays: the input text and the arrays that probes read at random.
#pragma once

#ifdef NATJOIN_HAVE_MADV_HUGEPAGE
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace natjoin {

// Allocates blocks of 2 MiB and more on 2 MiB boundaries and asks for transparent
// huge pages there, so that random probes do not miss the TLB at nearly every
// step; smaller blocks come from the usual allocator. Where the system has no
// such pages (NATJOIN_HAVE_MADV_HUGEPAGE unset) every block comes from it.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t kHuge = std::size_t{2} << 20;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
#ifdef NATJOIN_HAVE_MADV_HUGEPAGE
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kHuge) {
      const std::size_t rounded = (bytes + kHuge - 1) / kHuge * kHuge;
      void* p = std::aligned_alloc(kHuge, rounded);
      if (!p) throw std::bad_alloc();
      ::madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are merely small
      return static_cast<T*>(p);
    }
#endif
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
#ifdef NATJOIN_HAVE_MADV_HUGEPAGE
    if (n * sizeof(T) >= kHuge) {
      std::free(p);
      return;
    }
#endif
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const {
    return true;
  }
};

// Asks for transparent huge pages on the 2 MiB pages that lie whole in
// [data, data + bytes), memory not touched yet: for a large buffer of the
// usual allocator, which is filled once and then reused. A hint only.
inline void adviseHugePages(const void* data, std::size_t bytes) {
#ifdef NATJOIN_HAVE_MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto at = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1), end = (at + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  static_cast<void>(data);
  static_cast<void>(bytes);
#endif
}

}  // namespace natjoin
