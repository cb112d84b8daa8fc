#include "format/delimiter_guess.h"

namespace natjoin::format {

namespace {

// Splits records of `text` at `delimiter` by the rules parseCsv reads them by,
// counting fields only.
class FieldCounter {
 public:
  FieldCounter(std::string_view text, bool whole, char delimiter)
      : text_(text), whole_(whole), delimiter_(delimiter) {}

  // The fields of the next record, or 0 when no record is left whole: the
  // text ends, or a record runs past its end while the file goes on.
  std::size_t next() {
    while (lineEndAt(at_)) skipLineEnd();  // empty lines
    if (at_ == text_.size()) return 0;
    std::size_t fields = 1;
    for (;;) {
      if (text_[at_] == '"') {
        ++at_;
        for (;;) {  // to the closing quote; "" is a quote
          const std::size_t quote = text_.find('"', at_);
          if (quote == std::string_view::npos) {
            at_ = text_.size();
            return whole_ ? fields : 0;
          }
          at_ = quote + 1;
          if (at_ < text_.size() && text_[at_] == '"') {
            ++at_;
            continue;
          }
          break;
        }
      }
      // The rest of the field: text after a closing quote is part of it.
      while (at_ < text_.size() && text_[at_] != delimiter_ && !lineEndAt(at_)) ++at_;
      if (at_ < text_.size() && text_[at_] == delimiter_) {
        ++at_;
        ++fields;
        if (at_ == text_.size()) return whole_ ? fields : 0;
        continue;
      }
      if (at_ == text_.size()) return whole_ ? fields : 0;
      skipLineEnd();
      return fields;
    }
  }

 private:
  bool lineEndAt(std::size_t i) const {
    return i < text_.size() &&
           (text_[i] == '\n' || (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n'));
  }
  void skipLineEnd() { at_ += text_[at_] == '\r' ? 2 : 1; }

  std::string_view text_;
  bool whole_;  // the text is the whole file: its last record may lack a line end
  char delimiter_;
  std::size_t at_ = 0;
};

}  // namespace

DelimiterGuess guessDelimiter(std::string_view file) {
  if (file.substr(0, 3) == "\xEF\xBB\xBF") file.remove_prefix(3);
  const bool whole = file.size() <= kGuessBytes;
  // A header longer than the bytes looked at is counted as far as they go.
  const std::string_view text = file.substr(0, kGuessBytes);

  DelimiterGuess best;
  bool bestAgreed = false;
  std::size_t bestFields = 0;
  for (char delimiter : kGuessedDelimiters) {
    FieldCounter counter(text, whole, delimiter);
    std::size_t header = counter.next();
    if (header == 0 && !whole) header = FieldCounter(text, true, delimiter).next();
    if (header < 2) continue;
    std::size_t records = 0, agreeing = 0;
    for (std::size_t fields; records < kGuessRecords && (fields = counter.next()) != 0; ++records)
      agreeing += fields == header;
    if (agreeing * 2 < records) continue;
    const bool agreed = agreeing == records;
    // Strictly better only: the earlier delimiter keeps a tie.
    if (best.found && (bestAgreed > agreed || (bestAgreed == agreed && bestFields >= header)))
      continue;
    best = DelimiterGuess{delimiter, true};
    bestAgreed = agreed;
    bestFields = header;
  }
  return best;
}

}  // namespace natjoin::format
