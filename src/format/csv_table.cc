#include "format/csv_table.h"

#include <cstring>
#include <string>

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

}  // namespace

std::size_t parseCsv(std::string_view file, std::size_t from, std::size_t until, std::size_t line,
                     char delimiter, RecordBuilder& out) {
  const Stops stops(delimiter);
  const char* const begin = file.data();
  const char* const end = begin + file.size();
  const char* p = begin + from;
  const char* const limit = begin + until;
  std::string quoted;  // a quoted field's text, once it holds "" or a line break
  auto lineEndAt = [&](const char* q) {
    return q != end && (*q == '\n' || (*q == '\r' && q + 1 != end && q[1] == '\n'));
  };
  auto skipLineEnd = [&](const char*& q) {
    q += *q == '\r' ? 2 : 1;
    ++line;
  };
  while (p != end && p < limit) {
    if (lineEndAt(p)) {  // an empty line
      skipLineEnd(p);
      continue;
    }
    out.beginRecord(line);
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
          out.unclosedQuote(opened);
          out.field(quoted);
          break;
        }
        // Text after the closing quote is kept, quotes and all, as readers do.
        if (p != end && *p != delimiter && !lineEndAt(p)) {
          out.strayQuote();
          const char* e = p;
          while (e != end && *e != delimiter && !lineEndAt(e)) ++e;
          quoted.append(p, e);
          p = e;
        }
        out.field(quoted);
      } else {
        const char* e = p;
        for (;;) {
          while (e != end && !stops.stop[static_cast<unsigned char>(*e)]) ++e;
          if (e == end || *e == delimiter || lineEndAt(e)) break;
          if (*e == '"') out.strayQuote();
          ++e;  // a quote, or a CR that ends no line: part of the field
        }
        out.field(std::string_view(p, e - p));
        p = e;
      }
      if (p != end && *p == delimiter) {
        ++p;
        continue;
      }
      break;
    }
    // At a line end or the end of the file.
    const std::size_t recordEnd = p - begin;
    if (p != end) skipLineEnd(p);
    out.endRecord(recordEnd);
  }
  return p - begin;
}

}  // namespace natjoin::format::detail
