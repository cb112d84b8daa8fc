// The table record: a named relation with typed columns and rows of text cells.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace natjoin {

// Every text of a table is a view: the bytes live in a buffer the caller keeps
// alive (normally the input), so copying a table never copies a cell.
using Row = std::span<const std::string_view>;

class tabla {
 public:
  void setName(std::string_view name) { name_ = name; }
  void addHeader(std::string_view header) { headers_.push_back(header); }
  void setHeaders(std::vector<std::string_view> headers) { headers_ = std::move(headers); }
  void addHeaderType(std::string_view type) { headerTypes_.push_back(type); }
  // Gives back the room the lists grew beyond their columns.
  void shrinkColumns() {
    headers_.shrink_to_fit();
    headerTypes_.shrink_to_fit();
  }
  // Appends a row as given; nothing ties its length to the number of columns.
  void addRow(Row cells);
  void addRow(std::initializer_list<std::string_view> cells) {
    addRow(Row(cells.begin(), cells.size()));
  }

  std::string_view name() const { return name_; }
  const std::vector<std::string_view>& headers() const { return headers_; }
  const std::vector<std::string_view>& headerTypes() const { return headerTypes_; }
  // The type of column i, or the empty text when fewer types than columns were added.
  std::string_view typeAt(std::size_t i) const {
    return i < headerTypes_.size() ? headerTypes_[i] : std::string_view();
  }
  std::size_t rowCount() const { return rowEnd_.size(); }
  Row row(std::size_t i) const {
    std::size_t begin = i == 0 ? 0 : rowEnd_[i - 1];
    return Row(cells_.data() + begin, rowEnd_[i] - begin);
  }

  // Writes an empty line and the "result(...)" header line.
  void drawHeader(std::ostream& out) const;
  // Writes the header block, then one line per row.
  void drawData(std::ostream& out) const;

 private:
  std::string_view name_;
  std::vector<std::string_view> headers_;
  std::vector<std::string_view> headerTypes_;
  std::vector<std::string_view> cells_;  // all rows, one after another
  std::vector<std::size_t> rowEnd_;      // end of row i in cells_
};

}  // namespace natjoin
