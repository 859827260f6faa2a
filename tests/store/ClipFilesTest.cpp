/*
 * Checks that a payload is read only by a bare file name inside its directory and only up to a
 * byte limit. The fixture is built anew for each test, and reads go through the real file system,
 * so links and missing files behave as on disk.
 */
#include "store/ClipFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace store {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A container with a payload, and a secret just outside Payloads that a hostile record aims at.
class ClipFilesTest : public ::testing::Test {
 protected:
  ClipFilesTest() {
    std::filesystem::create_directories(payloads());
    writeFile(payloads() / "A.png", "payload bytes");
    writeFile(dir_.path() / "secret", "not for the strip");
  }
  std::filesystem::path payloads() const { return dir_.path() / "Payloads"; }
  std::optional<std::string> read(std::string_view name, std::uint64_t maxBytes = 1 << 20) {
    return ClipFiles::read(platform::FileSystem::real(), payloads(), name, maxBytes);
  }

  testing_support::TempDir dir_;
};

TEST_F(ClipFilesTest, ReadsABareNameInsideItsDirectory) {
  EXPECT_EQ(read("A.png"), "payload bytes");
  EXPECT_FALSE(read("missing.png"));
}

TEST_F(ClipFilesTest, NamesThatLeaveTheDirectoryAreNeverOpened) {
  // The explicit length 7 keeps the NUL and the x behind it; without it the string would end at
  // "A.png", a valid name.
  const std::string hostile[] = {
      "",      ".",         "..",        "../secret",          "/etc/passwd",
      "a/b",   "A.png/",    std::string("A.png\0x", 7),          std::string(10'000, 'a'),
      std::string(256, 'a'),
  };
  for (const std::string& name : hostile) {
    EXPECT_FALSE(ClipFiles::isBareFileName(name)) << name.size() << " bytes: " << name.substr(0, 20);
    EXPECT_FALSE(read(name)) << name.substr(0, 20);
  }
  // 255 bytes still pass where 256 fail above, and leading dots alone do not disqualify a name.
  EXPECT_TRUE(ClipFiles::isBareFileName(std::string(255, 'a')));
  EXPECT_TRUE(ClipFiles::isBareFileName("..png"));
}

TEST_F(ClipFilesTest, ALinkPlantedInThePayloadsIsNotFollowed) {
  std::filesystem::create_symlink(dir_.path() / "secret", payloads() / "B.png");
  EXPECT_FALSE(read("B.png"));
}

TEST_F(ClipFilesTest, AFileAboveTheBoundIsRefused) {
  // The payload is 13 bytes long: a bound equal to the size passes, one byte less refuses the file
  // instead of truncating it.
  EXPECT_TRUE(read("A.png", 13));
  EXPECT_FALSE(read("A.png", 12));
}

}  // namespace
}  // namespace store
