// NATJOIN_ASSERT(condition): an invariant checked in the sanitizer, thread
// sanitizer and fuzz builds (compiled with NATJOIN_ASSERTS), where a broken one
// aborts with its text and place; in other builds the condition is not evaluated.
#pragma once

#ifdef NATJOIN_ASSERTS
#include <cstdio>
#include <cstdlib>

namespace natjoin::detail {

[[noreturn]] inline void assertionFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace natjoin::detail

#define NATJOIN_ASSERT(condition) \
  ((condition) ? (void)0 : ::natjoin::detail::assertionFailed(#condition, __FILE__, __LINE__))
#else
#define NATJOIN_ASSERT(condition) ((void)0)
#endif
