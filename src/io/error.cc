/*
 * Words a failure as one line: message() puts the program and any path in front of what reason()
 * picks, the most specific text held.
 */
#include "io/error.h"

#include <cstring>

#include "io/shown.h"
#include "messages.h"

namespace natjoin::io {

namespace msg = natjoin::messages;

std::string Error::reason() const {
  if (!detail_.empty()) return detail_;
  if (errnum_ != 0) return std::strerror(errnum_);
  // Reached only with no detail and errno 0, as aboutFile() throws kOutOfMemory; kinds without a
  // case here, even kNone, read as unknown.
  switch (kind_) {
    case Kind::kShrank:
      return msg::kInputShrank;
    case Kind::kOutOfMemory:
      return msg::kOutOfMemory;
    default:
      return msg::kUnknownFailure;
  }
}

std::string Error::message() const {
  std::string line = msg::kProgram;
  line += ": ";
  if (!path_.empty()) line += shownPath(path_) + ": ";
  return line + reason();
}

}  // namespace natjoin::io
