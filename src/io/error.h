// One shape for what goes wrong in reading and writing files: what failed,
// the errno when the system said it, and the path it is about.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace natjoin::io {

class Error {
 public:
  enum class Kind {
    kNone,         // nothing failed
    kOpen,         // a file or folder could not be opened or made
    kRead,         // reading failed
    kWrite,        // writing failed
    kCommit,       // the output could not be put in place
    kCorrupt,      // compressed bytes are damaged or cut short
    kUnsupported,  // this build cannot read or write what a file asks for
    kUnreadable,   // text in an encoding natjoin does not read
    kShrank,       // a file lost bytes while natjoin read it
    kOutOfMemory,  // memory ran out, most often for a file too large
  };

  Error() = default;
  // A failure the system reported as `errnum` (0: none) about `path` (empty:
  // about the run as a whole); `detail`, a text of messages.h, words it instead.
  Error(Kind kind, int errnum, std::string path = {}, std::string detail = {})
      : kind_(kind), errnum_(errnum), path_(std::move(path)), detail_(std::move(detail)) {}
  // The errno of the calling thread for `kind`, or kNone when `errnum` is 0.
  static Error fromErrno(Kind kind, int errnum, std::string path = {}) {
    return errnum == 0 ? Error() : Error(kind, errnum, std::move(path));
  }

  // True when something failed.
  explicit operator bool() const { return kind_ != Kind::kNone; }
  Kind kind() const { return kind_; }
  int errnum() const { return errnum_; }
  const std::string& path() const { return path_; }

  // The same failure said about `path`, as the caller names the file.
  Error about(std::string path) const& {
    Error e = *this;
    e.path_ = std::move(path);
    return e;
  }
  Error about(std::string path) && {
    path_ = std::move(path);
    return std::move(*this);
  }

  // Why, in words: the detail given, else the system's text of the errno,
  // else the kind's own text.
  std::string reason() const;
  // "natjoin: PATH: reason" (the path escaped as messages show it), or
  // "natjoin: reason" for a failure about no path; no line break.
  std::string message() const;

 private:
  Kind kind_ = Kind::kNone;
  int errnum_ = 0;
  std::string path_;
  std::string detail_;
};

// An Error thrown where a path is known, through code that has no status to
// return it in; main() says it as any other failure.
class Failure : public std::exception {
 public:
  explicit Failure(Error error) : error_(std::move(error)), what_(error_.message()) {}
  const Error& error() const { return error_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Error error_;
  std::string what_;
};

// Runs `step`, work on the file `path` names; memory that runs out in it is
// thrown as a Failure about `path` (kOutOfMemory), which main() then names.
template <class F>
auto aboutFile(const std::string& path, F step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw Failure(Error(Error::Kind::kOutOfMemory, 0, path));
  }
}

}  // namespace natjoin::io
