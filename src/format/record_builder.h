// What a table file's parser hands on, record by record: the first record of
// the file is the header, every other one a row line of the engine's row form.
// A large file is parsed in stretches side by side, a builder each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "debug_assert.h"
#include "format/table_file.h"

namespace natjoin::format::detail {

// A warning met in a stretch, placed at a row of the stretch's own rows (or at
// the header): stretches are put together before their warnings are said.
struct PendingWarning {
  std::size_t row;  // offset in the stretch's rows, or kAtHeader
  notice::Parts parts;
  static constexpr std::size_t kAtHeader = ~std::size_t{0};
};

// A run of a stretch's rows: bytes of the file itself, or bytes written into
// the stretch's rows from `owned` on.
struct RowRun {
  const char* file = nullptr;  // or none: written
  std::size_t owned = 0;
  std::size_t size = 0;
};

class RecordBuilder {
 public:
  // Rows go to `rows`; `header`: the stretch opens the file, so its first
  // record is the header. `badUtf8` is the file's first byte that is not
  // UTF-8 (or its size); `name` the table's, for warnings. `keepsFile`: the
  // file's bytes outlive the rows, which may then be runs of them (runs()).
  RecordBuilder(std::string& rows, bool header, std::size_t badUtf8, std::string_view name,
                bool keepsFile = false)
      : rows_(rows), header_(header), badUtf8_(badUtf8), name_(name), keepsFile_(keepsFile) {}

  // A record that begins on `line` of the file (counted from 1).
  void beginRecord(std::size_t line);
  // The next field's text, as the file means it (unquoted, unescaped).
  void field(std::string_view text);
  // A record that begins on `line` whose fields need no quotes nor escapes in
  // the row form, `text` its row line (never the header): instead of
  // beginRecord() and field() per field; endRecord() ends it.
  void plainRecord(std::size_t line, std::string_view text) {
    beginRecord(line);
    NATJOIN_ASSERT(!header_);
    rows_ += text;
  }
  // The text to append a record's row line to, for a record whose fields
  // need no escape (never the header): writtenRecord() then takes the bytes
  // appended as its row line, or the caller puts the text back as it was.
  // Most records that are not their own row line are written so, once.
  std::string& rowsToWrite() {
    NATJOIN_ASSERT(!header_);
    if (keepsFile_) beforeWriting();
    return rows_;
  }
  // A record that begins on `line`, whose row line is the bytes of
  // rowsToWrite() from `from` on; endRecord() ends it.
  void writtenRecord(std::size_t line, std::size_t from) {
    NATJOIN_ASSERT(!header_ && from <= rows_.size() && !endsKept());
    begin(line, kept_ + from);
  }
  // Whether plainLine() may be called: the file's bytes outlive the rows.
  bool keepsFile() const { return keepsFile_; }
  // plainRecord() for a record whose line in the file, line end and all
  // (`withFeed`, a CR LF or a line feed), is its row line, kept where it lies
  // (keepsFile()): most rows of most files are then never copied.
  void plainLine(std::size_t line, std::string_view withFeed);
  // Whether the next record is the header.
  bool atHeader() const { return header_; }
  // The record ends before byte `end` of the file.
  void endRecord(std::size_t end);

  // A quote inside a field that neither opens nor closes it, in the current record.
  void strayQuote();
  // A quoted field that opened on `line` and never closes.
  void unclosedQuote(std::size_t line);

  std::vector<std::string>& names() { return names_; }
  std::size_t rows() const { return rowCount_; }
  // The bytes of the rows so far, written and kept in the file.
  std::size_t bytes() const { return kept_ + rows_.size(); }
  // The rows in order, once the stretch is parsed: a run of written bytes
  // alone unless the builder keeps the file.
  const std::vector<RowRun>& runs() {
    closeWritten();
    return runs_;
  }
  std::size_t records() const { return records_; }
  std::size_t headerLine() const { return headerLine_; }
  // The line the last record began on when a quoted field of it never
  // closed, so that it ran to the end of the bytes parsed; else 0.
  std::size_t openRecordLine() const { return openRecordLine_; }
  // Whether this stretch said the file's first byte that is not UTF-8.
  bool saidUtf8() const { return utf8Said_; }
  std::vector<std::pair<std::size_t, std::size_t>>& lineJumps() { return lineJumps_; }
  std::vector<PendingWarning>& warnings() { return warnings_; }

 private:
  // A run kept shorter than this is written out once bytes are written
  // after it: a run costs a record and a piece of rows, more than a few short
  // lines copied. (Keeping every run, a table with an empty field on every
  // fifth line peaked 20% higher; one with a quoted text CSV leaves bare on
  // every fiftieth kept its lines and peaked 30% lower than at 64 KiB.)
  static constexpr std::size_t kKeptAtLeast = 256;

  void warn(notice::Parts parts);
  // beginRecord() but for the bytes it writes, for a row at `rowAt` of the
  // stretch's rows.
  void begin(std::size_t line, std::size_t rowAt);
  void begin(std::size_t line) { begin(line, bytes()); }
  // Bytes are about to be written: a short run kept just before is written first.
  void beforeWriting();
  // Ends the run of bytes written since the last run, if any.
  void closeWritten();
  // Whether the rows so far end with a run kept in the file, no byte written after it.
  bool endsKept() const {
    return !runs_.empty() && runs_.back().file && rows_.size() == writtenAt_;
  }

  std::string& rows_;
  bool header_;  // the next record is the header
  std::size_t badUtf8_;
  std::string_view name_;
  bool strayQuote_ = false;  // in the current record, said once
  bool utf8Said_ = false;
  bool keepsFile_;
  bool keptLine_ = false;      // the current record is a line of the file, kept
  std::size_t kept_ = 0;       // bytes of the rows kept in the file
  std::size_t writtenAt_ = 0;  // where in rows_ the bytes of no run yet begin
  std::vector<RowRun> runs_;
  std::size_t rowAt_ = 0;  // the current row's offset in the stretch's rows (bytes())
  // The line a row that follows without a jump begins on. A stretch's first
  // row always gives its line (none is line 0): the stretch cannot know the
  // rows before it, and putting the stretches together drops what follows on.
  std::size_t nextLine_ = 0;
  std::size_t fields_ = 0;  // of the current record
  std::size_t records_ = 0;
  std::size_t rowCount_ = 0;
  std::size_t headerLine_ = 0;
  std::size_t recordLine_ = 0;  // of the current record
  std::size_t openRecordLine_ = 0;
  std::vector<std::string> names_;
  std::vector<std::pair<std::size_t, std::size_t>> lineJumps_;  // local row index, line
  std::vector<PendingWarning> warnings_;
};

}  // namespace natjoin::format::detail
