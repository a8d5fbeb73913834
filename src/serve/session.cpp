#include "serve/session.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <variant>

#include "serve/build.h"
#include "serve/events.h"
#include "serve/findings.h"
#include "serve/http.h"
#include "serve/messages.h"
#include "serve/options.h"
#include "serve/snapshot.h"
#include "serve/url_path.h"
#include "serve/watcher.h"
#include "textio/files.h"

namespace folixa::serve {
namespace {

namespace text = serve_messages;
using Clock = std::chrono::steady_clock;

// Changes closer together than this make one build.
constexpr std::chrono::milliseconds kQuietPeriod{100};
// However long the changes go on, a build starts this long after the first.
constexpr std::chrono::milliseconds kLongestWait{1000};
// What is kept of a build's output to read its findings from.
constexpr std::size_t kKeptOutput = 4U << 20U;

// A console that is gone is ignored.
void write_all(int fd, std::string_view bytes) {
  DescriptorSink(fd).write(bytes.data(), bytes.size());
}
void say(std::string_view line) {
  write_all(STDOUT_FILENO, line);
}
int fail(std::string_view message) {
  write_all(STDERR_FILENO, message);
  return 1;
}

std::string clock_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  std::array<char, 16> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%H:%M:%S", &parts);
  return {text.data(), length};
}

std::string seconds_text(Clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  std::array<char, 32> text{};
  const auto written =
      std::to_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed, 2);
  std::string result(text.data(), written.ptr);
  for (char& c : result) {
    if (c == '.') c = ',';  // as Spanish writes decimals
  }
  return result;
}

// The signals this program waits for, read from a descriptor in the main loop; blocked in
// every thread (the server's start after this), unblocked again in the build.
class SignalReader {
 public:
  SignalReader() {
    sigemptyset(&set_);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
      sigaddset(&set_, signal_number);
    }
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    fd_ = UniqueFd(signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC));
  }
  [[nodiscard]] int fd() const { return fd_.get(); }
  // True when SIGINT or SIGTERM came (or SIGHUP: the terminal went away).
  bool stop_asked() {
    bool stop = false;
    signalfd_siginfo info{};
    while (read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      stop = stop || info.ssi_signo != SIGCHLD;
    }
    return stop;
  }

 private:
  sigset_t set_{};
  UniqueFd fd_;
};

class Session {
 public:
  Session(const Options& options, std::string folder)
      : options_(options),
        folder_(std::move(folder)),
        hub_(Limits{}.event_streams),
        server_(hub_, options.bind, Limits{}) {}

  int run();

 private:
  // Starts a build; false when the command cannot be started (the message is printed).
  bool start_build();
  // Reads what the build wrote; at its end, reports it and tells the pages.
  void finish_build(int wait_status);
  // Shows what the build wrote that says something, an unfinished line once it has ended.
  void take_output(bool build_ended = false);

  const Options& options_;
  std::string folder_;  // where the build runs, and the folder watched
  std::string root_;    // the served folder's real path
  EventHub hub_;
  PreviewServer server_;
  Snapshot snapshot_;
  std::optional<TreeChanges> tree_;  // what is written into the served folder
  std::optional<Build> build_;
  std::string output_;
  std::string unshown_;        // the build's last line, not finished yet
  bool output_ended_ = false;  // polled no more: a build may close it long before it ends
  bool pending_ = false;       // a change came during the build
  std::optional<Clock::time_point> first_change_;
  Clock::time_point last_change_;
};

bool Session::start_build() {
  output_.clear();
  unshown_.clear();
  output_ended_ = false;
  std::variant<Build, std::string> started = Build::start(options_.command);
  if (auto* reason = std::get_if<std::string>(&started)) {
    fail(text::cannot_start(options_.command.front(), *reason));
    return false;
  }
  build_.emplace(std::move(std::get<Build>(started)));
  return true;
}

void Session::take_output(bool build_ended) {
  if (!build_->read_output(unshown_)) output_ended_ = true;
  const std::string fresh = lines_worth_showing(unshown_, output_ended_ || build_ended);
  say(fresh);
  if (output_.size() < kKeptOutput) output_.append(fresh.substr(0, kKeptOutput - output_.size()));
}

void Session::finish_build(int wait_status) {
  take_output(true);
  const Clock::duration elapsed = Clock::now() - build_->started();
  build_.reset();

  // Only what was touched, when that is known; the whole folder otherwise.
  std::vector<std::string> paths;
  if (std::optional<std::set<std::string>> touched = tree_ ? tree_->take() : std::nullopt) {
    paths = update_snapshot(root_, snapshot_, *touched);
  } else {
    Snapshot now = take_snapshot(root_, snapshot_);
    paths = changed_paths(snapshot_, now);
    snapshot_ = std::move(now);
  }
  std::size_t files = 0;
  for (const std::string& path : paths) files += path.ends_with('/') ? 0U : 1U;

  const BuildReport report = parse_build_output(output_);
  const std::string status = status_text(wait_status);
  std::string line = text::build_line(clock_now(), status, seconds_text(elapsed), files);
  if (report.counted() > 0) {
    line.insert(line.size() - 1, ", " + text::findings_count(report.counted()));
  }
  say(line);

  if (!paths.empty()) {
    hub_.publish(only_stylesheets(paths) ? stylesheets_event(paths) : reload_event(paths));
  }
  if (!succeeded(wait_status) || !report.findings.empty()) {
    hub_.publish_findings(
        findings_event(report, status, !succeeded(wait_status), folder_, options_.editor));
  } else {
    hub_.publish_findings(std::nullopt);
  }
}

int Session::run() {
  SignalReader signals;
  const std::string outdir =
      std::filesystem::path(std::filesystem::absolute(options_.outdir)).lexically_normal();
  const std::string excluded =
      outdir.size() > 1 && outdir.ends_with('/') ? outdir.substr(0, outdir.size() - 1) : outdir;
  // Serving the working folder itself, every build would call for the next one.
  if (excluded == folder_) return fail(text::outdir_is_here(options_.outdir));
  auto opened = Watcher::open(folder_, excluded);
  if (auto* reason = std::get_if<std::string>(&opened)) return fail(text::cannot_watch(*reason));
  auto& watcher = std::get<Watcher>(opened);

  constexpr int kTries = 10;
  const std::optional<int> port = server_.bind(options_.port, kTries);
  if (!port) {
    const int last = options_.port == 0 ? 0 : std::min(options_.port + kTries, 65535);
    return fail(text::no_free_port(options_.bind, options_.port, last));
  }
  // Said before the first build, however long it takes: the pages are answered once it ends.
  // Bound to every interface, the URL to open is still this machine's own.
  const std::string host = options_.bind == "0.0.0.0" ? "127.0.0.1"
                           : options_.bind == "::"    ? "::1"
                                                      : options_.bind;
  say(text::serving(options_.outdir,
                    "http://" + url_host(host) + ":" + std::to_string(*port) + "/"));

  // The first build, before the first page is served; what it changes is counted against
  // what the folder held before it.
  {
    std::error_code error;
    const std::filesystem::path before = std::filesystem::canonical(options_.outdir, error);
    if (!error) snapshot_ = take_snapshot(before.string(), {});
  }
  if (!start_build()) return 1;
  for (;;) {
    std::array<pollfd, 2> fds{
        {{output_ended_ ? -1 : build_->output_fd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}}};
    poll(fds.data(), fds.size(), -1);
    if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) take_output();
    if ((fds[1].revents & POLLIN) != 0) {
      if (signals.stop_asked()) {
        build_->stop(std::chrono::milliseconds(2000));
        say(text::kStopping);
        return 0;
      }
      if (const std::optional<int> status = build_->finished()) {
        std::error_code error;
        if (!std::filesystem::is_directory(options_.outdir, error)) {
          take_output(true);
          return fail(text::not_a_folder(options_.outdir));
        }
        root_ = std::filesystem::canonical(options_.outdir, error).string();
        finish_build(*status);
        // From now on, what builds write there is told as they write it.
        std::variant<TreeChanges, std::string> tree = TreeChanges::open(root_);
        if (auto* reason = std::get_if<std::string>(&tree))
          return fail(text::cannot_watch(*reason));
        tree_.emplace(std::move(std::get<TreeChanges>(tree)));
        break;
      }
    }
  }
  server_.serve(root_);

  for (;;) {
    std::array<pollfd, 4> fds{{{signals.fd(), POLLIN, 0},
                               {watcher.fd(), POLLIN, 0},
                               {build_ && !output_ended_ ? build_->output_fd() : -1, POLLIN, 0},
                               {tree_->fd(), POLLIN, 0}}};
    int timeout = -1;  // idle: nothing but a change, a signal or output wakes this loop
    if (!build_ && first_change_) {
      const Clock::time_point due =
          std::min(last_change_ + kQuietPeriod, *first_change_ + kLongestWait);
      timeout = static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count()));
    }
    poll(fds.data(), fds.size(), timeout);
    if ((fds[0].revents & POLLIN) != 0) {
      if (signals.stop_asked()) break;
      if (build_) {
        if (const std::optional<int> status = build_->finished()) {
          finish_build(*status);
          if (pending_) {
            pending_ = false;
            first_change_ = Clock::now();
          }
        }
      }
    }
    if ((fds[1].revents & POLLIN) != 0 && watcher.read_changes()) {
      last_change_ = Clock::now();
      if (build_) {
        pending_ = true;
      } else if (!first_change_) {
        first_change_ = last_change_;
      }
    }
    if (build_ && (fds[2].revents & (POLLIN | POLLHUP)) != 0) take_output();
    // Read as they come, so that a large build does not overflow the kernel's queue.
    if ((fds[3].revents & POLLIN) != 0) tree_->read_events();
    if (!build_ && first_change_) {
      const Clock::time_point now = Clock::now();
      if (now >= last_change_ + kQuietPeriod || now >= *first_change_ + kLongestWait) {
        first_change_.reset();
        if (!start_build()) {
          server_.stop();
          return 1;
        }
      }
    }
  }
  if (build_) build_->stop(std::chrono::milliseconds(2000));
  build_.reset();
  server_.stop();
  say(text::kStopping);
  return 0;
}

}  // namespace

int run_folixa_serve(const std::vector<std::string>& arguments) {
  std::variant<Options, Answer> parsed = parse_options(arguments, FOLIXA_VERSION);
  if (const auto* answer = std::get_if<Answer>(&parsed)) {
    write_all(answer->to_error ? STDERR_FILENO : STDOUT_FILENO, answer->text);
    return answer->status;
  }
  std::error_code error;
  const std::string folder = std::filesystem::current_path(error).string();
  Session session(std::get<Options>(parsed), folder);
  return session.run();
}

}  // namespace folixa::serve
