/*
 * Serves scripted HTTP/1.1 replies over loopback sockets. One thread polls the listener and hands
 * each accepted socket to a thread of its own, where a Connection buffers and paces the reading,
 * read_request() parses one request, and send_response() writes one reply. The queue, default
 * reply, pace and recorded requests are shared with the test under mutex_. The accept and read
 * loops wait in short steps and recheck the atomic stopping_, which is how stop() gets them to end
 * before it joins their threads.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/http_status.h"

namespace talvora::testing {
namespace {

constexpr int kPollMs = 50;
constexpr auto kIdleLimit = std::chrono::seconds(30);

// Comparing sizes first keeps std::equal inside b. The casts matter because tolower is undefined
// for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Reads from one connection with a buffer, giving up when the server stops or the peer is idle.
class Connection {
 public:
  // Takes over fd, which the destructor closes, but only refers to the stop flag, so the flag must
  // outlive the connection.
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  // Reads at most `bytes_per_second` from now on (0: unpaced) and none past `stop_after`.
  void pace_reading(std::size_t bytes_per_second, std::optional<std::size_t> stop_after) {
    // paced_bytes_ is not reset, so the pace counts correctly when this runs before the first
    // read, as in serve().
    bytes_per_second_ = bytes_per_second;
    stop_after_ = stop_after;
    paced_since_ = std::chrono::steady_clock::now();
  }
  // Whether the peer has closed its end (or the connection broke).
  bool peer_gone() {
    // A zero timeout makes this a check, not a wait. POLLRDHUP reports the peer's close even while
    // received bytes are still unread.
    pollfd p{fd_, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Returns the line without its CRLF and leaves later bytes in buffer_ for the next call. The
  // search starts over after each fill, so a CRLF split between two reads is still found.
  std::optional<std::string> read_line() {
    for (;;) {
      const auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return line;
      }
      if (!fill()) return std::nullopt;
    }
  }
  // A count of 0 gives an empty string without touching the socket.
  std::optional<std::string> read_exactly(std::size_t count) {
    while (buffer_.size() < count) {
      if (!fill()) return std::nullopt;
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return bytes;
  }
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
      // closed peer into an error return; otherwise SIGPIPE could end the whole test process.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

 private:
  // Appends one chunk of at least one byte, or returns false on stop, idle limit, error or end of
  // stream. The deadline is set anew on each call, so it limits the gap between chunks, not the
  // length of a request.
  bool fill() {
    const auto deadline = std::chrono::steady_clock::now() + kIdleLimit;
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
      const std::size_t allowed = allowance();
      if (allowed == 0) {
        // Sleeps instead of polling: bytes already waiting in the socket would make poll return at
        // once and the loop spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, kPollMs);
      if (ready < 0) return false;
      if (ready == 0) continue;
      char chunk[16 * 1024];
      const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, allowed), 0);
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(got));
      paced_bytes_ += static_cast<std::size_t>(got);
      return true;
    }
    return false;
  }

  // How many bytes may be read now: what the pace has earned since it began, short of the stop.
  std::size_t allowance() const {
    // SIZE_MAX stands for no limit. At 1000 bytes a second, 0.5 s after the start 500 bytes are
    // earned; with 300 already read, 200 may be read now.
    std::size_t allowed = SIZE_MAX;
    if (bytes_per_second_ > 0) {
      const auto elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - paced_since_).count();
      const auto earned =
          static_cast<std::size_t>(elapsed * static_cast<double>(bytes_per_second_));
      allowed = earned > paced_bytes_ ? earned - paced_bytes_ : 0;
    }
    // The stop counts all bytes taken from the socket, request line and headers included. Once it
    // is reached the allowance stays 0, and fill() fails at its deadline or on stop.
    if (stop_after_) {
      allowed = std::min(allowed, *stop_after_ > paced_bytes_ ? *stop_after_ - paced_bytes_ : 0);
    }
    return allowed;
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  std::string buffer_;
  std::size_t bytes_per_second_ = 0;
  std::optional<std::size_t> stop_after_;
  std::chrono::steady_clock::time_point paced_since_;
  std::size_t paced_bytes_ = 0;
};

// Joins the chunks and drops their framing: "5\r\nhello\r\n0\r\n\r\n" gives "hello". Trailers are
// read but not kept.
std::optional<std::string> read_chunked_body(Connection& in) {
  std::string body;
  for (;;) {
    auto size_line = in.read_line();
    if (!size_line) return std::nullopt;
    // Parsing ends at the first character that is not a hex digit, so an extension after ";" is
    // ignored.
    const std::size_t size = std::stoul(*size_line, nullptr, 16);
    if (size == 0) {
      // Trailers end with an empty line.
      for (;;) {
        auto trailer = in.read_line();
        if (!trailer) return std::nullopt;
        if (trailer->empty()) return body;
      }
    }
    auto data = in.read_exactly(size);
    // The extra read_line() consumes the CRLF behind the chunk's data, which would otherwise be
    // taken for the next size line.
    if (!data || !in.read_line()) return std::nullopt;
    body += *data;
  }
}

std::optional<RecordedRequest> read_request(Connection& in) {
  auto request_line = in.read_line();
  if (!request_line) return std::nullopt;
  RecordedRequest request;
  // Without any space, first_space + 1 wraps to 0 and the second search fails too, so one check
  // after both is enough.
  const auto first_space = request_line->find(' ');
  const auto second_space = request_line->find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return std::nullopt;
  request.method = request_line->substr(0, first_space);
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4.
  request.target = request_line->substr(first_space + 1, second_space - first_space - 1);
  for (;;) {
    auto line = in.read_line();
    if (!line) return std::nullopt;
    if (line->empty()) break;
    const auto colon = line->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string value = line->substr(colon + 1);
    // For a value that is all blanks the search gives npos and the erase empties it.
    value.erase(0, value.find_first_not_of(" \t"));
    request.headers.push_back({line->substr(0, colon), value});
  }
  // Must come before the body is read: a client that sent this header may hold its body back until
  // the interim reply arrives.
  if (auto expect = request.header("Expect"); expect && iequals(*expect, "100-continue")) {
    if (!in.send_all("HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  }
  // Chunked framing wins over Content-Length; with neither, the body stays empty and nothing more
  // is read.
  if (auto encoding = request.header("Transfer-Encoding");
      encoding && iequals(*encoding, "chunked")) {
    auto body = read_chunked_body(in);
    if (!body) return std::nullopt;
    request.body = std::move(*body);
  } else if (auto length = request.header("Content-Length")) {
    auto body = in.read_exactly(std::stoul(*length));
    if (!body) return std::nullopt;
    request.body = std::move(*body);
  }
  return request;
}

std::size_t body_size(const ScriptedResponse& response) {
  return response.body.size() + response.filler_bytes;
}

// The body's bytes from `offset`, at most `length` of them.
std::string body_piece(const ScriptedResponse& response, std::size_t offset, std::size_t length) {
  // With body "abc", offset 2 and length 4 this gives "c" and three fillers. The caller keeps
  // offset + length within body_size(), as filler is added without a check.
  std::string piece;
  if (offset < response.body.size()) piece = response.body.substr(offset, length);
  piece.append(length - piece.size(), response.filler);
  return piece;
}

std::string response_head(const ScriptedResponse& response) {
  const std::string reason =
      response.reason.empty() ? std::string(http_reason_phrase(response.status)) : response.reason;
  std::string head =
      fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", response.status, reason);
  for (const auto& header : response.headers)
    head += fmt::format("{}: {}\r\n", header.name, header.value);
  // The length announced ignores close_after_bytes, so a client can tell that a reply was cut
  // short.
  if (response.chunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += fmt::format("Content-Length: {}\r\n",
                        response.announced_length.value_or(body_size(response)));
  }
  return head + "\r\n";
}

void send_response(Connection& out, const ScriptedResponse& response) {
  if (response.delay_before_head.count() > 0)
    std::this_thread::sleep_for(response.delay_before_head);
  if (!out.send_all(response_head(response))) return;
  const std::size_t limit =
      std::min(body_size(response), response.close_after_bytes.value_or(SIZE_MAX));
  // At least 1, or a chunk_size of 0 would never advance the loop.
  const std::size_t piece = std::max<std::size_t>(response.chunk_size, 1);
  for (std::size_t offset = 0; offset < limit; offset += piece) {
    if (response.delay_per_chunk.count() > 0) std::this_thread::sleep_for(response.delay_per_chunk);
    // The last piece may be shorter: 10 bytes in pieces of 4 go out as 4, 4 and 2.
    const std::string data = body_piece(response, offset, std::min(piece, limit - offset));
    const std::string framed =
        response.chunked ? fmt::format("{:x}\r\n{}\r\n", data.size(), data) : data;
    if (!out.send_all(framed)) return;
  }
  // With close_after_bytes set the final chunk is withheld, so the client sees an unfinished body
  // when the connection closes.
  if (response.chunked && !response.close_after_bytes) out.send_all("0\r\n\r\n");
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

LoopbackHttpServer::LoopbackHttpServer() {
  default_response_.status = 200;
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
}

bool LoopbackHttpServer::start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname reads the choice back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void LoopbackHttpServer::stop() {
  stopping_ = true;
  // The acceptor is joined first because it appends to connections_ without a lock. The listener
  // is closed only after that, so it is never polled once closed.
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& connection : connections_) {
    if (connection.joinable()) connection.join();
  }
  connections_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::string LoopbackHttpServer::base_url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void LoopbackHttpServer::queue_response(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(response));
}

void LoopbackHttpServer::set_default_response(ScriptedResponse response) {
  std::lock_guard lock(mutex_);
  default_response_ = std::move(response);
}

void LoopbackHttpServer::set_request_pace(RequestPace pace) {
  if (pace.bytes_per_second > 0) {
    // A small receive window, from the handshake on (accepted connections take the listener's),
    // keeps the client's bytes in the client until they are read, as a slow link does.
    const int buffer = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  std::lock_guard lock(mutex_);
  pace_ = pace;
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackHttpServer::wait_for_requests(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before waiting, so requests recorded earlier count; on timeout the
  // result is false unless the count was reached.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

ScriptedResponse LoopbackHttpServer::next_response() {
  std::lock_guard lock(mutex_);
  // The default is copied so that it can answer again, while a queued response is moved out and
  // used once.
  if (queued_.empty()) return default_response_;
  ScriptedResponse response = std::move(queued_.front());
  queued_.pop_front();
  return response;
}

void LoopbackHttpServer::accept_loop() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  Connection connection(fd, stopping_);
  RequestPace pace;
  {
    // Copied once, so a later set_request_pace() does not change a connection already being read.
    std::lock_guard lock(mutex_);
    pace = pace_;
  }
  connection.pace_reading(pace.bytes_per_second, pace.stop_after);
  auto request = read_request(connection);
  if (!request) {
    // A request left unread stays open until the client gives up.
    while (pace.stop_after && !stopping_ && !connection.peer_gone()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the reply goes out, so a client that has its reply will find its request in
    // requests().
    requests_.push_back(*request);
  }
  recorded_.notify_all();
  send_response(connection, next_response());
}

}  // namespace talvora::testing
