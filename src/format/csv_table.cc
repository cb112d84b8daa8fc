#include "format/csv_table.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "debug_assert.h"
#include "format/cell_escape.h"
#include "format/plain_field.h"
#include "input/scanner.h"

namespace natjoin::format::detail {

namespace {

// Bytes that end an unquoted field or matter inside it, per delimiter.
struct Stops {
  explicit Stops(char delimiter) {
    stop[static_cast<unsigned char>(delimiter)] = true;
    stop['\n'] = stop['\r'] = stop['"'] = true;
  }
  bool stop[256] = {};
};

// Whether the text of a line, [p, end), is a record of fields split by commas
// that are their own row line: none empty, none with a space at either end,
// no quote, no byte the row form escapes. A copy per caller (`kCaller`), so
// that each is compiled into its own loop. `kEmpty`: empty fields are let
// through too, the range's first and last among them, which the caller looks
// at: the cells read the same, though the row line is not as the row form
// writes it.
template <int kCaller = 0, bool kEmpty = false>
bool plainRecord(const char* p, const char* end) {
  if constexpr (kEmpty) {
    if (p == end) return true;
    if (*p == ' ' || end[-1] == ' ') return false;
  } else {
    if (p == end || *p == ',' || *p == ' ' || end[-1] == ',' || end[-1] == ' ') return false;
  }
  // A comma after a comma is an empty field.
  constexpr std::uint64_t kCommaAfterComma = kEmpty ? 0 : ~std::uint64_t{0};
#ifdef __SSE2__
  // Sixteen bytes a step where every x86-64 has the instructions for it.
  if (end - p >= 16) {
    const __m128i quote = _mm_set1_epi8('"'), single = _mm_set1_epi8('\''),
                  backslash = _mm_set1_epi8('\\'), tab = _mm_set1_epi8('\t'),
                  cr = _mm_set1_epi8('\r'), comma = _mm_set1_epi8(','), space = _mm_set1_epi8(' ');
    unsigned commaBefore = 0, spaceBefore = 0;  // the last step's last byte, at bit 0
    // `after`: the sixteen bytes follow the last step's; else their first
    // byte's predecessor was looked at with it already.
    auto look = [&](const char* at, bool after) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i bad = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, single)),
                       _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, tab))),
          _mm_cmpeq_epi8(v, cr));
      if (_mm_movemask_epi8(bad) != 0) return false;
      const unsigned c = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
      const unsigned s = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
      // A comma after a comma or a space, a space after a comma.
      const unsigned afterComma = (c << 1) | (after ? commaBefore : 0);
      const unsigned afterSpace = (s << 1) | (after ? spaceBefore : 0);
      const unsigned twoCommas = afterComma & static_cast<unsigned>(kCommaAfterComma);
      if ((c & (twoCommas | afterSpace)) | (s & afterComma)) return false;
      commaBefore = c >> 15;
      spaceBefore = s >> 15;
      return true;
    };
    for (; end - p >= 16; p += 16)
      if (!look(p, true)) return false;
    return p == end || look(end - 16, false);  // the last sixteen bytes again
  }
#endif
  const std::uint64_t quote = eachByte('"'), single = eachByte('\''), backslash = eachByte('\\'),
                      tab = eachByte('\t'), cr = eachByte('\r'), comma = eachByte(','),
                      space = eachByte(' ');
  std::uint64_t commaBefore = 0, spaceBefore = 0;  // the last word's top byte, at bit 7
  auto look = [&](std::uint64_t w) {
    // Bytes past the end are zero, which no pattern is.
    if (zeroBytes(w ^ quote) | zeroBytes(w ^ single) | zeroBytes(w ^ backslash) |
        zeroBytes(w ^ tab) | zeroBytes(w ^ cr))
      return false;
    const std::uint64_t c = zeroBytes(w ^ comma), s = zeroBytes(w ^ space);
    // A comma after a comma or a space, a space after a comma.
    const std::uint64_t afterComma = (c << 8) | commaBefore, afterSpace = (s << 8) | spaceBefore;
    if ((c & ((afterComma & kCommaAfterComma) | afterSpace)) | (s & afterComma)) return false;
    commaBefore = c >> 56;
    spaceBefore = s >> 56;
    return true;
  };
  return eachWord(p, end, look);
}

// The first double quote, single quote, backslash or control byte of
// [p, end), or end.
const char* textStop(const char* p, const char* end) {
#ifdef __SSE2__
  if (end - p >= 16) {
    const __m128i dq = _mm_set1_epi8('"'), sq = _mm_set1_epi8('\''), bs = _mm_set1_epi8('\\'),
                  control = _mm_set1_epi8(0x1f);
    return firstHit16(p, end, [&](__m128i v) {
      const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, control), control);  // v <= 0x1f
      return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, dq), _mm_cmpeq_epi8(v, sq)),
                          _mm_or_si128(_mm_cmpeq_epi8(v, bs), low));
    });
  }
#endif
  const std::uint64_t dq = eachByte('"'), sq = eachByte('\''), bs = eachByte('\\');
  return firstMarked(
      p, end, ' ',
      [&](std::uint64_t w) {
        return firstMarks(w, dq) | firstMarks(w, sq) | firstMarks(w, bs) | controlMarks(w);
      },
      [](char c) {
        return c == '"' || c == '\'' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
      });
}

// Walks the record [p, end), one line of fields split by commas, each plain
// (as plainRecord() has them) or quoted once around a text with no quote,
// backslash nor control byte: most records of files that quote their texts,
// or those that need it. Whether it was such a record.
// With a `row`, appends its row line there (`row` as it was if not). Without
// one, it asks more: each quoted text is one CSV quotes (quotedByCsv()), so
// that the line as it stands is the row line, which the row form of table
// files reads between double quotes too and a CSV result spells as it
// stands. (A text CSV leaves bare is then read bare: spelt from the line, it
// would cost more than it saves.) It lets empty fields through too: such a
// line's cells are read from it as they stand (scanTableRowCells()), and the
// join spells its row line.
template <bool kWrites>
bool quotedFields(const char* p, const char* const end, std::string* row) {
  const std::size_t mark = kWrites ? row->size() : 0;
  for (;;) {
    if (p != end && *p == '"') {
      const char* const open = p + 1;
      const char* const close = textStop(open, end);
      if (close == end || *close != '"') break;
      const std::string_view text(open, close - open);
      if constexpr (kWrites) {
        appendPlainCell(*row, text, std::memchr(open, ',', text.size()) != nullptr);
      } else if (!quotedByCsv(text)) {
        return false;
      }
      p = close + 1;
    } else {
      // Plain fields up to the comma before the next quote, or the end.
      const char* const quote = static_cast<const char*>(std::memchr(p, '"', end - p));
      const char* const stop = quote ? quote - 1 : end;
      if (quote && (quote == p || *stop != ',')) break;
      if constexpr (kWrites) {
        if (!plainRecord<2>(p, stop)) break;
        row->append(p, stop);
      } else {
        if (!plainRecord<1, true>(p, stop)) break;
      }
      p = stop;
    }
    if (p == end) return true;
    if (*p != ',') break;
    if constexpr (kWrites) *row += ',';
    ++p;
  }
  if constexpr (kWrites) row->resize(mark);
  return false;
}

// Appends the row line of the record at [p, end) of one line (LF, CR LF or
// the end of the file after it) whose fields are each unquoted or quoted once,
// none holding a quote, a backslash or a control byte: most records of files
// that quote their texts. Returns where the record ends, or nullptr with
// `row` as it was for any other record, which goes field by field.
const char* oneLineRecord(const char* p, const char* const end, char delimiter, std::string& row) {
  const std::size_t mark = row.size();
  for (;;) {
    const char* stop;
    std::string_view text;
    FieldStop field;
    if (p != end && *p == '"') {
      const char* const open = p + 1;
      field = fieldStop<true>(open, end, '"', '"');
      if (field.at == end || *field.at != '"') break;
      text = std::string_view(open, field.at - open);
      stop = field.at + 1;
      if (stop != end && *stop != delimiter && *stop != '\n' && *stop != '\r') break;
    } else {
      // Split by commas, an unquoted field holds none.
      field = delimiter == ',' ? fieldStop<false>(p, end, delimiter, '"')
                               : fieldStop<true>(p, end, delimiter, '"');
      stop = field.at;
      text = std::string_view(p, stop - p);
    }
    appendPlainCell(row, text, field.comma);
    p = stop;
    if (p == end || *p == '\n') return p;
    if (*p == '\r') {
      if (p + 1 != end && p[1] == '\n') return p;
      break;
    }
    if (*p != delimiter) break;
    row += ',';
    ++p;
  }
  row.resize(mark);
  return nullptr;
}

}  // namespace

std::size_t parseCsv(std::string_view file, std::size_t from, std::size_t until, std::size_t line,
                     char delimiter, RecordBuilder& out) {
  const Stops stops(delimiter);
  const char* const begin = file.data();
  const char* const end = begin + file.size();
  const char* p = begin + from;
  const char* const limit = begin + until;
  std::string quoted;                // a quoted field's text, once it holds "" or a line break
  std::size_t hits = 0, misses = 0;  // records found plain, and not
  std::size_t quotedHits = 0, quotedMisses = 0;    // and plain or quoted once
  std::size_t keptHits = 0, keptMisses = 0;        // and of those, kept as they stand
  std::size_t oneLineHits = 0, oneLineMisses = 0;  // and in one line of simple fields
  auto lineEndAt = [&](const char* q) {
    return q != end && (*q == '\n' || (*q == '\r' && q + 1 != end && q[1] == '\n'));
  };
  auto skipLineEnd = [&](const char*& q) {
    q += *q == '\r' ? 2 : 1;
    ++line;
  };
  // The line at q: its line feed (or none), where it stops (there, or at the
  // end), and where its text ends (before the CR of a CR LF).
  struct Line {
    const char* feed;
    const char* stop;
    const char* text;
  };
  auto lineAt = [&](const char* q) {
    const char* const feed = static_cast<const char*>(std::memchr(q, '\n', end - q));
    const char* const stop = feed ? feed : end;
    return Line{feed, stop, feed && stop != q && stop[-1] == '\r' ? stop - 1 : stop};
  };
  // Ends the record that is line `l`'s text: p moves past its line end.
  auto endLine = [&](const Line& l) {
    p = l.stop;
    const std::size_t recordEnd = l.text - begin;
    if (p != end) {
      ++p;
      ++line;
    }
    out.endRecord(recordEnd);
  };
  // The record at p, begun in `to`, field by field: p then stands at its
  // line end or at the end of the file.
  auto fieldByField = [&](RecordBuilder& to) {
    for (;;) {
      if (p != end && *p == '"') {
        const std::size_t opened = line;
        const char* q = p + 1;
        quoted.clear();
        bool closed = false;
        for (;;) {
          const char* quote = static_cast<const char*>(std::memchr(q, '"', end - q));
          const char* stop = quote ? quote : end;
          for (const char* nl = q;
               (nl = static_cast<const char*>(std::memchr(nl, '\n', stop - nl))); ++nl)
            ++line;
          quoted.append(q, stop);
          if (!quote) {
            q = end;
            break;
          }
          if (quote + 1 != end && quote[1] == '"') {
            quoted += '"';
            q = quote + 2;
            continue;
          }
          q = quote + 1;
          closed = true;
          break;
        }
        p = q;
        if (!closed) {
          to.unclosedQuote(opened);
          to.field(quoted);
          break;
        }
        // Text after the closing quote is kept, quotes and all, as readers do.
        if (p != end && *p != delimiter && !lineEndAt(p)) {
          to.strayQuote();
          const char* e = p;
          while (e != end && *e != delimiter && !lineEndAt(e)) ++e;
          quoted.append(p, e);
          p = e;
        }
        to.field(quoted);
      } else {
        const char* e = p;
        for (;;) {
          while (e != end && !stops.stop[static_cast<unsigned char>(*e)]) ++e;
          if (e == end || *e == delimiter || lineEndAt(e)) break;
          if (*e == '"') to.strayQuote();
          ++e;  // a quote, or a CR that ends no line: part of the field
        }
        to.field(std::string_view(p, e - p));
        p = e;
      }
      if (p != end && *p == delimiter) {
        ++p;
        continue;
      }
      break;
    }
  };
#ifdef NATJOIN_ASSERTS
  // The record at p, read in one pass into `text`, reads the same field by
  // field, with no warning and no line break; p and line are left as they were.
  // `asItStands`: `text` is the record's line, whose cells read back the same.
  auto readsTheSame = [&](std::string_view text, const char* stop, bool asItStands = false) {
    const char* const at = p;
    const std::size_t atLine = line;
    std::string slowRows;
    RecordBuilder slow(slowRows, false, ~std::size_t{0}, {});
    slow.beginRecord(line);
    fieldByField(slow);
    bool same = p == stop && line == atLine && slow.warnings().empty();
    if (asItStands) {
      std::vector<std::string_view> kept, written;
      scanTableRowCells(text, kept, BareCells::kReadBack);
      scanRowCells(slowRows, written, BareCells::kReadBack);
      same = same && kept == written;
    } else {
      same = same && slowRows == text;
    }
    p = at;
    line = atLine;
    return same;
  };
#endif
  while (p != end && p < limit) {
    if (lineEndAt(p)) {  // an empty line
      skipLineEnd(p);
      continue;
    }
    // Most records of most files are plain: their line is their row line. A
    // file whose records mostly are not (quoted texts) stops looking, which
    // costs it a scan of each line for nothing.
    if (delimiter == ',' && !out.atHeader() && misses <= 64 + hits) {
      const Line l = lineAt(p);
      const bool plain = plainRecord(p, l.text);
      ++(plain ? hits : misses);
      if (plain) {
        NATJOIN_ASSERT(readsTheSame(std::string_view(p, l.text - p), l.text));
        // A line is its row line, line end and all: a CR before its line
        // feed is dropped as the row line is read, as it is from the file.
        if (l.feed && out.keepsFile()) {
          out.plainLine(line, std::string_view(p, l.feed + 1 - p));
        } else {
          out.plainRecord(line, std::string_view(p, l.text - p));
        }
        endLine(l);
        continue;
      }
    }
    // Then most records of files that quote their texts: the line's plain
    // fields a stretch at a time, its quoted ones a look each.
    if (delimiter == ',' && !out.atHeader() && quotedMisses <= 64 + quotedHits) {
      const Line l = lineAt(p);
      // Kept where it lies when its texts are quoted as CSV quotes them:
      // most lines of files that quote only where they must.
      if (l.feed && out.keepsFile() && keptMisses <= 64 + keptHits) {
        const bool kept = quotedFields<false>(p, l.text, nullptr);
        ++(kept ? keptHits : keptMisses);
        if (kept) {
          NATJOIN_ASSERT(readsTheSame(std::string_view(p, l.text - p), l.text, true));
          ++quotedHits;
          out.plainLine(line, std::string_view(p, l.feed + 1 - p));
          endLine(l);
          continue;
        }
      }
      std::string& rows = out.rowsToWrite();
      const std::size_t from = rows.size();
      const bool quoted = quotedFields<true>(p, l.text, &rows);
      ++(quoted ? quotedHits : quotedMisses);
      if (quoted) {
        NATJOIN_ASSERT(readsTheSame(std::string_view(rows).substr(from), l.text));
        out.writtenRecord(line, from);
        endLine(l);
        continue;
      }
    }
    // Then the others of one line and simple fields: one pass a record.
    if (!out.atHeader() && oneLineMisses <= 64 + oneLineHits) {
      std::string& rows = out.rowsToWrite();
      const std::size_t from = rows.size();
      const char* const stop = oneLineRecord(p, end, delimiter, rows);
      ++(stop ? oneLineHits : oneLineMisses);
      if (stop) {
        NATJOIN_ASSERT(readsTheSame(std::string_view(rows).substr(from), stop));
        out.writtenRecord(line, from);
        p = stop;
        const std::size_t recordEnd = p - begin;
        if (p != end) skipLineEnd(p);
        out.endRecord(recordEnd);
        continue;
      }
    }
    out.beginRecord(line);
    fieldByField(out);
    // At a line end or the end of the file.
    const std::size_t recordEnd = p - begin;
    if (p != end) skipLineEnd(p);
    out.endRecord(recordEnd);
  }
  return p - begin;
}

}  // namespace natjoin::format::detail
