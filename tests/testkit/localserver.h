/*
 * Serves canned HTTP replies on a loopback port the kernel picks, one request per connection. The
 * constructor binds and starts an accept thread; each connection gets its own worker thread. The
 * worker reads the request head, takes the path from the request line, counts the hit, and runs
 * the matching route or answers 404. Routes and hits are shared with the test thread under mutex_.
 * Every wait polls briefly, so setting the atomic stop_ ends it.
 */
#pragma once
// A one-request-per-connection HTTP server on an ephemeral port of 127.0.0.1, for the tests
// of the HTTP client and component.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qubo::testkit {

class TLocalServer {
 public:
  // A route writes the whole reply to the connection (closed afterwards).
  using TRoute = std::function<void(int fd)>;

  TLocalServer() {
    setenv("no_proxy", "127.0.0.1", 1);
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back after bind.
    a.sin_port = 0;
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listen_, 16);
    thread_ = std::thread([this] { Accept(); });
  }
  ~TLocalServer() {
    // Once the accept thread has joined, workers_ no longer grows and can be joined. Each worker
    // sees stop_ within its poll timeout.
    stop_ = true;
    thread_.join();
    for (auto& t : workers_) t.join();
    close(listen_);
  }

  // Replaces any route of the same path. The path is matched exactly against the request target,
  // query string included.
  void Route(const std::string& path, TRoute r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  // A 200 reply with the body (and its length unless chunkless is set: then the body ends
  // with the connection).
  void Serve(const std::string& path, const std::string& body, bool withLength = true) {
    Route(path, [body, withLength](int fd) {
      std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
      Send(fd, head + "\r\n" + body);
    });
  }
  void Redirect(const std::string& path, const std::string& location) {
    Route(path, [location](int fd) {
      Send(fd, "HTTP/1.1 302 Found\r\nLocation: " + location +
                   "\r\nContent-Length: 9\r\nConnection: close\r\n\r\nredirect!");
    });
  }
  // Headers and part of the body (or, when mute, nothing at all), then silence until the
  // client hangs up.
  void Stall(const std::string& path, bool mute = false) {
    Route(path, [this, mute](int fd) {
      // Content-Length promises 1000 bytes but only seven follow, so the client keeps waiting for
      // the rest.
      if (!mute) Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\npartial");
      pollfd p{fd, POLLIN, 0};
      char c;
      // Ends when recv reports the client's close or an error, or on stop. Empty 20 ms polls and
      // arriving bytes keep it waiting.
      while (!stop_ && (poll(&p, 1, 20) == 0 || recv(fd, &c, 1, MSG_DONTWAIT) > 0)) {
      }
    });
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int Hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Hits are counted before the route runs, so true means the request arrived, not that the reply
  // was sent.
  bool WaitForHit(const std::string& path) {
    using Clock = std::chrono::steady_clock;
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(2))) {
      if (Hits(path) > 0) return true;
    }
    return false;
  }

  static void Send(int fd, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
      // send may write less than asked, so the loop resends the rest. MSG_NOSIGNAL turns a closed
      // peer into an error return instead of SIGPIPE.
      const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] { Answer(fd); });
    }
  }
  void Answer(int fd) {
    std::string request;
    char buf[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stop_ || poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    // The target lies between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". Without
    // both spaces the path is empty, and it is still counted.
    const size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
    const std::string path = sp1 != std::string::npos && sp2 != std::string::npos ? request.substr(sp1 + 1, sp2 - sp1 - 1) : "";
    TRoute route;
    {
      std::lock_guard lock(mutex_);
      ++hits_[path];
      // The route runs after the lock is released, so a stalling route blocks neither other
      // connections nor Route.
      if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
    }
    if (route) route(fd);
    else Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // A reply sent without Content-Length ends with this end of stream.
    shutdown(fd, SHUT_WR);
    close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;  // only the accept thread adds
  std::mutex mutex_;
  std::map<std::string, TRoute> routes_;
  std::map<std::string, int> hits_;
};

}  // namespace qubo::testkit
