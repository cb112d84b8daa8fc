// Where a step's parts lie in a plan's shared arrays. A query may name a table
// hundreds of thousands of times: each step keeps a few words, not vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

namespace natjoin {

// `n` in the 32 bits a plan counts in; more throws std::bad_alloc, as running
// out of memory would.
inline std::uint32_t narrow(std::size_t n) {
  if (n > 0xffffffffu) throw std::bad_alloc();
  return static_cast<std::uint32_t>(n);
}

// The entries [begin, end) of one array.
struct Range {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;

  std::size_t size() const { return end - begin; }
  bool empty() const { return begin == end; }
  template <class T, class A>
  std::span<const T> of(const std::vector<T, A>& array) const {
    return std::span<const T>(array.data() + begin, size());
  }
};

// Appends each of `items`, turned by `convert`, to `array`; where they lie.
template <class T, class Items, class Convert>
Range append(std::vector<T>& array, const Items& items, Convert&& convert) {
  Range r;
  r.begin = narrow(array.size());
  for (const auto& item : items) array.push_back(convert(item));
  r.end = narrow(array.size());
  return r;
}

// Appends `items` to `array` as they are; where they lie.
template <class T, class Items>
Range append(std::vector<T>& array, const Items& items) {
  return append(array, items, [](const auto& item) -> T { return item; });
}

}  // namespace natjoin
