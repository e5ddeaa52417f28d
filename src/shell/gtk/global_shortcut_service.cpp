// The global-shortcut service on Linux: the platform layer's key grabs on the X server, asked
// from the GTK main thread as every desktop call of the shell is.
#include <future>
#include <mutex>
#include <utility>

#include "platform/hotkey_x11.h"
#include "shell/global_shortcut.h"

namespace talvora {
namespace {

constexpr char kClosedChannel[] = "receiving on a closed channel";

// The answer of a request handed to the main thread. When the main thread drops the request
// without running it (its loop has ended), the waiting caller is told so instead of waiting on.
class PendingAnswer {
 public:
  ~PendingAnswer() {
    if (!answered_) done_.set_value(make_error(kClosedChannel));
  }
  std::future<Result<void>> future() { return done_.get_future(); }
  void set(Result<void> outcome) {
    answered_ = true;
    done_.set_value(std::move(outcome));
  }

 private:
  std::promise<Result<void>> done_;
  bool answered_ = false;
};

// Key grabs on the X server, opened on first use. Requests are carried out on the main thread,
// as every desktop call of the shell is; the calling task waits for the answer.
class X11GlobalShortcutService final : public GlobalShortcutService {
 public:
  explicit X11GlobalShortcutService(MainThreadInvoker invoke_on_main)
      : invoke_on_main_(std::move(invoke_on_main)) {}

  Result<void> register_shortcut(const Shortcut& shortcut,
                                 std::function<void(ShortcutState)> handler) override {
    return on_main([this, shortcut, handler = std::move(handler)]() mutable -> Result<void> {
      auto grabber = this->grabber();
      if (!grabber) return std::move(grabber).take_error();
      return (*grabber)->grab(shortcut, std::move(handler));
    });
  }

  Result<void> unregister(const Shortcut& shortcut) override {
    return on_main([this, shortcut]() -> Result<void> {
      auto grabber = this->grabber();
      if (!grabber) return std::move(grabber).take_error();
      return (*grabber)->ungrab(shortcut);
    });
  }

 private:
  Result<void> on_main(std::function<Result<void>()> request) {
    auto answer = std::make_shared<PendingAnswer>();
    auto outcome = answer->future();
    // The request alone holds the answer, so dropping the request answers the caller.
    invoke_on_main_(
        [answer = std::move(answer), request = std::move(request)] { answer->set(request()); });
    return outcome.get();
  }

  Result<platform::X11HotkeyGrabber*> grabber() {
    std::lock_guard lock(mutex_);
    if (!grabber_) {
      auto opened = platform::X11HotkeyGrabber::open();
      if (!opened) return std::move(opened).take_error();
      grabber_ = std::move(*opened);
    }
    return grabber_.get();
  }

  MainThreadInvoker invoke_on_main_;
  std::mutex mutex_;
  std::unique_ptr<platform::X11HotkeyGrabber> grabber_;
};

}  // namespace

std::unique_ptr<GlobalShortcutService> make_global_shortcut_service(
    MainThreadInvoker invoke_on_main) {
  return std::make_unique<X11GlobalShortcutService>(std::move(invoke_on_main));
}

}  // namespace talvora
