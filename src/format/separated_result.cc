// CSV and TSV results: fields between delimiters, one line a row.
#include <string>

#include "format/result_formats.h"
#include "format/spelled_row.h"
#include "format/table_file.h"
#include "table/unique_names.h"

namespace natjoin::format {

namespace {

// A field is quoted when a reader would otherwise cut it or trim it.
bool needsQuotes(std::string_view text, char delimiter) {
  if (text.empty()) return false;  // but see appendCsvField
  if (text.front() == ' ' || text.back() == ' ') return true;
  for (char c : text)
    if (c == delimiter || c == '"' || c == '\n' || c == '\r') return true;
  return false;
}

// The text between double quotes, each of its own quotes doubled.
void appendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
    out.append(text.substr(0, quote + 1));
    out += '"';
    text.remove_prefix(quote + 1);
  }
  out.append(text);
  out += '"';
}

// `first`: the field opens its line, which an empty field would leave empty:
// readers skip an empty line, so that field is written "".
void appendCsvField(std::string& out, std::string_view text, char delimiter, bool first) {
  if (text.empty() && first) {
    out += "\"\"";
  } else if (needsQuotes(text, delimiter)) {
    appendQuoted(out, text);
  } else {
    out.append(text);
  }
}

void appendTsvField(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

enum class Separated { kCsv, kTsv };

class SeparatedRow : public detail::SpelledRow {
 public:
  SeparatedRow(const ResultOptions& options, Separated kind)
      : SpelledRow(options.cells), options_(options), kind_(kind) {
    // The bytes a field cannot hold as they stand (those that make CSV quote
    // it or TSV escape it, but the separator, looked for in texts alone) and
    // an escaped cell's backslash.
    const char escape = options.cells == CellSpelling::kEscaped ? '\\' : '\n';
    if (kind == Separated::kTsv) {
      spellPlainCells('\t', {'\n', '\r', '\\', '\t'});
    } else {
      spellPlainCells(options.delimiter, {'\n', '\r', '"', escape}, '"');
    }
  }

 private:
  void cell(std::size_t column, std::string_view text, std::string& out) override {
    if (column != 0) out += kind_ == Separated::kTsv ? '\t' : options_.delimiter;
    if (kind_ == Separated::kTsv) {
      appendTsvField(out, text);
    } else {
      appendCsvField(out, text, options_.delimiter, column == 0);
    }
  }
  void close(std::string& out) override { out += options_.eol; }
  std::string_view rowEnd() const override { return options_.eol; }
  // Plain cells split by commas are a CSV line as they stand.
  std::string_view plainEol() const override {
    return kind_ == Separated::kCsv && options_.delimiter == ',' ? options_.eol
                                                                 : std::string_view();
  }

  ResultOptions options_;
  Separated kind_;
};

class SeparatedResult : public ResultFormat {
 public:
  SeparatedResult(const ResultOptions& options, Separated kind) : options_(options), kind_(kind) {}

  void writeHeader(Writer& out, const tabla& columns) const override {
    std::string line;
    const UniqueNames names(columns);
    // A reader takes a byte-order mark that opens the file for no part of the
    // first name: a first name that begins with one is quoted in CSV, and in
    // TSV, which has no quotes, follows a mark of its own.
    const bool mark = names.size() != 0 && names[0].starts_with(kByteOrderMark);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != 0) line += kind_ == Separated::kTsv ? '\t' : options_.delimiter;
      if (i == 0 && mark) {
        if (kind_ == Separated::kTsv) {
          line += kByteOrderMark;
          appendTsvField(line, names[i]);
        } else {
          appendQuoted(line, names[i]);
        }
      } else if (kind_ == Separated::kTsv) {
        appendTsvField(line, names[i]);
      } else {
        appendCsvField(line, names[i], options_.delimiter, i == 0);
      }
    }
    line += options_.eol;
    out.write(line);
  }
  std::unique_ptr<RowEncoder> encoder() const override {
    return std::make_unique<SeparatedRow>(options_, kind_);
  }
  // A field's spelling is its text's, after the delimiter but in the first column.
  bool piecewise() const override { return true; }

 private:
  ResultOptions options_;
  Separated kind_;
};

}  // namespace

std::unique_ptr<ResultFormat> csvResult(const ResultOptions& options) {
  return std::make_unique<SeparatedResult>(options, Separated::kCsv);
}

std::unique_ptr<ResultFormat> tsvResult(const ResultOptions& options) {
  return std::make_unique<SeparatedResult>(options, Separated::kTsv);
}

}  // namespace natjoin::format
