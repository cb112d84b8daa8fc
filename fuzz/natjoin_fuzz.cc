// Arbitrary bytes through the reader, the query evaluation and the writer, in
// memory. Besides surviving every input, natjoin must keep these properties:
//  - the output starts with the input's bytes, plus one line break when the
//    last line has none;
//  - the result section follows exactly when the query line names a table;
//  - every text of the held result (name, columns, types, cells) is a view
//    into the input, so no byte comes from anywhere else;
//  - the streamed output equals the plain evaluation of tests/reference.h;
//  - when the stream fails part way (a full disk), run() ends with the
//    stream's exception, and what the stream took is a prefix of the output.
// A broken property aborts with a message, which the fuzzer reports as a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "input/reader.h"
#include "join/join.h"
#include "natjoin.h"
#include "reference.h"

namespace {

[[noreturn]] void broken(const char* property) {
  std::fprintf(stderr, "natjoin_fuzz: property broken: %s\n", property);
  std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;  // an empty view points nowhere in particular
  auto begin = reinterpret_cast<std::uintptr_t>(whole.data());
  auto p = reinterpret_cast<std::uintptr_t>(part.data());
  return p >= begin && p + part.size() <= begin + whole.size();
}

// What a table body can add to the result at most: a row per line, and per
// row the bytes of its longest line, three times over for quotes and commas.
struct Shape {
  std::size_t rows = 1;
  std::size_t width = 0;
};

Shape shapeOf(std::string_view body) {
  Shape s;
  std::size_t line = 0;
  for (char c : body) {
    if (c == '\n') {
      ++s.rows;
      line = 0;
    } else {
      s.width = std::max(s.width, 3 * ++line);
    }
  }
  return s;
}

// The rows the evaluation may build and the bytes it may write, summed over its
// steps; inputs over the limit are skipped, because their result is large by
// right (rows multiply, and rows with extra cells widen at each step), not by fault.
constexpr std::size_t kRowLimit = 20000;
constexpr std::size_t kByteLimit = std::size_t{1} << 20;

bool smallEnough(const natjoin::Input& in) {
  const natjoin::TableText* first = in.find(in.queryNames.front());
  if (!first) return true;
  Shape result = shapeOf(first->body);
  std::size_t rows = result.rows, bytes = result.rows * result.width;
  for (std::size_t q = 1; q < in.queryNames.size(); ++q) {
    const natjoin::TableText* t = in.find(in.queryNames[q]);
    if (!t) continue;
    Shape step = shapeOf(t->body);
    if (result.rows > kRowLimit / step.rows) return false;
    result.rows *= step.rows;
    result.width += step.width;
    rows += result.rows;
    if (rows > kRowLimit || result.width > kByteLimit ||
        result.rows > kByteLimit / std::max<std::size_t>(result.width, 1))
      return false;
    bytes += result.rows * result.width;
    if (bytes > kByteLimit) return false;
  }
  return true;
}

// Takes the first `room` bytes, then fails every write, as a full device does.
class FullAfter : public std::streambuf {
 public:
  explicit FullAfter(std::size_t room) : room_(room) {}
  const std::string& taken() const { return taken_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::size_t put = std::min(static_cast<std::size_t>(n), room_ - taken_.size());
    taken_.append(s, put);
    return static_cast<std::streamsize>(put);
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
  }

 private:
  std::size_t room_;
  std::string taken_;
};

void checkFailingStream(std::string_view text, const std::string& out) {
  // The room is picked from the input, so the fuzzer steers where the failure falls.
  std::size_t room = 0;
  for (char c : text.substr(0, 8)) room = room * 31 + static_cast<unsigned char>(c);
  room %= out.size() + 1;
  FullAfter buf(room);
  std::ostream stream(&buf);
  stream.exceptions(std::ios::badbit | std::ios::failbit);
  bool failed = false;
  try {
    natjoin::run(text, stream);
  } catch (const std::ios_base::failure&) {
    failed = true;
  }
  if (failed != (room < out.size())) broken("run() fails exactly when the stream does");
  if (buf.taken() != std::string_view(out).substr(0, room))
    broken("a failing stream took a prefix of the output");
}

void checkHeldFold(const natjoin::Input& in, std::string_view text) {
  natjoin::tabla result;
  if (const natjoin::TableText* first = in.find(in.queryNames.front()))
    result = natjoin::load(*first);
  for (std::size_t q = 1; q < in.queryNames.size(); ++q)
    if (const natjoin::TableText* t = in.find(in.queryNames[q]))
      result = natjoin::hozzaad(result, natjoin::load(*t));
  if (!inside(result.name(), text)) broken("the result's name lies inside the input");
  for (std::string_view h : result.headers())
    if (!inside(h, text)) broken("every column name lies inside the input");
  for (std::string_view h : result.headerTypes())
    if (!inside(h, text)) broken("every column type lies inside the input");
  for (std::size_t r = 0; r < result.rowCount(); ++r)
    for (std::string_view cell : result.row(r))
      if (!inside(cell, text)) broken("every result cell lies inside the input");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fuzzer's buffer is exactly `size` bytes, so a read past it is caught.
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  natjoin::Input in;
  natjoin::processInput(text, in);
  if (!in.queryNames.empty() && !smallEnough(in)) return -1;  // kept out of the corpus

  std::ostringstream streamed;
  natjoin::run(text, streamed);
  const std::string out = streamed.str();

  const bool addsBreak = !text.empty() && text.back() != '\n';
  const std::size_t copied = text.size() + (addsBreak ? 1 : 0);
  if (out.size() < copied || std::string_view(out).substr(0, text.size()) != text ||
      (addsBreak && out[text.size()] != '\n'))
    broken("the output starts with the input's bytes");
  const std::string_view rest = std::string_view(out).substr(copied);
  if (in.queryNames.empty()) {
    if (!rest.empty()) broken("no result section when the query names no table");
  } else {
    if (rest.substr(0, 8) != "\nresult(") broken("a result section when the query names a table");
    checkHeldFold(in, text);
  }
  if (out != natjoin::testing::referenceOutput(text))
    broken("the streamed output equals the held fold");
  checkFailingStream(text, out);
  return 0;
}
