// A file read a piece at a time gives, for every compression, the bytes and
// the failure that decompressing it whole gives.
#include "io/stream_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/compressed.h"
#include "messages.h"

#if NATJOIN_HAVE_ZLIB
#include <zlib.h>
#endif
#if NATJOIN_HAVE_ZSTD
#include <zstd.h>
#endif
#if NATJOIN_HAVE_BZIP2
#include <bzlib.h>
#endif
#if NATJOIN_HAVE_LZMA
#include <lzma.h>
#endif

namespace natjoin::io {
namespace {

namespace msg = natjoin::messages;

// `text` compressed so (bzip2 in blocks of 100 kB, xz at its fastest), or nothing
// when this build has not the library.
std::optional<std::string> compressed(Compression compression, const std::string& text) {
  std::string out;
  switch (compression) {
    case Compression::kNone:
      return text;
    case Compression::kGzip: {
#if NATJOIN_HAVE_ZLIB
      z_stream z = {};
      if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) break;
      out.resize(deflateBound(&z, text.size()));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
      z.avail_in = static_cast<uInt>(text.size());
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
      out.resize(z.total_out);
      deflateEnd(&z);
      if (done) return out;
#endif
      break;
    }
    case Compression::kZstd: {
#if NATJOIN_HAVE_ZSTD
      // With the checksum the zstd tool writes: without it a changed byte may go unseen.
      ZSTD_CCtx* z = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(z, ZSTD_c_checksumFlag, 1);
      out.resize(ZSTD_compressBound(text.size()));
      const std::size_t size = ZSTD_compress2(z, out.data(), out.size(), text.data(), text.size());
      ZSTD_freeCCtx(z);
      if (ZSTD_isError(size)) break;
      out.resize(size);
      return out;
#endif
      break;
    }
    case Compression::kBzip2: {
#if NATJOIN_HAVE_BZIP2
      out.resize(text.size() + text.size() / 100 + 600);
      auto size = static_cast<unsigned>(out.size());
      if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()),
                                   static_cast<unsigned>(text.size()), 1, 0, 0) != BZ_OK)
        break;
      out.resize(size);
      return out;
#endif
      break;
    }
    case Compression::kXz: {
#if NATJOIN_HAVE_LZMA
      out.resize(lzma_stream_buffer_bound(text.size()));
      std::size_t size = 0;
      if (lzma_easy_buffer_encode(
              1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()),
              text.size(), reinterpret_cast<uint8_t*>(out.data()), &size, out.size()) != LZMA_OK)
        break;
      out.resize(size);
      return out;
#endif
      break;
    }
  }
  return std::nullopt;
}

// The first bytes that name `compression`, for a build that cannot read it.
std::string magic(Compression compression) {
  switch (compression) {
    case Compression::kGzip:
      return std::string("\x1f\x8b\x08\x00", 4);
    case Compression::kZstd:
      return std::string("\x28\xb5\x2f\xfd\x00", 5);
    case Compression::kBzip2:
      return "BZh91AY&SY";
    case Compression::kXz:
      return std::string(
          "\xfd"
          "7zXZ\0\0",
          7);
    default:
      return {};
  }
}

// Table-like lines, some alike: they compress as tables do.
std::string tableText(std::size_t size, std::uint32_t seed) {
  std::string text = "id,name,score\n";
  while (text.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    text += std::to_string(seed % 100000) + ",name" + std::to_string(seed >> 24) + "," +
            std::to_string((seed >> 8) % 977) + "\n";
  }
  return text;
}

// Bytes that do not compress: their compressed file is larger than the reader's buffer.
std::string noise(std::size_t size) {
  std::string text(size, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15u;
  for (char& c : text) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  return text;
}

class TempFile {
 public:
  explicit TempFile(const std::string& bytes) {
    path_ = ::testing::TempDir() + "stream_reader_XXXXXX";
    const int fd = ::mkstemp(path_.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Result {
  std::string text, why;
};

// All of `reader`, in pieces of the sizes `pieces` gives in turn.
Result readAll(StreamReader& reader, const std::vector<std::size_t>& pieces) {
  Result result;
  std::vector<char> piece(*std::max_element(pieces.begin(), pieces.end()));
  for (std::size_t i = 0;; ++i) {
    const std::size_t size = pieces[i % pieces.size()];
    const std::size_t got = reader.read(piece.data(), size);
    EXPECT_LE(got, size);
    if (got == 0) break;
    result.text.append(piece.data(), got);
  }
  result.why = reader.why();
  EXPECT_EQ(reader.read(piece.data(), pieces[0]), 0u) << "an end stays an end";
  return result;
}

Result wholeResult(const std::string& bytes) {
  Result result;
  if (const Error error = decompress(bytes, compressionOf(bytes), result.text))
    result.why = error.reason();
  return result;
}

std::string named(Compression compression) {
  const char* names[] = {"plain", "gzip", "zstd", "bzip2", "xz"};
  return names[static_cast<int>(compression)];
}

TEST(StreamReader, GivesWhatDecompressingWholeGives) {
  const Compression compressions[] = {Compression::kNone, Compression::kGzip, Compression::kZstd,
                                      Compression::kBzip2, Compression::kXz};
  const std::string a = tableText(200000, 1), b = tableText(70000, 2);
  const std::vector<std::vector<std::size_t>> ways = {
      {1, 2, 3, 4, 5, 6, 7}, {65536}, {StreamReader::kBufferSize * 3}};
  for (const Compression compression : compressions) {
    const std::optional<std::string> whole = compressed(compression, a);
    if (!whole) {
      // This build cannot read it: the reader says so as decompress() does.
      const std::string bytes = magic(compression) + a;
      TempFile file(bytes);
      StreamReader reader;
      ASSERT_EQ(reader.open(file.path()), 0);
      EXPECT_EQ(reader.compression(), compression);
      const Result got = readAll(reader, {4096});
      EXPECT_EQ(got.why, cannotRead(compression));
      EXPECT_EQ(got.why, wholeResult(bytes).why);
      EXPECT_EQ(got.text, "");
      continue;
    }
    std::string damaged = *whole;
    damaged[damaged.size() / 2] ^= 0x55;
    const std::string large = noise(StreamReader::kBufferSize * 5 / 4);
    const struct {
      const char* what;
      std::string bytes;
      bool fails;
      std::string text;  // what a whole read gives, when it does not fail
    } cases[] = {
        {"whole", *whole, false, a},
        // The first frame's size or the last member's, which a whole read takes
        // as a hint of the room to reserve, is not the whole size.
        {"concatenated", *whole + *compressed(compression, b) + *compressed(compression, ""), false,
         a + b},
        {"empty text", *compressed(compression, ""), false, ""},
        {"larger than the buffer", *compressed(compression, large), false, large},
        {"cut in half", whole->substr(0, whole->size() / 2), true, ""},
        {"last byte missing", whole->substr(0, whole->size() - 1), true, ""},
        {"a byte changed", damaged, true, ""},
        {"a byte changed in a later member", *whole + damaged, true, ""},
        {"bytes after the end", *whole + "trailing,junk\n", true, ""},
    };
    for (const auto& c : cases) {
      // A plain file is its bytes, whatever they are.
      const bool fails = c.fails && compression != Compression::kNone;
      const Result expected = wholeResult(c.bytes);
      ASSERT_EQ(!expected.why.empty(), fails) << named(compression) << ", " << c.what;
      if (!c.fails) EXPECT_TRUE(expected.text == c.text) << named(compression) << ", " << c.what;
      TempFile file(c.bytes);
      for (const auto& pieces : ways) {
        SCOPED_TRACE(named(compression) + ", " + c.what + ", pieces of " +
                     std::to_string(pieces.back()));
        StreamReader reader;
        ASSERT_EQ(reader.open(file.path()), 0);
        EXPECT_TRUE(reader.regular());
        EXPECT_EQ(reader.compression(), compressionOf(c.bytes));
        const Result got = readAll(reader, pieces);
        EXPECT_EQ(got.why, expected.why);
        if (fails && compression == Compression::kZstd) {
          // zstd gives out none of what a call decoded when the call meets the
          // fault: decompress()'s calls are larger, so it may give less.
          EXPECT_TRUE(got.text.starts_with(expected.text));
        } else {
          EXPECT_EQ(got.text.size(), expected.text.size());
          EXPECT_TRUE(got.text == expected.text);
        }
      }
    }
  }
}

TEST(StreamReader, CutShortSaysSo) {
  // Several blocks of each (zstd's are 128 kB, bzip2's here 100 kB), the cut in a later one.
  const std::string text = tableText(600000, 3);
  for (const Compression compression :
       {Compression::kGzip, Compression::kZstd, Compression::kBzip2, Compression::kXz}) {
    const std::optional<std::string> whole = compressed(compression, text);
    if (!whole) continue;
    TempFile file(whole->substr(0, whole->size() / 2));
    StreamReader reader;
    ASSERT_EQ(reader.open(file.path()), 0);
    const Result got = readAll(reader, {1000});
    EXPECT_EQ(got.why, msg::kTruncatedCompressed) << named(compression);
    // What came before the cut is given first, and is the text's start.
    EXPECT_FALSE(got.text.empty()) << named(compression);
    EXPECT_TRUE(text.starts_with(got.text)) << named(compression);
  }
}

TEST(StreamReader, ShortFilesArePlain) {
  // Shorter than bzip2's ten first bytes, or only like them: text as it is.
  for (const std::string bytes : {"", "a", "a,b\n1,2\n", "BZh91AY&S", "BZh9xAY&SYrest"}) {
    TempFile file(bytes);
    StreamReader reader;
    ASSERT_EQ(reader.open(file.path()), 0);
    EXPECT_EQ(reader.compression(), Compression::kNone) << bytes;
    EXPECT_EQ(readAll(reader, {3}).text, bytes);
    EXPECT_EQ(reader.why(), "");
  }
}

TEST(StreamReader, OpenSaysWhyItCannot) {
  StreamReader reader;
  EXPECT_EQ(reader.open(::testing::TempDir() + "stream_reader_none/x.csv"), ENOENT);
  EXPECT_EQ(reader.open(::testing::TempDir()), EISDIR);
  char byte;
  EXPECT_EQ(reader.read(&byte, 1), 0u);
}

// Bytes written to a pipe a few at a time, from a thread of their own.
class SlowPipe {
 public:
  explicit SlowPipe(std::string bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    readEnd_ = ends[0];
    writer_ = std::thread([bytes = std::move(bytes), fd = ends[1]] {
      for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
        if (::write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
      }
      ::close(fd);
    });
  }
  ~SlowPipe() {
    writer_.join();
    ::close(readEnd_);
  }
  int readEnd() const { return readEnd_; }

 private:
  int readEnd_ = -1;
  std::thread writer_;
};

TEST(StreamReader, ReadsAPipeAndStandardInput) {
  const std::string text = tableText(30000, 4);
  std::optional<std::string> bytes = compressed(Compression::kGzip, text);
  if (!bytes) bytes = text;
  {
    SlowPipe pipe(*bytes);
    StreamReader reader;
    ASSERT_EQ(reader.open("/dev/fd/" + std::to_string(pipe.readEnd())), 0);
    EXPECT_FALSE(reader.regular());
    EXPECT_EQ(reader.compression(), compressionOf(*bytes));
    const Result got = readAll(reader, {4096});
    EXPECT_EQ(got.why, "");
    EXPECT_TRUE(got.text == text);
  }
  {
    SlowPipe pipe(*bytes);
    const int input = ::dup(STDIN_FILENO);
    ASSERT_GE(::dup2(pipe.readEnd(), STDIN_FILENO), 0);
    Result got;
    {
      StreamReader reader;
      ASSERT_EQ(reader.open("-"), 0);
      got = readAll(reader, {5, 70000});
    }
    // Standard input is not the reader's to close.
    EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1);
    ::dup2(input, STDIN_FILENO);
    ::close(input);
    EXPECT_EQ(got.why, "");
    EXPECT_TRUE(got.text == text);
  }
}

TEST(StreamReader, MovedGoesOnWhereItWas) {
  const std::string text = tableText(50000, 5);
  for (const Compression compression : {Compression::kNone, Compression::kZstd}) {
    const std::optional<std::string> bytes = compressed(compression, text);
    if (!bytes) continue;
    TempFile file(*bytes);
    StreamReader first;
    ASSERT_EQ(first.open(file.path()), 0);
    char start[100];
    ASSERT_EQ(first.read(start, sizeof start), sizeof start);
    StreamReader second(std::move(first));
    StreamReader third;
    third = std::move(second);
    const Result rest = readAll(third, {777});
    EXPECT_EQ(rest.why, "");
    EXPECT_TRUE(std::string(start, sizeof start) + rest.text == text) << named(compression);
  }
}

}  // namespace
}  // namespace natjoin::io
