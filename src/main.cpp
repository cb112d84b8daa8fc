// natjoin INPUT OUTPUT: the command line around the core.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "io/command.h"
#include "messages.h"

namespace {

namespace msg = natjoin::messages;

using natjoin::io::fail;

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

}  // namespace

int main(int argc, char** argv) {
  // Options may stand anywhere before "--", as with getopt; "-" alone is a path.
  std::vector<std::string> paths;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      return print(msg::kHelp);
    } else if (options && arg == "--version") {
      return print(std::string(msg::kProgram) + " " NATJOIN_VERSION "\n");
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return usageError(std::string(msg::kUnknownOption) + " '" + std::string(arg) + "'");
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() < 2) return usageError("");
  try {
    return natjoin::io::runFiles(paths[0], paths[1]);  // further paths are ignored
  } catch (const std::bad_alloc&) {
    return fail(paths[0], msg::kOutOfMemory);
  }
}
