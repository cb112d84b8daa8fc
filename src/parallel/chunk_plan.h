// How a join's work is shared among threads: the threads each phase takes and
// the chunks the first table is cut into. Thread counts arrive usable (at
// least 1, capped where the run begins); these are the limits past that one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace natjoin {

// Each thread keeps a few hundred bytes per step: a query of very many steps
// runs on fewer of the `threads` rather than on more memory.
unsigned threadsForSteps(unsigned threads, std::size_t steps);

// The threads that build the indexes, of tables of `indexedBytes` in all:
// one when that is less than `aloneBytes`, as small tables are indexed faster
// than threads start.
unsigned indexBuilders(unsigned threads, std::size_t indexedBytes, std::size_t aloneBytes);

// The threads of `builders` that the index of a table of `tableRows` (of
// `indexedRows` in all) is built on: its share by rows, which its build costs
// more than by bytes, rounded up to a power of two; at least one.
unsigned indexShare(std::size_t tableRows, std::size_t indexedRows, unsigned builders);

// The bytes of the first table's rows a run on `threads` threads joins as one
// block when it does not hold them all: 2 MiB a thread, from 16 to 64 MiB.
// Every block ends with threads idle as its last chunks finish, so on many
// threads blocks are larger: on 15, the 2 GB table took 2.0 s in 30 MiB blocks
// and 140 MB, 2.6 s in 16 MiB ones, 1.9 s and 240 MB in 60 MiB ones.
std::size_t streamBlockBytes(unsigned threads);

// What sizes the first table's chunks.
struct ChunkSettings {
  unsigned threads = 1;          // usable, and within threadsForSteps
  std::size_t aloneBytes = 0;    // work below this many bytes runs on one thread
  bool splitEverything = false;  // tests: a row of sample, and chunks of any size
  bool counted = false;          // the progress is counted: pieces small enough that it moves
};

// The rows of the first table joined first, alone, to learn how much output a
// byte of input gives; none when nothing is to be sized.
std::size_t sampleRows(const ChunkSettings& settings);

// The output a byte of input gives, from a sample of `sampleBytes` that gave
// `sampleOutput` bytes; 1 without a sample.
double outputPerByte(std::size_t sampleBytes, std::uint64_t sampleOutput);

// How the first table's rows after the sample are joined: alone, one piece
// after another, or in chunks on several threads. Sizes are in input bytes,
// each cut later at the next row's start.
struct ChunkPlan {
  bool alone = true;
  std::size_t size = 0;    // of a piece (alone) or a chunk
  std::size_t chunks = 0;  // several threads only: ceil(rest / size)
  unsigned workers = 1;    // several threads only: at most one per chunk
};

// The plan for `rest` bytes of rows, each giving `perByte` bytes of output.
ChunkPlan planChunks(std::size_t rest, double perByte, const ChunkSettings& settings);

}  // namespace natjoin
