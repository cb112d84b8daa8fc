#include "format/table_file.h"

#include "format/csv_table.h"
#include "format/record_builder.h"
#include "format/tsv_table.h"

namespace natjoin::format {

void readTableFile(std::string_view file, const Dialect& dialect, std::string& rows,
                   TableRead& read, const TableWarnings& warnings) {
  // A UTF-8 byte-order mark before the header is no part of the first name.
  const std::size_t from = file.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  detail::RecordBuilder builder(file, rows, read, warnings);
  if (dialect.format == TableFormat::kTsv) {
    detail::parseTsv(file, from, builder);
  } else {
    detail::parseCsv(file, from, dialect.delimiter, builder);
  }
  builder.finish();
}

}  // namespace natjoin::format
