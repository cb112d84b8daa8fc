#include "parallel/chunk_plan.h"

#include <algorithm>

#include "debug_assert.h"

namespace natjoin {

namespace {

// Memory the threads' per-step state may take together, in step-threads.
constexpr std::size_t kStepMemory = std::size_t{1} << 17;
// Output a chunk aims at: well under a chunk's buffer, so that a chunk is
// usually finished before it would have to wait for its turn.
constexpr std::size_t kChunkOutput = std::size_t{1} << 19;
// Output of a piece joined alone between two counts of the progress.
constexpr std::size_t kPieceOutput = std::size_t{4} << 20;
// Rows of the sample.
constexpr std::size_t kSampleRows = 64;
// The bounds of a chunk's input: a chunk of a few rows costs more to hand out
// than to join, and one of many megabytes shares badly.
constexpr std::size_t kMinChunk = 256;
constexpr std::size_t kMaxChunk = std::size_t{4} << 20;

// Input per chunk: about `output` bytes of output, and enough chunks that
// each of `share` threads gets four.
std::size_t chunkSize(std::size_t rest, double perByte, std::size_t output, unsigned share,
                      bool splitEverything) {
  std::size_t size =
      static_cast<std::size_t>(static_cast<double>(output) / std::max(perByte, 0.25));
  size = std::min(size, rest / (share * 4) + 1);
  return std::clamp<std::size_t>(size, splitEverything ? 1 : kMinChunk, kMaxChunk);
}

}  // namespace

unsigned threadsForSteps(unsigned threads, std::size_t steps) {
  NATJOIN_ASSERT(threads >= 1);
  return static_cast<unsigned>(std::clamp<std::size_t>(kStepMemory / (steps + 1), 1, threads));
}

unsigned indexBuilders(unsigned threads, std::size_t indexedBytes, std::size_t aloneBytes) {
  NATJOIN_ASSERT(threads >= 1);
  return indexedBytes < aloneBytes ? 1 : threads;
}

unsigned indexShare(std::size_t tableRows, std::size_t indexedRows, unsigned builders) {
  NATJOIN_ASSERT(builders >= 1 && tableRows <= indexedRows);
  const double part =
      static_cast<double>(tableRows) / static_cast<double>(std::max<std::size_t>(indexedRows, 1));
  const double want = part * builders;
  // An index is built in a power of two of parts, a thread each: the next
  // one up, so that no table's index is left on half its share; past the
  // last power of two, every builder (its rows are split among them all).
  unsigned share = 1;
  while (share < want && share * 2 <= builders) share *= 2;
  return share < want ? builders : share;
}

std::size_t streamBlockBytes(unsigned threads) {
  constexpr std::size_t kLeast = std::size_t{16} << 20;
  return std::clamp<std::size_t>((std::size_t{2} << 20) * threads, kLeast, kLeast * 4);
}

std::size_t sampleRows(const ChunkSettings& settings) {
  if (settings.threads == 1 && !settings.counted) return 0;
  return settings.splitEverything ? 1 : kSampleRows;
}

double outputPerByte(std::size_t sampleBytes, std::uint64_t sampleOutput) {
  return sampleBytes ? static_cast<double>(sampleOutput) / static_cast<double>(sampleBytes) : 1;
}

ChunkPlan planChunks(std::size_t rest, double perByte, const ChunkSettings& settings) {
  NATJOIN_ASSERT(settings.threads >= 1);
  ChunkPlan plan;
  // Threads start slower than a little work is done.
  if (settings.threads == 1 ||
      static_cast<double>(rest) * (1 + perByte) < static_cast<double>(settings.aloneBytes)) {
    // In pieces when the progress is counted, so that it moves.
    plan.size = settings.counted
                    ? chunkSize(rest, perByte, kPieceOutput, 1, settings.splitEverything)
                    : rest;
    return plan;
  }
  plan.alone = false;
  plan.size = chunkSize(rest, perByte, kChunkOutput, settings.threads, settings.splitEverything);
  plan.chunks = (rest + plan.size - 1) / plan.size;
  plan.workers = static_cast<unsigned>(std::min<std::size_t>(settings.threads, plan.chunks));
  NATJOIN_ASSERT(plan.size >= 1 && plan.workers <= settings.threads);
  return plan;
}

}  // namespace natjoin
