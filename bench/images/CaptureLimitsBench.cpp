// Every picture a person copies, recorded inside each extension's memory limit and near the
// codec's floor. For each picture of a set made here (pictures that differ in kind), and any given
// with --picture:
//   - the keyboard's peak from launch with the picture on the pasteboard (its first capture
//     stores it): VmHWM of the keyboard process, started as the device starts it;
//   - the widget's peak from launch, its timeline capturing the same picture on a fresh device:
//     VmHWM of the widget process, asked for a timeline as the device's widget host asks;
//   - `pasteboard copy-image`'s peak (ru_maxrss through GNU time);
//   - the capture's time in process (pasteboard to payload, thumbnail and record), against the
//     floor (the picture decoded alone, plus the fastest lossless encode of its pixels the bench
//     can make: libdeflate level 1 with the Sub filter, whole-buffer) and against libpng's decode
//     plus an encode at its default settings. Runs alternate, capture first, and the best of
//     --rounds is kept.
//
// capture_limits_bench [--rounds N] [--picture FILE]... [--only NAME]
// Run it pinned to two cores (taskset -c 0,1): the extensions' capture is single-threaded.
#include <lodepng.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cold/KeyboardFirstPicture.h"
#include "bench/cold/TimedChild.h"
#include "bench/images/CapturePictures.h"
#include "bench/images/LibpngPeer.h"
#include "bench/images/SyntheticImages.h"
#include "device/host/WidgetHost.h"
#include "device/host/WidgetProcess.h"
#include "platform/foundation/Environment.h"
#include "platform/ui/images/Image.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/PngCodec.h"
#include "platform/ui/images/Screen.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/ClipboardStore.h"
#include "store/PasteboardCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using bench_cold::TimedChild;
using Clock = std::chrono::steady_clock;

constexpr double kKeyboardLimitMiB = 48;
constexpr double kWidgetLimitMiB = 30;
constexpr double kPeerGoal = 3;     // capture at least this many times faster than libpng's
constexpr double kFloorGoal = 1.3;  // capture at most this many times the floor
constexpr double kSizeGoal = 1.2;   // payload at most this many times libpng's default size

double mib(double megabytes) { return megabytes * 1e6 / (1 << 20); }

// VmHWM of `pid` in MiB; 0 when it cannot be read.
double peakMiBOf(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

// The widget started fresh on `root` and asked for one timeline (which captures): its peak.
double widgetTimelinePeakMiB(const fs::path& root) {
  platform::Environment environment = platform::Environment::live();
  environment.deviceRoot = root;
  std::string error;
  auto widget = device::WidgetProcess::launch(environment, &error);
  if (!widget) throw std::runtime_error("widget: " + error);
  if (!widget->entries("timeline", device::WidgetHost::Options{}.kind,
                       platform::WidgetFamily::systemSmall, &error)) {
    throw std::runtime_error("widget timeline: " + error);
  }
  const double peak = peakMiBOf(widget->process().pid());
  widget->process().terminate();
  return peak;
}

struct Picture {
  std::string name;
  fs::path file;
  std::string bytes;
};

std::vector<Picture> makePictures(const fs::path& dir, const std::vector<std::string>& given,
                                  const std::string& only) {
  std::vector<Picture> made;
  const auto add = [&](const std::string& name, std::string bytes) {
    if (!only.empty() && name != only) return;
    const fs::path file = dir / (name + (bytes.starts_with("\x89PNG") ? ".png" : ".jpg"));
    std::ofstream(file, std::ios::binary) << bytes;
    made.push_back(Picture{name, file, std::move(bytes)});
  };
  for (auto& [name, bytes] : bench_images::makeCapturePictures(only)) add(name, std::move(bytes));
  for (const std::string& file : given) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    add(fs::path(file).filename().string(), bytes.str());
  }
  return made;
}

class Bench {
 public:
  Bench(int rounds) : rounds_(rounds) {}

  TimedChild device(const fs::path& root, std::vector<std::string> args) const {
    args.insert(args.begin(), {TANDREL_DEVICE_EXE, "--root", root.string()});
    return TimedChild::run(args, scratch_);
  }

  fs::path freshDevice(const Picture& picture, double* copyPeakMiB) {
    const fs::path root = work_.path() / ("device-" + std::to_string(++devices_));
    fs::create_directories(scratch_);
    if (!device(root, {"install"}).ok()) throw std::runtime_error("install failed");
    // Through GNU time: a child forked from the bench would count the bench's own pages in its
    // ru_maxrss, where time's child starts from time's few.
    const TimedChild copy = TimedChild::run(
        {"/usr/bin/time", "-f", "%M", TANDREL_DEVICE_EXE, "--root", root.string(), "pasteboard",
         "copy-image", picture.file.string()},
        scratch_);
    if (!copy.ok()) throw std::runtime_error("copy-image failed: " + copy.err);
    if (copyPeakMiB) {
      const auto line = copy.err.find_last_of('\n', copy.err.size() - 2);
      *copyPeakMiB = std::stod(copy.err.substr(line == std::string::npos ? 0 : line + 1)) / 1024;
    }
    return root;
  }

  bool storedPicture(const fs::path& root) const {
    const TimedChild list = device(root, {"store", "list", "--json", "--limit", "1"});
    return list.ok() && list.out.find("\"image\"") != std::string::npos;
  }

  // One capture into a fresh store: milliseconds, and the payload's size.
  double captureOnce(const Picture& picture, std::int64_t* payloadBytes) {
    testing_support::TempDir dir;
    const fs::path container = dir.path() / "AppGroups" / "group.bench";
    fs::create_directories(container);
    platform::Environment environment = platform::Environment::live();
    environment.deviceRoot = dir.path();
    store::ClipboardStore clips(environment, "group.bench");
    platform::Pasteboard pasteboard(platform::FileSystem::real(),
                                    dir.path() / "Pasteboard" / "general.pasteboard");
    const bool png = picture.bytes.starts_with("\x89PNG");
    pasteboard.setData(picture.bytes, png ? platform::Pasteboard::kPNGType
                                          : platform::Pasteboard::kJPEGType);
    const auto start = Clock::now();
    const auto outcome = store::capturePasteboard(pasteboard, clips);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (outcome.stored != store::StoreOutcome::stored) {
      throw std::runtime_error(picture.name + ": capture did not store it");
    }
    *payloadBytes = clips.newestItem()->byteCount;
    return ms;
  }

  // The floor: decoding alone, a band at a time, plus the fastest whole-buffer lossless encode.
  double floorOnce(const Picture& picture) {
    const auto start = Clock::now();
    const bool decoded =
        platform::PictureRows::decodesWhole(platform::PictureRows::bytes(picture.bytes),
                                            platform::PictureRows::kMaxPixels);
    const double decodeMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!decoded) throw std::runtime_error(picture.name + ": does not decode");
    const double encodeMs = bench_images::floorEncodeMs(picture.bytes);
    if (encodeMs < 0) throw std::runtime_error(picture.name + ": floor encode failed");
    return decodeMs + encodeMs;
  }

  // libpng's decode and its default encode; a JPEG is decoded by TurboJPEG into the same rows.
  double peerOnce(const Picture& picture, std::size_t* bytes) {
    const auto start = Clock::now();
    std::optional<bench_images::LibpngPeer::Decoded> decoded;
    if (picture.bytes.starts_with("\x89PNG")) {
      decoded = bench_images::LibpngPeer::decode(picture.bytes);
    } else {
      const auto image = platform::Image::fromData(picture.bytes);
      decoded.emplace();
      decoded->width = std::uint32_t(image->pixelWidth());
      decoded->height = std::uint32_t(image->pixelHeight());
      decoded->colorType = 2;
      decoded->rowBytes = std::size_t(decoded->width) * 3;
      decoded->rows = bench_images::rgbOf(*image);
    }
    const std::string png = bench_images::LibpngPeer::encode(*decoded);
    *bytes = png.size();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }

  void measure(const Picture& picture) {
    double copyPeak = 0;
    const fs::path keyboardRoot = freshDevice(picture, &copyPeak);
    const auto keyboard = bench_cold::KeyboardFirstPicture::measure(keyboardRoot);
    if (!keyboard.error.empty()) throw std::runtime_error("keyboard: " + keyboard.error);
    const bool keyboardStored = storedPicture(keyboardRoot);

    const fs::path widgetRoot = freshDevice(picture, nullptr);
    ::sync();
    const double widgetMiB = widgetTimelinePeakMiB(widgetRoot);
    const bool widgetStored = storedPicture(widgetRoot);

    double capture = 1e300, floor = 1e300, peer = 1e300;
    std::int64_t payload = 0;
    std::size_t peerBytes = 0;
    for (int round = 0; round < rounds_; ++round) {
      capture = std::min(capture, captureOnce(picture, &payload));
      floor = std::min(floor, floorOnce(picture));
      peer = std::min(peer, peerOnce(picture, &peerBytes));
    }
    const double keyboardMiB = mib(keyboard.peakResidentMB);
    const double sizeRatio = double(payload) / double(peerBytes);
    std::printf(
        "%-18s keyboard %5.1f MiB %s%s | widget %5.1f MiB %s%s | copy-image %5.1f MiB | capture "
        "%7.1f ms, floor %7.1f ms (%.2fx, goal <= %.1f), libpng %7.1f ms (%.2fx faster, goal >= "
        "%.0f) | payload %.3fx libpng's (goal <= %.1f)\n",
        picture.name.c_str(), keyboardMiB, keyboardMiB <= kKeyboardLimitMiB ? "ok" : "OVER",
        keyboardStored ? "" : " NOT STORED", widgetMiB, widgetMiB <= kWidgetLimitMiB ? "ok" : "OVER",
        widgetStored ? "" : " NOT STORED", copyPeak, capture, floor, capture / floor, kFloorGoal,
        peer, peer / capture, kPeerGoal, sizeRatio, kSizeGoal);
    std::fflush(stdout);
  }

 private:
  int rounds_;
  int devices_ = 0;
  testing_support::TempDir work_;
  fs::path scratch_ = work_.path() / "scratch";
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::string> given;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--picture" && i + 1 < argc) {
      given.push_back(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: capture_limits_bench [--rounds N] [--picture FILE]... [--only NAME]\n");
      return 2;
    }
  }
  try {
    platform::Screen::setMain(platform::Screen(3));
    testing_support::TempDir pictures;
    const auto made = makePictures(pictures.path(), given, only);
    std::printf("Peaks from launch (VmHWM of the extension's process); goals keyboard <= %.0f MiB, widget <= %.0f MiB. Best of %d rounds.\n",
                kKeyboardLimitMiB, kWidgetLimitMiB, rounds);
    Bench bench(rounds);
    for (const Picture& picture : made) bench.measure(picture);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capture_limits_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
