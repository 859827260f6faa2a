// The device's commands as fresh processes, the way every extension launch, widget request and
// device command really runs: each timed from outside (spawn to wait4), beside a small peer
// program doing the same job the plain way, ours and the peer alternating round by round so
// both see the same machine. Prints medians, peak resident memory and page faults, the ratios
// against each peer, and the keyboard's and the widget's launch times at 100,000 clips.
//
// cold_bench [--rounds N] [--only capture] [--picture F.png]
//   N rounds after one unmeasured round that checks every answer; --only capture skips the
//   100,000-clip history and times only the screenshot capture, for iterating on that path;
//   --picture captures that PNG instead of the generated screenshot.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cold/ColdSeries.h"
#include "bench/cold/KeyboardFirstPicture.h"
#include "bench/cold/TimedChild.h"
#include "bench/images/LibpngPeer.h"
#include "bench/images/SyntheticImages.h"
#include "bench/support/RatioReporter.h"
#include "store/AppGroup.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using bench_cold::ColdSeries;
using bench_cold::TimedChild;

constexpr int kDefaultRounds = 21;
constexpr std::size_t kClips = 100'000;
constexpr double kListGoal = 6;            // peer/ours at least
constexpr double kAddTextGoal = 3;         // ours/peer at most
constexpr double kCaptureGoal = 3;         // peer/ours at least
constexpr double kPayloadSizeGoal = 1.35;  // ours/peer at most

// A command that failed or answered wrongly stops the bench: its numbers would mean nothing. Thrown
// so the temporary device roots are removed on the way out.
[[noreturn]] void fail(const std::string& what, const TimedChild& run = {}) {
  throw std::runtime_error(run.err.empty() ? what : what + "\n" + run.err);
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The picture's pixels as 8-bit RGBA, whatever the file's own format: how two PNGs are compared
// for losslessness.
std::optional<std::vector<png_byte>> rgbaPixels(const fs::path& file, png_uint_32* width,
                                                png_uint_32* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  *width = image.width;
  *height = image.height;
  return pixels;
}

bool samePixels(const fs::path& a, const fs::path& b) {
  png_uint_32 aw = 0, ah = 0, bw = 0, bh = 0;
  const auto first = rgbaPixels(a, &aw, &ah);
  const auto second = rgbaPixels(b, &bw, &bh);
  return first && second && aw == bw && ah == bh && *first == *second;
}

class ColdBench {
 public:
  // Which commands to time: all, or only the store's two or only the capture, with their peers
  // (quicker rounds while working on one of them).
  enum class Only { all, store, capture };
  // `picture`: a PNG to capture instead of the generated screenshot (empty for that one).
  ColdBench(int rounds, Only only, fs::path picture)
      : rounds_(rounds), only_(only), picture_(std::move(picture)) {}

  void setUp();
  void run();
  void print() const;

 private:
  // One device command: tandrel-device --root ROOT ARGS...
  TimedChild device(const fs::path& root, std::vector<std::string> args) const {
    args.insert(args.begin(), {TANDREL_DEVICE_EXE, "--root", root.string()});
    return TimedChild::run(args, scratch_);
  }
  static void keep(ColdSeries& series, const TimedChild& run) {
    series.add(run.milliseconds, run.cpuMilliseconds, run.peakResidentMB, run.minorFaults);
  }
  // The history container back to the state it was snapshotted in, untimed, so every round's
  // command sees the same 100,000 clips and the same files beside them.
  void restoreHistory() const;
  void makeScreenshot() const;
  static fs::path onlyFileIn(const fs::path& directory);

  void roundList(bool measured);
  void roundAddText(bool measured, int round);
  void roundCapture(bool measured);
  void roundLaunches(bool measured);

  const int rounds_;
  const Only only_;
  const fs::path picture_;
  testing_support::TempDir work_;
  fs::path scratch_ = work_.path() / "scratch";
  fs::path historyRoot_ = work_.path() / "history";
  fs::path captureRoot_ = work_.path() / "capture";
  fs::path historyContainer_;
  fs::path captureContainer_;
  fs::path pristine_ = work_.path() / "pristine";
  fs::path peerIndex_ = work_.path() / "peer-write" / "index.json";
  fs::path screenshot_ = work_.path() / "screenshot.png";
  fs::path peerPng_ = work_.path() / "peer-out.png";
  std::uintmax_t indexBytes_ = 0;
  std::string newestId_;
  std::uintmax_t ourPayloadBytes_ = 0;
  std::uintmax_t peerPngBytes_ = 0;
  bool lossless_ = false;
  std::string loadBefore_;

  ColdSeries listOurs_{"store list --limit 1"};
  ColdSeries listPeer_{"peer: nlohmann::json DOM parse, print newest id"};
  ColdSeries addOurs_{"store add-text NEW"};
  ColdSeries addPeer_{"peer: write + fsync + rename + dir fsync, same size"};
  ColdSeries captureOurs_{picture_.empty() ? "capture (1290x2796 screenshot-like PNG)"
                                           : "capture (" + picture_.filename().string() + ")"};
  ColdSeries capturePeer_{"peer: libpng decode + default-settings encode"};
  ColdSeries widget_{"widget timeline --json"};
  ColdSeries keyboardCommand_{"keyboard screenshot --out F (whole command)"};
  ColdSeries keyboardPicture_{"keyboard process: launch to first picture"};
};

void ColdBench::setUp() {
  loadBefore_ = loadAverage();
  fs::create_directories(scratch_);
  fs::create_directories(peerIndex_.parent_path());
  historyContainer_ = historyRoot_ / "AppGroups" / store::appGroupIdentifier();
  captureContainer_ = captureRoot_ / "AppGroups" / store::appGroupIdentifier();
  for (const fs::path& root : {historyRoot_, captureRoot_}) {
    const TimedChild installed = device(root, {"install"});
    if (!installed.ok()) fail("install failed", installed);
  }
  makeScreenshot();
  if (only_ == Only::capture) return;

  const TimedChild made = TimedChild::run(
      {STORE_MAKE_INDEX_EXE, std::to_string(kClips), (historyContainer_ / "index.json").string()},
      scratch_);
  if (!made.ok()) fail("store_make_index failed", made);
  // One clip added by the store itself, so the index is in the form the store writes and keeps
  // whatever the store keeps beside it; that state is what every round starts from.
  const TimedChild settled = device(historyRoot_, {"store", "add-text", "cold bench: settled"});
  if (!settled.ok()) fail("the first add-text failed", settled);
  fs::copy(historyContainer_, pristine_, fs::copy_options::recursive);
  indexBytes_ = fs::file_size(pristine_ / "index.json");
}

void ColdBench::makeScreenshot() const {
  if (!picture_.empty()) {
    fs::copy_file(picture_, screenshot_);
    return;
  }
  const std::string png =
      bench_images::LibpngPeer::encodeOpaque(bench_images::makeScreenshotLike(1290, 2796));
  std::ofstream(screenshot_, std::ios::binary).write(png.data(), std::streamsize(png.size()));
}

void ColdBench::restoreHistory() const {
  fs::remove_all(historyContainer_);
  fs::copy(pristine_, historyContainer_, fs::copy_options::recursive);
}

fs::path ColdBench::onlyFileIn(const fs::path& directory) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(directory)) files.push_back(entry.path());
  if (files.size() != 1) {
    fail(directory.string() + " holds " + std::to_string(files.size()) + " files, not 1");
  }
  return files.front();
}

void ColdBench::roundList(bool measured) {
  restoreHistory();
  const TimedChild ours = device(historyRoot_, {"store", "list", "--limit", "1"});
  if (!ours.ok()) fail("store list failed", ours);
  const TimedChild peer =
      TimedChild::run({NEWEST_ID_PEER_EXE, (historyContainer_ / "index.json").string()}, scratch_);
  if (!peer.ok()) fail("the list peer failed", peer);
  if (!measured) {
    newestId_ = peer.out.substr(0, peer.out.find('\n'));
    if (newestId_.empty() || ours.out.find(newestId_) == std::string::npos) {
      fail("store list and its peer disagree on the newest clip: '" + ours.out + "' vs '" +
           peer.out + "'");
    }
    return;
  }
  keep(listOurs_, ours);
  keep(listPeer_, peer);
}

void ColdBench::roundAddText(bool measured, int round) {
  restoreHistory();
  const TimedChild ours = device(
      historyRoot_, {"store", "add-text", "cold bench round " + std::to_string(round) + " clip"});
  if (!ours.ok() || ours.out != "stored\n") fail("store add-text did not store", ours);
  // A durable copy of the very bytes just written, read from the same page cache.
  const TimedChild peer = TimedChild::run(
      {DURABLE_WRITE_PEER_EXE, (historyContainer_ / "index.json").string(), peerIndex_.string()},
      scratch_);
  if (!peer.ok()) fail("the durable write peer failed", peer);
  if (!measured) return;
  keep(addOurs_, ours);
  keep(addPeer_, peer);
}

void ColdBench::roundCapture(bool measured) {
  // An empty history, so only the picture's path is measured, and the picture on the pasteboard.
  fs::remove(captureContainer_ / "index.json");
  for (const char* folder : {"Payloads", "Thumbnails"}) {
    fs::remove_all(captureContainer_ / folder);
  }
  const TimedChild copied =
      device(captureRoot_, {"pasteboard", "copy-image", screenshot_.string()});
  if (!copied.ok()) fail("pasteboard copy-image failed", copied);

  const TimedChild ours = device(captureRoot_, {"capture"});
  if (!ours.ok() || ours.out != "yes\n") fail("capture did not store the picture", ours);
  const fs::path payload = onlyFileIn(captureContainer_ / "Payloads");
  const TimedChild peer =
      TimedChild::run({PNG_REWRITE_PEER_EXE, screenshot_.string(), peerPng_.string()}, scratch_);
  if (!peer.ok()) fail("the libpng peer failed", peer);
  if (!measured) {
    ourPayloadBytes_ = fs::file_size(payload);
    peerPngBytes_ = fs::file_size(peerPng_);
    lossless_ = samePixels(screenshot_, payload);
    return;
  }
  keep(captureOurs_, ours);
  keep(capturePeer_, peer);
}

void ColdBench::roundLaunches(bool measured) {
  restoreHistory();
  const TimedChild widget = device(historyRoot_, {"widget", "timeline", "--json"});
  if (!widget.ok() || widget.out.find(newestId_) == std::string::npos) {
    fail("the widget timeline does not show the newest clip", widget);
  }
  restoreHistory();
  const TimedChild keyboard = device(
      historyRoot_, {"keyboard", "screenshot", "--out", (work_.path() / "keyboard.png").string()});
  if (!keyboard.ok()) fail("keyboard screenshot failed", keyboard);
  restoreHistory();
  const auto picture = bench_cold::KeyboardFirstPicture::measure(historyRoot_);
  if (!picture.error.empty()) fail("the keyboard gave no picture: " + picture.error);
  if (!measured) return;
  keep(widget_, widget);
  keep(keyboardCommand_, keyboard);
  keyboardPicture_.add(picture.milliseconds, picture.cpuMilliseconds, picture.peakResidentMB,
                       picture.minorFaults);
}

void ColdBench::run() {
  for (int round = 0; round <= rounds_; ++round) {
    const bool measured = round > 0;  // the first round only warms the caches and checks
    if (only_ != Only::capture) {
      roundList(measured);
      roundAddText(measured, round);
    }
    if (only_ != Only::store) roundCapture(measured);
    if (only_ == Only::all) roundLaunches(measured);
  }
}

void ColdBench::print() const {
  std::printf("Fresh processes, %d rounds (ours and peer alternating), medians; load average %s\n",
              rounds_, loadBefore_.c_str());
  if (only_ != Only::capture) {
    std::printf("History: %zu clips, index.json %ju bytes.", kClips + 1, indexBytes_);
  }
  std::printf(" Peak MB = ru_maxrss (10^6 bytes).\n\n");
  ColdSeries::printHeader();
  for (const ColdSeries* series : {&listOurs_, &listPeer_, &addOurs_, &addPeer_, &captureOurs_,
                                   &capturePeer_, &widget_, &keyboardCommand_, &keyboardPicture_}) {
    if (series->size() > 0) series->print();
  }

  std::printf("\nRatios (median ms, same run; the cpu lines compare user + system time):\n");
  struct Pair {
    const char* label;
    const ColdSeries& ours;
    const ColdSeries& peer;
    double goal;
    bool peerOverOurs;
  };
  for (const Pair& pair : {
           Pair{"store list --limit 1 vs nlohmann DOM, 100k clips", listOurs_, listPeer_, kListGoal,
                true},
           Pair{"store add-text vs durable rewrite, 100k clips", addOurs_, addPeer_, kAddTextGoal,
                false},
           Pair{"capture vs libpng decode + encode", captureOurs_, capturePeer_, kCaptureGoal,
                true},
       }) {
    if (pair.ours.size() == 0) continue;
    bench_support::RatioReporter::printRatioLine(
        pair.label, pair.ours.medianMs(), pair.peer.medianMs(), pair.goal, pair.peerOverOurs);
    bench_support::RatioReporter::printRatioLine(
        "  cpu", pair.ours.medianCpuMs(), pair.peer.medianCpuMs(), /*goal=*/0, pair.peerOverOurs);
  }
  if (only_ == Only::store) {
    std::printf("\nLoad average at the end: %s\n", loadAverage().c_str());
    return;
  }
  const double sizeRatio = double(ourPayloadBytes_) / double(peerPngBytes_);
  std::printf("%-52s ours %9ju  peer %9ju  ours/peer = %6.3f  (goal <= %.2f: %s)\n",
              "capture payload bytes vs libpng defaults", ourPayloadBytes_, peerPngBytes_,
              sizeRatio, kPayloadSizeGoal, sizeRatio <= kPayloadSizeGoal ? "met" : "NOT met");
  std::printf("%-52s %s\n", "capture payload lossless (same RGBA pixels)",
              lossless_ ? "yes" : "NO");

  if (only_ == Only::capture) {
    std::printf("\nLoad average at the end: %s\n", loadAverage().c_str());
    return;
  }
  std::printf("\nLaunch at %zu clips (median ms; keep from getting worse):\n", kClips + 1);
  for (const ColdSeries* series : {&widget_, &keyboardCommand_, &keyboardPicture_}) {
    std::printf("%-52s %9.1f ms  %7.1f cpu ms  %7.1f MB  %7.0f minflt\n", series->label().c_str(),
                series->medianMs(), series->medianCpuMs(), series->medianPeakMB(),
                series->medianMinorFaults());
  }
  std::printf("\nLoad average at the end: %s\n", loadAverage().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  auto only = ColdBench::Only::all;
  fs::path picture;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "capture") {
      only = ColdBench::Only::capture;
      ++i;
    } else if (arg == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "store") {
      only = ColdBench::Only::store;
      ++i;
    } else if (arg == "--picture" && i + 1 < argc) {
      picture = fs::absolute(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: cold_bench [--rounds N] [--only store|capture] [--picture F.png]\n");
      return 2;
    }
  }
  if (rounds < 1) {
    std::fprintf(stderr, "cold_bench: --rounds needs a whole number above 0\n");
    return 2;
  }
  try {
    ColdBench bench(rounds, only, picture);
    bench.setUp();
    bench.run();
    bench.print();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cold_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
