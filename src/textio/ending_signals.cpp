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
  std::array<struct sigaction, kEndingSignals.size()> previous{};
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
  struct sigaction handler {};
  handler.sa_handler = on_ending_signal;
  sigemptyset(&handler.sa_mask);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction& previous = removal.previous[i];
    sigaction(kEndingSignals[i], &handler, &previous);
    // The signals are held: one that was ignored gets its disposition back before it can act.
    if (previous.sa_handler == SIG_IGN) sigaction(kEndingSignals[i], &previous, nullptr);
  }
  removal.armed = 1;
  armed_ = true;
}

void RemovedOnEndingSignal::disarm() {
  if (!armed_) return;
  removal.armed = 0;
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], &removal.previous[i], nullptr);
  }
  armed_ = false;
}

}  // namespace folixa
