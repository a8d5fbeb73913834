// The ending signals a user sends (Ctrl-C, kill, a closed terminal; on Windows Ctrl-C,
// Ctrl-Break, a closed console) and the one new file a run may have to take away with it.
#pragma once

#include <csignal>
#include <string_view>

namespace folixa {

// Holds back SIGINT, SIGTERM, SIGHUP and SIGQUIT for its lifetime (on Windows, the console's
// handler, which runs on a thread of its own): what happens meanwhile (a file created and
// noted, a file renamed and forgotten) happens whole before any of them acts.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld();

 private:
#ifndef _WIN32
  sigset_t previous_{};
#endif
};

// While armed, an ending signal removes one file (a page being written) and then ends the
// process as the signal would have, so that whoever started it sees the signal. A signal the
// process was started ignoring (nohup, a background job) stays ignored. Arm with the signals
// held. One file at a time, the one of the run.
class RemovedOnEndingSignal {
 public:
  RemovedOnEndingSignal() = default;
  RemovedOnEndingSignal(const RemovedOnEndingSignal&) = delete;
  RemovedOnEndingSignal& operator=(const RemovedOnEndingSignal&) = delete;
  ~RemovedOnEndingSignal() { disarm(); }

  // `name`, in the open folder `folder`; both must stay as they are until disarm(). On
  // Windows `name` is the file's whole path, and `folder` is not used.
  void arm(int folder, std::string_view name);
  void disarm();

 private:
  bool armed_ = false;
};

}  // namespace folixa
