// Arbitrary bytes through the reader, the query evaluation and the writer, in
// memory. Besides surviving every input, natjoin must keep these properties:
//  - the output starts with the input's bytes, plus one line break when the
//    last line has none (CR LF when the query line ends so, as every line
//    break natjoin adds);
//  - the result section follows exactly when the query line names a table;
//  - every text of the held result (name, columns, types, cells) is a view
//    into the input, so no byte comes from anywhere else;
//  - the streamed output equals the plain evaluation of tests/reference.h,
//    whose join pairs columns by name on its own, and so does the held fold
//    of hozzaad;
//  - the output does not depend on the number of threads, nor on whether the
//    run says what it has read (as a mapped INPUT that gives its pages back
//    is told), and every stretch it says it has read lies in the input;
//  - the result-only output is the result section without its empty line;
//  - the result section, read back as the one table of an input, gives
//    exactly the result's cells: the writer's quoting loses nothing;
//  - the warnings (those kept and the counts of those left out) are the same
//    on one thread and on three, and checking (--strict's pass, which joins
//    nothing) finds exactly them, but for the rows of the result so far, which
//    only a join counts;
//  - when the stream fails part way (a full disk), run() ends with the
//    stream's exception, and what the stream took is a prefix of the output,
//    on one thread and on several.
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
#include <utility>
#include <variant>
#include <vector>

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

// The output of run() on `threads` threads, or only its result section; its
// warnings go to `report` when it is given.
std::string output(std::string_view text, unsigned threads, bool resultOnly = false,
                   natjoin::Report* report = nullptr) {
  std::ostringstream out;
  natjoin::run(
      text, out,
      natjoin::Options{.threads = threads, .splitEverything = true, .resultOnly = resultOnly},
      report);
  return std::move(out).str();
}

// The output of run() on `threads` threads told of the stretches it has read,
// as a mapped INPUT that gives its pages back is: each must lie in the input.
std::string outputTellingSpent(std::string_view text, unsigned threads) {
  std::ostringstream out;
  natjoin::Options options{.threads = threads, .splitEverything = true};
  options.spent = [text](std::string_view part) {
    if (part.data() < text.data() || part.data() + part.size() > text.data() + text.size())
      broken("every stretch a run says it has read lies in the input");
  };
  natjoin::run(text, out, options);
  return std::move(out).str();
}

// What a collector holds, comparable: the warnings kept, then per kind and
// table the count of those left out with the last one kept.
struct Warned {
  std::vector<natjoin::Notice> kept;
  std::vector<natjoin::Diagnostics::Dropped> dropped;
  bool operator==(const Warned&) const = default;
};

// `joined` false: without the rows of the result so far, which checking does not know.
Warned warned(const natjoin::Diagnostics& d, bool joined = true) {
  Warned w{d.notices(), d.dropped()};
  auto forget = [&](natjoin::Notice& n) {
    if (auto* p = std::get_if<natjoin::notice::NoSharedColumn>(&n.parts); p && p->left.empty())
      p->leftRows.reset();
  };
  if (!joined) {
    for (natjoin::Notice& n : w.kept) forget(n);
    for (natjoin::Diagnostics::Dropped& x : w.dropped) forget(x.last);
  }
  return w;
}

void checkWarnings(std::string_view text, const natjoin::Report& one,
                   const natjoin::Report& three) {
  if (warned(one.diagnostics) != warned(three.diagnostics) ||
      one.diagnostics.total() != three.diagnostics.total())
    broken("the warnings are the same on one thread and on three");
  natjoin::Report checked;
  natjoin::check(text, checked);
  if (warned(checked.diagnostics, false) != warned(one.diagnostics, false) ||
      checked.diagnostics.total() != one.diagnostics.total())
    broken("checking finds exactly the warnings a run gives");
}

void checkFailingStream(std::string_view text, const std::string& out) {
  // The room is picked from the input, so the fuzzer steers where the failure
  // falls, and whether the workers of several threads must stop with it.
  std::size_t room = 0;
  for (char c : text.substr(0, 8)) room = room * 31 + static_cast<unsigned char>(c);
  const unsigned threads = room % 2 ? 3 : 1;
  room %= out.size() + 1;
  FullAfter buf(room);
  std::ostream stream(&buf);
  stream.exceptions(std::ios::badbit | std::ios::failbit);
  bool failed = false;
  try {
    natjoin::run(text, stream, natjoin::Options{.threads = threads, .splitEverything = true});
  } catch (const std::ios_base::failure&) {
    failed = true;
  }
  if (failed != (room < out.size())) broken("run() fails exactly when the stream does");
  if (buf.taken() != std::string_view(out).substr(0, room))
    broken("a failing stream took a prefix of the output");
}

// The result held: the named tables loaded whole and folded with hozzaad.
natjoin::tabla checkHeldFold(const natjoin::Input& in, std::string_view text) {
  natjoin::tabla result;
  if (const natjoin::TableText* first = in.find(in.queryNames.front()))
    result = natjoin::load(*first);
  for (std::size_t q = 1; q < in.queryNames.size(); ++q)
    if (const natjoin::TableText* t = in.find(in.queryNames[q]))
      result = natjoin::hozzaad(result, natjoin::load(*t));
  const natjoin::tabla plain = natjoin::testing::plainFold(in);
  bool same = result.headers() == plain.headers() && result.rowCount() == plain.rowCount();
  for (std::size_t i = 0; same && i < result.headers().size(); ++i)
    same = result.typeAt(i) == plain.typeAt(i);
  for (std::size_t r = 0; same && r < result.rowCount(); ++r)
    same = std::ranges::equal(result.row(r), plain.row(r));
  if (!same) broken("the held fold equals the plain fold");
  if (!inside(result.name(), text)) broken("the result's name lies inside the input");
  for (std::string_view h : result.headers())
    if (!inside(h, text)) broken("every column name lies inside the input");
  for (std::string_view h : result.headerTypes())
    if (!inside(h, text)) broken("every column type lies inside the input");
  for (std::size_t r = 0; r < result.rowCount(); ++r)
    for (std::string_view cell : result.row(r))
      if (!inside(cell, text)) broken("every result cell lies inside the input");
  return result;
}

// The result section (its empty line, header line and rows) read back as the
// only table of an input: its rows must be exactly the held result's cells.
void checkReadBack(std::string_view section, const natjoin::tabla& result) {
  const std::string text = "q(result)\n" + std::string(section);
  natjoin::Input back;
  natjoin::processInput(text, back);
  const natjoin::TableText* table = back.find("result");
  if (!table || back.tables.size() != 1) broken("the result section reads back as one table");
  const natjoin::tabla read = natjoin::load(*table);
  if (read.rowCount() != result.rowCount()) broken("the result reads back with all its rows");
  for (std::size_t r = 0; r < result.rowCount(); ++r)
    if (!std::ranges::equal(read.row(r), result.row(r)))
      broken("each result row reads back as its cells");
}

}  // namespace

// --left and --full write the rows of the reference's SQL LEFT and FULL fold
// (the inner join's rows and the unmatched ones, every right row somewhere),
// the same on one thread and on three.
void checkOuterJoins(std::string_view text) {
  using natjoin::testing::Outer;
  for (Outer outer : {Outer::kLeft, Outer::kFull}) {
    const std::string want = natjoin::testing::referenceOutput(text, outer);
    for (unsigned threads : {1u, 3u}) {
      std::ostringstream out;
      natjoin::run(text, out,
                   natjoin::Options{.threads = threads,
                                    .splitEverything = true,
                                    .left = outer == Outer::kLeft,
                                    .full = outer == Outer::kFull});
      if (out.str() != want) broken("--left and --full write the reference's outer fold");
    }
  }
}

// --on, --select and --rename, with and without --left, write the same bytes
// on one thread and on three, with every input split; names the tables lack
// are told by unknownName() and not run.
void checkAskedColumns(std::string_view text) {
  using Names = std::vector<std::string>;
  const Names ons[] = {{}, {"a"}, {"b", "a"}};
  const Names selects[] = {{}, {"a"}, {"b", "a", "a_2"}};
  for (const Names& on : ons)
    for (const Names& select : selects)
      for (bool left : {false, true}) {
        natjoin::Options options{.threads = 1, .splitEverything = true, .left = left};
        options.on = on;
        options.select = select;
        if (!select.empty()) options.renames = {{"t.x", "a"}};
        if (natjoin::unknownName(text, options)) continue;
        std::ostringstream one, three;
        natjoin::run(text, one, options);
        options.threads = 3;
        natjoin::run(text, three, options);
        if (one.str() != three.str())
          broken("--on, --select and --rename write the same on one thread and on three");
      }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The fuzzer's buffer is exactly `size` bytes, so a read past it is caught.
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  natjoin::Input in;
  natjoin::processInput(text, in);
  if (!in.queryNames.empty() && !smallEnough(in)) return -1;  // kept out of the corpus

  natjoin::Report one, three;
  const std::string out = output(text, 1, false, &one);
  if (output(text, 3, false, &three) != out)
    broken("the output is the same on one thread and on three");
  checkWarnings(text, one, three);
  if (outputTellingSpent(text, 3) != out)
    broken("the output is the same when the run says what it has read");

  const std::string_view eol = natjoin::testing::addedLineBreak(text);
  const bool addsBreak = !text.empty() && text.back() != '\n';
  const std::size_t copied = text.size() + (addsBreak ? eol.size() : 0);
  if (out.size() < copied || std::string_view(out).substr(0, text.size()) != text ||
      (addsBreak && std::string_view(out).substr(text.size(), eol.size()) != eol))
    broken("the output starts with the input's bytes");
  const std::string_view rest = std::string_view(out).substr(copied);
  if (in.queryNames.empty()) {
    if (!rest.empty()) broken("no result section when the query names no table");
  } else {
    if (rest.substr(0, eol.size()) != eol || rest.substr(eol.size(), 7) != "result(")
      broken("a result section when the query names a table");
    checkReadBack(rest, checkHeldFold(in, text));
  }
  if (output(text, 3, true) != rest.substr(in.queryNames.empty() ? 0 : eol.size()))
    broken("the result only is the result section without its empty line");
  if (out != natjoin::testing::referenceOutput(text))
    broken("the streamed output equals the held fold");
  checkFailingStream(text, out);
  checkOuterJoins(text);
  checkAskedColumns(text);
  return 0;
}
