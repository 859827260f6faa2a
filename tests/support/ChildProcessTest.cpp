// The tests' and benchmarks' children: their output read a line at a time, and their error output
// kept in a file that nobody needs to read while they run.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace testing_support {
namespace {

std::string contentsOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ChildProcessTest, OutputIsReadALineAtATimeWithoutItsNewline) {
  ChildProcess child("/bin/sh", {"-c", "printf 'first\\n\\nlast'"});
  EXPECT_EQ(child.readLine(), "first");
  EXPECT_EQ(child.readLine(), "");
  // The end of output ends a line that has no newline...
  EXPECT_EQ(child.readLine(), "last");
  // ...and after it every line is empty.
  EXPECT_EQ(child.readLine(), "");
  EXPECT_EQ(exitCodeOf(child.wait()), 0);
}

TEST(ChildProcessTest, ErrorsGoIntoTheFileEmptiedFirstAndTheEnvironmentIsAddedTo) {
  TempDir dir;
  const std::filesystem::path errors = dir.path() / "errors.txt";
  { std::ofstream(errors) << "left from before, longer than what comes\n"; }
  ChildProcess child("/bin/sh", {"-c", "echo \"$EXTRA\" >&2; echo out"}, {"EXTRA=added"}, errors);
  EXPECT_EQ(child.readLine(), "out");
  EXPECT_EQ(exitCodeOf(child.wait()), 0);
  EXPECT_EQ(contentsOf(errors), "added\n");
  EXPECT_EQ(child.readErrors(100), "");
}

// More than a pipe holds (64 KiB on Linux), written with nobody reading: on a pipe the child would
// wait for good.
TEST(ChildProcessTest, AChildWritingMuchErrorOutputToAFileIsNeverHeldUp) {
  TempDir dir;
  const std::filesystem::path errors = dir.path() / "errors.txt";
  ChildProcess child("/bin/sh", {"-c", "head -c 1048576 /dev/zero >&2"}, {}, errors);
  const auto status = child.waitFor(20);
  ASSERT_TRUE(status) << "the child was held up writing its errors";
  EXPECT_EQ(exitCodeOf(*status), 0);
  EXPECT_EQ(std::filesystem::file_size(errors), 1048576u);
}

TEST(ChildProcessTest, AnErrorsFileThatCannotBeOpenedIsAFailureToStart) {
  TempDir dir;
  EXPECT_THROW(ChildProcess("/bin/sh", {"-c", "true"}, {}, dir.path() / "missing" / "errors.txt"),
               std::runtime_error);
}

}  // namespace
}  // namespace testing_support
