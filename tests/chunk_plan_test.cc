// How the first table is cut for the threads, and the threads each phase takes.
#include "parallel/chunk_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/row_chunks.h"
#include "input/scanner.h"

namespace natjoin {
namespace {

constexpr std::size_t kAlone = std::size_t{1} << 16;

// Chunk k holds the rows that start in [k, k + 1) steps of the parts taken one
// after another: cut at the first row start at or after k steps, as a search
// with no end finds it, whatever part it lies in. Each piece lies in one part,
// at its offset, and the chunks give every row back in order.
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
      {"parts shorter than a step", {"1\n", "22\n", "3\n", "", "44\n", "5\n6\n", "7"}, 5},
      {"a part of one long row between short ones", {"1\n", longRow, "2\n", "3\n"}, 9},
      {"a step of a byte over parts", {"1\n", "22\n", "", "333\n"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<RowPart> parts;
    std::string all;
    for (std::size_t p = 0; p < c.parts.size(); ++p) {
      parts.push_back(RowPart{c.parts[p], 1000 * p + all.size()});
      all += c.parts[p];
    }
    const RowChunks chunks(parts, c.size);
    const std::size_t n = (all.size() + c.size - 1) / c.size;
    ASSERT_EQ(chunks.count(), n) << c.what;
    std::string joined;
    std::vector<RowPart> pieces;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t at = k * c.size, end = std::min(all.size(), at + c.size);
      std::size_t from = lineStartFrom(all, at), to = from;
      if (from < end) to = k + 1 == n ? all.size() : lineStartFrom(all, end);
      chunks.piecesOf(k, pieces);
      std::string rows;
      for (const RowPart& piece : pieces) {
        EXPECT_FALSE(piece.rows.empty()) << c.what << ", chunk " << k;
        // The part the piece lies in, and its place there.
        auto holds = [&](const RowPart& part) {
          const char* const at = piece.rows.data();
          return !part.rows.empty() && at >= part.rows.data() &&
                 at + piece.rows.size() <= part.rows.data() + part.rows.size();
        };
        std::size_t p = 0;
        while (p < parts.size() && !holds(parts[p])) ++p;
        ASSERT_LT(p, parts.size()) << c.what << ", chunk " << k;
        EXPECT_EQ(piece.offset, parts[p].offset + (piece.rows.data() - parts[p].rows.data()))
            << c.what << ", chunk " << k;
        rows += piece.rows;
      }
      EXPECT_EQ(rows, all.substr(from, to - from)) << c.what << ", chunk " << k;
      if (parts.size() == 1) {
        const RowPart one = chunks[k];
        EXPECT_EQ(one.rows, rows) << c.what << ", chunk " << k;
        if (!one.rows.empty()) {
          EXPECT_EQ(one.offset, from) << c.what << ", chunk " << k;
        }
      }
      joined += rows;
    }
    EXPECT_EQ(joined, all) << c.what;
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
