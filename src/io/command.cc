#include "io/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <ostream>

#include "io/files.h"
#include "messages.h"
#include "natjoin.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

int fail(std::string_view what, std::string_view reason) {
  std::cerr << msg::kProgram << ": " << what << ": " << reason << '\n';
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

// The message for a mapped input that shrinks under natjoin, made before it
// is needed: the signal handler may only write it.
std::string shrankMessage;

extern "C" void onSigbus(int) {
  ssize_t put = ::write(STDERR_FILENO, shrankMessage.data(), shrankMessage.size());
  static_cast<void>(put);
  ::_exit(1);
}

}  // namespace

int runFiles(const std::string& inputPath, const std::string& outputPath) {
  shrankMessage = std::string(msg::kProgram) + ": " + inputPath + ": " + msg::kInputShrank + "\n";
  struct sigaction action = {};
  action.sa_handler = onSigbus;
  ::sigaction(SIGBUS, &action, nullptr);
  Text text;
  // The input is read whole before the output is opened, so the two may be one file.
  if (int error = readFile(inputPath, text)) return fail(inputPath, std::strerror(error));

  const bool toStdout = outputPath == "-";
  int fd =
      toStdout ? STDOUT_FILENO : ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return fail(outputPath, std::strerror(errno));
  // An output that is the input already starts with the input's bytes: only the
  // rest is written after them, and a failure cuts the file back to them, so
  // the input is never lost. Any other regular file is emptied first, then
  // takes the input's bytes by an in-kernel copy where the system can do that.
  std::size_t kept = 0;
  std::size_t copied = 0;
  if (!toStdout) {
    struct stat st;
    int error = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (error == 0 && S_ISREG(st.st_mode)) {
      if (holdsInput(st, inputPath, text.size())) kept = text.size();
      // Only a file of another size is cut: ext4 takes any cut to 0, even of an
      // empty file, for a file being replaced and writes it all out on close.
      const bool cut = static_cast<std::size_t>(st.st_size) != kept;
      if (cut && text.mappedFrom(st)) text.keepInMemory();  // the cut would take its bytes
      if ((cut && ::ftruncate(fd, static_cast<off_t>(kept)) != 0) ||
          ::lseek(fd, static_cast<off_t>(kept), SEEK_SET) < 0)
        error = errno;
      else if (kept == 0)
        copied = copyInto(text, fd);
    }
    if (error) {
      ::close(fd);
      return fail(outputPath, std::strerror(error));
    }
  }
  FdBuf buf(fd, static_cast<std::streamsize>(kept + copied));
  std::ostream out(&buf);
  out.exceptions(std::ios::badbit | std::ios::failbit);
  int error = 0;
  try {
    natjoin::run(text, out);
  } catch (const std::ios_base::failure&) {
    error = buf.error() ? buf.error() : EIO;
  }
  if (error && kept != 0) {
    int cut = ::ftruncate(fd, static_cast<off_t>(kept));  // the file holds the input alone again
    static_cast<void>(cut);
  }
  if (!toStdout && ::close(fd) != 0 && error == 0) error = errno;
  if (error == EFAULT) return fail(inputPath, msg::kInputShrank);  // write(2) met a lost page
  if (error) return fail(outputPath, std::strerror(error));
  return 0;
}

}  // namespace natjoin::io
