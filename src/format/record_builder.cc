#include "format/record_builder.h"

#include <unordered_set>
#include <utility>

#include "format/cell_escape.h"
#include "format/utf8.h"

namespace natjoin::format::detail {

RecordBuilder::RecordBuilder(std::string_view file, std::string& rows, TableRead& read,
                             const TableWarnings& warnings)
    : file_(file),
      rows_(rows),
      read_(read),
      warnings_(warnings),
      badUtf8_(firstInvalidUtf8(file)) {}

void RecordBuilder::warn(Warning kind, std::size_t offset,
                         std::initializer_list<std::string> args) {
  if (!warnings_.diagnostics) return;
  warnings_.diagnostics->warn(warnings_.group,
                              Notice{kind, offset, std::vector<std::string>(args)});
}

void RecordBuilder::beginRecord(std::size_t line) {
  records_ = true;
  strayQuote_ = false;
  fields_ = 0;
  rowAt_ = rows_.size();
  if (header_) {
    read_.headerLine = line;
  } else if (line != nextLine_) {
    read_.lineJumps.emplace_back(read_.rows, line);
  }
  nextLine_ = line + 1;
}

void RecordBuilder::field(std::string_view text) {
  if (header_) {
    read_.names.emplace_back(text);
  } else {
    if (fields_ != 0) rows_ += ',';
    appendEscapedCell(rows_, text);
  }
  ++fields_;
}

void RecordBuilder::endRecord(std::size_t end) {
  const std::size_t offset = header_ ? warnings_.group : rowAt_;
  if (header_) {
    header_ = false;
    std::unordered_set<std::string_view> seen;
    for (std::size_t c = 0; c < read_.names.size(); ++c) {
      const std::string& name = read_.names[c];
      if (name.empty()) {
        warn(Warning::kEmptyColumnName, offset,
             {std::string(warnings_.name), std::to_string(c + 1)});
      } else if (!seen.insert(name).second) {
        warn(Warning::kRepeatedColumnName, offset,
             {std::string(warnings_.name), name.substr(0, 1024)});
      }
    }
  } else {
    rows_ += '\n';
    ++read_.rows;
  }
  // The first byte that is not UTF-8 is said once, at the record that holds it.
  if (!utf8Said_ && badUtf8_ < end) {
    utf8Said_ = true;
    warn(Warning::kInvalidUtf8, offset, {std::string(warnings_.name)});
  }
}

void RecordBuilder::strayQuote() {
  if (std::exchange(strayQuote_, true)) return;
  warn(Warning::kStrayQuote, header_ ? warnings_.group : rowAt_, {std::string(warnings_.name)});
}

void RecordBuilder::unclosedQuote(std::size_t line) {
  warn(Warning::kUnclosedQuote, header_ ? warnings_.group : rowAt_,
       {std::string(warnings_.name), std::to_string(line)});
}

void RecordBuilder::finish() {
  if (!records_) warn(Warning::kEmptyFile, warnings_.group, {std::string(warnings_.name)});
}

}  // namespace natjoin::format::detail
