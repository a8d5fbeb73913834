/*
 * Answers HTTP requests for one folder through cpp-httplib and runs the thread that listens for
 * them. bind() must succeed before serve(), which copies the bound port into the Site, installs
 * Site::handle() as the pre-routing handler and starts the listening thread; stop() ends it.
 * handle() checks headers, Host, method and path in that order, then answers with the event
 * stream, the reload script, a file, a listing or an error. Files, pages and events are sent by
 * callbacks that run after the handler has returned, so these share ownership of the open file or
 * listener they use.
 */
#include "serve/http.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <functional>
#include <vector>

#include "serve/client_script.h"
#include "serve/connections.h"
#include "serve/content.h"
#include "serve/host_check.h"
#include "serve/own_pages.h"
#include "serve/page_file.h"
#include "serve/ranges.h"
#include "serve/system.h"
#include "serve/url_path.h"
#include "textio/files.h"

namespace folixa::serve {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

void plain(Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

// Sixteen digits hold any 64-bit value, so to_chars() cannot run out of room. It writes no
// terminator, hence the end taken from result.ptr: 255 gives "ff".
std::string hex(std::uint64_t value) {
  std::array<char, 16> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value, 16);
  return {text.data(), result.ptr};
}

// A file is sent one block at a time, read into a buffer of the worker's own.
constexpr std::size_t kBlock = std::size_t{64} << 10U;

// When folder_names() yields nothing the list is empty, and an entry without a status keeps its
// bare name. Sorting comes after the slashes are added and goes by byte, so "a.txt" precedes the
// folder "a/", '.' being below '/'.
std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names = folder_names(folder).value_or(std::vector<std::string>{});
  for (std::string& name : names) {
    const std::optional<FileStatus> status = status_of(path_in(folder, name));
    if (status && status->folder) name += '/';
  }
  std::sort(names.begin(), names.end());
  return names;
}

void serve_listing(Response& res, const std::string& path, const std::string& folder) {
  res.set_content(inject_client(listing_page(path, folder_entries(folder))),
                  "text/html; charset=utf-8");
}

void serve_missing(Response& res, const std::string& path) {
  res.status = 404;
  res.set_content(inject_client(missing_page(path)), "text/html; charset=utf-8");
}

}  // namespace

// What the workers share to answer requests: handle() can run on several at once, so the methods
// are const and leave these fields alone. The hub is held by reference and must outlive the Site.
struct PreviewServer::Site {
  EventHub& hub;
  std::string bind;
  Limits limits;
  int port = 0;
  std::string root;
  // Changes with every start, so that a browser's cached page gets the script of this one.
  std::string instance =
      hex(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));

  HandlerResponse handle(const Request& req, Response& res) const;
  void serve_events(Response& res) const;
  void serve_file(const Request& req, Response& res, const std::string& path,
                  const std::string& file) const;
};

HandlerResponse PreviewServer::Site::handle(const Request& req, Response& res) const {
  // Set before the checks, so refusals carry them too. "no-cache" lets a browser keep a copy but
  // makes it ask again before using it, which a matching ETag answers with 304.
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
  std::size_t header_bytes = 0;
  // The 4 counts the ": " and the CRLF around each field: "Host: a" comes to 4 + 1 + 4 = 9 bytes.
  for (const auto& [name, value] : req.headers) header_bytes += name.size() + value.size() + 4;
  if (req.headers.size() > limits.max_headers || header_bytes > limits.max_header_bytes) {
    plain(res, 431, "Request Header Fields Too Large");
    return HandlerResponse::Handled;
  }
  // A repeated Host is refused like a missing one, since get_header_value() would show the check
  // only one of the values.
  if (req.get_header_value_count("Host") != 1 ||
      !host_allowed(req.get_header_value("Host"), bind, port)) {
    plain(res, 403, "Forbidden: unknown Host");
    return HandlerResponse::Handled;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    plain(res, 405, "Method Not Allowed");
    return HandlerResponse::Handled;
  }
  const std::optional<std::string> path = decode_target(req.target);
  if (!path) {
    plain(res, 403, "Forbidden");
    return HandlerResponse::Handled;
  }
  // The server's own two paths come before the folder lookup, so a file of the same name under the
  // root is not reached.
  if (*path == kEventsPath) {
    serve_events(res);
    return HandlerResponse::Handled;
  }
  if (*path == kClientPath) {
    // The script is built into the program and can change only with a restart, so the instance of
    // this start is enough for its ETag.
    const std::string etag = "\"" + instance + "\"";
    res.set_header("ETag", etag);
    if (etag_matches(req.get_header_value("If-None-Match"), etag)) {
      res.status = 304;
    } else {
      res.set_content(std::string(kClientScript), "text/javascript; charset=utf-8");
    }
    return HandlerResponse::Handled;
  }
  std::string served = *path;
  Resolved found = resolve(root, served);
  if (found.kind == Resolved::Kind::kFolder) {
    // Without the final slash a browser would resolve the page's relative links one level too
    // high: "a.html" in "/docs" leads to "/a.html", in "/docs/" to "/docs/a.html".
    if (!served.ends_with('/')) {
      res.set_redirect(encode_path(served) + "/", 301);
      return HandlerResponse::Handled;
    }
    // Kept because the second resolve() overwrites `found`, while the listing still needs the
    // folder. Only a missing index.html gives a listing: a refused one ends as 403 below, and one
    // that is itself a folder as 404.
    const std::string folder = found.file;
    served += "index.html";
    found = resolve(root, served);
    if (found.kind == Resolved::Kind::kNotFound) {
      serve_listing(res, *path, folder);
      return HandlerResponse::Handled;
    }
  }
  switch (found.kind) {
    case Resolved::Kind::kFile:
      serve_file(req, res, served, found.file);
      break;
    case Resolved::Kind::kRefused:
      plain(res, 403, "Forbidden");
      break;
    default:
      serve_missing(res, *path);
      break;
  }
  return HandlerResponse::Handled;
}

void PreviewServer::Site::serve_events(Response& res) const {
  // Both callbacks below share ownership of the listener, so it lives as long as the stream; the
  // second one gives it back to the hub however the stream ended.
  std::shared_ptr<EventHub::Listener> listener = hub.subscribe();
  if (!listener) {
    res.set_header("Retry-After", "5");
    plain(res, 503, "Service Unavailable: too many event streams");
    return;
  }
  EventHub& events = hub;
  // A comment line this often keeps the stream alive through proxies and finds a page that
  // went away (the second write after it closed fails), so that its place is free again.
  constexpr std::chrono::seconds kQuiet{5};
  // Exactly this type: cpp-httplib compresses other text for browsers that accept it, and a
  // compressed stream would hold the events back.
  res.set_chunked_content_provider(
      "text/event-stream",
      [&events, listener, kQuiet](std::size_t offset, httplib::DataSink& sink) {
        // First, how soon to reconnect after the server went away.
        if (offset == 0) return sink.write("retry: 1000\n\n", 13);
        std::string text;
        std::string event;
        switch (events.next(*listener, event, kQuiet)) {
          case EventHub::Next::kEvent:
            // The blank line ends the event. The text goes out as a single data field, so it must
            // hold no line end of its own.
            text = "data: " + event + "\n\n";
            break;
          case EventHub::Next::kQuiet:
            text = ":\n\n";
            break;
          case EventHub::Next::kClosed:
            // done() finishes the chunked body properly, and true reports no error; false, as from
            // a failed write, makes cpp-httplib give the stream up.
            sink.done();
            return true;
        }
        return sink.write(text.data(), text.size());
      },
      [&events, listener](bool) { events.unsubscribe(listener); });
}

void PreviewServer::Site::serve_file(const Request& req, Response& res, const std::string& path,
                                     const std::string& file) const {
  // Regular files only, never waiting on what became a FIFO since the path was resolved.
  int error = 0;
  const std::shared_ptr<FileSource> fd = open_for_inclusion(file, error);
  if (!fd) {
    serve_missing(res, path);
    return;
  }
  const bool page = is_page(path);
  const FileStatus& version = fd->status();
  constexpr std::int64_t kNanoseconds = 1'000'000'000;
  // HTTP dates carry whole seconds. With the fraction kept, a file changed at 10.9 s would seem
  // newer than its own Last-Modified of 10 s, and If-Modified-Since would not give 304.
  const std::time_t modified = version.modified / kNanoseconds;
  // A page's ETag also names this start of the server, so a copy cached before a restart no longer
  // matches and the page is sent again.
  const std::string etag = "\"" + hex(version.identity.inode) + "-" + hex(version.size) + "-" +
                           hex(static_cast<std::uint64_t>(version.modified)) +
                           (page ? "-" + instance : "") + "\"";
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", http_date(modified));
  const std::string if_none_match = req.get_header_value("If-None-Match");
  // If-None-Match, when present, decides alone: the ETag has the time in nanoseconds and sees
  // changes that a date in seconds misses.
  if (!if_none_match.empty()) {
    if (etag_matches(if_none_match, etag)) {
      res.status = 304;
      return;
    }
  } else if (const auto since = parse_http_date(req.get_header_value("If-Modified-Since"));
             since && modified <= *since) {
    res.status = 304;
    return;
  }
  // Holds its own share of `fd`, so the file stays open until the last block is sent.
  const BlockReader read_block = [fd](std::uint64_t offset, char* buffer, std::size_t size) {
    return fd->read_at(offset, buffer, size);
  };
  if (page) {
    const std::optional<PageLayout> layout = lay_out_page(version.size, read_block);
    std::array<char, 1024> head{};
    const std::ptrdiff_t head_size = fd->read_at(0, head.data(), head.size());
    if (!layout || head_size < 0) {
      plain(res, 500, "Internal Server Error: the page cannot be read");
      return;
    }
    // A page is always sent whole: its bytes are not the file's, so no range of them is
    // offered.
    res.set_content_provider(
        static_cast<std::size_t>(layout->sent_size()),
        content_type(path, std::string_view(head.data(), static_cast<std::size_t>(head_size))),
        [layout = *layout, read_block](std::size_t offset, std::size_t length,
                                       httplib::DataSink& sink) {
          std::array<char, kBlock> buffer{};
          const std::ptrdiff_t got =
              read_sent_page(layout, read_block, offset, buffer.data(), std::min(length, kBlock));
          // A page cut short while it is sent ends the connection.
          if (got <= 0) return false;
          return sink.write(buffer.data(), static_cast<std::size_t>(got));
        });
    return;
  }
  const std::uint64_t size = version.size;
  res.set_header("Accept-Ranges", "bytes");
  ByteRange sent{0, size == 0 ? 0 : size - 1};
  const std::string if_range = req.get_header_value("If-Range");
  // If-Range must match the present ETag or date exactly; otherwise the whole file goes out, as a
  // part of this version would not fit the parts the client already has.
  const bool range_applies =
      req.method == "GET" && req.has_header("Range") &&
      (if_range.empty() || if_range == etag || if_range == http_date(modified));
  if (range_applies) {
    const RangeAnswer answer = select_range(req.get_header_value("Range"), size);
    if (answer.kind == RangeAnswer::Kind::kUnsatisfiable) {
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      plain(res, 416, "Range Not Satisfiable");
      return;
    }
    if (answer.kind == RangeAnswer::Kind::kPart) {
      sent = answer.part;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(sent.first) + "-" +
                                          std::to_string(sent.last) + "/" + std::to_string(size));
    }
  }
  // Both ends are inclusive: 200 to 299 is 299 - 200 + 1 = 100 bytes. An empty file has no last
  // byte, and its size is tested first because size - 1 would wrap around.
  const std::uint64_t length = size == 0 ? 0 : sent.last - sent.first + 1;
  if (length == 0) {
    res.set_content("", content_type(path));
    return;
  }
  res.set_content_provider(
      static_cast<std::size_t>(length), content_type(path),
      [fd, first = sent.first, length](std::size_t offset, std::size_t wanted,
                                       httplib::DataSink& sink) {
        std::array<char, kBlock> buffer{};
        // cpp-httplib calls again with the offset moved on until `length` is reached: 150000 bytes
        // go as 65536, 65536 and 18928 when each read is full.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>({wanted, kBlock, length - offset}));
        const std::ptrdiff_t got = fd->read_at(first + offset, buffer.data(), want);
        // A file cut short while it is sent ends the connection.
        if (got <= 0) return false;
        return sink.write(buffer.data(), static_cast<std::size_t>(got));
      });
}

PreviewServer::PreviewServer(EventHub& hub, std::string bind, Limits limits)
    : hub_(hub),
      bind_(std::move(bind)),
      limits_(limits),
      server_(std::make_unique<ConnectionServer>(limits_)) {
  // A port another server holds is seen as taken, and no build inherits the socket.
  server_->set_socket_options(
      [](auto socket) { prepare_listening_socket(static_cast<Socket>(socket)); });
  server_->set_address_family(bind_.find(':') != std::string::npos ? AF_INET6 : AF_INET);
  server_->set_read_timeout(limits_.read_timeout_s, 0);
  server_->set_write_timeout(limits_.read_timeout_s, 0);
  server_->set_keep_alive_timeout(limits_.keep_alive_s);
  server_->set_keep_alive_max_count(limits_.requests_per_connection);
  server_->set_payload_max_length(std::size_t{64} * 1024);
  server_->set_tcp_nodelay(true);
}

// A std::thread destroyed while joinable ends the program, so the listener is joined here. After
// an earlier stop() the joinable() test skips that step.
PreviewServer::~PreviewServer() {
  stop();
}

std::optional<int> PreviewServer::bind(int port, int tries) {
  if (port == 0) {
    const int any = server_->bind_to_any_port(bind_);
    if (any <= 0) return std::nullopt;
    port_ = any;
    return port_;
  }
  // The requested port comes on top of the `tries`: 8000 with 10 tries goes up to 8010, eleven
  // candidates. From 65530 it stops at 65535.
  for (int candidate = port; candidate <= std::min(port + tries, 65535); ++candidate) {
    if (server_->bind_to_port(bind_, candidate)) {
      port_ = candidate;
      return port_;
    }
  }
  return std::nullopt;
}

void PreviewServer::serve(std::string root) {
  site_ = std::make_unique<Site>(Site{hub_, bind_, limits_, port_, std::move(root)});
  // The handler keeps this bare pointer, so the Site must outlive the serving; site_ is declared
  // before server_ and is therefore destroyed after it.
  const Site* site = site_.get();
  server_->set_pre_routing_handler(
      [site](const Request& req, Response& res) { return site->handle(req, res); });
  server_->start();
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    // Lets the wait below end when listening fails at once and is_running() may never be seen
    // true.
    listener_ended_ = true;
  });
  // cpp-httplib's stop() does nothing until its loop has begun: a Ctrl-C that came before
  // would leave the loop waiting in accept() for ever, and the program with it.
  while (!server_->is_running() && !listener_ended_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void PreviewServer::stop() {
  // The hub goes first so that event streams waiting in next() see kClosed and finish. Connections
  // are closed last, once the joined listener can accept no more.
  hub_.close();
  server_->stop();
  if (listener_.joinable()) listener_.join();
  server_->close_connections();
}

}  // namespace folixa::serve
