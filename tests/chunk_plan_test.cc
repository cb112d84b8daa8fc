// How the first table is cut for the threads, and the threads each phase takes.
#include "parallel/chunk_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/row_chunks.h"
#include "input/scanner.h"

namespace natjoin {
namespace {

constexpr std::size_t kAlone = std::size_t{1} << 16;

// Chunk k of a part holds the rows that start in [k, k + 1) steps: cut at the
// first row start at or after k steps, as a search with no end finds it, and
// the chunks of a part give its rows back in order.
TEST(RowChunks, CutAtTheRowStartsOfAGrid) {
  const std::string longRow = std::string(100, 'x') + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> parts;
    std::size_t size;
  } cases[] = {
      {"short rows", {"1,2\n3,4\n5,6\n7,8\n"}, 5},
      {"a step of a byte", {"1\n22\n333\n"}, 1},
      {"a row many steps long, among short ones", {"a\n" + longRow + "b\nc\n" + longRow}, 7},
      {"one long row without a line break", {std::string(50, 'y')}, 4},
      {"rows of CR LF and blank lines", {"1\r\n\r\n\n2\r\n3"}, 2},
      {"empty parts first, between and last", {"", "1\n2\n", "", "3\n" + longRow, ""}, 3},
      {"a step longer than the part", {"1\n2\n"}, 100},
  };
  for (const Case& c : cases) {
    std::vector<RowPart> parts;
    std::size_t expectedCount = 0;
    for (std::size_t p = 0; p < c.parts.size(); ++p) {
      parts.push_back(RowPart{c.parts[p], 1000 * p});
      expectedCount += (c.parts[p].size() + c.size - 1) / c.size;
    }
    const RowChunks chunks(parts, c.size);
    ASSERT_EQ(chunks.count(), expectedCount) << c.what;
    std::size_t next = 0;
    for (const RowPart& part : parts) {
      std::string joined;
      const std::size_t n = (part.rows.size() + c.size - 1) / c.size;
      for (std::size_t k = 0; k < n; ++k, ++next) {
        const RowPart chunk = chunks[next];
        const std::size_t from = lineStartFrom(part.rows, k * c.size);
        const std::size_t to =
            k + 1 == n ? part.rows.size() : lineStartFrom(part.rows, (k + 1) * c.size);
        ASSERT_EQ(chunk.rows.size(), to - from) << c.what << ", chunk " << k;
        if (!chunk.rows.empty()) {
          EXPECT_EQ(chunk.rows.data(), part.rows.data() + from) << c.what << ", chunk " << k;
          EXPECT_EQ(chunk.offset, part.offset + from) << c.what << ", chunk " << k;
        }
        joined += chunk.rows;
      }
      EXPECT_EQ(joined, part.rows) << c.what;
    }
  }
}

TEST(ChunkPlan, CutsTheRowsByTheOutputTheyGive) {
  struct Case {
    const char* what;
    std::size_t rest;
    double perByte;
    ChunkSettings settings;
    ChunkPlan expected;
  };
  const Case cases[] = {
      {"enough chunks for four a thread",
       10'000'000,
       1,
       {8, kAlone, false, false},
       {false, 312'501, 32, 8}},
      {"no output sizes chunks as if a quarter byte a byte",
       100'000'000,
       0,
       {4, kAlone, false, false},
       {false, 2'097'152, 48, 4}},
      {"much output makes small chunks",
       1'000'000,
       1000,
       {4, kAlone, false, false},
       {false, 524, 1909, 4}},
      {"a chunk is never under its floor",
       1'000'000,
       1e6,
       {4, kAlone, false, false},
       {false, 256, 3907, 4}},
      {"little work runs alone, whole", 20'000, 1, {8, kAlone, false, false}, {true, 20'000, 0, 1}},
      {"alone and counted, in pieces", 20'000, 1, {8, kAlone, false, true}, {true, 5'001, 0, 1}},
      {"one thread, counted: pieces of a few MiB of output",
       10'000'000,
       0.1,
       {1, kAlone, false, true},
       {true, 2'500'001, 0, 1}},
      {"tests split a tiny input into chunks of a byte",
       10,
       2,
       {3, 0, true, false},
       {false, 1, 10, 3}},
      {"tests: nothing after the sample, no chunk and no worker",
       0,
       1,
       {4, 0, true, false},
       {false, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChunkPlan plan = planChunks(c.rest, c.perByte, c.settings);
    EXPECT_EQ(plan.alone, c.expected.alone);
    EXPECT_EQ(plan.size, c.expected.size);
    EXPECT_EQ(plan.chunks, c.expected.chunks);
    EXPECT_EQ(plan.workers, c.expected.workers);
  }
}

TEST(ChunkPlan, SamplesOnlyWhatIsSized) {
  EXPECT_EQ(sampleRows({1, kAlone, false, false}), 0u);
  EXPECT_EQ(sampleRows({1, kAlone, false, true}), 64u);
  EXPECT_EQ(sampleRows({4, kAlone, false, false}), 64u);
  EXPECT_EQ(sampleRows({4, 0, true, false}), 1u);
  EXPECT_EQ(outputPerByte(0, 0), 1);
  EXPECT_EQ(outputPerByte(100, 250), 2.5);
}

TEST(ChunkPlan, ThreadsPerPhase) {
  // A deep query keeps the threads' per-step state within its bound.
  EXPECT_EQ(threadsForSteps(8, 0), 8u);
  EXPECT_EQ(threadsForSteps(8, 20'000), 6u);
  EXPECT_EQ(threadsForSteps(8, 1'000'000), 1u);
  EXPECT_EQ(indexBuilders(8, 1'000, kAlone), 1u);
  EXPECT_EQ(indexBuilders(8, 70'000, kAlone), 8u);
  // An index's share of the builders by its table's rows, at least one, a
  // power of two rounded up, or every builder past the last one.
  EXPECT_EQ(indexShare(1'000, 1'000, 8), 8u);
  EXPECT_EQ(indexShare(500, 1'000, 8), 4u);
  EXPECT_EQ(indexShare(300, 1'000, 8), 4u);
  EXPECT_EQ(indexShare(420, 1'000, 15), 8u);
  EXPECT_EQ(indexShare(600, 1'000, 15), 15u);
  EXPECT_EQ(indexShare(1'000, 1'000, 15), 15u);
  EXPECT_EQ(indexShare(100, 1'000, 8), 1u);
  EXPECT_EQ(indexShare(0, 0, 8), 1u);
}

}  // namespace
}  // namespace natjoin
