// The chunks' output in their order, whatever the threads and sizes, through
// the writer thread and its bounded pool of buffers.
#include "parallel/ordered_output.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace natjoin {
namespace {

// Chunk c's output: pieces whose sizes depend on c, some longer than a buffer.
std::string pieceOf(std::size_t c, std::size_t k) {
  std::size_t size = (c * 7919 + k * 104729) % 5000;
  if (c % 17 == 3 && k == 1) size = ChunkSink::kBuffer + 12345;  // a piece of its own
  if (c % 11 == 5 && k == 2) size = ChunkSink::kBuffer - 1;      // fills a buffer but one byte
  return std::string(size, static_cast<char>('a' + (c + k) % 26));
}
constexpr std::size_t kPieces = 40;

void writeChunk(std::size_t c, ChunkSink& sink) {
  for (std::size_t k = 0; k < kPieces; ++k) {
    const std::string piece = pieceOf(c, k);
    if (k % 2) {
      sink.write(piece);
    } else {
      sink.writeLine(piece.substr(0, piece.size() / 2), piece.substr(piece.size() / 2), "\n");
    }
  }
}

TEST(OrderedOutput, ChunksComeOutInTheirOrderOnAnyThreads) {
  const std::size_t chunks = 120;
  std::string expected = "before";
  for (std::size_t c = 0; c < chunks; ++c)
    for (std::size_t k = 0; k < kPieces; ++k) expected += pieceOf(c, k) + (k % 2 ? "" : "\n");
  for (unsigned threads : {1u, 2u, 5u, 16u}) {
    std::ostringstream stream;
    Writer out(stream);
    out.write("before");
    std::atomic<std::uint64_t> written{0};
    OrderedOutput ordered(out, &written);
    ordered.run(chunks, threads,
                [](std::size_t c, ChunkSink& sink, unsigned) { writeChunk(c, sink); });
    out.flush();
    EXPECT_TRUE(stream.str() == expected) << threads << " threads";
    EXPECT_EQ(written.load(), expected.size() - 6) << threads << " threads";
  }
}

// Runs one after another on one output, as a streamed table's blocks make
// them, each on its own count of threads: every run's chunks in order, after
// the runs before it, the pool's buffers used again.
TEST(OrderedOutput, RunsFollowOneAnotherOnOneOutput) {
  const struct {
    std::size_t chunks;
    unsigned threads;
  } runs[] = {{30, 4}, {1, 16}, {0, 3}, {45, 2}, {20, 8}, {7, 1}};
  std::string expected;
  std::size_t first = 0;  // each run's chunks stand for chunks first.. of one table
  for (const auto& r : runs) {
    for (std::size_t c = 0; c < r.chunks; ++c)
      for (std::size_t k = 0; k < kPieces; ++k)
        expected += pieceOf(first + c, k) + (k % 2 ? "" : "\n");
    first += r.chunks;
  }
  std::ostringstream stream;
  Writer out(stream);
  std::atomic<std::uint64_t> written{0};
  OrderedOutput ordered(out, &written);
  first = 0;
  for (const auto& r : runs) {
    ordered.run(r.chunks, r.threads,
                [&](std::size_t c, ChunkSink& sink, unsigned) { writeChunk(first + c, sink); });
    first += r.chunks;
  }
  out.flush();
  EXPECT_TRUE(stream.str() == expected);
  EXPECT_EQ(written.load(), expected.size());
}

// A stream that fails once it has taken `room` bytes.
class FullAfter : public std::streambuf {
 public:
  explicit FullAfter(std::size_t room) : room_(room) {}
  std::streamsize xsputn(const char*, std::streamsize n) override {
    if (static_cast<std::size_t>(n) > room_) return 0;
    room_ -= static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override { return xsputn(nullptr, 1) ? c : traits_type::eof(); }

 private:
  std::size_t room_;
};

TEST(OrderedOutput, AFailedWriteOrChunkStopsEveryThread) {
  for (unsigned threads : {1u, 3u, 8u}) {
    FullAfter buf(3 * ChunkSink::kBuffer);
    std::ostream stream(&buf);
    stream.exceptions(std::ios::badbit | std::ios::failbit);
    Writer out(stream);
    OrderedOutput ordered(out);
    EXPECT_THROW(ordered.run(400, threads,
                             [](std::size_t c, ChunkSink& sink, unsigned) { writeChunk(c, sink); }),
                 std::ios_base::failure)
        << threads << " threads";
  }
  for (unsigned threads : {1u, 3u, 8u}) {
    std::ostringstream stream;
    Writer out(stream);
    OrderedOutput ordered(out);
    EXPECT_THROW(ordered.run(400, threads,
                             [](std::size_t c, ChunkSink& sink, unsigned) {
                               if (c == 77) throw std::runtime_error("chunk 77");
                               writeChunk(c, sink);
                             }),
                 std::runtime_error)
        << threads << " threads";
  }
}

// Mostly empty chunks among short ones and a few longer than a buffer, as a
// join gives when most rows match nothing: a buffer carried over from an empty
// chunk once drained the pool's last one into chunks not yet due, and every
// thread waited. Many rounds, as the hang came in about one run of seven.
TEST(OrderedOutput, SparseOutputNeverStallsThePool) {
  const std::string long_piece(ChunkSink::kBuffer + 100000, 'L'), short_piece(3000, 'M');
  auto output = [&](std::size_t c) -> std::string_view {
    if (c % 199 == 0) return long_piece;
    if (c % 3 == 1) return short_piece;
    return {};
  };
  const std::size_t chunks = 3000;
  std::string expected;
  for (std::size_t c = 0; c < chunks; ++c)
    if (!output(c).empty()) expected.append("0,").append(output(c));
  for (int round = 0; round < 3; ++round) {
    for (unsigned threads : {2u, 3u, 4u, 8u, 15u, 32u}) {
      std::ostringstream stream;
      Writer out(stream);
      OrderedOutput ordered(out);
      ordered.run(chunks, threads, [&](std::size_t c, ChunkSink& sink, unsigned) {
        if (!output(c).empty()) sink.writeLine("0,", output(c), "");
      });
      out.flush();
      ASSERT_TRUE(stream.str() == expected) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace natjoin
