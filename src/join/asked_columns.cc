#include "join/asked_columns.h"

#include <utility>

#include "debug_assert.h"
#include "input/scanner.h"
#include "input/suggest.h"
#include "table/unique_names.h"
#include "table/writer.h"

namespace natjoin {

namespace {

// The closest of `candidates` to `name`, or empty.
template <typename Names>
std::string nearName(std::string_view name, const Names& candidates) {
  ClosestName closest(name);
  for (std::string_view c : candidates) closest.offer(c);
  return std::string(closest.best());
}

}  // namespace

Renames::Renames(const Input& input, std::span<const ColumnRename> renames,
                 std::optional<UnknownName>& error) {
  for (const ColumnRename& r : renames) {
    const std::string_view target = r.target;
    // A table's name may hold dots: the longest that names a table wins.
    const TableText* table = nullptr;
    std::size_t dot = target.rfind('.');
    for (; dot != std::string_view::npos && !table;
         dot = dot ? target.rfind('.', dot - 1) : std::string_view::npos) {
      table = input.find(target.substr(0, dot));
      if (table) break;
    }
    if (!table) {
      const std::string_view name = target.substr(0, target.find('.'));
      std::vector<std::string_view> tables;
      for (const TableText& t : input.tables) tables.push_back(t.name);
      error = UnknownName{UnknownName::Kind::kRenameTable,
                          r.target + "=" + r.name,
                          std::string(name),
                          {},
                          nearName(name, tables)};
      return;
    }
    const std::string_view column = target.substr(dot + 1);
    auto [it, fresh] = byTable_.try_emplace(table);
    std::vector<std::string_view>& names = it->second;
    if (fresh) {
      if (table->header.empty() && !table->names.empty()) {
        names.assign(table->names.begin(), table->names.end());
      } else {
        names = columnsOf(*table).names;
      }
    }
    std::size_t c = 0;
    while (c < names.size() && names[c] != column) ++c;
    if (c == names.size()) {
      error = UnknownName{UnknownName::Kind::kRenameColumn, r.target + "=" + r.name,
                          std::string(table->name), std::string(column), nearName(column, names)};
      return;
    }
    names[c] = r.name;
  }
}

std::vector<std::size_t> selectColumns(const tabla& columns, std::span<const std::string> select,
                                       std::optional<UnknownName>& error) {
  const UniqueNames names(columns);
  std::unordered_map<std::string_view, std::size_t> at;
  for (std::size_t c = 0; c < names.size(); ++c) at.emplace(names[c], c);
  std::vector<std::size_t> positions;
  for (const std::string& name : select) {
    const auto it = at.find(name);
    if (it != at.end()) {
      positions.push_back(it->second);
      continue;
    }
    std::vector<std::string_view> all;
    for (std::size_t c = 0; c < names.size(); ++c) all.push_back(names[c]);
    error = UnknownName{UnknownName::Kind::kSelectColumn, {}, {}, name, nearName(name, all)};
    return {};
  }
  return positions;
}

namespace {

// Reads a result row back from its row form and hands on the selected cells,
// spelt in the row form again.
class SelectedRow : public RowEncoder {
 public:
  SelectedRow(std::span<const std::size_t> positions, std::unique_ptr<RowEncoder> inner,
              std::string_view eol, BareCells bare)
      : positions_(positions), inner_(std::move(inner)), eol_(eol), bare_(bare) {}

  void appendRow(std::string_view prefix, std::string_view rest, std::string& out) override {
    whole_.assign(prefix);  // the rest opens with the comma after the prefix
    whole_ += rest;
    cells_.clear();
    scanRowCells(whole_, cells_, bare_);
    // A missing cell (--left, --full) is an empty field, an empty text ''; the
    // scan drops the field after a comma that ends the row.
    const char* const end = whole_.data() + whole_.size();
    if (!whole_.empty() && whole_.back() == ',') cells_.emplace_back(end, 0);
    auto missing = [&](std::string_view c) {
      return c.empty() && (c.data() == end || *c.data() == ',');
    };
    line_.clear();
    bool lastMissing = false;
    for (std::size_t k = 0; k < positions_.size(); ++k) {
      if (k != 0) line_ += ',';
      // A row shorter than the result's columns has no cell there: an empty one stands in.
      const std::string_view cell = positions_[k] < cells_.size() ? cells_[positions_[k]] : "";
      lastMissing = positions_[k] < cells_.size() && missing(cell);
      if (!lastMissing) appendCell(line_, cell);
    }
    // A row form that ends with a comma ends with a missing cell for a
    // spelling; natjoin's own, where one comma at the end adds no cell, takes one more.
    if (inner_) return inner_->appendRow(line_, {}, out);
    if (lastMissing) line_ += ',';
    out += line_;
    out += eol_;
  }

 private:
  std::span<const std::size_t> positions_;
  std::unique_ptr<RowEncoder> inner_;
  std::string_view eol_;
  BareCells bare_;
  std::string whole_, line_;
  std::vector<std::string_view> cells_;
};

}  // namespace

SelectedFormat::SelectedFormat(const tabla& columns, std::vector<std::size_t> positions,
                               const ResultFormat* inner, std::string_view eol, bool blankLine,
                               BareCells bare)
    : positions_(std::move(positions)),
      inner_(inner),
      eol_(eol),
      blankLine_(blankLine),
      bare_(bare) {
  const UniqueNames names(columns);
  names_.reserve(positions_.size());
  for (std::size_t p : positions_) names_.emplace_back(names[p]);
  std::vector<std::string_view> headers(names_.begin(), names_.end());
  selected_.setHeaders(std::move(headers));
  for (std::size_t p : positions_) selected_.addHeaderType(columns.typeAt(p));
}

void SelectedFormat::writeHeader(Writer& out, const tabla& columns) const {
  static_cast<void>(columns);  // the selection's are those it was made with
  if (inner_) return inner_->writeHeader(out, selected_);
  natjoin::writeHeader(out, selected_, eol_, blankLine_);
}

std::unique_ptr<RowEncoder> SelectedFormat::encoder() const {
  return std::make_unique<SelectedRow>(positions_, inner_ ? inner_->encoder() : nullptr, eol_,
                                       bare_);
}

}  // namespace natjoin
