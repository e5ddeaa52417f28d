#include "engine_cloud/engine_cloud.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/api_key.h"
#include "core/bounded_body.h"
#include "core/curl_handles.h"
#include "core/http_get.h"
#include "core/http_status.h"
#include "core/utf8.h"
#include "engine_cloud/cloud_response.h"
#include "platform/socket_send_queue.h"

namespace talvora {
namespace {

constexpr char kTranscribePath[] = "/v1/voice/transcribe";
constexpr char kSourceTag[] = "talvora";
constexpr char kSignInText[] =
    "Sign in to Kestrune to use cloud transcription. Settings → Account → Sign in.";
// libcurl's own default, set explicitly; once connected, only a stall ends the request.
constexpr long kConnectTimeoutMs = 300'000;

std::string transcribe_address() {
  std::string base = api_base_url();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + kTranscribePath;
}

curl_mimepart* add_part(curl_mime* mime, const char* name, std::string_view data) {
  curl_mimepart* part = curl_mime_addpart(mime);
  if (part == nullptr || curl_mime_name(part, name) != CURLE_OK ||
      curl_mime_data(part, data.data(), data.size()) != CURLE_OK) {
    return nullptr;
  }
  return part;
}

// "audio" (the WAV file), "language" unless it is "auto", then "source".
CurlMime build_form(CURL* curl, const std::vector<std::uint8_t>& wav_bytes,
                    const std::string& cloud_language) {
  CurlMime mime(curl_mime_init(curl));
  if (!mime) return mime;
  const std::string_view wav(reinterpret_cast<const char*>(wav_bytes.data()), wav_bytes.size());
  curl_mimepart* audio = add_part(mime.get(), "audio", wav);
  const bool built =
      audio != nullptr && curl_mime_filename(audio, "audio.wav") == CURLE_OK &&
      curl_mime_type(audio, "audio/wav") == CURLE_OK &&
      (cloud_language == "auto" || add_part(mime.get(), "language", cloud_language) != nullptr) &&
      add_part(mime.get(), "source", kSourceTag) != nullptr;
  if (!built) mime.reset();
  return mime;
}

// An error body goes into the notice only up to its cut; a little more is read so that invalid
// bytes replaced on the way still fill it.
constexpr std::size_t kErrorBodyBytes = 4 * kCloudErrorTextBytes;

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// What ended a request early, if anything did.
enum class Cutoff { None, UploadStalled, ReplyDeadline };

struct Reply {
  CURL* curl = nullptr;
  CURLcode code = CURLE_OK;
  long status = 0;  // 0 when no status line arrived
  bool status_read = false;
  BoundedBody body{kCloudReplyMaxBytes};
  Cutoff cutoff = Cutoff::None;
};

// The body's bound follows the status: a transcript may take the reply's bound, an error body
// only what its notice shows.
std::size_t collect_reply(char* data, std::size_t size, std::size_t count, void* target) {
  auto* reply = static_cast<Reply*>(target);
  if (!reply->status_read) {
    reply->status_read = true;
    curl_easy_getinfo(reply->curl, CURLINFO_RESPONSE_CODE, &reply->status);
    if (!is_success(reply->status)) reply->body.limit = kErrorBodyBytes;
  }
  return BoundedBody::collect(data, size, count, &reply->body);
}

// Watches the request in two phases. While the recording goes up, only a stall ends it: no byte
// taken by the service for the stall limit, however long the whole upload takes on a slow link.
// What libcurl has written may still wait in the kernel's send buffer (megabytes, on a link that
// lets it grow), so a byte counts as taken once the service has acknowledged it. From the last
// byte taken (or the first byte of a reply that comes early), the reply must be complete within
// the reply deadline, and a stall in either direction still ends it. libcurl's own low-speed
// check averages over several seconds, so it would let a silent service run on past the limit.
struct TransferWatch {
  using Clock = std::chrono::steady_clock;
  Clock::duration stall;
  Clock::duration reply_deadline;
  Cutoff* cutoff;
  curl_off_t moved = -1;
  Clock::time_point last_move = Clock::now();
  std::optional<Clock::time_point> uploaded_at;
  curl_socket_t socket = CURL_SOCKET_BAD;

  // The request's connection, as libcurl opens it.
  static int on_socket(void* self, curl_socket_t socket, curlsocktype) {
    static_cast<TransferWatch*>(self)->socket = socket;
    return CURL_SOCKOPT_OK;
  }

  // Of the `written` bytes, those the service has not acknowledged yet.
  curl_off_t unacknowledged(curl_off_t written) const {
    const auto queued = platform::unacknowledged_bytes(static_cast<int>(socket));
    return std::min<curl_off_t>(written, queued ? static_cast<curl_off_t>(*queued) : 0);
  }

  static int on_progress(void* self, curl_off_t, curl_off_t down, curl_off_t up_total,
                         curl_off_t up) {
    auto* watch = static_cast<TransferWatch*>(self);
    const auto now = Clock::now();
    const curl_off_t waiting = watch->uploaded_at ? 0 : watch->unacknowledged(up);
    if (!watch->uploaded_at && ((up_total > 0 && up >= up_total && waiting == 0) || down > 0)) {
      watch->uploaded_at = now;
    }
    if (watch->uploaded_at && now - *watch->uploaded_at >= watch->reply_deadline) {
      *watch->cutoff = Cutoff::ReplyDeadline;
      return 1;
    }
    if (down + up - waiting != watch->moved) {
      watch->moved = down + up - waiting;
      watch->last_move = now;
      return 0;
    }
    if (now - watch->last_move < watch->stall) return 0;
    if (!watch->uploaded_at) *watch->cutoff = Cutoff::UploadStalled;
    return 1;
  }
};

bool set_transfer_options(CURL* curl, const std::string& address, curl_slist* headers,
                          curl_mime* form, Reply* reply, TransferWatch* watch) {
  return curl_easy_setopt(curl, CURLOPT_URL, address.c_str()) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
         // A redirect would carry the key and the recording elsewhere: it is answered as a failure.
         curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_MIMEPOST, form) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_reply) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TransferWatch::on_progress) ==
             CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFODATA, watch) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &TransferWatch::on_socket) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, watch) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

Result<void> post_form(Reply& reply, const std::string& address, const std::string& api_key,
                       const std::vector<std::uint8_t>& wav_bytes,
                       const std::string& cloud_language, const CloudLimits& limits) {
  CurlEasy curl = new_curl_easy();
  if (!curl) return make_error(kHttpBuilderError);
  CurlMime form = build_form(curl.get(), wav_bytes, cloud_language);
  CurlHeaders headers;
  const std::string authorization = "Authorization: Bearer " + api_key;
  // "Expect:" keeps libcurl from waiting for a 100 Continue before a large body.
  if (!form || !append_header(headers, authorization.c_str()) ||
      !append_header(headers, "Expect:")) {
    return make_error(kHttpBuilderError);
  }
  reply.curl = curl.get();
  TransferWatch watch{limits.stall, limits.reply_deadline, &reply.cutoff};
  if (!set_transfer_options(curl.get(), address, headers.get(), form.get(), &reply, &watch)) {
    return make_error(kHttpBuilderError);
  }
  reply.code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply.status);
  reply.curl = nullptr;
  return {};
}

std::int64_t whole_seconds(std::chrono::milliseconds duration) {
  return std::chrono::ceil<std::chrono::seconds>(duration).count();
}

Result<CloudResponse> read_reply(const Reply& reply, const std::string& address,
                                 const CloudLimits& limits) {
  switch (reply.cutoff) {
    case Cutoff::UploadStalled:
      return make_error(
          fmt::format("Cloud transcribe failed: upload stalled, nothing sent for {} s",
                      whole_seconds(limits.stall)));
    case Cutoff::ReplyDeadline:
      return make_error(
          fmt::format("Cloud transcribe failed: no reply within {} s after the upload",
                      whole_seconds(limits.reply_deadline)));
    case Cutoff::None:
      break;
  }
  const bool body_complete = reply.code == CURLE_OK;
  if (reply.status == 0) return make_error(http_transfer_error(reply.code, 0, address));
  if (is_success(reply.status)) {
    if (reply.body.over) {
      return make_error(fmt::format("Cloud transcribe failed: reply larger than {} KiB",
                                    kCloudReplyMaxBytes / 1024));
    }
    if (!body_complete) return make_error(http_transfer_error(reply.code, reply.status, address));
    auto response = parse_cloud_response(reply.body.text);
    if (!response) return make_error(kHttpDecodeError);
    return std::move(*response);
  }
  // A body cut at its bound is shown as far as it came; one that broke off is not shown at all.
  const std::string body_text = body_complete || reply.body.over
                                    ? cut_text(utf8_lossy(reply.body.text), kCloudErrorTextBytes)
                                    : std::string();
  return make_error(fmt::format("Cloud transcribe failed: HTTP {}: {}",
                                http_status_text(reply.status), body_text));
}

}  // namespace

Result<CloudResponse> transcribe_cloud(const std::vector<std::uint8_t>& wav_bytes,
                                       const std::string& cloud_language,
                                       const CloudLimits& limits) {
  const std::optional<std::string> api_key = read_api_key();
  if (!api_key) return make_error(kSignInText);
  if (!api_key_fits_header(*api_key)) return make_error(kUnsendableApiKey);
  const std::optional<std::string> address = normalized_http_url(transcribe_address());
  if (!address) return make_error(kHttpBuilderError);
  Reply reply;
  auto posted = post_form(reply, *address, *api_key, wav_bytes, cloud_language, limits);
  if (!posted) return std::move(posted).take_error();
  return read_reply(reply, *address, limits);
}

}  // namespace talvora
