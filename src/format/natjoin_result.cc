// natjoin's own result section, for cells read from table files: their texts
// written back as row lines write them.
#include "format/result_formats.h"
#include "format/spelled_row.h"

namespace natjoin::format {

namespace {

class NatjoinRow : public detail::SpelledRow {
 public:
  explicit NatjoinRow(const ResultOptions& options)
      : SpelledRow(options.cells), options_(options) {}

 private:
  void cell(std::size_t column, std::string_view text, std::string& out) override {
    if (column != 0) out += ',';
    appendCell(out, text);
    lastMissing_ = false;
  }
  // An empty field; a row whose last cell is one ends with a comma more, as
  // one comma at the end of a row line adds no cell.
  void missing(std::size_t column, std::string& out) override {
    if (column != 0) out += ',';
    lastMissing_ = true;
  }
  void close(std::string& out) override {
    if (lastMissing_) out += ',';
    lastMissing_ = false;
    out += options_.eol;
  }

  ResultOptions options_;
  bool lastMissing_ = false;
};

class NatjoinResult : public ResultFormat {
 public:
  explicit NatjoinResult(const ResultOptions& options) : options_(options) {}

  // Columns from table files have no type: each is written as its name alone.
  // (A natjoin file's own result keeps the space after an untyped name: the
  // engine writes that header, table/writer.h.)
  void writeHeader(Writer& out, const tabla& columns) const override {
    std::string line = "result(";
    const auto& names = columns.headers();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i != 0) line += ", ";
      line += names[i];
      if (const std::string_view type = columns.typeAt(i); !type.empty()) {
        line += ' ';
        line += type;
      }
    }
    line += ')';
    line += options_.eol;
    out.write(line);
  }
  std::unique_ptr<RowEncoder> encoder() const override {
    return std::make_unique<NatjoinRow>(options_);
  }

 private:
  ResultOptions options_;
};

}  // namespace

std::unique_ptr<ResultFormat> natjoinResult(const ResultOptions& options) {
  return std::make_unique<NatjoinResult>(options);
}

std::unique_ptr<ResultFormat> resultFormat(ResultKind kind, const ResultOptions& options) {
  switch (kind) {
    case ResultKind::kCsv:
      return csvResult(options);
    case ResultKind::kTsv:
      return tsvResult(options);
    case ResultKind::kJsonLines:
      return jsonLinesResult(options);
    case ResultKind::kNatjoin:
      return natjoinResult(options);
  }
  return nullptr;
}

}  // namespace natjoin::format
