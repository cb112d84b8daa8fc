#include "input/scanner.h"

#include <cstring>

namespace natjoin {

std::string_view trimSpaces(std::string_view s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool isBlank(std::string_view line) {
  return line.find_first_not_of(' ') == std::string_view::npos;
}

bool readNextLine(std::string_view& text, std::string_view& line) {
  while (!text.empty()) {
    const void* nl = std::memchr(text.data(), '\n', text.size());
    std::size_t len = nl ? static_cast<const char*>(nl) - text.data() : text.size();
    line = text.substr(0, len);
    text.remove_prefix(nl ? len + 1 : len);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!isBlank(line)) return true;
  }
  line = {};
  return false;
}

std::string_view readNextWord(std::string_view& list, Nesting nesting) {
  std::size_t end = 0;
  if (nesting == Nesting::kFlat) {
    end = list.find(',');
    if (end == std::string_view::npos) end = list.size();
  } else {
    int depth = 0;
    for (; end < list.size(); ++end) {
      char c = list[end];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (depth > 0) --depth;
      } else if (c == ',' && depth == 0) {
        break;
      }
    }
  }
  std::string_view word = trimSpaces(list.substr(0, end));
  list.remove_prefix(end < list.size() ? end + 1 : end);
  return word;
}

namespace {

// Position of the quote that closes a text cell opened just before `from`, and
// the position after the spaces that follow it; npos when the cell never closes.
std::size_t closingQuote(std::string_view line, std::size_t from, std::size_t& after) {
  for (std::size_t q = line.find('\'', from); q != std::string_view::npos;
       q = line.find('\'', q + 1)) {
    std::size_t next = q + 1;
    while (next < line.size() && line[next] == ' ') ++next;
    if (next == line.size() || line[next] == ',') {
      after = next;
      return q;
    }
  }
  return std::string_view::npos;
}

}  // namespace

void readRowCells(std::string_view line, std::vector<std::string_view>& cells) {
  std::size_t i = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (i < n && line[i] == ' ') ++i;
    if (i == n) return;  // nothing after the last comma
    if (line[i] == '\'') {
      std::size_t after = n;
      std::size_t q = closingQuote(line, i + 1, after);
      if (q == std::string_view::npos) {
        cells.push_back(line.substr(i + 1));
        return;
      }
      cells.push_back(line.substr(i + 1, q - i - 1));
      i = after;
    } else {
      std::size_t comma = line.find(',', i);
      if (comma == std::string_view::npos) comma = n;
      std::size_t end = comma;
      while (end > i && line[end - 1] == ' ') --end;
      cells.push_back(line.substr(i, end - i));
      i = comma;
    }
    if (i == n) return;
    ++i;  // the comma
  }
}

}  // namespace natjoin
