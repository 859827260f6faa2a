// The device's widget host with the test widget running as its child: when it asks for
// timelines, what it keeps, and how it lives through a widget that crashes or hangs.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "device/host/WidgetHost.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/ProcessCalls.h"
#include "platform/foundation/SocketCalls.h"
#include "platform/foundation/UUID.h"
#include "store/ClipItemCoding.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using nlohmann::json;
using platform::WidgetFamily;
using testing_support::ChildProcess;

// Member order matters here: dir_ is declared before environment_, whose initialiser takes
// dir_.path(), and members are built in declaration order. The environment carries the system
// clock, while the hosts in the tests are also given clock_, the manual one, so a test moves the
// host's time by hand.
class WidgetHostTest : public ::testing::Test {
 protected:
  // Installs into the temporary root through the device tool before a test body runs. EXPECT is
  // used because ASSERT returns from the function, which a constructor does not allow.
  WidgetHostTest()
      : environment_{&platform::FileSystem::real(),   &platform::Clock::system(),
                     &platform::UUIDSource::system(), &platform::ProcessCalls::real(),
                     &platform::SocketCalls::real(),  dir_.path()} {
    EXPECT_EQ(device({"install"}), 0);
  }

  // Puts --root and the temporary directory in front of the subcommand, so the tool works on the
  // same root as environment_. Callers expect 0 for success; without `out` the output is thrown
  // away.
  int device(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"--root", dir_.path().string()});
    std::string ignored;
    return ChildProcess::run(TANDREL_DEVICE_PATH, args, out ? out : &ignored, &ignored);
  }

  // A host of the test widget's `kind`, on the manual clock, reporting into `reports_`.
  WidgetHost::Options options(std::string kind) {
    WidgetHost::Options options;
    options.kind = std::move(kind);
    options.executable = TEST_WIDGET_PATH;
    options.report = [this](const std::string& line) { reports_.push_back(line); };
    return options;
  }

  // -100 stands for no entry as well as for an entry without a serial, so a comparison with an
  // expected count fails instead of reading an empty optional.
  static int serialOf(const std::optional<json>& entry) {
    return entry ? entry->value("serial", -100) : -100;
  }

  testing_support::TempDir dir_;
  platform::Environment environment_;
  platform::ManualClock clock_;
  std::vector<std::string> reports_;
};

TEST_F(WidgetHostTest, AsksAgainOnlyOnceTheReloadDateHasPassedOnItsOwnClockOrWhenTold) {
  WidgetHost host(environment_, clock_, options("Echo"));
  std::string error;
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 1) << error;
  ASSERT_NE(host.kept(WidgetFamily::systemSmall), nullptr);
  const auto reload = host.kept(WidgetFamily::systemSmall)->reloadDate;
  ASSERT_TRUE(reload);
  EXPECT_EQ(host.kept(WidgetFamily::systemSmall)->policy["kind"], "after");

  // The widget's own clock made the dates; only the host's clock says when they have come.
  clock_.set(platform::Date{reload->sinceReferenceDate - 1});
  // One second before the reload date the kept timeline still answers with serial 1. The render
  // that follows takes no serial either, since the medium family gets 2 next.
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 1);
  EXPECT_TRUE(
      host.render(WidgetFamily::systemSmall, platform::Appearance::light, 2, std::nullopt, &error))
      << error;
  // Each family keeps its own timeline.
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemMedium, &error)), 2);
  clock_.set(*reload);
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 3);
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 3);

  // After refresh() both kept timelines are asked for again, once each: small gets 4, medium 5,
  // and small then stays at 4.
  host.refresh();
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 4);
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemMedium, &error)), 5);
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 4);
  EXPECT_EQ(host.launches(), 1);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(WidgetHostTest, AWidgetThatDiesIsReportedItsLastEntryKeptAndANewOneStartedNextTime) {
  WidgetHost host(environment_, clock_, options("Echo"));
  std::string error;
  ASSERT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 1) << error;
  ASSERT_TRUE(host.pid());
  ASSERT_EQ(::kill(*host.pid(), SIGKILL), 0);
  // Bringing the clock to the reload date forces a request; before it the kept timeline would
  // answer and the killed widget would not be missed.
  clock_.set(*host.kept(WidgetFamily::systemSmall)->reloadDate);

  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 1);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("widget Echo: the widget stopped during the timeline request"),
            std::string::npos)
      << reports_[0];
  EXPECT_FALSE(host.pid());
  EXPECT_EQ(host.launches(), 1);

  // The kept timeline is still due: the next request starts a new widget, whose count restarts.
  EXPECT_EQ(serialOf(host.entry(WidgetFamily::systemSmall, &error)), 1);
  // Serial 1 would fit both the old kept entry and a new widget's first answer; the second launch
  // and the later reload date tell them apart.
  EXPECT_EQ(host.launches(), 2);
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_GT(host.kept(WidgetFamily::systemSmall)->reloadDate->sinceReferenceDate,
            clock_.now().sinceReferenceDate);
}

TEST_F(WidgetHostTest, AWidgetThatCrashesOrHangsInItsTimelineIsReportedAndReplaced) {
  struct Case {
    std::string kind;
    std::string problem;
  };
  const Case cases[] = {
      {"Crash", "the widget stopped during the timeline request"},
      {"Hang", "the widget did not answer the timeline request within 0.5 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    reports_.clear();
    WidgetHost::Options hostOptions = options(c.kind);
    // The timeout appears in the expected Hang message, so the two change together.
    hostOptions.replyTimeoutSeconds = 0.5;
    hostOptions.launch.terminateGraceSeconds = 0.2;
    WidgetHost host(environment_, clock_, hostOptions);
    for (int attempt = 1; attempt <= 2; ++attempt) {
      std::string error;
      // Nothing was kept from an earlier answer, so the call comes back empty with an error. Both
      // attempts launch a widget of their own, so launches() equals the attempt number: 1, then 2.
      EXPECT_FALSE(host.entry(WidgetFamily::systemSmall, &error));
      // A match from position 0 makes this a prefix check, so the message may go on after the
      // phrase.
      EXPECT_EQ(error.rfind(c.problem, 0), 0u) << error;
      ASSERT_EQ(reports_.size(), static_cast<std::size_t>(attempt));
      EXPECT_EQ(reports_.back(), "widget " + c.kind + ": " + error);
      EXPECT_EQ(host.launches(), attempt);
      EXPECT_FALSE(host.pid());
    }
  }
}

// As the device stops, a request waiting on a widget that was stopped with SIGSTOP, or that hangs,
// ends at once with the device's reason (not as a lost widget), long before its reply timeout, and
// the widget is ended with it.
TEST_F(WidgetHostTest, StopEndsARequestWaitingOnAStoppedOrHungWidget) {
  struct Case {
    std::string kind;
    bool sigstop;
  };
  for (const Case& c : {Case{"Echo", true}, Case{"Hang", false}}) {
    SCOPED_TRACE(c.kind);
    reports_.clear();
    WidgetHost::Options hostOptions = options(c.kind);
    // Only the stop can end the wait.
    hostOptions.replyTimeoutSeconds = 600;
    WidgetHost host(environment_, clock_, hostOptions);
    std::string error;
    ASSERT_TRUE(host.gallery(&error)) << error;
    const std::optional<int> pid = host.pid();
    ASSERT_TRUE(pid);
    if (c.sigstop) {
      ASSERT_EQ(::kill(*pid, SIGSTOP), 0);
    }
    auto waiting = std::async(std::launch::async, [&] {
      std::string problem;
      const auto entry = host.entry(WidgetFamily::systemSmall, &problem);
      return entry ? std::string("an entry") : problem;
    });
    // Still waiting on the widget a moment later: nothing but the stop will end it.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    host.stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "the device is shutting down");
    EXPECT_TRUE(reports_.empty());
    std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
    EXPECT_FALSE(stat.good()) << "the widget still runs";
    // Nothing later starts another.
    EXPECT_FALSE(host.gallery(&error));
    EXPECT_EQ(error, "the device is shutting down");
    EXPECT_EQ(host.launches(), 1);
  }
}

TEST_F(WidgetHostTest, TheWidgetAndTheKeyboardSideInsertIntoOneContainerAtOnceAndNothingIsLost) {
  constexpr int kTexts = 25;
  WidgetHost::Options hostOptions = options("Capture");
  hostOptions.replyTimeoutSeconds = 120;
  WidgetHost host(environment_, clock_, hostOptions);
  // The widget's timeline copies and records 25 images while the device stores texts.
  auto captured = std::async(std::launch::async, [&] {
    std::string error;
    return host.entry(WidgetFamily::systemSmall, &error);
  });
  for (int i = 0; i < kTexts; ++i) {
    EXPECT_EQ(device({"store", "add-text", "text " + std::to_string(i)}), 0);
  }
  // Waits for the widget's timeline before the store is listed; a list taken sooner could miss
  // images still being written.
  const auto entry = captured.get();
  ASSERT_TRUE(entry);
  EXPECT_EQ(serialOf(entry), 25);

  std::string out;
  ASSERT_EQ(device({"store", "list", "--json"}, &out), 0);
  const auto clips = store::decodeClipItems(out);
  ASSERT_TRUE(clips);
  int texts = 0;
  int images = 0;
  for (const auto& clip : *clips) {
    if (clip.kind == store::ClipKind::text) ++texts;
    if (clip.kind == store::ClipKind::image) ++images;
  }
  EXPECT_EQ(texts, kTexts);
  EXPECT_EQ(images, 25);
}

}  // namespace
}  // namespace device
