#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: it records every request and answers each with
// the next scripted response (or the default one). One connection per request: every response
// closes its connection.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace talvora::testing {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // the path with its query, as sent
  std::vector<HttpHeader> headers;
  std::string body;  // de-chunked when sent chunked

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedResponse {
  int status = 200;
  std::string reason;  // empty: the standard phrase of `status`
  std::vector<HttpHeader> headers;
  std::string body;
  // Sends the body with Transfer-Encoding: chunked in pieces of `chunk_size` bytes.
  bool chunked = false;
  std::size_t chunk_size = 16 * 1024;
  // Pause before each piece of the body (chunked or not), for slow transfers.
  std::chrono::milliseconds delay_per_chunk{0};
  // Announces the whole body, sends only this many bytes of it and closes the connection.
  std::optional<std::size_t> close_after_bytes;
  // Content-Length to announce in place of the body's own size (not chunked).
  std::optional<std::size_t> announced_length;
  // This many bytes of `filler` after `body`, made while sending: replies of hundreds of MiB
  // that no test holds in memory.
  std::size_t filler_bytes = 0;
  char filler = 'x';
  // Pause between reading the request and sending the status line, for a silent service.
  std::chrono::milliseconds delay_before_head{0};
};

// How the server reads requests: as fast as they come by default.
struct RequestPace {
  // No more than this many bytes a second (0: unpaced), with a small receive buffer, as over a
  // slow uplink.
  std::size_t bytes_per_second = 0;
  // Stops reading a request after this many bytes and keeps its connection open, unanswered,
  // until the client gives up or the server stops.
  std::optional<std::size_t> stop_after;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Listens on an ephemeral port of 127.0.0.1; false when the socket cannot be set up.
  bool start();
  void stop();
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}"
  std::string base_url() const;

  // Responses are used in the order they were queued; when none is queued, the default answers.
  void queue_response(ScriptedResponse response);
  void set_default_response(ScriptedResponse response);
  // For the connections accepted from now on; a paced one keeps its small receive buffer for the
  // server's life.
  void set_request_pace(RequestPace pace);

  std::vector<RecordedRequest> requests() const;
  // Waits until at least `count` requests have been recorded.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void accept_loop();
  void serve(int connection);
  ScriptedResponse next_response();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::deque<ScriptedResponse> queued_;
  ScriptedResponse default_response_;
  RequestPace pace_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace talvora::testing
