#include "device/serve/PhoneKeyboard.h"

#include <poll.h>
#include <signal.h>
#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/ui/geometry/PhoneScreen.h"

namespace device {
namespace {

// How long the worker waits for the keyboard's next event before it looks again; a request wakes it
// at once, and the keyboard announces every change, so this only bounds how long a lost wake-up
// could go unnoticed.
constexpr double kEventWaitSeconds = 1;
// How long a picture waits for the pages' streams to take the events published before it. Drawing
// takes a core for about 10 ms; on two cores, begun while an event was going out to fifty pages,
// it left the last of them waiting 3-5 ms behind it. A page that stopped reading costs a picture
// no more than this.
constexpr double kDeliveryWaitSeconds = 0.002;
// How long a keyboard whose channel was cut as the device stops may take to end by itself before
// it is killed. A running one ends within milliseconds of losing its channel; one stopped by a
// signal never would, and the device must still end promptly.
constexpr double kStopGraceSeconds = 0.5;
constexpr const char* kShuttingDown = "the device is shutting down";
// How long a page's ask waits for the picture the keyboard owes: one settle time, a touch-down
// and a drawing, with room for a loaded machine.
constexpr double kPictureAskPatienceSeconds = 0.25;

// A PNG's size from its header (IHDR follows the 8-byte signature and the chunk's length and type).
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& png) {
  if (png.size() < 24) return {0, 0};
  const auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = value << 8 | static_cast<unsigned char>(png[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

}  // namespace

PhoneKeyboard::PhoneKeyboard(const platform::Environment& environment, PageEvents& events,
                               double scale)
    : environment_(environment),
      events_(events),
      scale_(scale),
      schedule_(*environment.clock),
      wake_([&] {
        std::array<int, 2> fds = {-1, -1};
        if (environment.sockets->socketPair(fds.data()) < 0) fds = {-1, -1};
        return fds;
      }()),
      worker_([this] { work(); }) {}

PhoneKeyboard::~PhoneKeyboard() {
  stop();
  worker_.join();
  for (const int fd : wake_) {
    if (fd >= 0) environment_.sockets->close(fd);
  }
}

void PhoneKeyboard::wakeWorker() {
  if (wake_[1] < 0) return;
  char byte = 0;
  iovec part{&byte, 1};
  environment_.sockets->send(wake_[1], &part, 1);
}

void PhoneKeyboard::takeWakes() {
  if (wake_[0] >= 0) {
    char bytes[64];
    while (environment_.sockets->poll(wake_[0], POLLIN, 0) > 0 &&
           environment_.sockets->receive(wake_[0], bytes, sizeof bytes) > 0) {
    }
  }
  // Only after the socket is empty: a request that finds a wake still owed sends none, and the
  // worker looks at the jobs again before it next waits.
  const std::lock_guard lock(mutex_);
  wakeSent_ = false;
}

bool PhoneKeyboard::start(std::string* error) {
  return perform([this](std::string* e) { return ensureRunning(e); }, error);
}

void PhoneKeyboard::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    // Jobs not begun are never run, so their callers (and what the jobs point into) may go now.
    for (const auto& pending : jobs_) {
      pending->error = kShuttingDown;
      pending->finished = true;
    }
    jobs_.clear();
    if (channel_) {
      channel_->shutdown();
      // A keyboard someone stopped would see its channel end only once continued, and the worker
      // would wait on it. Continuing does nothing to a process that runs, which matters in the
      // moment between a wait collecting the keyboard and the worker forgetting its id.
      environment_.processes->kill(pid_, SIGCONT);
    }
  }
  changed_.notify_all();
  wakeWorker();
}

bool PhoneKeyboard::touch(platform::Touch::Phase phase, double x, double y, std::string* error) {
  const Request kind = phase == platform::Touch::Phase::began ? Request::touchDown : Request::other;
  return perform(
      [this, phase, x, y](std::string* e) {
        if (!ensureRunning(e)) return false;
        // The answer waits for what the touch set off (the text typed, a haptic) to be announced,
        // so it follows them, and the picture the touch owes is drawn only after them.
        if (!keyboard_->touch(phase, x, y, e) || !keyboard_->sync(e)) {
          lost(*e);
          return false;
        }
        owe();
        return true;
      },
      error, kind);
}

bool PhoneKeyboard::configure(const State& state, std::string* error) {
  {
    const std::lock_guard lock(mutex_);
    state_ = state;
  }
  return perform(
      [this](std::string* e) {
        // A keyboard that is not running takes the state when it next starts.
        if (!keyboard_) return ensureRunning(e);
        return applyState(e);
      },
      error);
}

bool PhoneKeyboard::reappear(bool* reappeared, std::string* error) {
  *reappeared = false;
  return perform(
      [this, reappeared](std::string* e) {
        // A keyboard started now reads the settings as it first appears.
        if (!keyboard_) {
          if (!ensureRunning(e)) return false;
          *reappeared = presented_;
          return true;
        }
        if (!presented_) return true;
        if (!keyboard_->disappear() || !keyboard_->present(applied_.fieldType)) {
          *e = describeExit();
          lost(*e);
          return false;
        }
        *reappeared = true;
        owe();
        return true;
      },
      error);
}

PhoneKeyboard::State PhoneKeyboard::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

std::optional<nlohmann::json> PhoneKeyboard::tree(std::string* error) {
  std::optional<nlohmann::json> result;
  perform(
      [this, &result](std::string* e) {
        if (!ensureRunning(e)) return false;
        result = keyboard_->tree(e);
        if (!result) lost(*e);
        return result.has_value();
      },
      error);
  return result;
}

std::optional<PhoneKeyboard::Picture> PhoneKeyboard::picture(std::string* error) {
  {
    std::unique_lock lock(mutex_);
    if (picture_.version > 0) {
      // One older than a touch answered before this ask is not the keyboard as it is: the worker
      // draws it next (after a touch-down that is already on its way). A keyboard that does not
      // draw in time, or has stopped, leaves the page with the last one, as a stopped keyboard
      // holds up no picture.
      if (!pictureCurrent_ && channel_ && !stopping_) {
        ++pictureAsks_;
        const bool wake = !std::exchange(wakeSent_, true);
        // Any drawing that ends from now on began after the touches before this ask.
        const std::uint64_t drawnBefore = drawings_;
        lock.unlock();
        if (wake) wakeWorker();
        lock.lock();
        changed_.wait_for(lock, std::chrono::duration<double>(kPictureAskPatienceSeconds), [&] {
          return pictureCurrent_ || drawings_ != drawnBefore || !channel_ || stopping_;
        });
        --pictureAsks_;
      }
      return picture_;
    }
  }
  const bool drawn = perform(
      [this](std::string* e) {
        if (!ensureRunning(e)) return false;
        redraw();
        return true;
      },
      error);
  const std::lock_guard lock(mutex_);
  if (!drawn || picture_.version == 0) {
    if (error->empty()) *error = "the keyboard has not drawn itself";
    return std::nullopt;
  }
  return picture_;
}

namespace {

nlohmann::json stateOf(const HostTextField& field) {
  const HostTextField::Selection selection = field.selectionUTF16();
  return {{"text", field.text()},
          {"selectionStart", selection.start},
          {"selectionEnd", selection.end}};
}

}  // namespace

void PhoneKeyboard::editField(const std::optional<std::string>& text,
                              std::optional<std::pair<std::size_t, std::size_t>> selection) {
  nlohmann::json now;
  {
    const std::lock_guard lock(mutex_);
    if (text) field_ = HostTextField(*text);
    if (selection) field_.selectUTF16(selection->first, selection->second);
    now = stateOf(field_);
  }
  // Where the caret is matters only to what the keyboard types next; every page hears of a text.
  if (text) events_.publish("field", now);
}

void PhoneKeyboard::insertIntoField(const std::string& text) {
  nlohmann::json now;
  {
    const std::lock_guard lock(mutex_);
    field_.insertText(text, environment_.clock->now().sinceReferenceDate);
    now = stateOf(field_);
  }
  events_.publish("field", now);
}

nlohmann::json PhoneKeyboard::fieldState() const {
  const std::lock_guard lock(mutex_);
  return stateOf(field_);
}

std::string PhoneKeyboard::fieldText() const {
  const std::lock_guard lock(mutex_);
  return field_.text();
}

int PhoneKeyboard::launches() const {
  const std::lock_guard lock(mutex_);
  return launches_;
}

std::optional<int> PhoneKeyboard::pid() {
  std::optional<int> running;
  std::string error;
  perform(
      [this, &running](std::string*) {
        if (keyboard_) running = keyboard_->process().pid();
        return true;
      },
      &error);
  return running;
}

bool PhoneKeyboard::perform(Job job, std::string* error, Request kind) {
  auto pending = std::make_shared<Pending>();
  pending->job = std::move(job);
  pending->kind = kind;
  bool wake = false;
  std::unique_lock lock(mutex_);
  if (stopping_) {
    *error = kShuttingDown;
    return false;
  }
  jobs_.push_back(pending);
  wake = !std::exchange(wakeSent_, true);
  lock.unlock();
  changed_.notify_all();
  // The worker may be waiting on the keyboard's socket rather than on the condition.
  if (wake) wakeWorker();
  lock.lock();
  changed_.wait(lock, [&] { return pending->finished; });
  if (!pending->ok) *error = pending->error;
  return pending->ok;
}

void PhoneKeyboard::work() {
  for (;;) {
    std::shared_ptr<Pending> next;
    PictureSchedule::Next step = PictureSchedule::Next::wait;
    bool answerAsks = false;
    {
      std::unique_lock lock(mutex_);
      // Without a keyboard to listen to, the worker sleeps until it is asked for something.
      if (!keyboard_) {
        changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      }
      if (stopping_) break;
      std::optional<Request> front;
      if (!jobs_.empty()) front = jobs_.front()->kind;
      const bool asked = pictureAsks_ > 0;
      // A hidden keyboard has nothing newer to show than its last picture.
      if (asked && keyboard_ && !presented_ && !pictureCurrent_) {
        pictureCurrent_ = true;
        answerAsks = true;
      }
      // With no keyboard there are no events to wait for, and the request starts one.
      step = keyboard_ ? schedule_.next(front, presented_, asked) : PictureSchedule::Next::request;
      if (front && step == PictureSchedule::Next::request) {
        next = jobs_.front();
        jobs_.pop_front();
      }
    }
    if (answerAsks) changed_.notify_all();
    if (next) {
      std::string error;
      const bool ok = next->job(&error);
      schedule_.ran(next->kind);
      {
        const std::lock_guard lock(mutex_);
        next->ok = ok;
        next->error = error;
        next->finished = true;
      }
      changed_.notify_all();
      continue;
    }
    if (step == PictureSchedule::Next::picture) {
      redraw();
      continue;
    }
    std::optional<int> wake;
    if (wake_[0] >= 0) wake = wake_[0];
    platform::ReceiveResult result =
        keyboard_->process().receive(schedule_.waitSeconds(kEventWaitSeconds), wake);
    takeWakes();
    if (result.hasMessage()) {
      // Whatever else the keyboard already sent is taken before the one picture they all owe.
      takeEvent(result.message);
      continue;
    }
    if (result.status != platform::ReceiveResult::Status::timeout) {
      lost(describeExit());
      continue;
    }
  }
  // `stop` told whoever waited; the keyboard is ended with the worker.
  if (keyboard_) endKeyboard();
}

void PhoneKeyboard::endKeyboard() {
  if (!keyboard_) return;
  bool stopping = false;
  {
    const std::lock_guard lock(mutex_);
    channel_ = nullptr;
    pid_ = -1;
    stopping = stopping_;
  }
  // A page waiting for a picture takes the last one.
  changed_.notify_all();
  if (stopping) {
    ExtensionProcess& process = keyboard_->process();
    process.channel().shutdown();
    // Not collected yet, so the id is still this child's.
    if (!process.exitStatus(kStopGraceSeconds)) {
      environment_.processes->kill(process.pid(), SIGKILL);
    }
  }
  keyboard_.reset();
}

std::string PhoneKeyboard::describeExit() {
  if (const auto exit = keyboard_->process().exitStatus(2)) {
    return "the keyboard stopped (" + exit->description() + ")";
  }
  return "lost the keyboard: the channel closed";
}

bool PhoneKeyboard::ensureRunning(std::string* error) {
  if (keyboard_ && keyboard_->process().exitStatus(0)) lost(describeExit());
  if (keyboard_) return true;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) {
      *error = kShuttingDown;
      return false;
    }
  }
  auto keyboard = KeyboardProcess::launch(environment_, error);
  if (!keyboard) {
    events_.publish("process",
                    {{"extension", "keyboard"}, {"state", "failed"}, {"reason", *error}});
    return false;
  }
  keyboard->setEventHandler([this](const platform::Message& event) { takeEvent(event); });
  keyboard_ = std::move(keyboard);
  presented_ = false;
  int launches = 0;
  {
    const std::lock_guard lock(mutex_);
    launches = ++launches_;
    channel_ = &keyboard_->process().channel();
    pid_ = keyboard_->process().pid();
    // A stop that came while it started finds it here.
    if (stopping_) channel_->shutdown();
  }
  events_.publish("process",
                  {{"extension", "keyboard"}, {"state", "started"}, {"launches", launches}});
  // A fresh keyboard gets the traits first, as the system gives them before it shows a keyboard.
  applied_ = State{};
  applied_.shown = false;
  if (!keyboard_->setTraits({})) {
    lost("the keyboard stopped as it started");
    *error = "the keyboard stopped as it started";
    return false;
  }
  return applyState(error);
}

bool PhoneKeyboard::applyState(std::string* error) {
  const State wanted = state();
  KeyboardProcess::Traits traits;
  traits.hasFullAccess = wanted.fullAccess;
  traits.appearance = wanted.appearance;
  // The phone's keyboard is as wide as its screen.
  traits.width = platform::kPhoneScreenWidth;
  const bool traitsChanged =
      wanted.fullAccess != applied_.fullAccess || wanted.appearance != applied_.appearance;
  bool sent = true;
  if (traitsChanged) {
    // The keyboard reads its traits as it appears, so a shown one is taken down and shown again.
    if (presented_) sent = keyboard_->disappear();
    sent = sent && keyboard_->setTraits(traits);
    presented_ = false;
  }
  if (sent && wanted.shown && !presented_) {
    sent = keyboard_->present(wanted.fieldType);
    presented_ = true;
  } else if (sent && wanted.shown && wanted.fieldType != applied_.fieldType) {
    sent = keyboard_->focusField(wanted.fieldType);
  } else if (sent && !wanted.shown && presented_) {
    sent = keyboard_->disappear();
    presented_ = false;
  }
  if (!sent) {
    *error = describeExit();
    lost(*error);
    return false;
  }
  applied_ = wanted;
  owe();
  return true;
}

void PhoneKeyboard::takeEvent(const platform::Message& event) {
  const std::string_view type = event.type();
  owe();
  if (type == "insertText" || type == "deleteBackward") {
    nlohmann::json now;
    {
      const std::lock_guard lock(mutex_);
      field_.receive(event, environment_.clock->now().sinceReferenceDate);
      now = stateOf(field_);
    }
    events_.publish("field", now);
  } else if (type == "haptic") {
    events_.publish("haptic", nlohmann::json::object());
  } else if (type == "advanceToNextInputMode") {
    events_.publish("nextInputMode", nlohmann::json::object());
  }
}

void PhoneKeyboard::lost(const std::string& reason) {
  endKeyboard();
  presented_ = false;
  events_.publish("process", {{"extension", "keyboard"}, {"state", "stopped"}, {"reason", reason}});
}

void PhoneKeyboard::owe() {
  schedule_.changed();
  const std::lock_guard lock(mutex_);
  pictureCurrent_ = false;
}

void PhoneKeyboard::redraw() {
  events_.waitUntilTaken(kDeliveryWaitSeconds);
  std::string error;
  const State wanted = state();
  auto png = keyboard_->screenshot(scale_, wanted.appearance, &error);
  schedule_.drawn();
  if (!png) {
    lost(error);
    return;
  }
  std::uint64_t version = 0;
  {
    const std::lock_guard lock(mutex_);
    pictureCurrent_ = true;
    ++drawings_;
    if (!picture_.png || *png != *picture_.png) {
      picture_.png = std::make_shared<const std::string>(std::move(*png));
      version = ++picture_.version;
    }
  }
  changed_.notify_all();
  if (version == 0) return;
  // Only the worker replaces the picture.
  const auto [width, height] = pngSize(*picture_.png);
  events_.publish("keyboard", {{"version", version},
                               {"url", "/keyboard.png?v=" + std::to_string(version)},
                               {"width", width / scale_},
                               {"height", height / scale_}});
}

}  // namespace device
