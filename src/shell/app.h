#pragma once
// The shell's contract (src/shell/*.h), which the rest of the program is written against; the
// GTK 3 + WebKitGTK implementation is in src/shell/gtk/ and nothing outside the shell includes it.
// What command bodies see of the running application: windows by label, managed state by type,
// event emission and paths. The GTK shell implements it; tests use a recording test shell.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"

namespace talvora {

class GlobalShortcutService;
class AppHandle;

enum class WindowOp { Show, Hide, SetFocus };

// Application-wide state by type. Filled before any window exists, read-only afterwards,
// so lookups need no lock.
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    entries_[std::type_index(typeid(T))] = std::move(value);
  }

  template <class T>
  T& get() const {
    auto it = entries_.find(std::type_index(typeid(T)));
    if (it == entries_.end()) std::abort();  // start-up registers every state before any call
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  bool has() const {
    return entries_.count(std::type_index(typeid(T))) != 0;
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

class AppBackend {
 public:
  virtual ~AppBackend() = default;

  // Sends `payload_json` as event `event` to every window, from any thread. Best effort.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  // As `emit`, but each page runs its handlers in a task of its own, after the work the page
  // has queued already. A subscription answered just before is then in place: the answer's own
  // promise steps are queued, not yet run, when an event sent at once is run. Events sent this
  // way stay in order among themselves.
  virtual void emit_as_task(const std::string& event, const std::string& payload_json) {
    emit(event, payload_json);
  }
  virtual bool has_window(const std::string& label) = 0;
  // Carried out on the main thread; the caller waits for the outcome.
  virtual Result<void> window_op(const std::string& label, WindowOp op) = 0;
  virtual Result<std::filesystem::path> app_data_dir() = 0;
  // Null when the service was not registered.
  virtual GlobalShortcutService* global_shortcut() = 0;

  StateRegistry& state() { return state_; }

  // Work that the program's orderly end waits for (within a bound): a dictation being
  // transcribed, a download removing its part file. Any thread; see AppHandle::hold_end.
  void add_end_hold() { end_holds_.fetch_add(1); }
  void release_end_hold() {
    if (end_holds_.fetch_sub(1) == 1) on_end_holds_released();
  }
  bool has_end_holds() const { return end_holds_.load() > 0; }

  // Each window's page is numbered: the number grows whenever the page goes away (it reloads,
  // navigates, or its window closes), so what a page left behind can be told from what the
  // page now shown holds. Any thread.
  std::uint64_t page_number(const std::string& window) const {
    std::lock_guard lock(pages_mutex_);
    auto it = page_numbers_.find(window);
    return it == page_numbers_.end() ? 0 : it->second;
  }
  // Listeners run on the thread that reports the page gone (the shell's main thread); they
  // must not wait.
  using PageGoneListener = void (*)(const AppHandle& app, const std::string& window);
  void add_page_gone_listener(PageGoneListener listener) {
    std::lock_guard lock(pages_mutex_);
    page_gone_listeners_.push_back(listener);
  }
  // For the shell: the window's page has gone; numbers it anew, forgets what it listened to and
  // tells the listeners.
  void report_page_gone(const AppHandle& app, const std::string& window);

  // Whether the page now shown in `window` has subscribed to `event`, so that an event emitted
  // from now on reaches its handler. Any thread.
  bool is_listening(const std::string& window, const std::string& event) const {
    std::lock_guard lock(pages_mutex_);
    auto it = listening_.find(window);
    return it != listening_.end() && it->second.count(event) != 0;
  }
  // Listeners run on the thread that reports the subscription (the shell's main thread); they
  // must not wait.
  using ListeningListener = void (*)(const AppHandle& app, const std::string& window,
                                     const std::string& event);
  void add_listening_listener(ListeningListener listener) {
    std::lock_guard lock(pages_mutex_);
    listening_listeners_.push_back(listener);
  }
  // For the shell: the page in `window` subscribed to `event`; reported once the page has been
  // answered, so that what a listener sends with `emit_as_task` reaches the page after its
  // handler is in place.
  void report_listening(const AppHandle& app, const std::string& window, const std::string& event);

 protected:
  // Runs on the thread that released the last hold.
  virtual void on_end_holds_released() {}

 private:
  StateRegistry state_;
  std::atomic<int> end_holds_{0};
  mutable std::mutex pages_mutex_;
  std::map<std::string, std::uint64_t> page_numbers_;
  std::vector<PageGoneListener> page_gone_listeners_;
  std::map<std::string, std::set<std::string>> listening_;
  std::vector<ListeningListener> listening_listeners_;
};

// Cheap to copy; each copy keeps the application's shared parts alive.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppBackend> backend) : backend_(std::move(backend)) {}

  template <class T>
  T& state() const {
    return backend_->state().get<T>();
  }

  void emit(const std::string& event, const nlohmann::ordered_json& payload) const {
    backend_->emit(event, payload.dump());
  }

  bool has_window(const std::string& label) const { return backend_->has_window(label); }
  Result<void> window_op(const std::string& label, WindowOp op) const {
    return backend_->window_op(label, op);
  }
  Result<std::filesystem::path> app_data_dir() const { return backend_->app_data_dir(); }
  GlobalShortcutService* global_shortcut() const { return backend_->global_shortcut(); }

  // The orderly end of the program waits (within a bound) while the returned token lives.
  std::shared_ptr<void> hold_end() const {
    backend_->add_end_hold();
    return std::shared_ptr<void>(nullptr,
                                 [backend = backend_](void*) { backend->release_end_hold(); });
  }

  AppBackend* backend() const { return backend_.get(); }
  // For what the application's own state holds (a callback kept in it), which must not keep
  // the application alive: AppHandle(weak.lock()) is empty once the application has gone.
  std::weak_ptr<AppBackend> weak() const { return backend_; }
  explicit operator bool() const { return backend_ != nullptr; }

 private:
  std::shared_ptr<AppBackend> backend_;
};

inline void AppBackend::report_page_gone(const AppHandle& app, const std::string& window) {
  std::vector<PageGoneListener> listeners;
  {
    std::lock_guard lock(pages_mutex_);
    ++page_numbers_[window];
    listening_.erase(window);
    listeners = page_gone_listeners_;
  }
  for (PageGoneListener listener : listeners) listener(app, window);
}

inline void AppBackend::report_listening(const AppHandle& app, const std::string& window,
                                         const std::string& event) {
  std::vector<ListeningListener> listeners;
  {
    std::lock_guard lock(pages_mutex_);
    if (!listening_[window].insert(event).second) return;
    listeners = listening_listeners_;
  }
  for (ListeningListener listener : listeners) listener(app, window, event);
}

}  // namespace talvora
