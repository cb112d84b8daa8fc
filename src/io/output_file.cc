#include "io/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "io/retry.h"
#include "io/signals.h"
#include "parallel/ordered_output.h"

namespace natjoin::io {

namespace {

// --- What a signal handler may see. Set before the output is armed, read
// from handlers on any thread; every step of a roll back is async-signal-safe.

// The life of the open output, as handlers see it.
enum Phase : int {
  kIdle,        // no output open: a signal ends natjoin at once
  kOpening,     // the new file is being made: a signal is noted, and acted on once it is armed
  kWriting,     // the output is being written: a first signal asks the run to stop
  kCommitting,  // the output is being put in place: a signal waits for the end of it
  kUndoing,     // a roll back is under way, and no one else may start one
};
std::atomic<int> phase{kIdle};
// The first SIGTERM, SIGINT or SIGHUP received while an output was open.
std::atomic<int> asked{0};

// What rolling back takes: each way of writing fills in its part.
struct Undo {
  int fd = -1;
  int folder = -1;                // OUTPUT's folder, which `remove` is in
  const char* remove = nullptr;   // a file natjoin made, removed
  const char* putBack = nullptr;  // bytes written back from offset 0...
  std::size_t putBackSize = 0;
  off_t cutTo = -1;  // ...and the size the file is cut to, when not -1
};
Undo undo;

void rollBackNow() {
  if (undo.remove) ::unlinkat(undo.folder, undo.remove, 0);
  if (undo.putBack) writeAt(undo.fd, undo.putBack, undo.putBackSize, 0);
  if (undo.cutTo >= 0) static_cast<void>(::ftruncate(undo.fd, undo.cutTo));
}

// Moves the phase from `from` to `to`; false when a handler took the output first.
bool claim(int from, int to) { return phase.compare_exchange_strong(from, to); }

// A handler is rolling back and ending natjoin: nothing is left to do but wait for it.
[[noreturn]] void waitForTheEnd() {
  for (;;) ::pause();
}

extern "C" void onEndSignal(int signal) {
  const int saved = errno;
  int now = phase.load();
  for (;;) {
    if (now == kIdle) endBySignal(signal);
    int none = 0;
    if (asked.compare_exchange_strong(none, signal)) {
      // The run stops at its next write; on the signals' own thread its
      // threads are woken too, from waits for one another and blocked writes.
      if (onSignalThread() && now == kWriting) {
        OrderedOutput::stopAll();
        wakeBlockingCalls([] {
          const int now = phase.load();
          return now == kWriting || now == kUndoing;
        });
      }
      errno = saved;
      return;
    }
    if (now == kCommitting || now == kOpening) {  // ends natjoin once the step is done
      errno = saved;
      return;
    }
    if (now == kUndoing) break;  // the same bytes again: a roll back may be run twice
    if (phase.compare_exchange_weak(now, kUndoing)) break;
  }
  // A second signal: now, not when the run has unwound; on the signals' own
  // thread once the writes have stopped, so that none lands after the roll
  // back puts the former bytes back.
  if (onSignalThread() && (undo.putBack || undo.cutTo >= 0)) closeOutputWrites();
  rollBackNow();
  endBySignal(signal);
}

std::string lostLine;  // "natjoin: INPUT: file shrank...", made before it is needed

extern "C" void onSigbus(int) {
  static std::atomic<bool> seen{false};
  if (seen.exchange(true)) waitForTheEnd();  // every thread that meets the lost page comes
  const int now = phase.load();
  if (now == kWriting || now == kUndoing) rollBackNow();
  ssize_t put = ::write(STDERR_FILENO, lostLine.data(), lostLine.size());
  static_cast<void>(put);
  ::_exit(1);
}

}  // namespace

void takeEndSignals() {
  static bool done = false;
  if (std::exchange(done, true)) return;
  io::takeEndSignals(onEndSignal);
  // A file size limit fails a write with EFBIG rather than end natjoin before it can roll back.
  ::signal(SIGXFSZ, SIG_IGN);
}

void releaseSignals() { releaseEndSignals(); }

namespace {

// --- Paths.

// The folder that holds `path`.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `path` lies where the system keeps devices and its views of
// processes (/dev/stdout, /proc/self/fd/1): written as given, as a device is.
bool systemPath(const std::string& path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// The name of the file at `path` within its folder.
std::string nameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file `path` names, its symbolic links followed, into `target`; a
// path that names nothing yet is its own target. Returns 0 or the errno.
int followLinks(const std::string& path, std::string& target) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      break;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (hops == 40) return ELOOP;  // the kernel's own limit
    std::string link(PATH_MAX, '\0');
    const ssize_t got = ::readlink(at.c_str(), link.data(), link.size());
    if (got < 0) return errno;
    link.resize(static_cast<std::size_t>(got));
    at = link.starts_with('/') ? link : folderOf(at) + "/" + link;
    if (systemPath(at)) return ENODEV;
  }
  target = std::move(at);
  return 0;
}

// A name for the new file in its folder: hidden, and different on each `attempt`.
std::string newName(unsigned attempt) {
  static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  struct timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long seed = static_cast<unsigned long long>(::getpid()) * 1000003u +
                            static_cast<unsigned long long>(now.tv_sec) * 7919u +
                            static_cast<unsigned long long>(now.tv_nsec) * 31u + attempt * 104729u;
  std::string name = ".natjoin-";
  for (int i = 0; i < 6; ++i, seed /= 36) name += kDigits[seed % 36];
  return name;
}

// Makes a new file of a fresh name in `folder`, as mkstemp(3) does there;
// returns its descriptor, or none with errno set.
Fd makeNamedFile(int folder, std::string& name) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    name = newName(attempt);
    Fd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd || errno != EEXIST) return fd;
  }
  return Fd();
}

// Gives the nameless file `fd` the name `name` in `folder`; returns 0 or the errno.
int nameNewFile(int fd, int folder, const std::string& name) {
#ifdef AT_EMPTY_PATH
  // Only for a process that may search any folder; others go through /proc.
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
#endif
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Whether natjoin may put another file in the place of the file `st`
// describes in `folder`: in a folder with the sticky bit (/tmp), only the owner
// of the file or of the folder may.
bool mayReplace(const Folder& folder, const struct stat& st) {
  struct stat holder;
  const uid_t self = ::geteuid();
  if (self == 0 || st.st_uid == self || ::fstat(folder.fd(), &holder) != 0) return true;
  return !(holder.st_mode & S_ISVTX) || holder.st_uid == self;
}

// Puts the file `from` in the place of `to`, both in `folder`, in one step.
// An existing `to` is swapped out and then removed, rather than renamed over:
// ext4 writes out a file renamed over another before the rename returns (2 s
// more on a 2.4 GB output), which a swap does not ask for. Returns 0 or the errno.
int replace(int folder, const std::string& from, const std::string& to) {
#ifdef NATJOIN_HAVE_RENAME_EXCHANGE
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlinkat(folder, from.c_str(), 0) == 0) return 0;
    // Not a file any more (a folder took its place): swapped back, or else
    // the new file stays in place and the folder where it was.
    const int error = errno;
    return ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_EXCHANGE) == 0 ? error : 0;
  }
#endif
  // No `to`, or a file system that cannot swap.
  return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
}

// Where OUTPUT's path leads: to a path opened as given (the error or the
// device open(2) gives it), to no file yet, or to a regular file, its
// symbolic links followed into `target`.
struct Resolved {
  enum class Kind { kAsGiven, kFresh, kRegular };
  Kind kind = Kind::kAsGiven;
  std::string target;
};

Resolved resolve(const std::string& path) {
  std::string target;
  struct stat st, reached;
  // A path that ends with "/", lies in /dev or /proc or cannot be followed is
  // opened as given; so is a link whose text does not name what the kernel
  // reaches through it.
  if (!path.ends_with('/') && !systemPath(path) && followLinks(path, target) == 0) {
    const bool there = ::stat(path.c_str(), &reached) == 0;
    if (::stat(target.c_str(), &st) != 0) {
      if (!there) return {Resolved::Kind::kFresh, std::move(target)};
    } else if (there && st.st_dev == reached.st_dev && st.st_ino == reached.st_ino &&
               S_ISREG(st.st_mode)) {
      return {Resolved::Kind::kRegular, std::move(target)};
    }
  }
  return {Resolved::Kind::kAsGiven, path};
}

// --- The file OUTPUT named before. Its last link goes with the commit, and the
// kernel frees its blocks and pages at its last close: 0.5-2 s for a 2.4 GB
// file. A large one is held by a child process that closes it once natjoin
// has exited, so that its caller does not wait for that.

// Below this size freeing costs less than starting the child (about 1 ms).
constexpr off_t kFreedApart = off_t{16} << 20;

// A descriptor of the file `name` in `folder` that keeps it alive, or none.
Fd holdFormer(int folder, const std::string& name) {
  return Fd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

// In a child just forked: closes every descriptor but `a` and `b`, so that
// the child keeps no pipe of natjoin's caller open. Async-signal-safe.
void closeAllBut(int a, int b, long most) {
  if (a > b) std::swap(a, b);
#ifdef NATJOIN_HAVE_CLOSE_RANGE
  const auto closeRange = [](int first, int last) {  // nothing to close is no failure
    return first > last ||
           ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0;
  };
  if (closeRange(0, a - 1) && closeRange(a + 1, b - 1) && closeRange(b + 1, INT_MAX)) return;
#endif
  for (long fd = 0; fd < most; ++fd)
    if (fd != a && fd != b) ::close(static_cast<int>(fd));
}

// Closes `former`. Where that frees a large file, a child process takes it
// over and closes it when natjoin's end closes the pipe it waits on.
void letGoOfFormer(Fd held) {
  if (!held) return;
  const int former = held.get();
  struct stat st;
  int cue[2];
  if (::fstat(former, &st) == 0 && st.st_nlink == 0 &&
      static_cast<off_t>(st.st_blocks) * 512 >= kFreedApart && ::pipe(cue) == 0) {
    for (int end : cue) ::fcntl(end, F_SETFD, FD_CLOEXEC);
    const long most = ::sysconf(_SC_OPEN_MAX);
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);  // no handler of natjoin's runs in the child
    const pid_t child = ::fork();
    if (child == 0) {
      closeAllBut(former, cue[0], most < 0 ? 1024 : most);
      char byte;
      // 0 (or a failure): every writing end is closed, natjoin has exited.
      static_cast<void>(retryOnEintr([&] { return ::read(cue[0], &byte, 1); }));
      ::_exit(0);  // the last close of `former`
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(cue[0]);
    if (child < 0) ::close(cue[1]);  // else kept open until natjoin ends
  }
}

// The mode a file natjoin creates gets: 0666 less the umask, as open(2) gives.
mode_t creationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Whether the output, described by `out`, is the input just read (the same
// path, a link to it, standard input redirected from it) and still holds
// exactly its `size` bytes.
bool holdsInput(const struct stat& out, const std::string& inputPath, std::size_t size) {
  struct stat in;
  int got = inputPath == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(inputPath.c_str(), &in);
  return got == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino &&
         static_cast<std::size_t>(out.st_size) == size;
}

// Whether `input` lost bytes while natjoin read it: write(2) met a page gone
// from its mapping (`error` EFAULT), or its file is now shorter.
bool lostBytes(const Text* input, int error) {
  return input && input->mapped() && (error == EFAULT || input->shrank());
}

}  // namespace

void onInputLost(std::string line) {
  lostLine = std::move(line);
  struct sigaction action = {};
  action.sa_handler = onSigbus;
  ::sigaction(SIGBUS, &action, nullptr);
}

void endBySignal(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action of these signals ends the process
}

Error Folder::open(const std::string& path) {
  close();
#if defined(O_PATH) && !defined(NATJOIN_PORTABLE)
  // A place to resolve names from, which asks no leave to read the folder.
  constexpr int kHow = O_PATH;
#else
  constexpr int kHow = O_RDONLY;
#endif
  fd_.reset(::open(path.c_str(), kHow | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  return fd_ ? Error() : Error(Error::Kind::kOpen, errno, path);
}

bool writesOverInput(const std::string& path, const OutputSource& source) {
  const Text* input = source.input;
  if (!input || !input->mapped() || path == "-") return false;
  const Resolved resolved = resolve(path);
  struct stat st;
  if (resolved.kind != Resolved::Kind::kRegular || ::stat(resolved.target.c_str(), &st) != 0 ||
      !input->mappedFrom(st) || ::faccessat(AT_FDCWD, resolved.target.c_str(), W_OK, AT_EACCESS))
    return false;  // not the input, or not written at all
  // Written where it stands when no new file can take its place (as
  // OutputFile::openRegular finds): another's file in a sticky folder, a
  // folder natjoin may not write, a file mounted over one of the folder's.
  Folder folder;
  struct stat holder;
  const bool inPlace = folder.open(folderOf(resolved.target)) || !mayReplace(folder, st) ||
                       ::faccessat(folder.fd(), ".", W_OK | X_OK, AT_EACCESS) != 0 ||
                       ::fstat(folder.fd(), &holder) != 0 || holder.st_dev != st.st_dev;
  if (!inPlace) return false;
  // ...and over the input's bytes, unless the output only adds after them.
  return !(holdsInput(st, source.inputPath, input->size()) && source.opensWithInput &&
           outputCompression(path) == Compression::kNone);
}

OutputFile::OutputFile() : out_(&buf_) { out_.exceptions(std::ios::badbit | std::ios::failbit); }

OutputFile::~OutputFile() { rollBack(); }

int OutputFile::streamError() const {
  if (buf_.error()) return buf_.error();
  return zip_.error() ? zip_.error() : EIO;
}

Error OutputFile::open(const std::string& path, const OutputSource& source, unsigned threads) {
  takeEndSignals();  // where main() did not already
  asked.store(0);    // no output is open: a signal before arm() ends natjoin, or is noted there
  source_ = &source;
  threads_ = threads;
  path_ = path;
  if (path == "-") {
    compression_ = Compression::kNone;
    openStream(Fd(), STDOUT_FILENO);
    return {};
  }
  compression_ = outputCompression(path);
  if (Error error = cannotWrite(compression_)) return std::move(error).about(path);
  return Error::fromErrno(Error::Kind::kOpen, openPath(path), path);
}

void OutputFile::beginOpening() { phase.store(kOpening); }

void OutputFile::openingFailed() {
  phase.store(kIdle);
  if (int signal = asked.load()) endBySignal(signal);  // nothing was made: nothing to remove
}

int OutputFile::openPath(const std::string& path) {
  const Resolved resolved = resolve(path);
  if (resolved.kind != Resolved::Kind::kAsGiven) {
    // The folder once: every later step on OUTPUT's name is made relative to it.
    const Error error = folder_.open(folderOf(resolved.target));
    name_ = nameOf(resolved.target);
    if (resolved.kind == Resolved::Kind::kFresh) {
      if (error) return error.errnum();
      const int made = openRenamed(nullptr);
      if (made) folder_.close();
      return made;
    }
    return openRegular(resolved.target);
  }
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) return errno;
  const int at = fd.get();
  return openStream(std::move(fd), at);
}

int OutputFile::openRegular(const std::string& target) {
  // OUTPUT must take writing itself: a read-only, immutable or append-only
  // file is not replaced by a new one, and says why as open(2) does.
  constexpr int kHow = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  Fd fd(folder_.isOpen() ? ::openat(folder_.fd(), name_.c_str(), kHow)
                         : ::open(target.c_str(), kHow));
  if (!fd) {
    const int error = errno;
    folder_.close();
    return error;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int at = fd.get();
    return openStream(std::move(fd), at);
  }
  int noNewFile = EPERM;  // a sticky folder another user owns
  if (folder_.isOpen() && mayReplace(folder_, st)) {
    noNewFile = openRenamed(&st);
    if (noNewFile == 0) return 0;  // `fd` closed: the new file is written
  } else if (!folder_.isOpen()) {
    noNewFile = EACCES;
  }
  folder_.close();  // not needed to write OUTPUT where it stands
  // The folder takes no new file, or is on another file system.
  return openInPlace(std::move(fd), st, noNewFile);
}

// --- A device, a pipe or standard output: written as the bytes come, and
// nothing to take back.

int OutputFile::openStream(Fd owned, int fd) {
  way_ = Way::kStream;
  owned_ = std::move(owned);
  fd_ = fd;
  arm();
  return 0;
}

// --- A new file beside OUTPUT, put in its place once whole. It has no name
// while it is written where the system allows (O_TMPFILE): should natjoin be
// killed, it then goes with its last descriptor.

int OutputFile::openRenamed(const struct stat* former) {
  // A signal while the file is made waits until a roll back can remove it,
  // so that no file natjoin makes is left behind.
  beginOpening();
  const int error = makeNewFile(former);
  if (error) openingFailed();
  return error;
}

int OutputFile::makeNewFile(const struct stat* former) {
  std::string temp;
  Fd file;
#ifdef NATJOIN_HAVE_O_TMPFILE
  if (::access("/proc/self/fd", X_OK) == 0)  // the way to give the file a name at the end
    file.reset(::openat(folder_.fd(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
#endif
  if (!file) {
    file = makeNamedFile(folder_.fd(), temp);
    if (!file) return errno;
  }
  const int fd = file.get();
  struct stat st;
  if (former && (::fstat(fd, &st) != 0 || st.st_dev != former->st_dev)) {
    // OUTPUT is mounted over a file of its folder's file system: no rename reaches it.
    if (!temp.empty()) ::unlinkat(folder_.fd(), temp.c_str(), 0);
    return EXDEV;
  }
  // The new file takes OUTPUT's owner where natjoin may give it, and its mode;
  // a set-user or set-group bit only with the owner it was set for.
  mode_t mode = creationMode();
  if (former) {
    mode = former->st_mode & 07777;
    if ((st.st_uid != former->st_uid || st.st_gid != former->st_gid) &&
        ::fchown(fd, former->st_uid, former->st_gid) != 0)
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  }
  static_cast<void>(::fchmod(fd, mode));  // a file system without modes keeps its own
  way_ = Way::kRenamed;
  owned_ = std::move(file);
  fd_ = fd;
  temp_ = std::move(temp);
  arm();
  startCopy();
  return 0;
}

int OutputFile::renameIntoPlace() {
  const int folder = folder_.fd();
  if (temp_.empty()) {
    int error = EEXIST;
    for (unsigned attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
      std::string name = newName(attempt);
      error = nameNewFile(fd_, folder, name);
      if (error == 0) temp_ = std::move(name);
    }
    if (error) return error;
  }
  fd_ = -1;
  int error = owned_.close();
  Fd former = holdFormer(folder, name_);
  if (error == 0) error = replace(folder, temp_, name_);
  if (error) ::unlinkat(folder, temp_.c_str(), 0);
  letGoOfFormer(std::move(former));
  return error;
}

// --- OUTPUT written where it is, when no new file can stand beside it.

int OutputFile::openInPlace(Fd file, const struct stat& st, int noNewFile) {
  const Text* input = source_->input;
  const bool isInput = input && holdsInput(st, source_->inputPath, input->size());
  const bool appends = isInput && source_->opensWithInput && compression_ == Compression::kNone;
  const int fd = file.get();
  if (!appends && input && input->mappedFrom(st)) {
    // Writing would change the bytes the run reads, which writesOverInput()
    // said would not be written over: OUTPUT changed between the two looks.
    return noNewFile;
  }
  owned_ = std::move(file);
  fd_ = fd;
  if (appends) {
    // OUTPUT already starts with the input's bytes: only the rest is written
    // after them, and a roll back cuts the file back to them.
    way_ = Way::kAppended;
    if (::lseek(fd, static_cast<off_t>(input->size()), SEEK_SET) < 0) return closeFailed();
    arm();
    return 0;
  }
  if (isInput) {
    // -r, or a compressed output, is written over the input; a roll back
    // writes the input back.
    way_ = Way::kOverInput;
    arm();
    return 0;
  }
  // Cut first, so that a part written is the start of the output, never a mix
  // with the former bytes; a roll back cuts it to nothing.
  way_ = Way::kOverwritten;
  if (::ftruncate(fd, 0) != 0) return closeFailed();
  arm();
  startCopy();
  return 0;
}

// Cuts an output written over a file where natjoin's bytes end.
int OutputFile::cutAtEnd() {
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  struct stat st;
  if (end < 0 || ::fstat(fd_, &st) != 0) return errno;
  return st.st_size > end && ::ftruncate(fd_, end) != 0 ? errno : 0;
}

int OutputFile::closeFailed() {
  const int error = errno;
  owned_.reset();
  fd_ = -1;
  way_ = Way::kClosed;
  return error;
}

// --- The input's bytes at the output's start, for the ways that write a whole file.

bool OutputFile::copiesInput() const {
  // A compressed output takes the input's bytes through the compressor: no kernel copy.
  return source_->input && source_->opensWithInput && compression_ == Compression::kNone &&
         (way_ == Way::kRenamed || way_ == Way::kOverwritten);
}

void OutputFile::startCopy() {
  if (!copiesInput()) return;
  const Text* input = source_->input;
  ::lseek(fd_, static_cast<off_t>(input->size()), SEEK_SET);
  if (!input->mapped()) return;  // written from memory at the end
  // On one thread the copy comes first; on more, beside the run.
  if (threads_ > 1) {
    try {
      copier_ = std::thread([this, input] { copied_ = copyInto(*input, fd_); });
    } catch (const std::system_error&) {
    }
  }
  if (!copier_.joinable()) copied_ = copyInto(*input, fd_);
}

int OutputFile::finishCopy() {
  if (copier_.joinable()) copier_.join();
  if (!copiesInput() || copied_ >= source_->input->size()) return 0;
  const Text& input = *source_->input;
  const OutputWrite call;
  if (!call.open()) return EINTR;
  return writeAt(fd_, input.data() + copied_, input.size() - copied_, copied_).errnum();
}

int OutputFile::finishCompressing() {
  if (compression_ == Compression::kNone || zip_.finish()) return 0;
  // A write stopped by a signal is the signal's: commit() reports that instead.
  return asked.load() ? 0 : streamError();
}

// --- One life for every way.

void OutputFile::arm() {
  // The input's bytes at the start are in the file already or go there apart.
  const bool ahead = copiesInput() || way_ == Way::kAppended;
  const std::size_t skip = ahead ? source_->input->size() : 0;
  buf_.reset(fd_, static_cast<std::streamsize>(skip), &asked);
  const bool compressed =
      compression_ != Compression::kNone && zip_.reset(&buf_, compression_, threads_);
  out_.rdbuf(compressed ? static_cast<std::streambuf*>(&zip_) : &buf_);  // the state cleared too
  Undo u;
  u.fd = fd_;
  u.folder = folder_.fd();
  switch (way_) {
    case Way::kStream:
    case Way::kClosed:
      break;
    case Way::kRenamed:
      u.remove = temp_.empty() ? nullptr : temp_.c_str();
      break;
    case Way::kAppended:
      u.cutTo = static_cast<off_t>(source_->input->size());
      break;
    case Way::kOverInput:
      u.putBack = source_->input->data();
      u.putBackSize = source_->input->size();
      u.cutTo = static_cast<off_t>(source_->input->size());
      break;
    case Way::kOverwritten:
      u.cutTo = 0;
      break;
  }
  undo = u;
  // A signal taken while the file was made stops the run as soon as it starts.
  if (phase.exchange(kWriting) == kOpening && asked.load()) OrderedOutput::stopAll();
}

WriteResult OutputFile::commit() {
  WriteResult result;
  int error = finishCompressing();
  if (error == 0) error = finishCopy();
  if (lostBytes(source_->input, error)) {
    result.end = WriteResult::End::kInputShrank;
  } else if (error) {
    result = WriteResult::failed(Error(Error::Kind::kWrite, error, path_));
  } else if (int signal = asked.load()) {
    result = WriteResult::bySignal(signal);
  }
  if (result.end != WriteResult::End::kWritten || !claim(kWriting, kCommitting)) {
    rollBack();
    return result;
  }
  buf_.release();  // the blocks reserved past the last byte
  switch (way_) {
    case Way::kRenamed:
      error = renameIntoPlace();
      break;
    case Way::kOverInput:
    case Way::kOverwritten:
      error = cutAtEnd();
      break;
    default:
      break;
  }
  if (error && way_ != Way::kRenamed) rollBackNow();  // the new file is gone already
  if (const int closed = owned_.close(); error == 0) error = closed;
  fd_ = -1;
  way_ = Way::kClosed;
  phase.store(kIdle);
  folder_.close();  // once no roll back can name it
  if (error) return WriteResult::failed(Error(Error::Kind::kCommit, error, path_));
  // A signal that came while the output was put in place ends natjoin after it.
  if (int signal = asked.load()) return WriteResult::bySignal(signal);
  return result;
}

void OutputFile::rollBack() {
  if (way_ == Way::kClosed) return;
  if (copier_.joinable()) copier_.join();
  const int now = phase.load();
  if (now == kUndoing || (now != kIdle && !claim(now, kUndoing))) waitForTheEnd();
  rollBackNow();
  phase.store(kIdle);
  folder_.close();
  owned_.reset();
  fd_ = -1;
  way_ = Way::kClosed;
}

WriteResult writeOutput(const std::string& path, const OutputSource& source, unsigned threads,
                        const std::function<void(std::ostream&)>& write) {
  OutputFile file;
  if (Error error = file.open(path, source, threads)) return WriteResult::failed(std::move(error));
  WriteResult result;
  try {
    write(file.stream());
  } catch (const std::ios_base::failure&) {
    // The stream's one way to fail, a write's error or a stop asked for: its
    // errno says which, and asked.load() below which stop.
    result = WriteResult::failed(Error(Error::Kind::kWrite, file.streamError(), path));
  } catch (...) {
    result = {WriteResult::End::kThrown, {}, 0, std::current_exception()};
  }
  if (result.end == WriteResult::End::kWritten) return file.commit();
  file.rollBack();
  if (int signal = asked.load()) return WriteResult::bySignal(signal);
  if (lostBytes(source.input, result.error.errnum()))
    return {WriteResult::End::kInputShrank, {}, 0, nullptr};
  return result;
}

}  // namespace natjoin::io
