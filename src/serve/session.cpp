#include "serve/session.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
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
#include "serve/system.h"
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

// A console that is gone is ignored; one shown as text shows this program's UTF-8.
void write_all(std::FILE* stream, std::string_view bytes) {
  // One sink for each of the two, made before either is first written to.
  static ConsoleSink out(stdout, ConsoleText::kUtf8);
  static ConsoleSink errors(stderr, ConsoleText::kUtf8);
  ConsoleSink& console = stream == stdout ? out : errors;
  console.write(bytes.data(), bytes.size());
  console.close();
}
void say(std::string_view line) {
  write_all(stdout, line);
}
int fail(std::string_view message) {
  write_all(stderr, message);
  return 1;
}

// A path as UTF-8, whatever the system's narrow strings are.
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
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
  std::string line = text::build_line(local_time_of_day(), status, seconds_text(elapsed), files);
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
  StopRequests signals;
  const std::u8string outdir_name(options_.outdir.begin(), options_.outdir.end());
  std::filesystem::path outdir =
      std::filesystem::absolute(std::filesystem::path(outdir_name)).lexically_normal();
  // "salida/" is the folder itself.
  if (!outdir.has_filename() && outdir != outdir.root_path()) outdir = outdir.parent_path();
  const std::string excluded = utf8(outdir);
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
  if (const std::optional<std::string> before = real_path(options_.outdir)) {
    snapshot_ = take_snapshot(*before, {});
  }
  if (!start_build()) return 1;
  for (;;) {
    const std::array<Waitable, 3> things{output_ended_ ? kNothing : build_->output(),
                                         signals.ready(), build_->ended()};
    const std::vector<bool> ready = wait_for_any(things, -1);
    if (ready[0]) take_output();
    if (ready[1] || ready[2]) {
      if (signals.stop_asked()) {
        build_->stop(std::chrono::milliseconds(2000));
        say(text::kStopping);
        return 0;
      }
      if (const std::optional<int> status = build_->finished()) {
        const std::optional<FileStatus> served = status_of(options_.outdir);
        const std::optional<std::string> real = real_path(options_.outdir);
        if (!served || !served->folder || !real) {
          take_output(true);
          return fail(text::not_a_folder(options_.outdir));
        }
        root_ = *real;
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
    const std::array<Waitable, 5> things{signals.ready(), watcher.ready(),
                                         build_ && !output_ended_ ? build_->output() : kNothing,
                                         tree_->ready(), build_ ? build_->ended() : kNothing};
    int timeout = -1;  // idle: nothing but a change, a signal or output wakes this loop
    if (!build_ && first_change_) {
      const Clock::time_point due =
          std::min(last_change_ + kQuietPeriod, *first_change_ + kLongestWait);
      timeout = static_cast<int>(std::max<std::int64_t>(
          0, std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count()));
    }
    const std::vector<bool> ready = wait_for_any(things, timeout);
    if (ready[0] || ready[4]) {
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
    if (ready[1] && watcher.read_changes()) {
      last_change_ = Clock::now();
      if (build_) {
        pending_ = true;
      } else if (!first_change_) {
        first_change_ = last_change_;
      }
    }
    if (build_ && ready[2]) take_output();
    // Read as they come, so that a large build does not overflow the kernel's queue.
    if (ready[3]) tree_->read_events();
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
    write_all(answer->to_error ? stderr : stdout, answer->text);
    return answer->status;
  }
  std::error_code error;
  const std::string folder = utf8(std::filesystem::current_path(error));
  Session session(std::get<Options>(parsed), folder);
  return session.run();
}

}  // namespace folixa::serve
