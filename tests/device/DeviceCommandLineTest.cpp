// The device's command line as scripts use it: the real binary, a scratch device root.
#include <gtest/gtest.h>

#include "platform/foundation/FileSystem.h"
#include "store/ClipItemCoding.h"
#include "store/StoreBuildSettings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace device {
namespace {

using testing_support::ChildProcess;

struct Result {
  int exit;
  std::string out;
  std::string err;
};

class DeviceCommandLineTest : public ::testing::Test {
 protected:
  Result device(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", dir_.path().string()});
    Result result{};
    result.exit = ChildProcess::run(TANDREL_DEVICE_PATH, args, &result.out, &result.err);
    return result;
  }

  testing_support::TempDir dir_;
};

TEST_F(DeviceCommandLineTest, InstallAddListRoundTrip) {
  ASSERT_EQ(device({"install"}).exit, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.path() / "AppGroups" /
                                            store::build_settings::kAppGroupIdentifier));
  EXPECT_EQ(device({"store", "add-text", "Bună ziua"}).out, "stored\n");
  EXPECT_EQ(device({"store", "add-text", "Bună ziua"}).out, "duplicate: not stored\n");
  EXPECT_EQ(device({"store", "add-text", "https://exemplu.ro", "--kind", "link"}).exit, 0);
  EXPECT_EQ(device({"store", "add-text", "line one\nline two"}).exit, 0);

  const Result json = device({"store", "list", "--json"});
  ASSERT_EQ(json.exit, 0);
  const auto items = store::decodeClipItems(json.out);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].text, "line one\nline two");
  EXPECT_EQ((*items)[1].kind, store::ClipKind::link);
  EXPECT_EQ((*items)[2].byteCount, 10);

  const Result limited = device({"store", "list", "--limit", "2"});
  ASSERT_EQ(limited.exit, 0);
  EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 2);
  EXPECT_NE(limited.out.find("line one\\nline two"), std::string::npos);
  EXPECT_NE(limited.out.find("link "), std::string::npos);
}

TEST_F(DeviceCommandLineTest, BadArgumentsGetOneLineAndAnError) {
  const std::vector<std::vector<std::string>> cases = {
      {"bogus"},
      {"store"},
      {"store", "drop"},
      {"store", "list", "--limit"},
      {"store", "list", "--limit", "-3"},
      {"store", "list", "--limit", "ten"},
      {"store", "list", "--fast"},
      {"store", "add-text"},
      {"store", "add-text", ""},
      {"store", "add-text", "a", "b"},
      {"store", "add-text", "a", "--kind", "image"},
      {"install", "extra"},
  };
  for (const auto& args : cases) {
    const Result result = device(args);
    EXPECT_EQ(result.exit, 2) << args[0];
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind("tandrel-device: ", 0), 0u) << result.err;
  }
  for (const std::vector<std::string>& help : {std::vector<std::string>{"--help"},
                                              {"store", "--help"}, {"store", "list", "--help"}}) {
    const Result result = device(help);
    EXPECT_EQ(result.exit, 0);
    EXPECT_NE(result.out.find("usage: tandrel-device"), std::string::npos);
  }
}

TEST_F(DeviceCommandLineTest, StoreWithoutAContainerStopsWithTheFatalError) {
  const Result result = device({"store", "list"});
  EXPECT_NE(result.exit, 0);
  EXPECT_EQ(result.err, std::string("Fatal error: App Group container not found for id '") +
                            store::build_settings::kAppGroupIdentifier +
                            "' — check the app's App Groups entitlement on-device.\n");
}

TEST_F(DeviceCommandLineTest, ResetRemovesOnlyTheDevicesOwnEntries) {
  ASSERT_EQ(device({"install"}).exit, 0);
  ASSERT_EQ(device({"store", "add-text", "x"}).exit, 0);
  platform::writeFile(platform::FileSystem::real(), dir_.path() / "not-ours.txt", "keep");
  ASSERT_EQ(device({"reset"}).exit, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "AppGroups"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "not-ours.txt"));
  EXPECT_NE(device({"store", "list"}).exit, 0);
}

}  // namespace
}  // namespace device
