#include "models/download.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "core/blocking_result.h"
#include "core/curl_handles.h"
#include "core/http_get.h"
#include "core/http_status.h"
#include "core/json_optional.h"
#include "core/os_error.h"
#include "engine_local/model_file_check.h"
#include "model_catalogue/model_catalogue.h"

namespace talvora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kCancelled[] = "cancelled";
// Chunks as large as libcurl hands them out, so a 3 GB model means a few thousand events and
// pool round trips rather than a few hundred thousand.
constexpr long kReceiveBufferBytes = 512 * 1024;
// A transfer that delivers nothing for this long ends instead of hanging for ever.
constexpr HttpTimeouts kDownloadTimeouts{30'000ms, 0ms, 60s};

// A model file is about its catalogue size; a body well past it is not that model. A quarter
// more (and one MiB) leaves room for the catalogue's rounding.
std::uint64_t body_limit_mib(const std::string& name) {
  for (const auto& info : model_catalogue()) {
    if (info.name == name) return info.size_mb + info.size_mb / 4 + 1;
  }
  return 0;
}

// The cancel flags by model name, and the names being downloaded right now. One lock, held for
// one step at a time.
class DownloadRegistry {
 public:
  // False when a download of the name is already running; otherwise clears its cancel flag.
  bool start(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!running_.insert(name).second) return false;
    cancelled_[name] = false;
    return true;
  }
  void stop(const std::string& name) {
    std::lock_guard lock(mutex_);
    running_.erase(name);
  }
  void forget(const std::string& name) {
    std::lock_guard lock(mutex_);
    cancelled_.erase(name);
  }
  void cancel(const std::string& name) {
    std::lock_guard lock(mutex_);
    cancelled_[name] = true;
  }
  void cancel_running() {
    std::lock_guard lock(mutex_);
    for (const auto& name : running_) cancelled_[name] = true;
  }
  bool is_cancelled(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = cancelled_.find(name);
    return it != cancelled_.end() && it->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, bool> cancelled_;
  std::set<std::string> running_;
};

DownloadRegistry& registry() {
  static auto* downloads = new DownloadRegistry;  // process-wide, never destroyed
  return *downloads;
}

// Marks the name as downloading for as long as it lives.
class RunningDownload {
 public:
  explicit RunningDownload(std::string name) : name_(std::move(name)) {}
  ~RunningDownload() { registry().stop(name_); }
  RunningDownload(const RunningDownload&) = delete;
  RunningDownload& operator=(const RunningDownload&) = delete;

 private:
  std::string name_;
};

// The part file, open for writing.
class PartFile {
 public:
  // A new file in place of whatever is there: a link at the path is removed, never followed, so
  // the download cannot write through it and what is renamed into place is this file.
  static Result<PartFile> create(const fs::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return make_error(os_error_text(errno));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return make_error(os_error_text(errno));
    return PartFile(fd);
  }
  PartFile(PartFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PartFile& operator=(PartFile&&) = delete;
  ~PartFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  Result<void> write_all(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return make_error(os_error_text(errno));
      if (written == 0) return make_error("failed to write whole buffer");
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return {};
  }

  // On disk before it is renamed into place, so a crash cannot leave an empty "installed" model.
  Result<void> sync_and_close() {
    const bool synced = ::fsync(fd_) == 0;
    const int sync_error = errno;
    const int fd = std::exchange(fd_, -1);
    if (!synced) {
      ::close(fd);
      return make_error(os_error_text(sync_error));
    }
    if (::close(fd) != 0) return make_error(os_error_text(errno));
    return {};
  }

 private:
  explicit PartFile(int fd) : fd_(fd) {}
  int fd_;
};

struct Transfer {
  const AppHandle& app;
  const std::string& name;
  const fs::path& part_path;
  CURL* curl;
  std::uint64_t limit_mib;
  std::optional<PartFile> part;
  bool response_checked = false;
  bool bad_status = false;
  bool cancelled = false;
  std::optional<Error> failure;
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;

  std::uint64_t limit_bytes() const { return limit_mib * 1024 * 1024; }
  bool refuse(std::string text) {
    failure = make_error(std::move(text));
    return false;
  }
  bool refuse_size() {
    return refuse(fmt::format("download failed: larger than {} MiB", limit_mib));
  }

  void emit(bool done, std::optional<std::string> error = std::nullopt) const {
    app.emit(kModelDownloadEvent,
             download_progress_to_json({name, bytes, total, done, std::move(error)}));
  }

  void read_announced_length() {
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
  }

  Result<void> create_part_file() {
    auto created = PartFile::create(part_path);
    if (!created) return std::move(created).take_error();
    part.emplace(std::move(*created));
    return {};
  }

  // The response's status and length, and the part file, once the first chunk arrives.
  bool accept_response() {
    response_checked = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      bad_status = true;
      return false;
    }
    read_announced_length();
    if (total > limit_bytes()) return refuse_size();
    if (auto created = create_part_file(); !created) {
      failure = std::move(created).take_error();
      return false;
    }
    return true;
  }

  bool receive(const char* data, std::size_t size) {
    if (!response_checked && !accept_response()) return false;
    if (registry().is_cancelled(name)) {
      cancelled = true;
      return false;
    }
    if (bytes + size > limit_bytes()) return refuse_size();
    if (total > 0 && bytes + size > total) return refuse("download failed: more than announced");
    auto written = part->write_all(data, size);
    if (!written) {
      failure = std::move(written).take_error();
      return false;
    }
    bytes += size;
    emit(false);
    return true;
  }
};

std::size_t on_chunk(char* data, std::size_t size, std::size_t count, void* transfer) {
  const std::size_t length = size * count;
  return static_cast<Transfer*>(transfer)->receive(data, length) ? length : 0;
}

// Also runs while nothing arrives, so a cancel is seen on a stalled transfer too. Once the
// announced length has been written the last chunk is in, and a cancel no longer counts. (Without
// an announced length only the end of the body tells; until then a cancel still stops it.)
int on_progress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(transfer);
  if (t->total > 0 && t->bytes >= t->total) return 0;
  if (!registry().is_cancelled(t->name)) return 0;
  t->cancelled = true;
  return 1;
}

void remove_part_file(Transfer& t) {
  t.part.reset();
  std::error_code ignored;
  fs::remove(t.part_path, ignored);
}

Result<void> end_cancelled(Transfer& t) {
  if (!t.response_checked) t.read_announced_length();  // cancelled before the first chunk
  remove_part_file(t);
  t.emit(false, kCancelled);
  registry().forget(t.name);
  return make_error(kCancelled);
}

Result<void> install(Transfer& t, const fs::path& model_file) {
  if (!t.part) {  // an empty body never reached the chunk callback
    t.read_announced_length();
    if (auto created = t.create_part_file(); !created) return created;
  }
  if (auto synced = t.part->sync_and_close(); !synced) return synced;
  // A captive portal's page or a cut file would be "installed" and fail at the first dictation.
  if (auto checked = check_model_file(t.part_path); !checked) {
    remove_part_file(t);
    return make_error(fmt::format("download failed: not a model file: {}", checked.error()));
  }
  std::error_code error;
  fs::rename(t.part_path, model_file, error);
  if (error) return make_error(os_error_text(error));
  registry().forget(t.name);
  t.emit(true);
  return {};
}

bool set_stream_options(CURL* curl, const std::string& url, Transfer* transfer) {
  return set_get_options(curl, url, kDownloadTimeouts) &&
         // The file's integrity rests on the repository's TLS: no hop may leave it.
         curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_chunk) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_XFERINFODATA, transfer) == CURLE_OK &&
         curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
}

// Any end but success and cancel. No later download resumes a part file (each starts from
// zero), so what was written is removed, best effort, as on a cancel: left behind it could hold
// a full disk's last bytes for good. The page hears of the end as it hears of a cancel.
Result<void> end_failed(Transfer& t, Error failure) {
  if (t.part) remove_part_file(t);
  t.emit(false, failure.message);
  return failure;
}

Result<void> perform_and_install(Transfer& t, const std::string& address,
                                 const fs::path& model_file) {
  const CURLcode code = curl_easy_perform(t.curl);
  if (t.cancelled) return end_cancelled(t);
  if (t.failure) return std::move(*t.failure);
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // A refused protocol here is a redirect to a plain address; the status is then the redirect's.
  if (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL)
    return make_error(http_transfer_error(code, status, address));
  if (t.bad_status || (status != 0 && (status < 200 || status > 299))) {
    return make_error(fmt::format("download failed: HTTP {}", http_status_text(status)));
  }
  if (code != CURLE_OK) return make_error(http_transfer_error(code, status, address));
  return install(t, model_file);
}

Result<void> transfer_and_install(const AppHandle& app, const std::string& name,
                                  const std::string& url, const fs::path& part_file,
                                  const fs::path& model_file) {
  const auto address = normalized_http_url(url);
  CurlEasy curl = new_curl_easy();
  Transfer t{app, name, part_file, curl.get(), body_limit_mib(name)};
  if (!address || !curl || !set_stream_options(curl.get(), *address, &t)) {
    return end_failed(t, make_error(kHttpBuilderError));
  }
  auto ended = perform_and_install(t, *address, model_file);
  if (!ended && !t.cancelled) return end_failed(t, std::move(ended).take_error());
  return ended;
}

}  // namespace

nlohmann::ordered_json download_progress_to_json(const DownloadProgress& progress) {
  nlohmann::ordered_json out;
  out["name"] = progress.name;
  out["bytes"] = progress.bytes;
  out["total"] = progress.total;
  out["done"] = progress.done;
  out["error"] = json_or_null(progress.error);
  return out;
}

namespace {

std::string model_base_url() {
#ifdef TALVORA_TEST_MODEL_SOURCE
  // Builds with the tests only: the end-to-end tests serve model files from loopback.
  if (const char* url = std::getenv("TALVORA_TEST_MODEL_BASE_URL"); url && *url) return url;
#endif
  return kModelBaseUrl;
}

}  // namespace

Result<void> download_model(const AppHandle& app, const std::string& name) {
  return download_model_from(app, name, model_base_url());
}

void cancel_download(const std::string& name) {
  registry().cancel(name);
}

void cancel_downloads_at_end() {
  registry().cancel_running();
}

Result<void> download_model_from(const AppHandle& app, const std::string& name,
                                 const std::string& base_url) {
  if (!is_catalogue_model(name)) return make_error(fmt::format("unknown model: {}", name));
  auto dir = ensure_models_dir(app);
  if (!dir) return std::move(dir).take_error();
  const fs::path part_file = *dir / (name + ".bin.part");
  const fs::path model_file = *dir / (name + ".bin");
  // Holds the program's end until the part file is renamed or removed.
  const auto end_hold = app.hold_end();
  // Two transfers into one part file would interleave their bytes into a damaged model.
  if (!registry().start(name)) {
    return make_error(fmt::format("a download of {} is already running", name));
  }
  RunningDownload running(name);
  // The transfer runs on the blocking pool as a whole: every chunk is written there as it
  // arrives, without a round trip between threads per chunk.
  return runtime::await_result(runtime::spawn_blocking(
      [app, name, url = fmt::format("{}/{}.bin", base_url, name), part_file, model_file] {
        return transfer_and_install(app, name, url, part_file, model_file);
      }));
}

}  // namespace talvora
