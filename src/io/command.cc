#include "io/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <ostream>
#include <system_error>
#include <thread>

#include "io/files.h"
#include "io/progress.h"
#include "io/report.h"
#include "io/shown.h"
#include "messages.h"
#include "natjoin.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

int fail(std::string_view what, std::string_view reason) {
  std::cerr << msg::kProgram << ": " << shownPath(what) << ": " << reason << '\n';
  return 1;
}

namespace {

// Whether the output, described by `out`, is the input just
// read (the same path, a link to it, standard input redirected from it) and
// still holds exactly its `size` bytes.
bool holdsInput(const struct stat& out, const std::string& inputPath, std::size_t size) {
  struct stat in;
  int got = inputPath == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(inputPath.c_str(), &in);
  return got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino &&
         static_cast<std::size_t>(out.st_size) == size;
}

// OUTPUT as messages name it.
std::string outputName(const std::string& outputPath) {
  return outputPath == "-" ? std::string(msg::kStdout) : shownPath(outputPath);
}

// The message for a mapped input that shrinks under natjoin, made before it
// is needed: the signal handler may only write it.
std::string shrankMessage;

extern "C" void onSigbus(int) {
  ssize_t put = ::write(STDERR_FILENO, shrankMessage.data(), shrankMessage.size());
  static_cast<void>(put);
  ::_exit(1);
}

// The warning for the arguments after OUTPUT, or empty when there are none.
std::string ignoredArguments(const Arguments& arguments) {
  const std::size_t n = arguments.paths.size() - 2;
  if (n == 0) return {};
  const std::string first = shown(arguments.paths[2]);
  return warningLine(n == 1 ? fill(msg::kIgnoredArgument, {first})
                            : fill(msg::kIgnoredArguments, {std::to_string(n), first}));
}

}  // namespace

int runFiles(const Arguments& arguments) {
  const auto start = std::chrono::steady_clock::now();
  const std::string& inputPath = arguments.paths[0];
  const std::string& outputPath = arguments.paths[1];
  const Options& options = arguments.options;
  const std::string ignored = ignoredArguments(arguments);
  if (!arguments.quiet) std::cerr << ignored;
  shrankMessage =
      std::string(msg::kProgram) + ": " + shownPath(inputPath) + ": " + msg::kInputShrank + "\n";
  struct sigaction action = {};
  action.sa_handler = onSigbus;
  ::sigaction(SIGBUS, &action, nullptr);
  // A file size limit makes a write fail with EFBIG, reported like any other,
  // rather than end natjoin before it can cut the output back.
  ::signal(SIGXFSZ, SIG_IGN);
  Text text;
  // The input is read whole before the output is opened, so the two may be one file.
  if (int error = readFile(inputPath, text)) return fail(inputPath, std::strerror(error));

  // --strict looks for warnings before the output is opened, so a warning leaves it as it was.
  Report report;
  if (arguments.strict) {
    check(text, report, options);
    const std::size_t warnings = report.diagnostics.total() + (ignored.empty() ? 0 : 1);
    if (warnings != 0) {
      if (!arguments.quiet) std::cerr << warningLines(inputPath, text, report.diagnostics);
      const std::string count = warnings == 1 ? std::string(msg::kOneWarning)
                                              : fill(msg::kWarnings, {std::to_string(warnings)});
      return fail(inputPath, fill(msg::kStrict, {count, outputName(outputPath)}));
    }
  }
  const bool wanted = !arguments.quiet || arguments.explain;

  const bool toStdout = outputPath == "-";
  int fd =
      toStdout ? STDOUT_FILENO : ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(outputPath, std::strerror(errno));
  // An output that is the input already starts with the input's bytes: only the
  // rest is written after them, and a failure cuts the file back to them, so
  // the input is never lost. Any other regular file takes the input's bytes by
  // an in-kernel copy where the system can do that, on a thread of its own
  // while the result is made and written after them. Such a file is written
  // over and cut at the end to what natjoin wrote, not cut to 0 first: ext4
  // writes out on close a file cut to 0, and would free blocks the new bytes
  // then take again. A result written alone (-r) starts with none of the input.
  std::size_t kept = 0;   // bytes of the input the file holds already
  bool ownInput = false;  // -r writes over the input it read
  std::size_t skip = 0;   // bytes of the output that are in the file or go there apart
  bool regular = false;
  off_t former = 0;  // the file's size before
  std::size_t copied = 0;
  std::thread copier;
  if (!toStdout) {
    struct stat st;
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (error == 0 && S_ISREG(st.st_mode)) {
      regular = true;
      former = st.st_size;
      const bool isInput = holdsInput(st, inputPath, text.size());
      if (!options.resultOnly && isInput) kept = text.size();
      ownInput = options.resultOnly && isInput;
      if (kept == 0 && text.mappedFrom(st)) text.keepInMemory();  // writing would change its bytes
      skip = kept != 0 || options.resultOnly ? kept : text.size();
      if (::lseek(fd, static_cast<off_t>(skip), SEEK_SET) < 0) {
        error = errno;
      } else if (kept == 0 && skip != 0 && text.mapped()) {
        // On one thread the copy comes first; on more, beside the result.
        if (options.threads > 1) {
          try {
            copier = std::thread([&] { copied = copyInto(text, fd); });
          } catch (const std::system_error&) {
          }
        }
        if (!copier.joinable()) copied = copyInto(text, fd);
      }
    }
    if (error) {
      ::close(fd);
      return fail(outputPath, std::strerror(error));
    }
  }
  FdBuf buf(fd, static_cast<std::streamsize>(skip));
  std::ostream out(&buf);
  out.exceptions(std::ios::badbit | std::ios::failbit);
  int error = 0;
  std::exception_ptr thrown;  // memory exhausted: reported by main, once the file is sound
  Progress progress;
  Options counted = options;
  if (ProgressMeter::wanted(arguments.progress)) counted.progress = &progress;
  ProgressMeter meter(progress, arguments.progress);
  try {
    natjoin::run(text, out, counted, wanted ? &report : nullptr);
  } catch (const std::ios_base::failure&) {
    error = buf.error() ? buf.error() : EIO;
  } catch (...) {
    thrown = std::current_exception();
  }
  meter.stop();  // before any message: nothing tears its line
  if (copier.joinable()) copier.join();
  // What the copy left, the input's bytes are written from memory.
  if (kept == 0 && skip != 0 && copied < skip && error == 0 && !thrown)
    error = writeAt(fd, text.data() + copied, skip - copied, copied);
  buf.release();  // the blocks reserved past natjoin's last byte
  const bool failed = error != 0 || thrown;
  if (regular) {
    // The file ends where natjoin's bytes do. A failure leaves the input it
    // was as it was, and any other file cut where natjoin's bytes stopped.
    if (failed && ownInput && writeAt(fd, text.data(), text.size(), 0) == 0) kept = text.size();
    const off_t end = failed && kept != 0 ? static_cast<off_t>(kept) : ::lseek(fd, 0, SEEK_CUR);
    if (end >= 0 && (former > end || (failed && kept != 0)) && ::ftruncate(fd, end) != 0 &&
        error == 0)
      error = errno;
  }
  if (thrown) {
    if (!toStdout) ::close(fd);
    std::rethrow_exception(thrown);
  }
  if (!toStdout && ::close(fd) != 0 && error == 0) error = errno;
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // What the run saw so far is said even when writing failed: a step that
  // pairs every row with every row may be why the disk filled.
  if (!arguments.quiet) std::cerr << warningLines(inputPath, text, report.diagnostics);
  if (error == EFAULT) return fail(inputPath, msg::kInputShrank);  // write(2) met a lost page
  if (error) return fail(outputPath, std::strerror(error));
  if (arguments.explain) std::cerr << explainLines(text, report, seconds.count());
  return 0;
}

}  // namespace natjoin::io
