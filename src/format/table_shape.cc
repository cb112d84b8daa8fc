#include "format/table_shape.h"

#include <cstddef>

#include "input/scanner.h"

namespace natjoin::format {

namespace {

// The records looked at: the header and a few after it, enough that a text
// of one or two lines with a comma in them is not taken for a table.
constexpr std::size_t kRecords = 5;
constexpr std::size_t kWindow = std::size_t{64} << 10;

// Counts the fields of the record at `at` in `text`, split by `delimiter`,
// and moves `at` past it. Returns 0 when the record does not end in `text`
// (a quote left open, or a line cut off where `whole` says `text` goes on).
std::size_t fieldsOf(std::string_view text, std::size_t& at, char delimiter, bool quoting,
                     bool whole) {
  std::size_t fields = 1;
  std::size_t p = at;
  for (;;) {
    if (quoting && p < text.size() && text[p] == '"') {
      // A quoted field runs to the quote that no second one follows.
      for (++p;; p += 2) {
        p = text.find('"', p);
        if (p == std::string_view::npos) return 0;
        if (p + 1 >= text.size() || text[p + 1] != '"') break;
      }
      ++p;
    }
    while (p < text.size() && text[p] != delimiter && text[p] != '\n') ++p;
    if (p == text.size()) {
      if (!whole) return 0;
      break;
    }
    if (text[p++] == '\n') break;
    ++fields;
  }
  at = p;
  return fields;
}

// Whether the line at `at` is blank (a CR at its end counts as no byte); if so, moves past it.
bool skipBlank(std::string_view text, std::size_t& at) {
  const std::size_t nl = text.find('\n', at);
  std::string_view line =
      text.substr(at, nl == std::string_view::npos ? text.size() - at : nl - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!isBlank(line)) return false;
  at = nl == std::string_view::npos ? text.size() : nl + 1;
  return true;
}

bool splitsEvenly(std::string_view text, std::size_t at, bool whole, char delimiter) {
  const bool quoting = delimiter != '\t';  // TSV has no quotes
  std::size_t header = 0;
  for (std::size_t record = 0; record < kRecords && at < text.size(); ++record) {
    while (at < text.size() && skipBlank(text, at)) {
    }
    if (at == text.size()) break;
    const std::size_t fields = fieldsOf(text, at, delimiter, quoting, whole);
    if (fields == 0) return record > 0;  // the records that end in the window decide
    if (record == 0) header = fields;
    if (fields < 2 || fields != header) return false;
  }
  return header != 0;
}

}  // namespace

std::optional<char> tableFileDelimiter(std::string_view text) {
  const bool whole = text.size() <= kWindow;
  text = text.substr(0, kWindow);
  std::size_t at = 0;
  while (at < text.size() && skipBlank(text, at)) {
  }
  const std::size_t nl = text.find('\n', at);
  if (text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at).find('(') !=
      std::string_view::npos)
    return std::nullopt;
  for (char delimiter : {',', ';', '\t'})
    if (splitsEvenly(text, at, whole, delimiter)) return delimiter;
  return std::nullopt;
}

}  // namespace natjoin::format
