#include "format/table_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "debug_assert.h"
#include "input/scanner.h"

namespace natjoin::format {

namespace {

// A block's offsets before they are settled lie this far past the settled
// ones (`offsetBase + line`), so that the two never meet.
constexpr std::size_t kUnsettled = std::size_t{1} << 60;

// Reads from `source` into `to` until `size` bytes are there or it ends;
// returns how many came.
std::size_t readFull(ByteSource& source, char* to, std::size_t size, bool& end) {
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = source.read(to + got, size - got);
    if (n == 0) {
      end = true;
      break;
    }
    got += n;
  }
  return got;
}

// Small blocks (tests') run on the thread that asks for them, by the same
// code: a thread a block would cost more than the block.
std::launch launchFor(std::size_t blockBytes) {
  return blockBytes >= TableStream::kBlockBytes / 16 ? std::launch::async : std::launch::deferred;
}

}  // namespace

TableStream::TableStream(ByteSource& source, std::size_t blockBytes, std::size_t stretchBytes)
    : source_(source),
      blockBytes_(std::max<std::size_t>(blockBytes, 1)),
      stretchBytes_(stretchBytes),
      whole_(source.whole()) {
  if (whole_.empty()) {
    // A block is the tail of the one before and the bytes read ahead: room
    // for both at once, since growing the buffer block after block leaves
    // the allocator holding more the longer the table.
    raw_.reserve(2 * blockBytes_ + (1 << 20));
  }
  readMore(firstBytes());
}

TableStream::~TableStream() {
  // The block parsed ahead writes into this stream, and reads through it: let both end.
  if (ahead_.valid()) ahead_.wait();
  if (read_.valid()) read_.wait();
}

void TableStream::readAhead(std::string memory, std::size_t size) {
  NATJOIN_ASSERT(!read_.valid() && !ended_);
  read_ = std::async(launchFor(blockBytes_), [this, size, memory = std::move(memory)]() mutable {
    Read r{std::move(memory)};
    r.bytes.resize(size);
    r.bytes.resize(readFull(source_, r.bytes.data(), size, r.end));
    return r;
  });
}

void TableStream::readMore(std::size_t more) {
  if (!whole_.empty()) {
    heldEnd_ = std::min(whole_.size(), heldEnd_ + more);
    ended_ = heldEnd_ == whole_.size();
    return;
  }
  for (std::size_t got = 0; got < more && !ended_;) {
    if (!read_.valid()) readAhead({}, more);  // the first bytes
    Read r = read_.get();                     // a failure to read is thrown here
    raw_.append(r.bytes);
    got += r.bytes.size();
    ended_ = r.end;
    if (!ended_) readAhead(std::move(r.bytes), blockBytes_);
  }
}

void TableStream::parseAhead() {
  NATJOIN_ASSERT(!ahead_.valid());
  // One block is read and parsed while the one before it is joined; what the
  // parse touches is this stream's, and no one else's until the block is taken.
  ahead_ = std::async(launchFor(blockBytes_), [this] {
    Parsed parsed;
    parsed.end = !parseBlock(false, parsed);
    if (!parsed.end) settleIn(parsed, parsed.warnings);
    return parsed;
  });
}

void TableStream::parse(bool opensFile, std::size_t cut, Parsed& out) {
  // The rows of the blocks before, given up, take this one's: fresh memory
  // for each block would spread over the threads' heaps and grow.
  for (std::string& p : out.pieces) spare_.push_back(std::move(p));
  out = Parsed();
  out.line = line_;
  const FilePiece piece{opensFile, line_, utf8Said_};
  out.offset = offsetBase_ + kUnsettled + rowBytes_;
  // A mapped file's lines that are their own row lines stay where they lie.
  const bool keep = !whole_.empty();
  out.bytes = readTableFile(held().substr(0, cut), dialect_, out.offset, out.pieces, out.read,
                            TableWarnings{&out.warnings, where_.name, where_.group}, threads_,
                            stretchBytes_, piece, &spare_, keep ? &out.views : nullptr);
  if (!keep) out.views.assign(out.pieces.begin(), out.pieces.end());
}

bool TableStream::parseBlock(bool opensFile, Parsed& out) {
  for (;;) {
    const std::size_t want = opensFile ? firstBytes() : blockBytes_;
    if (held().size() < want && !ended_) readMore(want - held().size());
    if (held().empty() && ended_ && !opensFile) return false;
    // Whole lines, unless the file ends here.
    std::size_t cut = held().size();
    if (!ended_) {
      const std::size_t feed = held().rfind('\n');
      cut = feed == std::string_view::npos ? 0 : feed + 1;
      if (cut == 0) {  // a line longer than what is held
        readMore(std::max(held().size(), blockBytes_));
        continue;
      }
    }
    parse(opensFile, cut, out);
    if (!ended_) {
      const TableRead& read = out.read;
      // A header not read whole yet, or a last record whose quoted field runs
      // past the cut: take more, or stop before that record.
      if (opensFile && (read.names.empty() || read.openRecordLine == read.headerLine)) {
        readMore(std::max(held().size(), blockBytes_));
        continue;
      }
      if (read.openRecordLine != 0) {
        // The record begins at the start of its line.
        std::size_t start = 0;
        for (std::size_t l = line_; l < read.openRecordLine; ++l)
          start = held().find('\n', start) + 1;
        if (start == 0) {
          readMore(std::max(held().size(), blockBytes_));
          continue;
        }
        cut = start;
        parse(opensFile, cut, out);
        NATJOIN_ASSERT(out.read.openRecordLine == 0);
      }
    }
    NATJOIN_ASSERT(out.read.lineFeeds == lineFeeds(held().data(), held().data() + cut));
    line_ += out.read.lineFeeds;
    utf8Said_ = utf8Said_ || out.read.saidInvalidUtf8;
    consumed_.fetch_add(cut, std::memory_order_relaxed);
    rowBytes_ += out.bytes;
    dropParsed(cut);
    if (!whole_.empty()) out.fileEnd = heldBegin_;
    return true;
  }
}

void TableStream::dropParsed(std::size_t cut) {
  if (whole_.empty()) {
    raw_.erase(0, cut);
    return;
  }
  heldBegin_ += cut;
}

void TableStream::giveUp(Parsed& block) {
  for (std::string& p : block.pieces) spare_.push_back(std::move(p));
  const std::size_t end = block.fileEnd;
  block = Parsed();  // nothing of it is read again, should parsed() throw
  if (end != 0) source_.parsed(end);
}

TableRead TableStream::start(const Dialect& dialect, const TableWarnings& warnings,
                             std::size_t offsetBase, unsigned threads) {
  dialect_ = dialect;
  where_ = warnings;
  offsetBase_ = offsetBase;
  threads_ = std::max(threads, 1u);
  parseBlock(true, current_);
  settleIn(current_, current_.warnings);
  if (where_.diagnostics) where_.diagnostics->merge(std::move(current_.warnings));
  TableRead read = current_.read;
  current_.read.names.clear();
  return read;
}

void TableStream::readAhead() {
  if (!ahead_.valid() && !atEnd()) parseAhead();
}

bool TableStream::next(Block& block) {
  block.pieces.clear();
  block.offsets.clear();
  readAhead();
  if (!std::exchange(firstGiven_, true)) {
    // The first block, parsed with the header.
  } else {
    for (;;) {
      if (!ahead_.valid()) {
        giveUp(current_);
        current_ = Parsed();
        return false;
      }
      Parsed parsed = ahead_.get();  // a failure to read is thrown here
      giveUp(current_);              // the block given before
      current_ = std::move(parsed);
      if (current_.end) return false;
      if (where_.diagnostics) warnings_.merge(std::move(current_.warnings));
      if (!atEnd()) parseAhead();
      if (current_.bytes != 0) break;  // blank lines alone give no rows
    }
  }
  std::size_t at = current_.offset;
  for (std::string_view p : current_.views) {
    if (!p.empty()) {
      block.pieces.emplace_back(p);
      block.offsets.push_back(at);
    }
    at += p.size();
  }
  return true;
}

void TableStream::settle(Diagnostics& diagnostics) const { settleIn(current_, diagnostics); }

void TableStream::settleIn(const Parsed& block, Diagnostics& diagnostics) const {
  diagnostics.moveOffsets(block.offset, block.offset + block.bytes,
                          [&](std::span<std::size_t> offsets) { place(block, offsets); });
}

void TableStream::place(const Parsed& block, std::span<std::size_t> offsets) const {
  // Rows are one line each in the pieces: count the line feeds up to each offset.
  std::size_t piece = 0, pieceAt = block.offset, at = 0, row = 0;
  for (std::size_t& offset : offsets) {
    NATJOIN_ASSERT(offset >= block.offset && offset < block.offset + block.bytes);
    while (piece < block.views.size() && offset >= pieceAt + block.views[piece].size()) {
      const std::string_view p = block.views[piece];
      row += lineFeeds(p.data() + at, p.data() + p.size());
      pieceAt += p.size();
      at = 0;
      ++piece;
    }
    NATJOIN_ASSERT(piece < block.views.size());
    const std::string_view p = block.views[piece];
    const std::size_t to = offset - pieceAt;
    row += lineFeeds(p.data() + at, p.data() + to);
    at = to;
    offset = offsetBase_ + block.read.lineOf(row);
  }
}

}  // namespace natjoin::format
