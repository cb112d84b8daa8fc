// A table file read a block at a time: its header first, then its rows in the
// engine's row form, each block parsed on all threads and given up before
// the next, so that a table of any size streams in bounded memory.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diagnostics.h"
#include "format/table_file.h"
#include "table/row_source.h"

namespace natjoin::format {

// Where a streamed table file's bytes come from: the caller opens the file
// (and decompresses it) behind this seam.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` more bytes into `to`; 0 at the end. A failure is thrown.
  virtual std::size_t read(char* to, std::size_t size) = 0;
  // The bytes it reads in all when known before (a plain file's size), or 0.
  virtual std::size_t totalBytes() const { return 0; }
  // All its bytes, when they lie in memory already (a mapped file): a stream
  // then parses them where they are, with no copy and no read ahead. Empty
  // otherwise; read() gives the same bytes either way.
  virtual std::string_view whole() const { return {}; }
  // The bytes of whole() before `end` are parsed and read no more: their
  // memory may be given back. A failure found meanwhile is thrown.
  virtual void parsed(std::size_t end) { static_cast<void>(end); }
};

class TableStream : public RowSource {
 public:
  // The raw bytes read at a time, at least: a block, and the next one parsed
  // meanwhile.
  static constexpr std::size_t kBlockBytes = std::size_t{16} << 20;
  // (A run's block: streamBlockBytes, at least this.)
  // The first block's bytes, at most: the header and the rows the delimiter is found by.
  static constexpr std::size_t kFirstBytes = std::size_t{1} << 20;

  // Reads the file's first bytes (kFirstBytes) from `source`, which is to
  // outlive the stream.
  explicit TableStream(ByteSource& source, std::size_t blockBytes = kBlockBytes,
                       std::size_t stretchBytes = kStretchBytes);
  ~TableStream() override;

  // The file's first bytes (kFirstBytes of them, or all of a smaller file):
  // where its delimiter is found.
  std::string_view head() const { return held(); }

  // Reads the header, its warnings and the first block's going to `warnings`
  // (placed by offset as settle() places them); the later blocks' warnings
  // are kept for takeWarnings(). Offsets at or past `offsetBase` are the
  // stream's: `offsetBase + line` once settled. Returns the names and the
  // header's line; `rows` counts the first block's rows only.
  TableRead start(const Dialect& dialect, const TableWarnings& warnings, std::size_t offsetBase,
                  unsigned threads);

  // Begins reading and parsing the block after the first on a thread of its
  // own, if it has not begun: until then the stream reads nothing past its
  // first block (nor, mapped, touches its pages). next() begins it too.
  void readAhead();

  bool next(Block& block) override;
  void settle(Diagnostics& diagnostics) const override;
  std::size_t totalBytes() const override { return source_.totalBytes(); }
  std::size_t bytesRead() const override { return consumed_.load(std::memory_order_relaxed); }

  // The warnings of the rows read after the first block, settled.
  Diagnostics takeWarnings() { return std::move(warnings_); }

 private:
  // A block parsed: its row pieces and what reading them gave.
  struct Parsed {
    std::vector<std::string> pieces;      // rows written out
    std::vector<std::string_view> views;  // its rows in order: in `pieces`, or the file's lines
    std::size_t fileEnd = 0;              // a mapped source's bytes parsed up to its end
    TableRead read;
    Diagnostics warnings;
    std::size_t line = 0;    // the file's line at its first byte
    std::size_t offset = 0;  // the offset of its first row byte, before it is settled
    std::size_t bytes = 0;   // of its views
    bool end = false;        // none: the file ended before it
  };
  // Parses the held bytes before `cut` into `out`.
  void parse(bool opensFile, std::size_t cut, Parsed& out);
  // Parses the next block of whole records held into `out` (reading more
  // when a record runs past what is held); false at the end of the file.
  bool parseBlock(bool opensFile, Parsed& out);
  // Holds at least `more` bytes more, or all that is left.
  void readMore(std::size_t more);
  // Starts reading the next `size` bytes into `memory` on a thread of its
  // own: decompressing a block takes about as long as parsing it on all threads.
  void readAhead(std::string memory, std::size_t size);
  // The first block's bytes: few, since nothing else runs while they are
  // read and parsed, and the next block is read and parsed meanwhile.
  std::size_t firstBytes() const { return std::min(blockBytes_, kFirstBytes); }
  // Every byte of the file was parsed: no block is to come.
  bool atEnd() const { return ended_ && held().empty(); }
  // The bytes read (or mapped) and not yet parsed, from a record's start.
  std::string_view held() const {
    return whole_.empty() ? std::string_view(raw_)
                          : whole_.substr(heldBegin_, heldEnd_ - heldBegin_);
  }
  // The first `cut` bytes held are parsed.
  void dropParsed(std::size_t cut);
  // `block` is joined: its rows' memory goes to the next blocks, and a mapped
  // source's bytes up to its end, which its rows may lie in, are read no more.
  void giveUp(Parsed& block);
  // Starts reading and parsing the next block on a thread of its own.
  void parseAhead();
  // settle() for `block`.
  void settleIn(const Parsed& block, Diagnostics& diagnostics) const;
  // The settled offset of each of `offsets` (sorted) into `block`.
  void place(const Parsed& block, std::span<std::size_t> offsets) const;

  ByteSource& source_;
  std::size_t blockBytes_, stretchBytes_;
  Dialect dialect_;
  TableWarnings where_;
  std::size_t offsetBase_ = 0;
  unsigned threads_ = 1;
  std::string_view whole_;                   // the source's bytes when mapped: held() lies in them
  std::size_t heldBegin_ = 0, heldEnd_ = 0;  // held()'s place in whole_
  std::string raw_;                          // held(), when read
  bool ended_ = false;                       // the source gave its last byte to held()
  struct Read {
    std::string bytes;
    bool end = false;  // the source ended in them
  };
  std::future<Read> read_;     // the bytes after raw_'s, read on a thread of their own
  std::future<Parsed> ahead_;  // the next block, read and parsed on a thread of its own
  std::size_t line_ = 1;       // the file's line at held()'s first byte
  bool utf8Said_ = false;
  std::atomic<std::size_t> consumed_{0};  // raw bytes parsed so far, read by the meter
  std::size_t rowBytes_ = 0;              // row bytes given so far: the unsettled offsets' base
  Parsed current_;                        // the block given last
  std::vector<std::string> spare_;        // rows' memory of blocks given up, for the next ones
  bool firstGiven_ = false;
  Diagnostics warnings_;
};

}  // namespace natjoin::format
