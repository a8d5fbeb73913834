#include "textio/ending_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>

namespace folixa {

namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kEndingSignals) sigaddset(&set, signal);
  return set;
}

// What a signal handler reads: prepared in full before the handler may run, as it can only
// call what is safe inside a signal handler.
struct Removal {
  volatile std::sig_atomic_t armed = 0;
  int folder = -1;
  std::array<char, NAME_MAX + 1> name{};
  bool installed = false;  // the handler is in place, for good
};
Removal removal;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): a signal handler's
                  // only way in

void on_ending_signal(int signal) {
  if (removal.armed != 0) unlinkat(removal.folder, removal.name.data(), 0);
  removal.armed = 0;
  // Ends the process as the signal would have: it is held until this handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t held = ending_signals();
  sigprocmask(SIG_BLOCK, &held, &previous_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void RemovedOnEndingSignal::arm(int folder, std::string_view name) {
  if (armed_ || name.size() >= removal.name.size()) return;
  std::memcpy(removal.name.data(), name.data(), name.size());
  removal.name[name.size()] = '\0';
  removal.folder = folder;
  // The handler is put in place once and stays: disarmed, it removes nothing and ends the
  // process as the signal's default would, so that giving back what was there before would
  // change nothing but cost a system call for each signal.
  if (!removal.installed) {
    struct sigaction handler {};
    handler.sa_handler = on_ending_signal;
    sigemptyset(&handler.sa_mask);
    for (const int signal : kEndingSignals) {
      struct sigaction previous {};
      sigaction(signal, &handler, &previous);
      // The signals are held: one that was ignored gets its disposition back before it can
      // act.
      if (previous.sa_handler == SIG_IGN) sigaction(signal, &previous, nullptr);
    }
    removal.installed = true;
  }
  removal.armed = 1;
  armed_ = true;
}

void RemovedOnEndingSignal::disarm() {
  if (!armed_) return;
  removal.armed = 0;
  armed_ = false;
}

}  // namespace folixa
