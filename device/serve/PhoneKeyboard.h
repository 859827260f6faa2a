#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "device/host/HostTextField.h"
#include "device/host/KeyboardProcess.h"
#include "device/serve/PageEvents.h"
#include "device/serve/PictureSchedule.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/views/Touch.h"

namespace device {

// The keyboard as the served phone runs it: one TandrelKeyboard process on the wall clock, shown
// for the device's text field, driven from any of the server's threads.
//
// One worker thread owns the process: it runs what callers ask for in order, reads the events the
// keyboard sends between requests (typed text goes into the field), and redraws the keyboard's
// picture after anything that may have changed it, publishing it only when its bytes changed. It
// draws once the pages' streams have taken the events before it, so the drawing never holds them
// up, and when `PictureSchedule` says, so a touch-down never waits behind a picture. A keyboard
// that stops is announced on the channel (`process`) and started again, with the traits and field
// it had, by the next request that needs it.
//
// Events published: `field` {text}, `haptic` {}, `nextInputMode` {}, `keyboard` {version, url,
// width, height} and `process` {extension: "keyboard", state: "stopped"|"started"|"failed",
// reason?}.
class PhoneKeyboard {
 public:
  struct State {
    bool shown = true;
    bool fullAccess = true;
    platform::Appearance appearance = platform::Appearance::light;
    std::optional<platform::KeyboardType> fieldType;
  };
  struct Picture {
    std::uint64_t version = 0;
    // Shared with every page fetching it, which takes it without a copy while the worker holds
    // the lock for the next request.
    std::shared_ptr<const std::string> png;
  };

  // `scale` is the picture's. The picture is drawn again only when something changed it: a
  // request, an event, or the keyboard saying its view changed by itself (the strip after a poll
  // of the pasteboard).
  PhoneKeyboard(const platform::Environment& environment, PageEvents& events, double scale);
  ~PhoneKeyboard();
  PhoneKeyboard(const PhoneKeyboard&) = delete;
  PhoneKeyboard& operator=(const PhoneKeyboard&) = delete;

  // Starts the keyboard; false with `*error` set when it cannot be.
  bool start(std::string* error);
  // From any thread, when the device is going away: every request still waiting is answered that
  // it is shutting down, and so is every later one; the one being carried out has the keyboard's
  // channel cut under it, so a keyboard that does not answer holds nobody up, and a keyboard
  // stopped by a signal is continued so it can end. The worker then ends it, killed if it does not
  // end at once by itself.
  void stop();

  // One touch of one finger at (x, y) in the keyboard view's points; returns once what it set off
  // (the text typed, a haptic) has been published.
  bool touch(platform::Touch::Phase phase, double x, double y, std::string* error);
  // Applies the state (traits, shown or not, the field's type) and answers it.
  bool configure(const State& state, std::string* error);
  State state() const;
  // Takes a shown keyboard down and shows it again for the same field, as a person leaving for
  // the settings and coming back would, so it reads its settings anew. `*reappeared` says whether
  // it was shown (a dismissed one reads them when it is next shown).
  bool reappear(bool* reappeared, std::string* error);
  // {"height": ..., "tree": ...} of the running keyboard.
  std::optional<nlohmann::json> tree(std::string* error);
  // A picture drawn after every request answered before this call: the latest when nothing has
  // changed the keyboard since, else the one drawn next, waited for briefly (the last one while
  // the keyboard is stopped, not shown or slow to draw).
  std::optional<Picture> picture(std::string* error);

  // The field as the page edits it: its text replaced (the caret then at its end), its selection
  // placed in UTF-16 code units as a browser counts them, or both. A new text is announced.
  void editField(const std::optional<std::string>& text,
                 std::optional<std::pair<std::size_t, std::size_t>> selection);
  // Types `text` into the field at its selection, as the keyboard would, and announces it.
  void insertIntoField(const std::string& text);
  std::string fieldText() const;
  // {text, selectionStart, selectionEnd}, the selection in UTF-16 code units: what a `field`
  // event carries.
  nlohmann::json fieldState() const;
  // How many times the keyboard was started (the first time included), and the process running
  // now (none while it is stopped).
  int launches() const;
  std::optional<int> pid();

 private:
  using Job = std::function<bool(std::string*)>;
  using Request = PictureSchedule::Request;
  // Runs `job` on the worker and waits for it; `kind` says where it may go against a picture.
  bool perform(Job job, std::string* error, Request kind = Request::other);
  void work();
  // Starts the keyboard if it is not running; on the worker.
  bool ensureRunning(std::string* error);
  bool applyState(std::string* error);
  void takeEvent(const platform::Message& event);
  void lost(const std::string& reason);
  void redraw();
  // The picture no longer shows the keyboard as it is; on the worker.
  void owe();
  // Ends the worker's wait on the keyboard's socket, from any thread; never called with `mutex_`
  // held, so a wake that had to wait for room on its socket would hold nobody up.
  void wakeWorker();
  // Takes what `wakeWorker` sent; on the worker.
  void takeWakes();
  // Ends the keyboard process and forgets it; on the worker.
  void endKeyboard();
  std::string describeExit();

  const platform::Environment& environment_;
  PageEvents& events_;
  const double scale_;

  // Only the worker touches these.
  std::unique_ptr<KeyboardProcess> keyboard_;
  PictureSchedule schedule_;
  bool presented_ = false;
  State applied_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  struct Pending {
    Job job;
    Request kind = Request::other;
    bool finished = false;
    bool ok = false;
    std::string error;
  };
  std::deque<std::shared_ptr<Pending>> jobs_;
  bool stopping_ = false;
  // A wake is on its way to the worker, which looks at the jobs before it next waits: later
  // requests send none of their own. With a wake per request the socket filled while the worker
  // was busy (it takes them only when idle), and a request then waited on it for good.
  bool wakeSent_ = false;
  // The running keyboard's channel and process, for `stop` to reach from another thread; none
  // while there is no keyboard.
  platform::Channel* channel_ = nullptr;
  int pid_ = -1;
  State state_;
  HostTextField field_;
  Picture picture_;
  // No request or event has changed the keyboard since `picture_` was drawn.
  bool pictureCurrent_ = false;
  // Pages waiting for a picture drawn after the touches before their ask.
  int pictureAsks_ = 0;
  std::uint64_t drawings_ = 0;
  int launches_ = 0;

  // A socket pair whose second end is written to wake the worker; -1s when there is none, and
  // the worker then finds requests only between its waits.
  const std::array<int, 2> wake_;
  std::thread worker_;
};

}  // namespace device
