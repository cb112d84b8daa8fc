#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "io/error.h"
#include "io/fd.h"
#include "io/retry.h"

namespace natjoin::io {
namespace {

using Kind = Error::Kind;

TEST(IoError, WordsEachShapeOfFailure) {
  struct Case {
    Error error;
    std::string message;
  } cases[] = {
      {Error(Kind::kOpen, ENOENT, "in.txt"), "natjoin: in.txt: No such file or directory"},
      {Error(Kind::kWrite, ENOSPC, "-"), "natjoin: -: No space left on device"},
      // A detail words it, whatever the errno.
      {Error(Kind::kCorrupt, 0, "t.csv.gz", "not valid gzip data"),
       "natjoin: t.csv.gz: not valid gzip data"},
      {Error(Kind::kUnsupported, ENOTSUP, "o.zst", "cannot write zstd"),
       "natjoin: o.zst: cannot write zstd"},
      // No errno, no detail: the kind's own text.
      {Error(Kind::kOutOfMemory, 0, "big.csv"), "natjoin: big.csv: memory exhausted"},
      {Error(Kind::kShrank, 0, "in"), "natjoin: in: file shrank while natjoin read it"},
      // About the run as a whole: no path.
      {Error(Kind::kOutOfMemory, 0), "natjoin: memory exhausted"},
      // A path's bytes a terminal would act on are escaped.
      {Error(Kind::kRead, EIO, "a\nb\x1b"), "natjoin: a\\nb\\x1b: Input/output error"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.error) << c.message;
    EXPECT_EQ(c.error.message(), c.message);
  }
}

TEST(IoError, NoneIsNoFailure) {
  EXPECT_FALSE(Error());
  EXPECT_FALSE(Error::fromErrno(Kind::kOpen, 0, "x"));
  const Error e = Error::fromErrno(Kind::kOpen, EACCES, "x");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.kind(), Kind::kOpen);
  EXPECT_EQ(e.errnum(), EACCES);
}

TEST(IoError, AboutKeepsTheFailureAndNamesTheFile) {
  const Error pathless(Kind::kCorrupt, 0, {}, "compressed data ends too soon");
  const Error named = pathless.about("standard input");
  EXPECT_EQ(named.message(), "natjoin: standard input: compressed data ends too soon");
  EXPECT_EQ(named.kind(), Kind::kCorrupt);
  EXPECT_TRUE(pathless.path().empty());
}

TEST(IoError, AboutFileThrowsMemoryRunningOutAsAFailureNamingIt) {
  try {
    aboutFile("t.csv", []() -> int { throw std::bad_alloc(); });
    FAIL() << "nothing thrown";
  } catch (const Failure& f) {
    EXPECT_EQ(f.error().kind(), Kind::kOutOfMemory);
    EXPECT_EQ(f.error().path(), "t.csv");
    EXPECT_STREQ(f.what(), "natjoin: t.csv: memory exhausted");
  }
  EXPECT_EQ(aboutFile("t.csv", [] { return 7; }), 7);
}

// Whether `fd` is an open descriptor of this process.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(IoFd, ClosesWhatItHoldsOnceAndHandsItOverOnRelease) {
  int raw = -1;
  {
    Fd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    raw = fd.get();
    Fd moved(std::move(fd));
    EXPECT_FALSE(fd);  // NOLINT(bugprone-use-after-move): a moved-from Fd holds none
    EXPECT_EQ(moved.get(), raw);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));  // closed by the one that held it last

  Fd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  raw = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(isOpen(raw));  // released: the caller's now
  Fd other;
  other.reset(raw);
  Fd assigned(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int replaced = assigned.get();
  assigned = std::move(other);  // the one it held is closed
  EXPECT_FALSE(isOpen(replaced));
  EXPECT_EQ(assigned.get(), raw);
  EXPECT_EQ(assigned.close(), 0);
  EXPECT_FALSE(isOpen(raw));
  EXPECT_EQ(assigned.close(), 0);  // none held: nothing to close
}

TEST(IoRetry, CallsAgainOnlyWhileInterrupted) {
  struct Case {
    int interruptions;  // EINTR returns before the last
    int lastErrno;      // 0: the last call succeeds
    long expected;
  } cases[] = {{0, 0, 5}, {3, 0, 5}, {2, EAGAIN, -1}, {0, EBADF, -1}};
  for (const Case& c : cases) {
    int calls = 0;
    const long got = retryOnEintr([&]() -> long {
      ++calls;
      if (calls <= c.interruptions) {
        errno = EINTR;
        return -1;
      }
      errno = c.lastErrno;
      return c.lastErrno ? -1 : 5;
    });
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(calls, c.interruptions + 1);
    if (c.lastErrno) {
      EXPECT_EQ(errno, c.lastErrno);
    }
  }
}

}  // namespace
}  // namespace natjoin::io
