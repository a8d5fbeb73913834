// The ending signals of a Windows console: Ctrl-C, Ctrl-Break and the console's closing, told
// to a handler (SetConsoleCtrlHandler) that runs on a thread of its own.
#include <windows.h>

#include <mutex>
#include <string>

#include "textio/ending_signals.h"
#include "textio/windows_text.h"

namespace folixa {

namespace {

// How a console program that Ctrl-C ends exits (STATUS_CONTROL_C_EXIT), as cmd, make and the
// program that started it see it.
constexpr UINT kEndedByControl = 0xC000013A;

// What the handler reads, prepared in full before it may run.
struct Removal {
  // Held while a file is created and noted, or renamed and forgotten; the handler waits for it.
  std::recursive_mutex held;
  bool armed = false;
  std::wstring path;
};

Removal& removal() {
  static Removal only;  // the handler's only way in
  return only;
}

BOOL WINAPI on_ending_event(DWORD /*event*/) {
  Removal& state = removal();
  // Never let go: the process ends here, as the console's own handler would end it.
  state.held.lock();
  if (state.armed) DeleteFileW(state.path.c_str());
  TerminateProcess(GetCurrentProcess(), kEndedByControl);
  return TRUE;
}

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  removal().held.lock();
}

EndingSignalsHeld::~EndingSignalsHeld() {
  removal().held.unlock();
}

void RemovedOnEndingSignal::arm(int /*folder*/, std::string_view name) {
  if (armed_) return;
  Removal& state = removal();
  state.path = windows::system_path(name);
  state.armed = true;
  // A process started with Ctrl-C ignored (as a new process group is) keeps ignoring it: the
  // system then calls no handler for it.
  SetConsoleCtrlHandler(on_ending_event, TRUE);
  armed_ = true;
}

void RemovedOnEndingSignal::disarm() {
  if (!armed_) return;
  removal().armed = false;
  SetConsoleCtrlHandler(on_ending_event, FALSE);
  armed_ = false;
}

}  // namespace folixa
