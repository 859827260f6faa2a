#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/views/Button.h"
#include "platform/ui/views/ControlEvents.h"
#include "platform/ui/views/GestureRecognizer.h"
#include "platform/ui/touches/TouchDispatcher.h"
#include "platform/ui/views/View.h"

namespace platform::touches_test {

// A realistic moment, far from zero, so due times carry real rounding.
constexpr double kStart = 788'000'000.0;

// One thing a finger does, or time passing.
struct Step {
  enum class Kind { down, move, up, cancel, wait };
  Kind kind = Kind::wait;
  Point at;
  std::uint64_t finger = 1;
  double seconds = 0;
};

inline Step down(double x, double y, std::uint64_t finger = 1) {
  return {Step::Kind::down, {x, y}, finger};
}
inline Step move(double x, double y, std::uint64_t finger = 1) {
  return {Step::Kind::move, {x, y}, finger};
}
inline Step up(double x, double y, std::uint64_t finger = 1) {
  return {Step::Kind::up, {x, y}, finger};
}
inline Step cancel(std::uint64_t finger = 1) {
  return {Step::Kind::cancel, {}, finger};
}
inline Step wait(double seconds) {
  return {Step::Kind::wait, {}, 0, seconds};
}

// Adds an action for every control event that appends `prefix` + the event's name to `log`.
inline void recordControlEvents(Control& control, std::vector<std::string>& log,
                                const std::string& prefix = "") {
  for (const auto& [event, name] : kNamedControlEvents) {
    control.addAction({std::string(name),
                       [&log, entry = prefix + std::string(name)](Control&) { log.push_back(entry); }},
                      event);
  }
}

inline const char* stateName(GestureRecognizer::State state) {
  switch (state) {
    case GestureRecognizer::State::possible:
      return "possible";
    case GestureRecognizer::State::began:
      return "began";
    case GestureRecognizer::State::changed:
      return "changed";
    case GestureRecognizer::State::ended:
      return "ended";
    case GestureRecognizer::State::cancelled:
      return "cancelled";
    case GestureRecognizer::State::failed:
      return "failed";
  }
  return "?";
}

// A screen of 400 x 300 points with its dispatcher, on a manual clock installed as the main loop.
class TouchTest : public ::testing::Test {
 protected:
  TouchTest() { RunLoop::setMain(&loop); }
  ~TouchTest() override { RunLoop::setMain(nullptr); }
  // Fingers a test leaves down are cancelled while the logs of the derived fixture still exist.
  void TearDown() override { touches.cancelAll(); }

  // Milliseconds since the test (or the table case, see startCase) started, rounded: due times
  // are sums of decimal seconds.
  long elapsedMs() const {
    return std::lround((clock.now().sinceReferenceDate - origin_.sinceReferenceDate) * 1000);
  }
  // Lets each case of a table count its times from zero; the clock itself only moves on.
  void startCase() { origin_ = clock.now(); }

  std::shared_ptr<Button> addButton(View& parent, const Rect& frame) {
    auto button = Button::systemButton();
    button->setFrame(frame);
    parent.addSubview(button);
    return button;
  }

  // A handler that logs "<actionName> <state> <x>,<y> @<ms>", the location in `view`.
  GestureRecognizer::Handler stateLogger(std::vector<std::string>& log,
                                         std::shared_ptr<View> view) {
    return [this, &log, weakView = std::weak_ptr<View>(view)](GestureRecognizer& recognizer) {
      const std::shared_ptr<View> in = weakView.lock();
      const Point p = recognizer.locationInView(in.get());
      std::ostringstream line;
      line << recognizer.actionName() << ' ' << stateName(recognizer.state()) << ' ' << p.x << ','
           << p.y << " @" << elapsedMs();
      log.push_back(line.str());
    };
  }

  void play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::Kind::down:
          touches.began(step.finger, step.at);
          break;
        case Step::Kind::move:
          touches.moved(step.finger, step.at);
          break;
        case Step::Kind::up:
          touches.ended(step.finger, step.at);
          break;
        case Step::Kind::cancel:
          touches.cancelled(step.finger);
          break;
        case Step::Kind::wait:
          loop.advance(step.seconds);
          break;
      }
    }
  }

  ManualClock clock{Date{kStart}};
  RunLoop loop{clock};
  std::shared_ptr<View> root = std::make_shared<View>(Rect(0, 0, 400, 300));
  TouchDispatcher touches{root};

 private:
  Date origin_{kStart};
};

}  // namespace platform::touches_test
