#include "format/tsv_table.h"

#include <cstring>
#include <string>

#include "debug_assert.h"
#include "format/cell_escape.h"
#include "format/plain_field.h"

namespace natjoin::format::detail {

namespace {

// Appends the row line of `record` to `row` when none of its fields holds a
// backslash, a single quote or a control byte (a CR among them); else false,
// with `row` as it was. `kQuotes`: the record holds a double quote, which a
// field's look then stops at too (and goes on past); a record without one
// pays nothing for it.
template <bool kQuotes>
bool plainFields(std::string_view record, std::string& row) {
  const std::size_t mark = row.size();
  const char* p = record.data();
  const char* const end = p + record.size();
  constexpr char kStop = kQuotes ? '"' : '\t';
  for (;;) {
    FieldStop field = fieldStop<true>(p, end, '\t', kStop);
    bool doubleQuote = false;
    while (kQuotes && field.at != end && *field.at == '"') {
      doubleQuote = true;
      const bool comma = field.comma;
      field = fieldStop<true>(field.at + 1, end, '\t', kStop);
      field.comma = field.comma || comma;
    }
    appendPlainCell(row, std::string_view(p, field.at - p), field.comma, doubleQuote);
    if (field.at == end) return true;
    if (*field.at != '\t') {
      row.resize(mark);
      return false;
    }
    row += ',';
    p = field.at + 1;
  }
}

bool plainRecord(std::string_view record, std::string& row) {
  return std::memchr(record.data(), '"', record.size()) ? plainFields<true>(record, row)
                                                        : plainFields<false>(record, row);
}

}  // namespace

std::size_t parseTsv(std::string_view file, std::size_t from, std::size_t until, std::size_t line,
                     RecordBuilder& out) {
  std::string text;                  // a field's text once it holds an escape
  std::size_t hits = 0, misses = 0;  // records so read, and not
  std::string_view rest = file.substr(from);
  // The fields of `fields`, a record begun in `to`, one by one; returns the
  // view at its last field.
  auto fieldByField = [&](std::string_view fields, RecordBuilder& to) {
    for (;;) {
      const std::size_t tab = fields.find('\t');
      const std::string_view field = fields.substr(0, tab);
      if (field.find('\\') == std::string_view::npos) {
        to.field(field);
      } else {
        text.clear();
        for (std::size_t i = 0; i < field.size(); ++i) {
          const char next = i + 1 < field.size() ? field[i + 1] : '\0';
          const char* meant = field[i] != '\\' ? nullptr
                              : next == 't'    ? "\t"
                              : next == 'n'    ? "\n"
                              : next == 'r'    ? "\r"
                              : next == '\\'   ? "\\"
                                               : nullptr;
          if (meant) {
            text += *meant;
            ++i;
          } else {
            text += field[i];
          }
        }
        to.field(text);
      }
      if (tab == std::string_view::npos) break;
      fields.remove_prefix(tab + 1);
    }
    return fields;
  };
  while (!rest.empty() && static_cast<std::size_t>(rest.data() - file.data()) < until) {
    const std::size_t nl = rest.find('\n');
    std::string_view record = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    const std::size_t at = line++;
    if (record.empty()) continue;
    // Most records hold no escape, quote nor control byte: one pass a record.
    if (!out.atHeader() && misses <= 64 + hits) {
      std::string& rows = out.rowsToWrite();
      const std::size_t from = rows.size();
      const bool plain = plainRecord(record, rows);
      ++(plain ? hits : misses);
      if (plain) {
#ifdef NATJOIN_ASSERTS
        // The one pass reads the record as the fields one by one do, with no warning.
        std::string slowRows;
        RecordBuilder slow(slowRows, false, ~std::size_t{0}, {});
        slow.beginRecord(at);
        fieldByField(record, slow);
        NATJOIN_ASSERT(slowRows == std::string_view(rows).substr(from) && slow.warnings().empty());
#endif
        out.writtenRecord(at, from);
        out.endRecord(record.data() + record.size() - file.data());
        continue;
      }
    }
    out.beginRecord(at);
    record = fieldByField(record, out);
    out.endRecord(record.data() + record.size() - file.data());
  }
  return rest.data() - file.data();
}

}  // namespace natjoin::format::detail
