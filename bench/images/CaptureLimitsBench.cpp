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
//     --rounds is kept;
//   - whether the capture is lossless: its payload decodes to the rows the source decodes to, at
//     the source's depth and layout;
//   - the keyboard's and the widget's peaks as above with the picture captured into a history of
//     each --history size (store_make_index's realistic clips, 10,000 and 1,000,000 unless told),
//     against the same limits history_bench holds the extensions to at every size.
//
// capture_limits_bench [--rounds N] [--picture FILE]... [--only NAME] [--given-only]
//                      [--history A,B,...|none]
// --given-only leaves out the set made here, measuring only the pictures given.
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
#include "store/AppGroup.h"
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
                                  const std::string& only, bool set) {
  std::vector<Picture> made;
  const auto add = [&](const std::string& name, std::string bytes) {
    if (!only.empty() && name != only) return;
    const fs::path file = dir / (name + (bytes.starts_with("\x89PNG") ? ".png" : ".jpg"));
    std::ofstream(file, std::ios::binary) << bytes;
    made.push_back(Picture{name, file, std::move(bytes)});
  };
  if (set) {
    for (auto& [name, bytes] : bench_images::makeCapturePictures(only)) add(name, std::move(bytes));
  }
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

  // One capture into a fresh store: milliseconds, and the payload's size; with `lossless`, whether
  // the payload decodes to the source's rows.
  double captureOnce(const Picture& picture, std::int64_t* payloadBytes, bool* lossless) {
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
    if (lossless) {
      const auto newest = clips.newestItem();
      std::ifstream in(container / "Payloads" / newest->payloadFileName.value_or(""),
                       std::ios::binary);
      std::stringstream payload;
      payload << in.rdbuf();
      *lossless = sameRows(picture.bytes, payload.str());
    }
    return ms;
  }

  // Whether two pictures decode to the same rows in the same layout, compared a band at a time.
  static bool sameRows(const std::string& source, const std::string& payload) {
    const auto a = platform::PictureRows::open(platform::PictureRows::bytes(source),
                                               platform::PictureRows::kMaxPixels);
    const auto b = platform::PictureRows::open(platform::PictureRows::bytes(payload),
                                               platform::PictureRows::kMaxPixels);
    if (!a || !b || a->header().width != b->header().width ||
        a->header().height != b->header().height || a->header().layout != b->header().layout) {
      return false;
    }
    constexpr std::uint32_t kRows = 64;
    std::vector<std::uint8_t> rowsA(a->rowBytes() * kRows), rowsB(rowsA.size());
    while (a->rowsRead() < a->header().height) {
      const auto gotA = a->read(rowsA.data(), kRows);
      const auto gotB = b->read(rowsB.data(), kRows);
      if (!gotA || !gotB || *gotA != *gotB || *gotA == 0 ||
          std::memcmp(rowsA.data(), rowsB.data(), *gotA * a->rowBytes()) != 0) {
        return false;
      }
    }
    return true;
  }

  // A history of `clips` realistic clips, made once for every picture.
  void makeHistory(std::size_t clips) {
    const fs::path file = work_.path() / ("history-" + std::to_string(clips) + ".json");
    fs::create_directories(scratch_);
    const TimedChild made =
        TimedChild::run({STORE_MAKE_INDEX_EXE, std::to_string(clips), file.string()}, scratch_);
    if (!made.ok()) throw std::runtime_error("store_make_index failed: " + made.err);
    histories_.push_back({clips, file});
  }

  // A fresh device with `picture` on the pasteboard and the history of `clips` as its index.
  fs::path deviceWithHistory(const Picture& picture, const fs::path& history) {
    const fs::path root = freshDevice(picture, nullptr);
    fs::copy_file(history, root / "AppGroups" / store::appGroupIdentifier() / "index.json",
                  fs::copy_options::overwrite_existing);
    ::sync();
    return root;
  }

  void measureHistories(const Picture& picture) {
    for (const auto& [clips, history] : histories_) {
      const fs::path keyboardRoot = deviceWithHistory(picture, history);
      const auto keyboard = bench_cold::KeyboardFirstPicture::measure(keyboardRoot);
      if (!keyboard.error.empty()) throw std::runtime_error("keyboard: " + keyboard.error);
      const bool keyboardStored = storedPicture(keyboardRoot);
      fs::remove_all(keyboardRoot);
      const fs::path widgetRoot = deviceWithHistory(picture, history);
      const double widgetMiB = widgetTimelinePeakMiB(widgetRoot);
      const bool widgetStored = storedPicture(widgetRoot);
      fs::remove_all(widgetRoot);
      const double keyboardMiB = mib(keyboard.peakResidentMB);
      std::printf("%-18s at %7zu clips: keyboard %5.1f MiB %s%s | widget %5.1f MiB %s%s\n",
                  picture.name.c_str(), clips, keyboardMiB,
                  keyboardMiB <= kKeyboardLimitMiB ? "ok" : "OVER",
                  keyboardStored ? "" : " NOT STORED", widgetMiB,
                  widgetMiB <= kWidgetLimitMiB ? "ok" : "OVER", widgetStored ? "" : " NOT STORED");
      std::fflush(stdout);
    }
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
    } else if (const auto image = platform::Image::fromData(picture.bytes)) {
      decoded.emplace();
      decoded->width = std::uint32_t(image->pixelWidth());
      decoded->height = std::uint32_t(image->pixelHeight());
      decoded->colorType = 2;
      decoded->rowBytes = std::size_t(decoded->width) * 3;
      decoded->rows = bench_images::rgbOf(*image);
    } else {
      // TurboJPEG gives no RGB of a CMYK JPEG; libjpeg's scanlines do, as capture reads them.
      const auto header =
          platform::PictureRows::readHeader(platform::PictureRows::bytes(picture.bytes));
      auto rows = bench_images::decodedRows(picture.bytes);
      if (!header || !rows) throw std::runtime_error(picture.name + ": does not decode");
      decoded.emplace();
      decoded->width = header->width;
      decoded->height = header->height;
      decoded->colorType = header->layout == platform::PictureRows::Layout::g8 ? 0 : 2;
      decoded->rowBytes = std::size_t(decoded->width) * (decoded->colorType == 0 ? 1 : 3);
      decoded->rows = std::move(*rows);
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
    bool lossless = false;
    for (int round = 0; round < rounds_; ++round) {
      capture = std::min(capture, captureOnce(picture, &payload, round == 0 ? &lossless : nullptr));
      floor = std::min(floor, floorOnce(picture));
      peer = std::min(peer, peerOnce(picture, &peerBytes));
    }
    const double keyboardMiB = mib(keyboard.peakResidentMB);
    const double sizeRatio = double(payload) / double(peerBytes);
    std::printf(
        "%-18s keyboard %5.1f MiB %s%s | widget %5.1f MiB %s%s | copy-image %5.1f MiB | capture "
        "%7.1f ms, floor %7.1f ms (%.2fx, goal <= %.1f), libpng %7.1f ms (%.2fx faster, goal >= "
        "%.0f) | payload %.3fx libpng's (goal <= %.1f) | %s\n",
        picture.name.c_str(), keyboardMiB, keyboardMiB <= kKeyboardLimitMiB ? "ok" : "OVER",
        keyboardStored ? "" : " NOT STORED", widgetMiB,
        widgetMiB <= kWidgetLimitMiB ? "ok" : "OVER", widgetStored ? "" : " NOT STORED", copyPeak,
        capture, floor, capture / floor, kFloorGoal, peer, peer / capture, kPeerGoal, sizeRatio,
        kSizeGoal, lossless ? "lossless" : "NOT LOSSLESS");
    std::fflush(stdout);
    fs::remove_all(keyboardRoot);
    fs::remove_all(widgetRoot);
    measureHistories(picture);
  }

 private:
  int rounds_;
  int devices_ = 0;
  std::vector<std::pair<std::size_t, fs::path>> histories_;
  testing_support::TempDir work_;
  fs::path scratch_ = work_.path() / "scratch";
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  std::vector<std::string> given;
  std::string only;
  std::vector<std::size_t> historySizes = {10000, 1000000};
  bool set = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--picture" && i + 1 < argc) {
      given.push_back(argv[++i]);
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--given-only") {
      set = false;
    } else if (arg == "--history" && i + 1 < argc) {
      historySizes.clear();
      std::istringstream list(argv[++i]);
      for (std::string size; std::getline(list, size, ',');) {
        if (size != "none" && std::strtoull(size.c_str(), nullptr, 10) > 0) {
          historySizes.push_back(std::strtoull(size.c_str(), nullptr, 10));
        }
      }
    } else {
      std::fprintf(stderr,
                   "usage: capture_limits_bench [--rounds N] [--picture FILE]... [--only NAME] "
                   "[--given-only] [--history A,B,...|none]\n");
      return 2;
    }
  }
  try {
    platform::Screen::setMain(platform::Screen(3));
    testing_support::TempDir pictures;
    const auto made = makePictures(pictures.path(), given, only, set);
    std::printf("Peaks from launch (VmHWM of the extension's process); goals keyboard <= %.0f MiB, widget <= %.0f MiB. Best of %d rounds.\n",
                kKeyboardLimitMiB, kWidgetLimitMiB, rounds);
    Bench bench(rounds);
    for (const std::size_t clips : historySizes) bench.makeHistory(clips);
    for (const Picture& picture : made) bench.measure(picture);
    // history_bench holds the same extensions to these at 10k, 100k and 1M clips; printed beside,
    // so one run shows what both benches ask.
    std::printf(
        "history_bench's goals, beside: keyboard peak, first picture and capturing a screenshot "
        "<= %.0f MiB and widget peak, repeat, insert and repeating a screenshot <= %.0f MiB at "
        "every size; keyboard first picture and widget timeline 1M over 10k <= 2x; store list "
        "--limit 3 and store add-text peaks <= 64 MiB at 1M; store add-text <= 1.5x a durable "
        "rewrite of the same bytes\n",
        kKeyboardLimitMiB, kWidgetLimitMiB);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "capture_limits_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
