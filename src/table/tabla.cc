/*
 * Stores rows end to end in one cell list and prints them through a local Writer.
 */
#include "table/tabla.h"

#include "table/writer.h"

namespace natjoin {

void tabla::addRow(Row cells) {
  cells_.insert(cells_.end(), cells.begin(), cells.end());
  // This end is also the next row's start; an empty row repeats it.
  rowEnd_.push_back(cells_.size());
}

void tabla::drawHeader(std::ostream& out) const {
  Writer w(out);
  writeHeader(w, *this);
  w.flush();
}

void tabla::drawData(std::ostream& out) const {
  Writer w(out);
  writeHeader(w, *this);
  std::string line;
  for (std::size_t i = 0; i < rowCount(); ++i) {
    // One string serves every row, so its room is reused.
    line.clear();
    appendRow(line, row(i));
    line += '\n';
    w.write(line);
  }
  w.flush();
}

}  // namespace natjoin
