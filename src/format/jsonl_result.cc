// JSON Lines results: one object per row, keys the column names.
#include <string>
#include <vector>

#include "format/result_formats.h"
#include "format/spelled_row.h"
#include "format/utf8.h"
#include "table/unique_names.h"

namespace natjoin::format {

namespace {

// Appends `text` as a JSON string. Bytes that are not UTF-8 become U+FFFD,
// so every line is valid JSON.
void appendJsonString(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8SequenceAt(text.substr(i));
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Whether `text` is a number as JSON spells one: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (digits() == 0) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// Whether a column's type names a number: int, integer, smallint, bigint,
// decimal, numeric, real, float, double, with or without a precision.
bool isNumberType(std::string_view type) {
  std::string word;
  for (char c : type) {
    if (c == '(' || c == ' ') break;
    word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  for (std::string_view t :
       {"int", "integer", "smallint", "bigint", "decimal", "numeric", "real", "float", "double"})
    if (word == t) return true;
  return false;
}

struct Keys {
  // Every column's key as JSON, with the colon, one after another: a result
  // may have a million columns, and a string each would cost 32 bytes a column.
  std::string text;
  std::vector<std::size_t> ends;  // per column: where its key ends in `text`
  std::size_t size() const { return ends.size(); }
  std::string_view spelled(std::size_t column) const {
    const std::size_t begin = column == 0 ? 0 : ends[column - 1];
    return std::string_view(text).substr(begin, ends[column] - begin);
  }
  std::vector<char> number;  // per column: typed as a number
};

class JsonRow : public detail::SpelledRow {
 public:
  JsonRow(const ResultOptions& options, const Keys& keys)
      : SpelledRow(options.cells), options_(options), keys_(keys) {}

 private:
  void open(std::string& out) override { out += '{'; }
  void cell(std::size_t column, std::string_view text, std::string& out) override {
    if (column != 0) out += ',';
    if (column < keys_.size()) {
      out += keys_.spelled(column);
    } else {  // a cell past the columns, from a row longer than its table
      appendJsonString(out, std::to_string(column + 1));
      out += ':';
    }
    if (column < keys_.number.size() && keys_.number[column] && isJsonNumber(text)) {
      out += text;
    } else {
      appendJsonString(out, text);
    }
  }
  void missing(std::size_t column, std::string& out) override {
    if (column != 0) out += ',';
    if (column < keys_.size()) {
      out += keys_.spelled(column);
    } else {
      appendJsonString(out, std::to_string(column + 1));
      out += ':';
    }
    out += "null";
  }
  void close(std::string& out) override {
    out += '}';
    out += options_.eol;
  }

  ResultOptions options_;
  const Keys& keys_;
};

class JsonLinesResult : public ResultFormat {
 public:
  explicit JsonLinesResult(const ResultOptions& options) : options_(options) {}

  void writeHeader(Writer&, const tabla& columns) const override {
    keys_ = Keys();
    const UniqueNames names(columns);
    for (std::size_t i = 0; i < names.size(); ++i) {
      appendJsonString(keys_.text, names[i]);
      keys_.text += ':';
      keys_.ends.push_back(keys_.text.size());
      keys_.number.push_back(isNumberType(columns.typeAt(i)));
    }
  }
  std::unique_ptr<RowEncoder> encoder() const override {
    return std::make_unique<JsonRow>(options_, keys_);
  }

 private:
  ResultOptions options_;
  mutable Keys keys_;  // from the header, for the rows under it
};

}  // namespace

std::unique_ptr<ResultFormat> jsonLinesResult(const ResultOptions& options) {
  return std::make_unique<JsonLinesResult>(options);
}

}  // namespace natjoin::format
