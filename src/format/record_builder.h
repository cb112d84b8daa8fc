// What a table file's parser hands on, record by record: the first record is
// the header, every other one a row line of the engine's row form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "format/table_file.h"

namespace natjoin::format::detail {

class RecordBuilder {
 public:
  // `file` is the whole table file; records point into it by offset.
  RecordBuilder(std::string_view file, std::string& rows, TableRead& read,
                const TableWarnings& warnings);

  // A record that begins on `line` of the file (counted from 1).
  void beginRecord(std::size_t line);
  // The next field's text, as the file means it (unquoted, unescaped).
  void field(std::string_view text);
  // The record ends before byte `end` of the file.
  void endRecord(std::size_t end);

  // A quote inside a field that neither opens nor closes it, in the current record.
  void strayQuote();
  // A quoted field that opened on `line` and never closes.
  void unclosedQuote(std::size_t line);
  // The end of the file: says what the whole file lacked.
  void finish();

 private:
  void warn(Warning kind, std::size_t offset, std::initializer_list<std::string> args);

  std::string_view file_;
  std::string& rows_;
  TableRead& read_;
  TableWarnings warnings_;
  bool header_ = true;        // the next record is the header
  bool records_ = false;      // a record was seen
  bool strayQuote_ = false;   // in the current record, said once
  std::size_t rowAt_ = 0;     // the current row's offset in rows_
  std::size_t nextLine_ = 0;  // the line a row that follows without a jump begins on
  std::size_t fields_ = 0;    // of the current record
  std::size_t badUtf8_ = 0;   // the file's first byte that is not UTF-8, or npos
  bool utf8Said_ = false;
};

}  // namespace natjoin::format::detail
