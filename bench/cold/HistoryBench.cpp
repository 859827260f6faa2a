// The phone's memory limits for an extension at any history size: histories of 10,000, 100,000
// and 1,000,000 clips whose 60 newest are pictures with real payloads and thumbnails, and each
// deliverable's real process started as the device starts it, timed from outside with its peak
// memory (the largest of the device and the extension it starts, as wait4 reports it):
//   - the keyboard's launch to its first picture with the strip filled (its capture finds the
//     picture on the pasteboard already stored);
//   - the widget's timeline, once with a capture that finds a repeat and once with one that
//     inserts a new text;
//   - store list --limit 3 and one store add-text, beside a durable copy of the same bytes, run in
//     turn with it.
//
// history_bench [--rounds N] [--sizes A,B,...]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cold/ColdSeries.h"
#include "bench/cold/TimedChild.h"
#include "bench/images/SyntheticImages.h"
#include "bench/support/RatioReporter.h"
#include "platform/ui/images/Image.h"
#include "store/AppGroup.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using bench_cold::ColdSeries;
using bench_cold::TimedChild;

constexpr int kDefaultRounds = 3;
constexpr std::size_t kPictures = 60;
constexpr double kKeyboardLimitMiB = 48;
constexpr double kWidgetLimitMiB = 30;
constexpr double kCommandLimitMiB = 64;
constexpr double kGrowthGoal = 2;      // 1M's time over 10k's, at most
constexpr double kAddTextGoal = 1.3;   // ours over a durable copy of the same bytes, at most

[[noreturn]] void fail(const std::string& what, const TimedChild& run = {}) {
  throw std::runtime_error(run.err.empty() ? what : what + "\n" + run.err);
}

double mib(double megabytes) { return megabytes * 1e6 / (1 << 20); }

double ownPeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// A small picture unlike the others: a gradient turned by `seed`.
std::string picturePng(int seed) {
  constexpr int kWidth = 320;
  constexpr int kHeight = 240;
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      auto* p = &rgba[(std::size_t(y) * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(x + seed * 7);
      p[1] = static_cast<std::uint8_t>(y + seed * 13);
      p[2] = static_cast<std::uint8_t>((x ^ y) + seed);
      p[3] = 255;
    }
  }
  return *platform::Image::fromPixels(kWidth, kHeight, std::move(rgba))->pngRepresentation();
}

struct SizeRun {
  std::size_t clips = 0;
  std::uintmax_t indexBytes = 0;
  ColdSeries keyboard{"keyboard screenshot (launch, capture, strip of 60)"};
  ColdSeries keyboardFirst{"  the same, once, on a history with no digest yet"};
  ColdSeries widgetRepeat{"widget timeline --json, capture finds a repeat"};
  ColdSeries widgetInsert{"widget timeline --json, capture inserts"};
  ColdSeries list{"store list --limit 3"};
  ColdSeries addText{"store add-text NEW"};
  ColdSeries rewrite{"peer: copy + fsync + rename + dir fsync, same bytes"};
  ColdSeries keyboardShot{"keyboard screenshot, capture inserts a 1290x2796 screenshot"};
  ColdSeries widgetShot{"widget timeline --json, capture repeats that screenshot"};
};

class HistoryBench {
 public:
  HistoryBench(int rounds, std::vector<std::size_t> sizes) : rounds_(rounds) {
    for (const std::size_t size : sizes) runs_.push_back(SizeRun{size});
  }

  void run() {
    makePictures();
    for (SizeRun& size : runs_) measure(size);
  }
  void print() const;

 private:
  TimedChild device(const fs::path& root, std::vector<std::string> args) const {
    args.insert(args.begin(), {TANDREL_DEVICE_EXE, "--root", root.string()});
    return TimedChild::run(args, scratch_);
  }
  // A measured run starts on a settled disk: a rewrite of a large history just before leaves the
  // file system committing and freeing hundreds of megabytes, which every later fsync (the
  // keyboard's picture written out, for one) would otherwise wait behind.
  TimedChild settledDevice(const fs::path& root, std::vector<std::string> args) const {
    ::sync();
    return device(root, std::move(args));
  }
  TimedChild settledRun(const std::vector<std::string>& args) const {
    ::sync();
    return TimedChild::run(args, scratch_);
  }
  void makePictures();
  void makeHistory(const fs::path& root, std::size_t clips);
  void restore(const fs::path& root) const;
  void putPictureBack(const fs::path& root);
  std::string newestIdIn(const fs::path& root) const;
  void measure(SizeRun& size);

  const int rounds_;
  std::vector<SizeRun> runs_;
  testing_support::TempDir work_;
  fs::path scratch_ = work_.path() / "scratch";
  fs::path pictures_ = work_.path() / "pictures";
  fs::path newestPicture_;
  fs::path screenshot_;
  // The 60 picture records, newest first, as the inside of a JSON array.
  std::string pictureRecords_;
  std::string newestId_;
  // The newest picture's id in every history makeHistory writes.
  std::string picturesNewestId_;
};

fs::path containerOf(const fs::path& root) {
  return root / "AppGroups" / store::appGroupIdentifier();
}

void HistoryBench::makePictures() {
  fs::create_directories(scratch_);
  if (!device(pictures_, {"install"}).ok()) fail("install failed");
  for (std::size_t i = 0; i < kPictures; ++i) {
    const fs::path file = work_.path() / ("picture-" + std::to_string(i) + ".png");
    const std::string png = picturePng(static_cast<int>(i));
    std::ofstream(file, std::ios::binary).write(png.data(), std::streamsize(png.size()));
    const TimedChild copied = device(pictures_, {"pasteboard", "copy-image", file.string()});
    const TimedChild captured = device(pictures_, {"capture"});
    if (!copied.ok() || !captured.ok() || captured.out != "yes\n") {
      fail("the pictures could not be captured", captured);
    }
    newestPicture_ = file;
  }
  // Made by a process of its own: children are spawned sharing this one's memory until they
  // exec, and the kernel counts its peak in theirs.
  screenshot_ = work_.path() / "screenshot.png";
  const TimedChild shot =
      TimedChild::run({"/proc/self/exe", "--write-screenshot", screenshot_.string()}, scratch_);
  if (!shot.ok()) fail("the screenshot could not be made", shot);
  const TimedChild listed = device(pictures_, {"store", "list", "--json"});
  if (!listed.ok()) fail("store list failed", listed);
  const std::size_t open = listed.out.find('[');
  const std::size_t close = listed.out.rfind(']');
  pictureRecords_ = listed.out.substr(open + 1, close - open - 1);
  picturesNewestId_ = newestIdIn(pictures_);
}

std::string HistoryBench::newestIdIn(const fs::path& root) const {
  const TimedChild listed = device(root, {"store", "list", "--limit", "1", "--json"});
  const std::size_t id = listed.out.find("\"id\":\"");
  if (!listed.ok() || id == std::string::npos) fail("store list --limit 1 failed", listed);
  return listed.out.substr(id + 6, 36);
}

// Copies the newest picture again and captures it, as a person would: a real insertion, which
// leaves the index as the device keeps it (its digest of the newest clips beside it) with the
// picture in front again for the next round.
void HistoryBench::putPictureBack(const fs::path& root) {
  if (!device(root, {"pasteboard", "copy-image", newestPicture_.string()}).ok()) {
    fail("pasteboard copy-image failed");
  }
  const TimedChild captured = device(root, {"capture"});
  if (!captured.ok() || captured.out != "yes\n") fail("the picture was not captured", captured);
  newestId_ = newestIdIn(root);
}

// The history: the 60 pictures in front of clips - 60 older realistic clips.
void HistoryBench::makeHistory(const fs::path& root, std::size_t clips) {
  if (!device(root, {"install"}).ok()) fail("install failed");
  const fs::path container = containerOf(root);
  for (const char* folder : {"Payloads", "Thumbnails"}) {
    fs::remove_all(container / folder);
    fs::copy(containerOf(pictures_) / folder, container / folder, fs::copy_options::recursive);
  }
  const fs::path older = work_.path() / "older.json";
  const TimedChild made = TimedChild::run(
      {STORE_MAKE_INDEX_EXE, std::to_string(clips - kPictures), older.string()}, scratch_);
  if (!made.ok()) fail("store_make_index failed", made);
  {
    std::ifstream in(older, std::ios::binary);
    std::ofstream out(root / "index.pristine", std::ios::binary);
    out << '[' << pictureRecords_ << ',';
    in.get();  // its '['
    out << in.rdbuf();
  }
  fs::remove(older);
  restore(root);
}

void HistoryBench::restore(const fs::path& root) const {
  fs::copy_file(root / "index.pristine", containerOf(root) / "index.json",
                fs::copy_options::overwrite_existing);
}

void HistoryBench::measure(SizeRun& size) {
  const fs::path root = work_.path() / ("history-" + std::to_string(size.clips));
  makeHistory(root, size.clips);
  newestId_ = picturesNewestId_;
  size.indexBytes = fs::file_size(root / "index.pristine");
  const fs::path shot = work_.path() / "keyboard.png";
  for (int round = 0; round <= rounds_; ++round) {
    const bool measured = round > 0;  // the first round warms the caches and checks the answers
    const auto keep = [&](ColdSeries& series, const TimedChild& run) {
      if (measured) {
        series.add(run.milliseconds, run.cpuMilliseconds, run.peakResidentMB, run.minorFaults);
      }
    };
    // The newest picture is on the pasteboard: every capture finds it stored already.
    if (!device(root, {"pasteboard", "copy-image", newestPicture_.string()}).ok()) {
      fail("pasteboard copy-image failed");
    }
    const TimedChild keyboard = settledDevice(root, {"keyboard", "screenshot", "--out", shot.string()});
    if (!keyboard.ok()) fail("keyboard screenshot failed", keyboard);
    keep(size.keyboard, keyboard);
    // The first round finds the history as makeHistory wrote it, with no digest of its newest
    // clips: as after an update from a version without them, the whole index is read once.
    if (!measured) {
      size.keyboardFirst.add(keyboard.milliseconds, keyboard.cpuMilliseconds,
                             keyboard.peakResidentMB, keyboard.minorFaults);
    }

    const TimedChild repeat = settledDevice(root, {"widget", "timeline", "--json"});
    if (!repeat.ok() || repeat.out.find(newestId_) == std::string::npos) {
      fail("the widget does not show the newest picture " + newestId_ + ": " + repeat.out.substr(0, 400), repeat);
    }
    keep(size.widgetRepeat, repeat);

    const TimedChild listed = settledDevice(root, {"store", "list", "--limit", "3"});
    if (!listed.ok() || listed.out.find(newestId_) == std::string::npos) {
      fail("store list does not show the newest picture", listed);
    }
    keep(size.list, listed);

    const std::string text = "history bench round " + std::to_string(round);
    if (!device(root, {"pasteboard", "copy-text", text}).ok()) fail("copy-text failed");
    const TimedChild insert = settledDevice(root, {"widget", "timeline", "--json"});
    if (!insert.ok() || insert.out.find(text) == std::string::npos) {
      fail("the widget's capture did not insert the new text", insert);
    }
    keep(size.widgetInsert, insert);

    // Ours and the peer, a durable copy of the index beside it, in turn in the same conditions: a
    // settled disk, the index fresh in the page cache, a file of the same size replaced in the
    // same directory, the order swapped every round.
    const fs::path container = containerOf(root);
    const auto copyIndex = [&] {
      const TimedChild peer = settledRun({DURABLE_WRITE_PEER_EXE, (container / "index.json").string(),
                                          (container / "peer.json").string()});
      if (!peer.ok()) fail("the durable write peer failed", peer);
      return peer;
    };
    if (!fs::exists(container / "peer.json")) copyIndex();
    const TimedChild peerFirst = round % 2 == 1 ? copyIndex() : TimedChild{};
    const TimedChild added = settledDevice(root, {"store", "add-text", text + " added"});
    if (!added.ok() || added.out != "stored\n") fail("store add-text did not store", added);
    const TimedChild peer = round % 2 == 1 ? peerFirst : copyIndex();
    keep(size.addText, added);
    keep(size.rewrite, peer);

    // A phone's screenshot copied: the keyboard's capture at launch decodes, encodes and stores
    // it, and the widget's next capture finds it again (decoding and encoding it to tell).
    if (!device(root, {"pasteboard", "copy-image", screenshot_.string()}).ok()) {
      fail("pasteboard copy-image failed");
    }
    const TimedChild shotKeyboard =
        settledDevice(root, {"keyboard", "screenshot", "--out", shot.string()});
    if (!shotKeyboard.ok()) fail("keyboard screenshot failed", shotKeyboard);
    keep(size.keyboardShot, shotKeyboard);
    // Named by its id: the payload is the encoder's own, not the file's bytes.
    const std::string shotId = newestIdIn(root);
    const TimedChild shotWidget = settledDevice(root, {"widget", "timeline", "--json"});
    if (!shotWidget.ok() || shotWidget.out.find(shotId) == std::string::npos) {
      fail("the widget does not show the screenshot", shotWidget);
    }
    keep(size.widgetShot, shotWidget);
    putPictureBack(root);
  }
  fs::remove_all(root);
}

void HistoryBench::print() const {
  std::printf("Fresh processes, %d rounds, medians. The 60 newest clips are pictures. Peak = "
              "ru_maxrss of the command and the extension it starts (which counts this bench's own "
              "peak of %.1f MiB, shared with each child until it execs).\n",
              rounds_, ownPeakMiB());
  for (const SizeRun& size : runs_) {
    std::printf("\n%zu clips, index.json %ju bytes\n", size.clips, size.indexBytes);
    std::printf("%-56s %10s %10s %10s\n", "", "median ms", "cpu ms", "peak MiB");
    for (const ColdSeries* series : {&size.keyboard, &size.keyboardFirst, &size.widgetRepeat, &size.widgetInsert,
                                     &size.list, &size.addText, &size.rewrite,
                                     &size.keyboardShot, &size.widgetShot}) {
      std::printf("%-56s %10.1f %10.1f %10.1f\n", series->label().c_str(), series->medianMs(),
                  series->medianCpuMs(), mib(series->medianPeakMB()));
    }
  }

  std::printf("\nGoals:\n");
  const auto goal = [](const std::string& what, double value, double bound, const char* unit) {
    std::printf("%-64s %9.2f %-4s (goal <= %.2f: %s)\n", what.c_str(), value, unit, bound,
                value <= bound ? "met" : "NOT met");
  };
  for (const SizeRun& size : runs_) {
    const std::string at = " at " + std::to_string(size.clips);
    goal("keyboard peak" + at, mib(size.keyboard.medianPeakMB()), kKeyboardLimitMiB, "MiB");
    goal("widget peak, repeat" + at, mib(size.widgetRepeat.medianPeakMB()), kWidgetLimitMiB,
         "MiB");
    goal("widget peak, insert" + at, mib(size.widgetInsert.medianPeakMB()), kWidgetLimitMiB,
         "MiB");
    goal("keyboard peak, capturing a screenshot" + at, mib(size.keyboardShot.medianPeakMB()),
         kKeyboardLimitMiB, "MiB");
    goal("widget peak, repeating a screenshot" + at, mib(size.widgetShot.medianPeakMB()),
         kWidgetLimitMiB, "MiB");
  }
  const SizeRun& smallest = runs_.front();
  const SizeRun& largest = runs_.back();
  if (runs_.size() > 1) {
    const std::string growth = std::to_string(largest.clips) + " over " +
                               std::to_string(smallest.clips);
    goal("keyboard first picture, " + growth,
         largest.keyboard.medianMs() / smallest.keyboard.medianMs(), kGrowthGoal, "x");
    goal("widget timeline with a repeat, " + growth,
         largest.widgetRepeat.medianMs() / smallest.widgetRepeat.medianMs(), kGrowthGoal, "x");
  }
  const std::string at = " at " + std::to_string(largest.clips);
  goal("store list --limit 3 peak" + at, mib(largest.list.medianPeakMB()), kCommandLimitMiB, "MiB");
  goal("store add-text peak" + at, mib(largest.addText.medianPeakMB()), kCommandLimitMiB, "MiB");
  // The goal holds where the copy is most of the work: in a small history a fresh process's start
  // outweighs it, and the ratio is only shown.
  for (const SizeRun& size : runs_) {
    const std::string label = "store add-text vs durable copy, " + std::to_string(size.clips) + " clips";
    if (&size == &largest) {
      bench_support::RatioReporter::printRatioLine(label, size.addText.medianMs(),
                                                   size.rewrite.medianMs(), kAddTextGoal,
                                                   /*peerOverOurs=*/false);
    } else {
      std::printf("%-52s ours %9.3f  peer %9.3f  ours/peer = %6.2f  (start-up, no goal)\n",
                  label.c_str(), size.addText.medianMs(), size.rewrite.medianMs(),
                  size.addText.medianMs() / size.rewrite.medianMs());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::vector<std::size_t> sizes = {10'000, 100'000, 1'000'000};
  if (argc == 3 && std::string(argv[1]) == "--write-screenshot") {
    const std::string png = *bench_images::makeScreenshotLike(1290, 2796).pngRepresentation();
    std::ofstream(argv[2], std::ios::binary).write(png.data(), std::streamsize(png.size()));
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::istringstream list(argv[++i]);
      for (std::string size; std::getline(list, size, ',');) {
        sizes.push_back(std::strtoull(size.c_str(), nullptr, 10));
      }
    } else {
      std::fprintf(stderr, "usage: history_bench [--rounds N] [--sizes A,B,...]\n");
      return 2;
    }
  }
  for (const std::size_t size : sizes) {
    if (size <= kPictures) {
      std::fprintf(stderr, "history_bench: each size needs more than %zu clips\n", kPictures);
      return 2;
    }
  }
  if (rounds < 1 || sizes.empty()) {
    std::fprintf(stderr, "history_bench: --rounds needs a whole number above 0\n");
    return 2;
  }
  try {
    HistoryBench bench(rounds, sizes);
    bench.run();
    bench.print();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "history_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
