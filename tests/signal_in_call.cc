// Loaded into natjoin (LD_PRELOAD) to send it a signal at a chosen moment:
// just after its first call of the function NATJOIN_SIGNAL_AFTER names
// (fchmod), SIGTERM, then a pause in that call long enough for natjoin to act
// on the signal there, should it do so before the call returns.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::atomic<bool> sent{false};

void signalOnce(const char* call) {
  const char* chosen = std::getenv("NATJOIN_SIGNAL_AFTER");
  if (!chosen || std::strcmp(chosen, call) != 0 || sent.exchange(true)) return;
  ::kill(::getpid(), SIGTERM);
  const struct timespec pause = {0, 200'000'000};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  using Fchmod = int (*)(int, mode_t);
  static const auto real = reinterpret_cast<Fchmod>(::dlsym(RTLD_NEXT, "fchmod"));
  const int done = real(fd, mode);
  signalOnce("fchmod");
  return done;
}
