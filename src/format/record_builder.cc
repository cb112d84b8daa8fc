#include "format/record_builder.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "format/cell_escape.h"

namespace natjoin::format::detail {

void RecordBuilder::warn(notice::Parts parts) {
  warnings_.push_back(
      PendingWarning{header_ ? PendingWarning::kAtHeader : rowAt_, std::move(parts)});
}

void RecordBuilder::beginRecord(std::size_t line) {
  begin(line);
  if (keepsFile_ && !header_) beforeWriting();
}

void RecordBuilder::beforeWriting() {
  if (!endsKept()) return;
  const RowRun last = runs_.back();
  if (last.size >= kKeptAtLeast) return;
  runs_.pop_back();
  kept_ -= last.size;
  // The written run before it goes on with its bytes.
  if (!runs_.empty() && !runs_.back().file &&
      runs_.back().owned + runs_.back().size == writtenAt_) {
    writtenAt_ = runs_.back().owned;
    runs_.pop_back();
  }
  rows_.append(last.file, last.size);
}

void RecordBuilder::begin(std::size_t line, std::size_t rowAt) {
  ++records_;
  strayQuote_ = false;
  fields_ = 0;
  keptLine_ = false;
  rowAt_ = rowAt;
  recordLine_ = line;
  if (header_) {
    headerLine_ = line;
  } else if (line != nextLine_) {
    lineJumps_.emplace_back(rowCount_, line);
  }
  nextLine_ = line + 1;
}

void RecordBuilder::field(std::string_view text) {
  if (header_) {
    names_.emplace_back(text);
  } else {
    if (fields_ != 0) rows_ += ',';
    appendEscapedCell(rows_, text);
  }
  ++fields_;
}

void RecordBuilder::endRecord(std::size_t end) {
  // The first byte that is not UTF-8 is said once, at the record that holds it.
  if (!utf8Said_ && badUtf8_ < end) {
    utf8Said_ = true;
    badUtf8_ = ~std::size_t{0};
    warn(notice::InvalidUtf8{noticeText(name_)});
  }
  if (!header_) {
    if (!keptLine_) rows_ += '\n';
    ++rowCount_;
    return;
  }
  // A repeat is found by sorting, not by a set of the names: a header may
  // name a million columns, and a set costs some 50 bytes a name.
  std::vector<std::uint32_t> order(names_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return names_[x] < names_[y]; });
  std::vector<char> repeated(names_.size(), 0);
  for (std::size_t k = 1; k < order.size(); ++k)
    repeated[order[k]] = names_[order[k]] == names_[order[k - 1]];
  for (std::size_t c = 0; c < names_.size(); ++c) {
    const std::string& name = names_[c];
    if (name.empty()) {
      warn(notice::EmptyColumnName{noticeText(name_), c + 1});
    } else if (repeated[c]) {
      warn(notice::RepeatedColumnName{noticeText(name_), noticeText(name)});
    }
  }
  header_ = false;
}

void RecordBuilder::plainLine(std::size_t line, std::string_view withFeed) {
  NATJOIN_ASSERT(keepsFile_ && !withFeed.empty() && withFeed.back() == '\n');
  begin(line);
  NATJOIN_ASSERT(!header_);
  keptLine_ = true;
  kept_ += withFeed.size();
  if (endsKept() && runs_.back().file + runs_.back().size == withFeed.data()) {
    runs_.back().size += withFeed.size();  // the line after the last one kept
    return;
  }
  // A run of its own. One kept just before it but apart (blank lines
  // between) is written out if short, as before bytes written.
  beforeWriting();
  closeWritten();
  runs_.push_back(RowRun{withFeed.data(), 0, withFeed.size()});
}

void RecordBuilder::closeWritten() {
  if (rows_.size() == writtenAt_) return;
  runs_.push_back(RowRun{nullptr, writtenAt_, rows_.size() - writtenAt_});
  writtenAt_ = rows_.size();
}

void RecordBuilder::strayQuote() {
  if (std::exchange(strayQuote_, true)) return;
  warn(notice::StrayQuote{noticeText(name_)});
}

void RecordBuilder::unclosedQuote(std::size_t line) {
  openRecordLine_ = recordLine_;
  warn(notice::UnclosedQuote{noticeText(name_), line});
}

}  // namespace natjoin::format::detail
