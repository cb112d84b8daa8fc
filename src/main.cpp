// natjoin [OPTION]... INPUT OUTPUT: the command line around the core.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "io/arguments.h"
#include "io/command.h"
#include "io/error.h"
#include "io/input_command.h"
#include "io/output_file.h"
#include "io/table_command.h"
#include "io/version.h"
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
  using Action = natjoin::io::Arguments::Action;
  const natjoin::io::Arguments arguments = natjoin::io::parseArguments(argc, argv);
  switch (arguments.action) {
    case Action::kHelp:
      return print(msg::kHelp);
    case Action::kVersion:
      return print(natjoin::io::versionText());
    case Action::kUsageError:
      return usageError(arguments.error);
    case Action::kRun:
      break;
  }
  // Before any thread starts, so that every one leaves these signals to their own.
  natjoin::io::takeEndSignals();
  struct Release {
    ~Release() { natjoin::io::releaseSignals(); }
  } release;
  // Whatever ends a run early is said as natjoin's errors are, the output
  // rolled back by then: about the file a Failure names, else about INPUT
  // (or the first table), whose reading or joining ran out of memory.
  const std::string& input = arguments.mode == natjoin::io::Arguments::Mode::kTables
                                 ? arguments.tables.front()
                                 : arguments.input;
  try {
    if (arguments.mode == natjoin::io::Arguments::Mode::kTables)
      return natjoin::io::runTables(arguments);
    return natjoin::io::runFiles(arguments);
  } catch (const natjoin::io::Failure& e) {
    return fail(e.error().path().empty() ? e.error().about(input) : e.error());
  } catch (const std::bad_alloc&) {
    return fail(input, msg::kOutOfMemory);
  } catch (const std::length_error&) {  // a size past what a container can hold
    return fail(input, msg::kOutOfMemory);
  } catch (const std::system_error& e) {  // a thread that cannot start, most often
    return fail(input, e.code().message());
  } catch (const std::exception& e) {
    return fail(input, e.what());
  } catch (...) {
    return fail(input, msg::kUnknownFailure);
  }
}
