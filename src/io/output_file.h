// OUTPUT's one life, open, write, then commit or roll back, so that a
// regular OUTPUT is at every moment its former self or the whole new output.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "io/compressed.h"
#include "io/compressing_buf.h"
#include "io/error.h"
#include "io/fd.h"
#include "io/files.h"

namespace natjoin::io {

// What an output is made of besides the bytes its stream takes.
struct OutputSource {
  // The run's input, read whole before OUTPUT is opened; it may be the file
  // OUTPUT names. Null when there is no such input to keep (tables read into
  // memory of their own: OUTPUT may then be one of their files, but not one
  // still mapped, for OUTPUT may be written where it is). Where OUTPUT is to
  // be written over it, it is in memory of its own first: writesOverInput().
  const Text* input = nullptr;
  // INPUT as given ("-" is standard input), to tell whether OUTPUT is it.
  std::string inputPath;
  // The output opens with the input's bytes, which the stream then passes by
  // rather than writes (false: the stream's bytes are the whole output, -r).
  bool opensWithInput = false;
};

// How a guarded write ended. OUTPUT is the whole new output after kWritten
// (and after a kSignal that came while it was put in place); otherwise it is
// as it was before. The caller says its warnings, then reportEnd() (io/command.h).
struct WriteResult {
  enum class End {
    kWritten,      // the output is in place
    kFailed,       // OUTPUT could not be opened, written or put in place: `error`
    kInputShrank,  // the input lost bytes while natjoin read it
    kSignal,       // SIGTERM, SIGINT or SIGHUP asked natjoin to end: `signal`
    kThrown,       // the writer threw `thrown` (memory exhausted most often)
  };
  End end = End::kWritten;
  Error error;     // kFailed: what failed, about OUTPUT as given
  int signal = 0;  // kSignal
  std::exception_ptr thrown;

  static WriteResult failed(Error error) { return {End::kFailed, std::move(error), 0, nullptr}; }
  static WriteResult bySignal(int signal) { return {End::kSignal, {}, signal, nullptr}; }
};

// Whether opening OUTPUT at `path` for `source` would write over the file
// source.input is mapped from (OUTPUT is INPUT, or a link to it, and is written
// where it stands): the caller then moves the input into memory of its own
// (Text::keepInMemory) before open, which never changes its source.
bool writesOverInput(const std::string& path, const OutputSource& source);

// OUTPUT's folder, opened once when OUTPUT is: the new file is made, named,
// put in OUTPUT's place and removed relative to it, so that the folder's path
// swapped for a symbolic link during the run does not move where the output lands.
class Folder {
 public:
  Folder() = default;

  // Opens the folder at `path` (closing any held before); returns no error,
  // or a kOpen about `path`.
  Error open(const std::string& path);
  void close() { fd_.reset(); }
  bool isOpen() const { return static_cast<bool>(fd_); }
  // The descriptor *at calls take; -1 when none is open.
  int fd() const { return fd_.get(); }

 private:
  Fd fd_;
};

// OUTPUT for one run. A regular file is written as a new file beside it, which
// takes OUTPUT's place in one step at commit (a symbolic link followed, other
// hard links left with the former file); where natjoin may not create that
// file but may write OUTPUT, OUTPUT itself is written and put back on a roll
// back (any other file than the input: cut to nothing).
// Devices, pipes and "-" (standard output) are written as they are. An
// OUTPUT whose name asks for gzip or zstd (io/compressed.h) is written
// compressed, the input's bytes with the rest. From open
// until commit or roll back, SIGTERM, SIGINT and SIGHUP make the stream fail,
// so that the run unwinds to a roll back; a second such signal rolls back at
// once and ends natjoin. One OutputFile is open at a time. OUTPUT's folder
// is resolved once, at open: a commit lands in that folder whatever its path
// names by then.
class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // rolls back an output neither committed nor rolled back

  // Opens OUTPUT at `path` ("-" is standard output) for an output made of
  // `source` and the stream's bytes. `threads` above 1 copies the input on a
  // thread of its own. Returns no error, or what failed about `path` (kOpen,
  // or kUnsupported: this build cannot write the compression OUTPUT's name
  // asks for); then nothing changed. A source still mapped from a file OUTPUT
  // would write over (writesOverInput() raced) fails with why no new file could be made.
  Error open(const std::string& path, const OutputSource& source, unsigned threads);

  // The stream the output is written to; it throws std::ios_base::failure
  // when a write fails or a signal asks natjoin to end.
  std::ostream& stream() { return out_; }
  // The errno of the stream's first failed write, EIO when it failed otherwise.
  int streamError() const;

  // Puts the whole output in place (written and flushed first). A failure,
  // an input that lost bytes or a signal received before roll back instead.
  WriteResult commit();
  // Leaves OUTPUT as it was before open, and closes it.
  void rollBack();

 private:
  // The ways an output is written; each has its open, what a roll back
  // does (arm()) and what puts it in place (commit()).
  enum class Way {
    kClosed,       // nothing open, or done
    kStream,       // a device, a pipe or standard output, written as it comes
    kRenamed,      // a new file beside OUTPUT, put in its place at commit
    kAppended,     // OUTPUT is the input: the output's rest goes after its bytes
    kOverInput,    // OUTPUT is the input and -r writes over it from memory
    kOverwritten,  // any other regular OUTPUT, cut and written over
  };
  int openPath(const std::string& path);  // 0 or the errno, as the helpers below
  int openRegular(const std::string& target);
  int openStream(Fd owned, int fd);
  int openRenamed(const struct stat* former);
  int makeNewFile(const struct stat* former);
  int openInPlace(Fd fd, const struct stat& st, int noNewFile);
  int closeFailed();
  // Around making the new file, until arm(): a signal between them is noted,
  // not acted on, so that the file is not left behind; it ends natjoin after a failed open.
  void beginOpening();
  void openingFailed();
  bool copiesInput() const;
  void startCopy();
  int finishCopy();
  int finishCompressing();
  int renameIntoPlace();
  int cutAtEnd();
  void arm();

  Way way_ = Way::kClosed;
  int fd_ = -1;       // the descriptor written: owned_'s, or standard output's
  Fd owned_;          // the file natjoin opened, closed at commit or roll back
  std::string path_;  // OUTPUT as given, which errors are about
  Folder folder_;     // the folder of the file replaced, symbolic links followed
  std::string name_;  // that file's name in folder_
  std::string temp_;  // kRenamed: the new file's name in folder_, empty while it has none
  const OutputSource* source_ = nullptr;
  unsigned threads_ = 1;
  std::size_t copied_ = 0;  // input bytes the kernel copied
  std::thread copier_;
  FdBuf buf_;
  Compression compression_ = Compression::kNone;
  CompressingBuf zip_;  // in front of buf_ when compression_ is not kNone
  std::ostream out_;
};

// Opens OUTPUT, hands its stream to `write`, then commits, or rolls back on a
// failure, an exception or a signal. The caller says its warnings, then what
// the result names (reportEnd(): fail(), a rethrow, or endBySignal()).
WriteResult writeOutput(const std::string& path, const OutputSource& source, unsigned threads,
                        const std::function<void(std::ostream&)>& write);

// From now on a mapped input that shrinks under natjoin (SIGBUS) rolls back
// the open output, says `line` once on standard error and ends natjoin with exit 1.
void onInputLost(std::string line);

// Takes SIGTERM, SIGINT and SIGHUP on a thread of their own (io/signals.h),
// answered as OutputFile says. main() calls it first, before any thread starts.
void takeEndSignals();
// Ends that thread; main() calls it as it returns.
void releaseSignals();

// Ends natjoin by `signal` with its default action, so that its caller sees the cause.
[[noreturn]] void endBySignal(int signal);

}  // namespace natjoin::io
