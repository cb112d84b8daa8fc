#include "io/table_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/delimiter_guess.h"
#include "format/table_set.h"
#include "io/command.h"
#include "io/compressed.h"
#include "io/error.h"
#include "io/files.h"
#include "io/output_file.h"
#include "io/report.h"
#include "io/run_source.h"
#include "io/shown.h"
#include "io/stream_reader.h"
#include "messages.h"
#include "natjoin.h"
#include "parallel/chunk_plan.h"

namespace natjoin::io {

namespace {

namespace msg = natjoin::messages;

// A table is named after its file: no folder, no compression's extension
// (".gz", ".zst", ".bz2", ".xz"), no extension.
std::string tableName(const std::string& path) {
  if (path == "-") return "stdin";
  std::string_view name = path;
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  for (std::string_view ext : {".gz", ".zst", ".bz2", ".xz"})
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
      name.remove_suffix(ext.size());
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot != 0)
    name = name.substr(0, dot);
  return std::string(name);
}

// How the fields of a table file holding `file` are split: TSV's tab, -d's
// delimiter, or else the one its first records show; `split` says which.
format::Dialect dialectOf(const Arguments& arguments, std::string_view file, FileSplit& split) {
  format::Dialect dialect;
  if (arguments.tsv) {
    dialect.format = format::TableFormat::kTsv;
    dialect.delimiter = '\t';
    split.how = FileSplit::How::kTsv;
  } else if (arguments.delimiter) {
    dialect.delimiter = *arguments.delimiter;
    split.how = FileSplit::How::kGiven;
  } else {
    const format::DelimiterGuess guess = format::guessDelimiter(file);
    dialect.delimiter = guess.delimiter;
    split.how = guess.found ? FileSplit::How::kFound : FileSplit::How::kNoneFound;
  }
  split.delimiter = dialect.delimiter;
  return dialect;
}

// A table file as messages name it, before fail() or shownPath() escapes it.
std::string fileName(const std::string& path) {
  return path == "-" ? std::string(msg::kStdin) : path;
}

// A first table file at least this large (compressed: a quarter of it) streams
// through the join rather than being held whole; standard input and other
// files that are not regular always do. Smaller ones are read whole, within
// the bound's 64 MiB, and keep --explain's look at their keys.
constexpr std::size_t kStreamFrom = std::size_t{16} << 20;

// A file's bytes for a streamed table: a failure to read them is thrown, to
// end the run with OUTPUT as it was, about the file `name`.
class FileBytes : public format::ByteSource {
 public:
  FileBytes(StreamReader reader, std::string name, std::size_t total)
      : reader_(std::move(reader)), name_(std::move(name)), total_(total) {}
  std::size_t read(char* to, std::size_t size) override {
    const std::size_t got = reader_.read(to, size);
    if (got == 0 && !reader_.why().empty()) {
      failed_ = true;
      throw Failure(Error(Error::Kind::kRead, 0, name_, reader_.why()));
    }
    return got;
  }
  std::size_t totalBytes() const override { return total_; }
  // Whether reading failed: the bytes before the failure may be garbage (a
  // damaged stream decodes to some before it is found out).
  bool failed() const { return failed_; }

 private:
  StreamReader reader_;
  std::string name_;
  std::size_t total_;
  std::atomic<bool> failed_{false};  // set on the thread that reads ahead
};

// A plain file's bytes where they lie, mapped: a stream parses and joins them
// with no copy, and the pages of each block are given back once it is
// joined, so that however large the file, little of it counts in the run's
// memory. A file cut short under natjoin is found once its last block is
// joined (a page past the new end ends natjoin by SIGBUS first).
class MappedBytes : public format::ByteSource {
 public:
  explicit MappedBytes(std::string name) : name_(std::move(name)) {}
  Text& text() { return text_; }
  std::size_t read(char* to, std::size_t size) override {
    const std::size_t n = std::min(size, text_.size() - read_);
    std::memcpy(to, text_.data() + read_, n);
    read_ += n;
    return n;
  }
  std::size_t totalBytes() const override { return text_.size(); }
  std::string_view whole() const override { return text_; }
  void parsed(std::size_t end) override {
    // From a little before the last end: the pages around a fault come in with it.
    const std::size_t from = given_ > kAround ? given_ - kAround : 0;
    text_.giveBack(std::string_view(text_).substr(from, end - from));
    given_ = end;
    if (end == text_.size() && text_.shrank()) {
      failed_ = true;
      throw Failure(Error(Error::Kind::kShrank, 0, name_));
    }
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kAround = std::size_t{1} << 20;
  std::string name_;
  Text text_;
  std::size_t read_ = 0, given_ = 0;
  bool failed_ = false;  // set as a block is given up, on the thread that joins
};

// Whether `a` and `b` name one file that exists.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  if (a == "-" || b == "-" || ::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0)
    return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The table files of the command line, read into the engine's row form. What
// the files hold wrong is kept apart from what the join finds, which a run cut
// short finds again.
class TableFiles : public RunSource {
 public:
  explicit TableFiles(const Arguments& arguments) : arguments_(arguments) {}

  // Every table is read whole, into memory of its own: OUTPUT may be one of them.
  int read(bool keepWarnings) override {
    const unsigned threads = usableThreads(arguments_.options.threads);
    for (const std::string& path : arguments_.tables) {
      const std::string name = fileName(path);
      if (tables_.size() == 0) {
        bool streamed = false;
        if (const int status = readStreamed(path, keepWarnings, threads, streamed)) return status;
        if (streamed) continue;
      }
      Text file;
      // Its bytes are parsed once, by all threads side by side.
      if (const int status = readWhole(path, name, file, Mapping::kAsTouched)) return status;
      const format::Dialect dialect = dialectOf(arguments_, file, splits_.emplace_back());
      tables_.add(tableName(path), file, dialect, keepWarnings ? &readWarnings_ : nullptr, threads);
      splits_.back().table = tables_.name(tables_.size() - 1);
      // Its rows were read from the mapped file, which is to have held them all.
      if (file.shrank()) return fail(name, msg::kInputShrank);
    }
    input_ = &tables_.input(threads);
    if (stream_) {
      // The other files are read: a streamed one mapped is the only one left
      // to shrink, and is touched from now on, while the join is planned.
      if (mapped_) blameIfLost(fileName(arguments_.tables.front()));
      stream_->readAhead();
    }
    return 0;
  }

  format::CellSpelling cells() const override { return format::CellSpelling::kEscaped; }
  OutputSource output(const Options&, const std::string&) override { return OutputSource{}; }

  void join(std::ostream& out, const Options& options, Report* report) override {
    natjoin::join(tables_.text(), *input_, out, options, report, stream_ ? &*stream_ : nullptr);
    takeStreamWarnings();
  }
  // A streamed first table's rows are not read again: only the warnings its
  // stream met are kept.
  void check(Report& report, const Options& options) override {
    natjoin::checkJoin(tables_.text(), *input_, report, options);
    takeStreamWarnings();
  }
  std::optional<UnknownName> unknownName(const Options& options) const override {
    return natjoin::unknownName(*input_, options);
  }
  void takeReadWarnings(Diagnostics& diagnostics) override {
    diagnostics.merge(std::move(readWarnings_));  // leaves them empty
  }

  std::string warningLines(const Diagnostics& diagnostics) const override {
    const Locate locate = [&](const std::vector<std::size_t>& offsets) {
      std::vector<Place> places;
      for (const format::TableSet::Place& p : tables_.places(offsets)) {
        if (p.table == format::TableSet::kQuery) {
          places.push_back(Place{});
        } else {
          places.push_back(
              Place{shownPath(fileName(arguments_.tables[p.table])) + ":" + std::to_string(p.line),
                    p.line});
        }
      }
      return places;
    };
    return io::warningLines(locate, diagnostics);
  }
  std::string explainLines(const Report& report, double seconds) const override {
    return explainSplitLines(splits_) + io::explainLines(input_->queryNames, report, seconds);
  }
  std::string blamed() const override { return fileName(arguments_.tables.front()); }

 private:
  // Opens the first table file `path` as a stream when it is to stream
  // (`streamed` then set) and reads its header; 0, or the exit status once
  // the reason is said.
  int readStreamed(const std::string& path, bool keepWarnings, unsigned threads, bool& streamed) {
    // --strict reads every row before the output; OUTPUT may be this file.
    if (arguments_.strict || sameFile(path, arguments_.output)) return 0;
    const std::string name = fileName(path);
    // Known by its size before it is opened: standard input cannot be read twice.
    struct stat st;
    const bool known =
        path == "-" ? ::fstat(STDIN_FILENO, &st) == 0 : ::stat(path.c_str(), &st) == 0;
    const bool regular = known && S_ISREG(st.st_mode);
    const auto size = regular ? static_cast<std::size_t>(st.st_size) : std::size_t{0};
    if (regular && size < kStreamFrom / 4) return 0;
    StreamReader reader;
    if (const int error = reader.open(path)) return fail(name, std::strerror(error));
    const bool compressed = reader.compression() != Compression::kNone;
    // A plain file of this size is read whole again, from its start; a
    // larger one is mapped, where its pages can be given back once joined.
    const bool plainFile = regular && path != "-" && !compressed;
    if (plainFile && size < kStreamFrom) return 0;
    if (plainFile) {
      blameIfLost(name);
      if (Error error = readFile(path, mapped_.emplace(name).text(), Mapping::kStreamed))
        return fail(std::move(error).about(name));
      if (!mapped_->text().givesBack()) mapped_.reset();
    }
    if (mapped_) {
      stream_.emplace(*mapped_, streamBlockBytes(threads));
    } else {
      bytes_.emplace(std::move(reader), name, compressed ? 0 : size);
      stream_.emplace(*bytes_, streamBlockBytes(threads));
    }
    if (Error error = unreadableText(stream_->head())) return fail(std::move(error).about(name));
    const format::Dialect dialect = dialectOf(arguments_, stream_->head(), splits_.emplace_back());
    tables_.addStream(tableName(path), *stream_, dialect, keepWarnings ? &readWarnings_ : nullptr,
                      threads);
    splits_.back().table = tables_.name(tables_.size() - 1);
    streamed = true;
    return 0;
  }

  // The warnings of the streamed table's later blocks, unless its bytes failed.
  void takeStreamWarnings() {
    if (!stream_) return;
    Diagnostics later = stream_->takeWarnings();
    if (!(bytes_ ? bytes_->failed() : mapped_->failed())) readWarnings_.merge(std::move(later));
  }

  const Arguments& arguments_;
  std::optional<FileBytes> bytes_;     // before the stream, which reads it
  std::optional<MappedBytes> mapped_;  // or which parses it where it lies
  std::optional<format::TableStream> stream_;
  format::TableSet tables_;
  const Input* input_ = nullptr;
  Diagnostics readWarnings_;       // until they are said
  std::vector<FileSplit> splits_;  // for --explain
};

}  // namespace

int runTables(const Arguments& arguments) {
  TableFiles tables(arguments);
  return runCommand(arguments, tables);
}

}  // namespace natjoin::io
