#include "format/spelled_row.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "debug_assert.h"
#include "format/cell_escape.h"
#include "input/scanner.h"

namespace natjoin::format::detail {

namespace {

// Where the bare cells from `p` on stop: the first single quote, double quote
// or backslash of [p, end) (or end), the last comma before it and how many
// commas came before it. Eight bytes a step.
struct BareRun {
  const char* stop;
  const char* lastComma;  // or nullptr
  std::size_t commas;
};

BareRun bareRun(const char* p, const char* const end) {
  BareRun run{end, nullptr, 0};
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t stops = firstMarks(w, eachByte('\'')) | firstMarks(w, eachByte('"')) |
                                  firstMarks(w, eachByte('\\'));
      std::uint64_t commas = zeroBytes(w ^ eachByte(','));  // exact: they are counted
      if (stops != 0) commas &= (stops & -stops) - 1;       // those before the stop
      if (commas != 0) {
        // One bit at the top of each comma's byte: summed by a multiply.
        run.commas += static_cast<std::size_t>(((commas >> 7) * eachByte(1)) >> 56);
        run.lastComma = p + ((63 - std::countl_zero(commas)) >> 3);
      }
      if (stops != 0) {
        run.stop = p + (std::countr_zero(stops) >> 3);
        return run;
      }
    }
  }
  for (; p != end; ++p) {
    if (*p == '\'' || *p == '"' || *p == '\\') {
      run.stop = p;
      return run;
    }
    if (*p == ',') {
      ++run.commas;
      run.lastComma = p;
    }
  }
  return run;
}

// The closing quote of the text that `open` (a quote or a backslash in
// `piece`) opens: `open` at a cell's start, closed by the same quote before a
// comma or the end, with no quote nor escape between; or null.
const char* textClose(std::string_view piece, const char* open) {
  const char* const end = piece.data() + piece.size();
  if (*open == '\\' || (open != piece.data() && open[-1] != ',')) return nullptr;
  const char* const close = firstOf(open + 1, end, '\'', '"', '\\');
  if (close == end || *close != *open) return nullptr;
  if (close + 1 != end && close[1] != ',') return nullptr;
  return close;
}

// Whether CSV quotes the text between `open` and `close`, its quotes (no
// quote nor escape between them, as textClose() has it).
bool csvQuotes(const char* open, const char* close) {
  return quotedByCsv(std::string_view(open + 1, close - open - 1));
}

}  // namespace

std::optional<std::size_t> SpelledRow::appendBarePiece(std::string_view piece, std::size_t column,
                                                       std::string& out) const {
  // Bare cells alone, none of them empty, are their own line when fields are
  // split by commas: the piece as it stands, looked at eight bytes a step.
  if (!plain_ || plainBytes_.separator != ',') return std::nullopt;
  // A text between quotes, a quote to double, an escape to undo.
  const PlainFields f = plainFields(piece.data(), piece.data() + piece.size(), '\'', '"', '\\');
  if (!f.plain) return std::nullopt;
  if (column != 0) out += ',';
  out.append(piece);
  return column + f.fields;
}

std::optional<std::size_t> SpelledRow::appendPlainCells(std::string_view piece, std::size_t column,
                                                        std::string& out) const {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (p == end) return std::nullopt;
  if (const std::optional<std::size_t> after = appendBarePiece(piece, column, out)) return after;
  // The spelling is never longer than the piece and a separator: quotes go.
  const std::size_t mark = out.size();
  out.resize(mark + 1 + piece.size());
  char* w = out.data() + mark;
  const PlainBytes& b = plainBytes_;
  for (;;) {
    // The row form's cells: a text between single quotes closed before a
    // comma or the end, or a bare cell up to the next comma. One pass copies
    // a cell, a table saying which bytes stop it.
    if (column != 0) *w++ = b.separator;
    const char* first;
    if (*p == '\'') {
      first = ++p;
      while (p != end && !b.text.byte[static_cast<unsigned char>(*p)]) *w++ = *p++;
      if (p == end || *p != '\'' || p == first || *first == ' ' || p[-1] == ' ') break;
      if (++p != end && *p != ',') break;  // the closing quote before a comma
    } else {
      first = p;
      while (p != end && !b.bare.byte[static_cast<unsigned char>(*p)]) *w++ = *p++;
      if ((p != end && *p != ',') || p == first || *first == ' ' || p[-1] == ' ') break;
    }
    ++column;
    if (p == end) {
      out.resize(w - out.data());
      return column;
    }
    if (++p == end) break;  // a comma that ends the piece: a missing last cell
  }
  out.resize(mark);
  return std::nullopt;
}

SpelledRow::Stops::Stops(const std::array<bool, 256>& stops) : byte(stops) {
  std::size_t n = 0;
  for (int c = 0; c < 256; ++c) {
    if (!stops[c] || c == '\n' || c == '\r' || c == '\t') continue;
    if (n == words.size()) return;  // too many: byte by byte
    words[n++] = eachByte(static_cast<char>(c));
  }
  if (n == 0) return;
  for (std::size_t i = n; i < words.size(); ++i) words[i] = words[0];
  wordwise = std::endian::native == std::endian::little;
}

SpelledRow::Copied SpelledRow::Stops::copy(const char* p, const char* end, char* w) const {
  // `w` is a local: a char written through a pointer could be any object's
  // byte, a pointer held behind a reference among them.
  if (wordwise) {
    for (; end - p >= 8; p += 8, w += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // The lowest mark of them all is the first stop.
      const std::uint64_t hit = firstMarks(word, words[0]) | firstMarks(word, words[1]) |
                                firstMarks(word, words[2]) | firstMarks(word, words[3]);
      std::memcpy(w, &word, 8);  // all eight: the bytes past a stop are written over
      if (hit != 0) {
        const int n = std::countr_zero(hit) >> 3;
        return {p + n, w + n};
      }
    }
  }
  while (p != end && !byte[static_cast<unsigned char>(*p)]) *w++ = *p++;
  return {p, w};
}

SpelledRow::Copied SpelledRow::copyText(const char* p, const char* end, char* w, char quote) const {
  const PlainBytes& b = plainBytes_;
  const Stops& stops = quote == '\'' ? b.text : b.doubleText;
  char* const at = w;
  bool quoted = false;
  for (;;) {
    const Copied copied = stops.copy(p, end, w);
    p = copied.read;
    w = copied.written;
    if (p == end || *p != b.separator || b.quote == 0) break;
    // The separator in a text: the spelling quotes the text, in the room its
    // two quotes of the row form leave.
    if (!quoted) {
      std::memmove(at + 1, at, w - at);
      *at = b.quote;
      ++w;
      quoted = true;
    }
    *w++ = *p++;
  }
  if (quoted && p != end && *p == quote) *w++ = b.quote;
  return {p, w};
}

std::optional<std::size_t> SpelledRow::appendEscapedCells(std::string_view piece,
                                                          std::size_t column, std::string& out) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  if (p == end) return std::nullopt;
  // Where fields are split by commas, bare cells and missing ones after the
  // first column are their own spelling: runs of them are copied whole.
  const bool runs = plain_ && plainBytes_.separator == ',';
  const std::size_t mark = out.size();
  // Room for the piece as it stands and a separator: a cell spelt alone may
  // be longer than its row form, and then makes room for what is left.
  out.resize(mark + 1 + piece.size());
  char* w = out.data() + mark;
  const PlainBytes& b = plainBytes_;
  for (;;) {
    char* const cellAt = w;
    // Every byte the row form has left is room for one: the word copies may
    // write eight bytes at a time.
    NATJOIN_ASSERT(out.data() + out.size() - w >= end - p + 1);
    if (column != 0 && plain_) *w++ = b.separator;
    std::string_view text;
    bool copied = plain_;  // the cell's bytes as they stand are its spelling
    if (p == end || *p == ',') {
      copied = false;  // a missing cell
    } else if (*p == '\'' || *p == '"') {
      // A text between single quotes, or double ones as a CSV file's line
      // kept as it stands holds it.
      const char quote = *p;
      const char* const first = ++p;
      if (plain_) {
        const Copied done = copyText(p, end, w, quote);
        p = done.read;
        w = done.written;
      }
      if (p == end || *p != quote) {
        copied = false;
        p = static_cast<const char*>(std::memchr(p, quote, end - p));
        if (p == nullptr) break;
      }
      text = std::string_view(first, p - first);
      if (++p != end && *p != ',') break;  // the closing quote before a comma
      if (text.empty() || text.front() == ' ' || text.back() == ' ') copied = false;
    } else if (const BareRun run = runs ? bareRun(p, end) : BareRun{}; run.commas != 0) {
      // The cells before the last comma ahead of the stop, or every one left.
      const char* const to = run.stop == end ? end : run.lastComma;
      std::memcpy(w, p, to - p);
      w += to - p;
      column += run.stop == end ? run.commas : run.commas - 1;
      p = to;
    } else {
      const char* const first = p;
      if (plain_) {
        const Copied bare = b.bare.copy(p, end, w);
        p = bare.read;
        w = bare.written;
      }
      if (p != end && *p != ',') {
        copied = false;
        p = static_cast<const char*>(std::memchr(p, ',', end - p));
        if (p == nullptr) p = end;
      }
      text = std::string_view(first, p - first);
    }
    if (!copied) {
      // Spelt aside, then copied where it goes, growing `out` if it must.
      spelt_.clear();
      if (text.data() == nullptr) {
        missing(column, spelt_);
      } else if (hasEscape(text)) {
        text_.clear();
        appendUnescaped(text_, text);
        cell(column, text_, spelt_);
      } else {
        cell(column, text, spelt_);
      }
      w = cellAt;
      const std::size_t need = spelt_.size() + 1 + (end - p);
      if (static_cast<std::size_t>(out.data() + out.size() - w) < need) {
        const std::size_t at = w - out.data();
        out.resize(at + need);
        w = out.data() + at;
      }
      std::memcpy(w, spelt_.data(), spelt_.size());
      w += spelt_.size();
    }
    ++column;
    if (p == end) {
      out.resize(w - out.data());
      return column;
    }
    ++p;  // the comma; one that ends the piece comes before a missing last cell
  }
  out.resize(mark);
  return std::nullopt;
}

std::size_t SpelledRow::appendCells(std::string_view piece, std::size_t column, std::string& out,
                                    bool separated) {
  if (cells_ == CellSpelling::kEscaped) {
    if (const std::optional<std::size_t> after = appendEscapedCells(piece, column, out))
      return *after;
  } else if (plain_) {
    if (const std::optional<std::size_t> after = appendPlainCells(piece, column, out))
      return *after;
  }
  scanned_.clear();
  scanRowCells(piece, scanned_,
               cells_ == CellSpelling::kEscaped ? BareCells::kReadBack : BareCells::kNumbers);
  // Only a missing cell is an empty field: an empty text is written ''. The
  // scan drops the field after a comma that ends the piece.
  const char* const end = piece.data() + piece.size();
  if ((piece.empty() && separated) || (!piece.empty() && piece.back() == ',')) {
    scanned_.emplace_back(end, 0);
  }
  auto missing = [&](std::string_view c) {
    return c.empty() && (c.data() == end || *c.data() == ',');
  };
  // Most pieces hold no escape at all: one look for the whole piece.
  if (cells_ != CellSpelling::kEscaped || !hasEscape(piece)) {
    for (std::string_view c : scanned_) {
      if (missing(c)) {
        this->missing(column++, out);
      } else {
        cell(column++, c, out);
      }
    }
    return column;
  }
  for (std::string_view c : scanned_) {
    if (missing(c)) {
      this->missing(column++, out);
    } else if (hasEscape(c)) {
      text_.clear();
      appendUnescaped(text_, c);
      cell(column++, text_, out);
    } else {
      cell(column++, c, out);
    }
  }
  return column;
}

void SpelledRow::appendRow(std::string_view prefix, std::string_view rest, std::string& out) {
  if (!havePrefix_ || prefix != prefix_) {
    prefix_.assign(prefix);
    spelledPrefix_.clear();
    open(spelledPrefix_);
    // Where quotes are turned only whether a cell is the first matters.
    prefixColumns_ =
        turnQuotes(prefix_, 0, spelledPrefix_) ? 1 : appendCells(prefix_, 0, spelledPrefix_);
    havePrefix_ = true;
  }
  out += spelledPrefix_;
  // With a prefix, the rest opens with the comma between them.
  const bool separated = !prefix.empty() && !rest.empty() && rest.front() == ',';
  if (separated) rest.remove_prefix(1);
  if (!turnQuotes(rest, prefixColumns_, out)) appendCells(rest, prefixColumns_, out, separated);
  close(out);
}

bool SpelledRow::appendTurnedQuotes(std::string_view piece, std::size_t column,
                                    std::string& out) const {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  // A missing first cell is spelt "", which its row form is not.
  if (p == end || (column == 0 && *p == ',')) return false;
  // The spelling is as long as the piece and its separator while each text
  // is one CSV quotes too: copied whole, then each text's two quotes turned
  // where they stand.
  const std::size_t mark = out.size();
  if (column != 0) out += ',';
  const std::size_t base = out.size();
  out.append(piece);
  char* const w = out.data() + base;
  for (;;) {
    const char* const open = firstOf(p, end, '\'', '"', '\\');
    if (open == end) return true;
    const char* const close = textClose(piece, open);
    if (!close) break;
    if (!csvQuotes(open, close)) {
      // A text CSV leaves bare (an empty one but in the first cell, which is
      // spelt ""): the rest of the piece goes in runs, its quotes dropped.
      if (close == open + 1 && column == 0 && open == piece.data()) break;
      out.resize(base + (open - piece.data()));
      if (appendQuotesDropped(piece, open, out)) return true;
      break;
    }
    w[open - piece.data()] = w[close - piece.data()] = '"';  // a double quote stays one
    p = close + 1;
  }
  out.resize(mark);
  return false;
}

bool SpelledRow::appendQuotesDropped(std::string_view piece, const char* p, std::string& out) {
  const char* const end = piece.data() + piece.size();
  const char* from = p;  // the piece's bytes before it are in `out`
  for (;;) {
    const char* const open = firstOf(p, end, '\'', '"', '\\');
    if (open == end) {
      out.append(from, end);
      return true;
    }
    const char* const close = textClose(piece, open);
    if (!close) return false;
    out.append(from, open);
    if (csvQuotes(open, close)) {
      out += '"';
      out.append(open + 1, close);
      out += '"';
    } else {
      out.append(open + 1, close);
    }
    from = p = close + 1;
  }
}

bool SpelledRow::turnQuotes(std::string_view piece, std::size_t column, std::string& out) {
  // An empty piece is no miss: a whole row spelt with no rest would count one a row.
  if (!turns_ || piece.empty() || notTurned_ > 64 + turned_) return false;
  [[maybe_unused]] const std::size_t mark = out.size();
  if (!appendTurnedQuotes(piece, column, out)) {
    ++notTurned_;
    return false;
  }
  ++turned_;
#ifdef NATJOIN_ASSERTS
  // Spelt cell by cell, the piece is spelt the same.
  std::string slow = out.substr(0, mark);
  appendCells(piece, column, slow, column != 0);
  NATJOIN_ASSERT(slow == out);
#endif
  return true;
}

void SpelledRow::appendPiece(std::string_view piece, bool first, std::string& out) {
  if (first) {
    open(out);
    if (!turns_ || !turnQuotes(piece, 0, out)) appendCells(piece, 0, out);
  } else if (!piece.empty()) {
    NATJOIN_ASSERT(piece.front() == ',');
    // Any column but the first spells alike.
    if (!turns_ || !turnQuotes(piece.substr(1), 1, out)) appendCells(piece.substr(1), 1, out, true);
  }
}

}  // namespace natjoin::format::detail
