// CSV and TSV results: fields between delimiters, one line a row.
#include <string>

#include "format/result_formats.h"
#include "format/spelled_row.h"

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

// `first`: the field opens its line, which an empty field would leave empty:
// readers skip an empty line, so that field is written "".
void appendCsvField(std::string& out, std::string_view text, char delimiter, bool first) {
  if (text.empty() && first) {
    out += "\"\"";
    return;
  }
  if (!needsQuotes(text, delimiter)) {
    out.append(text);
    return;
  }
  out += '"';
  for (std::size_t quote; (quote = text.find('"')) != std::string_view::npos;) {
    out.append(text.substr(0, quote + 1));
    out += '"';
    text.remove_prefix(quote + 1);
  }
  out.append(text);
  out += '"';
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
      : SpelledRow(options.cells), options_(options), kind_(kind) {}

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

  ResultOptions options_;
  Separated kind_;
};

class SeparatedResult : public ResultFormat {
 public:
  SeparatedResult(const ResultOptions& options, Separated kind) : options_(options), kind_(kind) {}

  void writeHeader(Writer& out, const tabla& columns) const override {
    std::string line;
    const detail::UniqueNames names(columns);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != 0) line += kind_ == Separated::kTsv ? '\t' : options_.delimiter;
      if (kind_ == Separated::kTsv) {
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
