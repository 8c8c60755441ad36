#pragma once

// A real HTTP/1.1 server on 127.0.0.1 for tests, run in process on threads of
// its own (cpp-httplib), with fault injection. Link the test with the
// "fernwatch_loopback" library target (LIBS fernwatch_loopback).
//
//   fwtest::LoopbackServer server;                      // listening at once
//   server.serve("/doc", fwtest::Reply::text("hello"));  // fixed answer
//   server.serve("/flaky", [](const fwtest::SeenRequest&, int hit) {
//     fwtest::Reply r = fwtest::Reply::text("document");
//     if (hit == 1) r.closeAfterBytes = 3;  // first try breaks mid-body
//     return r;
//   });
//   server.serveDirectory("/files", dir.path());        // GET /files/a/b.txt
//   HTTPRequest request(server.url("/doc"));
//   ...
//   EXPECT_EQ(server.requestCount("/doc"), 1);
//   EXPECT_EQ(server.lastRequest("/doc").header("User-Agent"), "Fernwatch/OSX");
//
// Routes match the request path exactly (the query is not part of it), then
// by directory prefix; anything else answers 404. Every request is recorded
// (method, path, query parameters, headers, body) before it is answered.
// Every answer closes its connection (no keep-alive), so each attempt of a
// client is a new connection.
//
// Faults, all per Reply (they combine in the order listed):
// - delayMs: wait that long before sending anything (a server that never
//   answers: give a delay longer than the client's time-out);
// - redirectTo: answer with a Location header (status 302 unless status is
//   set to another 3xx);
// - announceLength = false: no Content-Length, the body goes out chunked;
// - announcedLength: a Content-Length other than the body's size (a lie:
//   when larger, the connection closes after the real body);
// - stallAfterBytes + stallMs: send that many body bytes, then stop moving
//   for stallMs (then go on);
// - closeAfterBytes: send that many body bytes, then close the connection
//   in the middle of the body;
// - bytesPerSecond: send the body slowly, but keep it moving.
//
// Ranges, per Reply: with ranges set, a request "Range: bytes=N-" (N within
// the body) is answered 206 with "Content-Range: bytes N-LAST/SIZE" and the
// body from N on, unless it carries an If-Range other than the reply's etag
// (then the whole body, 200); etag, when set, goes out as "ETag". The faults
// count the bytes of what is sent. bytesServed(path) counts the body bytes
// a route has sent, so a test can tell a resumed transfer from a new one.
//
// Threads: every member may be called from any thread, also while requests
// are being served; handlers run on the server's threads, and may still be
// running after the client has seen its answer, until the server is
// destroyed: a handler should capture by value, or the server be declared
// after everything its handlers use. Destruction
// releases every delay and stall at once, then stops the server and waits
// for its threads. Construction throws std::runtime_error when no port could
// be bound.

#include <httplib.h>

#include <strings.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// cpp-httplib comes as an uninstrumented shared library; ThreadSanitizer
// builds ignore what it reports from inside that library.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\nrace:libcpp-httplib.so\n";
}
#endif

namespace fwtest {

// A request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;

  bool hasHeader(const std::string& name) const { return find(name) != nullptr; }
  // The first value of the header (names compare without regard to case);
  // "" when absent.
  std::string header(const std::string& name) const {
    const auto* h = find(name);
    return h ? h->second : std::string();
  }

 private:
  const std::pair<std::string, std::string>* find(const std::string& name) const {
    for (const auto& h : headers) {
      if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return &h;
    }
    return nullptr;
  }
};

// What a route answers; see the header comment for the faults.
struct Reply {
  int status = 200;
  std::string body;
  // When set, the body is streamed from this file instead (bounded memory);
  // a missing file answers 404.
  std::string file;
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;

  int delayMs = 0;
  std::string redirectTo;
  bool announceLength = true;
  std::optional<uint64_t> announcedLength;
  std::optional<uint64_t> stallAfterBytes;
  int stallMs = 0;
  std::optional<uint64_t> closeAfterBytes;
  uint64_t bytesPerSecond = 0;  // 0: as fast as possible
  bool ranges = false;
  std::string etag;

  static Reply text(const std::string& body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "text/plain";
    return r;
  }
  static Reply withStatus(int code) { return text("", code); }
  static Reply redirect(const std::string& location, int code = 302) {
    Reply r = withStatus(code);
    r.redirectTo = location;
    return r;
  }
  static Reply fromFile(const std::string& path) {
    Reply r;
    r.file = path;
    return r;
  }
};

// A route's answer for a request; hit counts the requests of that route,
// starting at 1.
using Handler = std::function<Reply(const SeenRequest& request, int hit)>;

class LoopbackServer {
 public:
  LoopbackServer() {
    mServer.set_keep_alive_max_count(1);
    mServer.set_write_timeout(5, 0);
    mServer.set_read_timeout(5, 0);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      respond(req, res);
    };
    mServer.Get(".*", handler);
    mServer.Post(".*", handler);
    mServer.Put(".*", handler);
    mServer.Delete(".*", handler);
    mServer.Patch(".*", handler);
    mServer.Options(".*", handler);
    mPort = mServer.bind_to_any_port("127.0.0.1");
    if (mPort <= 0) throw std::runtime_error("LoopbackServer: cannot bind a port");
    mThread = std::thread([this] { mServer.listen_after_bind(); });
    for (int i = 0; i < 5000 && !mServer.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ~LoopbackServer() {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStopping = true;
    }
    mWake.notify_all();
    mServer.stop();
    if (mThread.joinable()) mThread.join();
  }

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return mPort; }
  // "http://127.0.0.1:PORT" followed by path (which should start with "/").
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
  }

  // Answers requests for exactly path; replaces an earlier route.
  void serve(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mMutex);
    mRoutes[path] = std::move(handler);
  }
  void serve(const std::string& path, const Reply& reply) {
    serve(path, [reply](const SeenRequest&, int) { return reply; });
  }
  // Answers prefix + "/" + relative path with that file under dir, streamed
  // from disk; a missing file, or a path with "..", answers 404. The
  // handler, when given, may add faults to the file reply (its file member
  // already set).
  void serveDirectory(const std::string& prefix, const std::string& dir,
                      std::function<void(Reply&, int hit)> adjust = nullptr) {
    std::lock_guard<std::mutex> lock(mMutex);
    mDirectories[prefix] = {dir, std::move(adjust)};
  }

  // Requests recorded for path (all paths when empty).
  int requestCount(const std::string& path = "") const { return int(requests(path).size()); }
  std::vector<SeenRequest> requests(const std::string& path = "") const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<SeenRequest> out;
    for (const auto& r : mSeen) {
      if (path.empty() || r.path == path) out.push_back(r);
    }
    return out;
  }
  // The last request for path; an empty record when there was none.
  SeenRequest lastRequest(const std::string& path = "") const {
    auto all = requests(path);
    return all.empty() ? SeenRequest() : all.back();
  }
  void clearRequests() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSeen.clear();
    mHits.clear();
    mServed.clear();
  }
  // Body bytes sent for path so far.
  uint64_t bytesServed(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mServed.find(path);
    return it == mServed.end() ? 0 : it->second;
  }

 private:
  struct Directory {
    std::string dir;
    std::function<void(Reply&, int)> adjust;
  };

  // The bytes of a body: a string or a file, read at an offset.
  struct Source {
    std::string text;
    std::ifstream file;
    uint64_t size = 0;   // bytes to send
    uint64_t start = 0;  // where they begin in the text or file
    size_t read(uint64_t offset, char* out, size_t n) {
      offset += start;
      if (!file.is_open()) {
        size_t count = std::min<uint64_t>(n, text.size() - offset);
        std::copy_n(text.data() + offset, count, out);
        return count;
      }
      file.clear();
      file.seekg(static_cast<std::streamoff>(offset));
      file.read(out, static_cast<std::streamsize>(n));
      return static_cast<size_t>(file.gcount());
    }
  };

  static SeenRequest record(const httplib::Request& req) {
    SeenRequest seen;
    seen.method = req.method;
    seen.path = req.path;
    for (const auto& p : req.params) seen.params.insert(p);
    for (const auto& h : req.headers) {
      if (h.first != "REMOTE_ADDR" && h.first != "REMOTE_PORT" && h.first != "LOCAL_ADDR" &&
          h.first != "LOCAL_PORT") {
        seen.headers.emplace_back(h.first, h.second);
      }
    }
    seen.body = req.body;
    return seen;
  }

  Reply route(const SeenRequest& seen) {
    Handler handler;
    Directory directory;
    std::string relative;
    int hit = 0;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mSeen.push_back(seen);
      hit = ++mHits[seen.path];
      auto it = mRoutes.find(seen.path);
      if (it != mRoutes.end()) {
        handler = it->second;
      } else {
        for (const auto& [prefix, d] : mDirectories) {
          if (seen.path.rfind(prefix + "/", 0) == 0) {
            directory = d;
            relative = seen.path.substr(prefix.size() + 1);
          }
        }
      }
    }
    if (handler) return handler(seen, hit);
    if (directory.dir.empty() || relative.empty() || relative.find("..") != std::string::npos) {
      return Reply::text("not found", 404);
    }
    Reply reply = Reply::fromFile(directory.dir + "/" + relative);
    if (directory.adjust) directory.adjust(reply, hit);
    return reply;
  }

  // Waits ms, or less when the server stops; false when it stops.
  bool pause(int ms) {
    std::unique_lock<std::mutex> lock(mMutex);
    return !mWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mStopping; });
  }

  // "bytes=N-" with N a number; -1 otherwise.
  static int64_t rangeStart(const std::string& range) {
    if (range.rfind("bytes=", 0) != 0 || range.empty() || range.back() != '-') return -1;
    std::string digits = range.substr(6, range.size() - 7);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(digits);
  }

  // Narrows the source to the asked range when the reply serves ranges.
  static void applyRange(const SeenRequest& seen, const Reply& reply, Source& source,
                         httplib::Response& res) {
    if (!reply.ranges || reply.status != 200) return;
    int64_t start = rangeStart(seen.header("Range"));
    if (start < 0 || uint64_t(start) >= source.size) return;
    if (seen.hasHeader("If-Range") && seen.header("If-Range") != reply.etag) return;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" +
                                        std::to_string(source.size - 1) + "/" +
                                        std::to_string(source.size));
    source.start = uint64_t(start);
    source.size -= uint64_t(start);
  }

  void respond(const httplib::Request& req, httplib::Response& res) {
    // cpp-httplib would answer a Range itself, ignoring If-Range; ranges are
    // this server's business (applyRange). The request object is not const
    // in the library, only the handler's view of it.
    const_cast<httplib::Request&>(req).ranges.clear();
    SeenRequest seen = record(req);
    Reply reply = route(seen);
    if (reply.delayMs > 0 && !pause(reply.delayMs)) return;
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.redirectTo.empty()) {
      res.set_header("Location", reply.redirectTo);
      if (reply.status < 300 || reply.status > 399) res.status = 302;
    }
    auto source = std::make_shared<Source>();
    if (!reply.file.empty()) {
      source->file.open(reply.file, std::ios::binary);
      if (!source->file) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
      }
      source->file.seekg(0, std::ios::end);
      source->size = static_cast<uint64_t>(source->file.tellg());
    } else {
      source->size = reply.body.size();
      source->text = std::move(reply.body);
    }
    if (!reply.etag.empty()) res.set_header("ETag", reply.etag);
    if (reply.ranges) res.set_header("Accept-Ranges", "bytes");
    applyRange(seen, reply, *source, res);
    streamBody(reply, source, res, seen.path);
  }

  void streamBody(const Reply& reply, std::shared_ptr<Source> source, httplib::Response& res,
                  const std::string& path) {
    auto stalled = std::make_shared<bool>(false);
    auto chunk = [this, reply, source, stalled, path](size_t offset, httplib::DataSink& sink) {
      return sendChunk(reply, *source, *stalled, offset, sink, path);
    };
    if (!reply.announceLength) {
      res.set_chunked_content_provider(reply.contentType, chunk);
      return;
    }
    uint64_t length = reply.announcedLength.value_or(source->size);
    if (length == 0) {
      res.set_content("", reply.contentType);
      return;
    }
    res.set_content_provider(
        length, reply.contentType,
        [chunk](size_t offset, size_t, httplib::DataSink& sink) { return chunk(offset, sink); });
  }

  // Sends the next piece of the body from offset; false closes the
  // connection.
  bool sendChunk(const Reply& reply, Source& source, bool& stalled, uint64_t offset,
                 httplib::DataSink& sink, const std::string& path) {
    if (reply.closeAfterBytes && offset >= *reply.closeAfterBytes) return false;
    if (reply.stallAfterBytes && !stalled && offset >= *reply.stallAfterBytes) {
      stalled = true;
      if (!pause(reply.stallMs)) return false;
    }
    if (offset >= source.size) {
      if (!reply.announceLength) sink.done();
      return reply.announceLength ? false : true;  // a length larger than the body: cut
    }
    uint64_t n = 64 * 1024;
    if (reply.closeAfterBytes) n = std::min(n, *reply.closeAfterBytes - offset);
    if (reply.stallAfterBytes && !stalled) n = std::min(n, *reply.stallAfterBytes - offset);
    if (reply.bytesPerSecond)
      n = std::min<uint64_t>(n, std::max<uint64_t>(1, reply.bytesPerSecond / 20));
    if (reply.announcedLength) n = std::min(n, *reply.announcedLength - offset);
    std::vector<char> buffer(n);
    size_t got = source.read(offset, buffer.data(), n);
    if (got == 0 || !sink.write(buffer.data(), got)) return false;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mServed[path] += got;
    }
    if (reply.bytesPerSecond && !pause(int(got * 1000 / reply.bytesPerSecond))) return false;
    return true;
  }

  httplib::Server mServer;
  int mPort = 0;
  std::thread mThread;
  mutable std::mutex mMutex;
  std::condition_variable mWake;
  bool mStopping = false;
  std::map<std::string, Handler> mRoutes;
  std::map<std::string, Directory> mDirectories;
  std::vector<SeenRequest> mSeen;
  std::map<std::string, int> mHits;
  std::map<std::string, uint64_t> mServed;
};

}  // namespace fwtest
