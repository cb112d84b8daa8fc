// natjoin INPUT OUTPUT: the command line around the core.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "io/files.h"
#include "messages.h"
#include "natjoin.h"

namespace {

namespace msg = natjoin::messages;

int fail(std::string_view what, std::string_view reason) {
  std::cerr << msg::kProgram << ": " << what << ": " << reason << '\n';
  return 1;
}

// Prints help or version text; a standard output that cannot take it is an error too.
int print(std::string_view text) {
  errno = 0;
  if (std::cout.write(text.data(), static_cast<std::streamsize>(text.size())).flush()) return 0;
  return fail(msg::kStdout, std::strerror(errno ? errno : EIO));
}

int usageError(std::string_view detail) {
  if (!detail.empty()) std::cerr << msg::kProgram << ": " << detail << '\n';
  std::cerr << msg::kUsage << msg::kTryHelp;
  return 2;
}

int runFiles(const std::string& inputPath, const std::string& outputPath) {
  std::string text;
  // The input is read whole before the output is opened, so the two may be one file.
  if (int error = natjoin::io::readFile(inputPath, text))
    return fail(inputPath, std::strerror(error));

  const bool toStdout = outputPath == "-";
  int fd = toStdout ? STDOUT_FILENO
                    : ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(outputPath, std::strerror(errno));
  natjoin::io::FdBuf buf(fd);
  std::ostream out(&buf);
  out.exceptions(std::ios::badbit | std::ios::failbit);
  int error = 0;
  try {
    natjoin::run(text, out);
  } catch (const std::ios_base::failure&) {
    error = buf.error() ? buf.error() : EIO;
  }
  if (!toStdout && ::close(fd) != 0 && error == 0) error = errno;
  if (error) return fail(outputPath, std::strerror(error));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (arg == "-h" || arg == "--help") return print(msg::kHelp);
    if (arg == "--version") return print(std::string(msg::kProgram) + " " NATJOIN_VERSION "\n");
    if (arg == "--") {
      first = 2;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError(std::string(msg::kUnknownOption) + " '" + std::string(arg) + "'");
    }
  }
  if (argc - first < 2) return usageError("");
  try {
    return runFiles(argv[first], argv[first + 1]);
  } catch (const std::bad_alloc&) {
    return fail(argv[first], msg::kOutOfMemory);
  }
}
