// Image capture against libpng at its defaults. Capture reads the copied PNG from the pasteboard and
// decodes it, encodes it again as the lossless payload, renders a thumbnail (long side 160 points
// at scale 3), encodes that as JPEG at 0.7, writes both files and inserts the clip; the peer
// decodes the same PNG with libpng and encodes its rows again at libpng's default compression.
// The speed and size ratios are printed at the end.
//
// The inputs are opaque RGB PNGs written by libpng at its defaults. That is the stricter case:
// from an RGBA file the peer would have a third more bytes to compress again, while capture drops
// an alpha channel that is all 255 anyway.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/images/CapturePictures.h"
#include "bench/images/LibpngPeer.h"
#include "bench/images/SpngZlibEncoder.h"
#include "bench/images/SyntheticImages.h"
#include "bench/support/RatioReporter.h"
#include "platform/ui/images/ImageRenderer.h"
#include "platform/ui/images/PictureRows.h"
#include "platform/ui/images/PictureTranscoder.h"
#include "platform/ui/images/PngCodec.h"
#include "platform/ui/images/Screen.h"
#include "platform/ui/pasteboard/Pasteboard.h"
#include "store/PasteboardCapture.h"
#include "tests/support/TempDir.h"

namespace bench_images {
namespace {

using platform::Image;
using platform::PngCodec;

struct Input {
  const char* name;
  Image image;
  std::string png;  // as libpng writes it by default
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = [] {
    std::vector<Input> made;
    for (auto [name, image] :
         {std::pair{"screenshot", makeScreenshotLike()}, std::pair{"photo", makePhotoLike()}}) {
      made.push_back(Input{name, image, LibpngPeer::encodeOpaque(image)});
    }
    return made;
  }();
  return all;
}

std::optional<Image> thumbnail(const Image& image) {
  const platform::Size size = image.size();
  const double scale = std::min(160 / std::max(size.width, size.height), 1.0);
  const platform::Size thumbSize{size.width * scale, size.height * scale};
  const platform::ImageRenderer renderer(thumbSize, platform::ImageRendererFormat{3});
  return renderer.image([&](platform::ImageRendererContext&) {
    image.drawInRect(platform::Rect(platform::Point{}, thumbSize));
  });
}

void peer(benchmark::State& state, const Input& input) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto decoded = LibpngPeer::decode(input.png);
    const std::string png = LibpngPeer::encode(*decoded);
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["png_bytes"] = double(bytes);
}

// A device of its own for the capture: a container for the store and a general pasteboard.
struct Device {
  Device()
      : container(dir.path() / "AppGroups" / "group.bench"),
        pasteboard(platform::FileSystem::real(), dir.path() / "Pasteboard" / "general.pasteboard") {
    std::filesystem::create_directories(container);
    platform::Environment environment = platform::Environment::live();
    environment.deviceRoot = dir.path();
    store = std::make_unique<store::ClipboardStore>(environment, "group.bench");
  }
  testing_support::TempDir dir;
  platform::Path container;
  platform::Pasteboard pasteboard;
  std::unique_ptr<store::ClipboardStore> store;
};

// The whole capture as the keyboard's poll runs it: read and decode the pasteboard's PNG, encode
// the payload, render and encode the thumbnail, write both files and insert the record.
void capture(benchmark::State& state, const Input& input) {
  platform::Screen::setMain(platform::Screen(3));
  Device device;
  device.pasteboard.setData(input.png, platform::Pasteboard::kPNGType);
  for (auto _ : state) {
    if (!store::captureCurrentPasteboard(device.pasteboard, *device.store)) {
      state.SkipWithError("nothing captured");
    }
  }
  const auto newest = device.store->loadItems().front();
  state.counters["png_bytes"] = double(newest.byteCount);
  state.counters["jpeg_bytes"] = double(
      platform::FileSystem::real().readFile(device.container / "Thumbnails" / *newest.thumbnailFileName)
          ->size());
}

// The stages of capture one by one, to see where the time goes.
void decodeStage(benchmark::State& state, const Input& input) {
  for (auto _ : state) benchmark::DoNotOptimize(Image::fromData(input.png));
}

void pngStage(benchmark::State& state, const Input& input, PngCodec::EncodeSettings settings) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = PngCodec::encode(input.image, settings)->size();
  state.counters["png_bytes"] = double(bytes);
}

void thumbnailStage(benchmark::State& state, const Input& input) {
  for (auto _ : state) benchmark::DoNotOptimize(thumbnail(input.image));
}

void jpegStage(benchmark::State& state, const Input& input) {
  const Image thumb = *thumbnail(input.image);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = thumb.jpegRepresentation(0.7)->size();
  state.counters["jpeg_bytes"] = double(bytes);
}

// The encoder settings that were weighed against each other for the payload.
struct Candidate {
  const char* name;
  PngCodec::EncodeSettings settings;
};
constexpr Candidate kCandidates[] = {
    {"level1_none", {1, PngCodec::Filter::none}},
    {"level1_sub", {1, PngCodec::Filter::sub}},
    {"level1_up", {1, PngCodec::Filter::up}},
    {"level1_paeth", {1, PngCodec::Filter::paeth}},
    {"level1_adaptive", {1, PngCodec::Filter::adaptive}},
    {"level2_sub", {2, PngCodec::Filter::sub}},
    {"level4_sub", {4, PngCodec::Filter::sub}},
    {"level6_sub", {6, PngCodec::Filter::sub}},
};

// The same job through libspng and zlib, the route the encoder does not take.
void spngZlibStage(benchmark::State& state, const Input& input, int level) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = SpngZlibEncoder::encodeOpaque(input.image, level).size();
  state.counters["png_bytes"] = double(bytes);
}

// The streamed payload encoders capture could use, side by side: libspng's progressive encoder
// (zlib) at each filter, level and strategy, a band of rows at a time from the streamed decoder,
// the thumbnail made as capture makes it. "Floor" is the streamed decode alone plus the fastest
// whole-buffer encode of the same pixels (libdeflate level 1, Sub), which no stream can use.
struct StreamCandidate {
  const char* name;
  platform::PictureTranscoder::Settings settings;
};
using StreamSettings = platform::PictureTranscoder::Settings;
StreamSettings bandsWith(StreamSettings::Deflater deflater, int zlibLevel,
                         StreamSettings::Filter filter = StreamSettings::Filter::adaptive,
                         int igzipLevel = 1, bool runLengths = false) {
  StreamSettings settings;
  settings.encoder = StreamSettings::Encoder::bands;
  settings.threads = 2;
  settings.deflater = deflater;
  settings.compressionLevel = zlibLevel;
  settings.filter = filter;
  settings.igzipLevel = igzipLevel;
  settings.strategy = runLengths ? StreamSettings::Strategy::runLengths
                                 : StreamSettings::Strategy::filtered;
  return settings;
}
const StreamCandidate kStreamCandidates[] = {
    {"zlib1_sub",
     {1, StreamSettings::Filter::sub, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::spng}},
    {"zlib1_sub_rle",
     {1, StreamSettings::Filter::sub, StreamSettings::Strategy::runLengths, 0.7,
      StreamSettings::Encoder::spng}},
    {"zlib1_up",
     {1, StreamSettings::Filter::up, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::spng}},
    {"zlib1_paeth",
     {1, StreamSettings::Filter::paeth, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::spng}},
    {"zlib1_paeth_rle",
     {1, StreamSettings::Filter::paeth, StreamSettings::Strategy::runLengths, 0.7,
      StreamSettings::Encoder::spng}},
    {"zlib1_adaptive",
     {1, StreamSettings::Filter::adaptive, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::spng}},
    {"zlib2_sub",
     {2, StreamSettings::Filter::sub, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::spng}},
    {"bands1_zlib1_sub",
     {1, StreamSettings::Filter::sub, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::bands, 1, StreamSettings::Deflater::zlib}},
    {"bands2_zlib1_sub",
     {1, StreamSettings::Filter::sub, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::bands, 2, StreamSettings::Deflater::zlib}},
    {"bands2_igzip1_sub",
     {1, StreamSettings::Filter::sub, StreamSettings::Strategy::filtered, 0.7,
      StreamSettings::Encoder::bands, 2, StreamSettings::Deflater::igzip}},
    {"bands2_igzip1_up",
     bandsWith(StreamSettings::Deflater::igzip, 1, StreamSettings::Filter::up, 1)},
    {"bands2_igzip1_paeth",
     bandsWith(StreamSettings::Deflater::igzip, 1, StreamSettings::Filter::paeth, 1)},
    {"bands2_igzip1_adaptive",
     bandsWith(StreamSettings::Deflater::igzip, 1, StreamSettings::Filter::adaptive, 1)},
    {"bands2_igzip2_adaptive",
     bandsWith(StreamSettings::Deflater::igzip, 1, StreamSettings::Filter::adaptive, 2)},
    {"bands2_igzip3_adaptive",
     bandsWith(StreamSettings::Deflater::igzip, 1, StreamSettings::Filter::adaptive, 3)},
    {"bands2_zlib5_adaptive",
     bandsWith(StreamSettings::Deflater::zlib, 5, StreamSettings::Filter::adaptive, 1)},
    {"bands2_zlib6_adaptive",
     bandsWith(StreamSettings::Deflater::zlib, 6, StreamSettings::Filter::adaptive, 1)},
    {"bands2_rle_adaptive",
     bandsWith(StreamSettings::Deflater::zlib, 1, StreamSettings::Filter::adaptive, 1, true)},
    {"bands2_igzip1_or_zlib5_adaptive",
     bandsWith(StreamSettings::Deflater::igzipOrZlib, 5, StreamSettings::Filter::adaptive, 1)},
    {"bands2_igzip1_or_rle_sub",
     bandsWith(StreamSettings::Deflater::igzipOrZlib, 1, StreamSettings::Filter::sub, 1, true)},
    {"bands2_igzip1_or_rle_adaptive",
     bandsWith(StreamSettings::Deflater::igzipOrZlib, 1, StreamSettings::Filter::adaptive, 1, true)},
};

// The pictures capture is measured on (bench/images/CapturePictures), as copied; the 48 MP photo
// is left to capture_limits_bench.
struct StreamInput {
  std::string name;
  std::string bytes;
  Image image;
};
// Pictures given with --picture FILE, measured beside the set.
std::vector<std::string>& givenPictures() {
  static std::vector<std::string> files;
  return files;
}

const std::vector<StreamInput>& streamInputs() {
  static const std::vector<StreamInput> all = [] {
    std::vector<StreamInput> made;
    for (auto& [name, bytes] : bench_images::makeCapturePictures()) {
      if (name == "photo-48mp") continue;
      auto image = Image::fromData(bytes);
      made.push_back(StreamInput{name, std::move(bytes), std::move(*image)});
    }
    for (const std::string& file : givenPictures()) {
      auto bytes = platform::FileSystem::real().readFile(file);
      if (!bytes) continue;
      auto image = Image::fromData(*bytes);
      if (!image) continue;
      made.push_back(StreamInput{std::filesystem::path(file).stem().string(), std::move(*bytes),
                                 std::move(*image)});
    }
    return made;
  }();
  return all;
}

void streamStage(benchmark::State& state, const StreamInput& input, StreamSettings settings) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto rows = platform::PictureRows::open(platform::PictureRows::bytes(input.bytes),
                                            platform::PictureRows::kMaxPixels);
    bytes = 0;
    const auto made = platform::PictureTranscoder::transcode(
        *rows,
        [&](std::string_view piece) {
          bytes += piece.size();
          return true;
        },
        221, 480, settings);
    if (made.failure != platform::PictureTranscoder::Failure::none) state.SkipWithError("failed");
  }
  state.counters["png_bytes"] = double(bytes);
}

void streamFloor(benchmark::State& state, const StreamInput& input) {
  // The streamed decode, plus the encode's own time: the whole-buffer decode the encode needs is
  // not part of the floor.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(platform::PictureRows::decodesWhole(
        platform::PictureRows::bytes(input.bytes), platform::PictureRows::kMaxPixels));
    const double decodeSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(decodeSeconds + bench_images::floorEncodeMs(input.bytes) / 1000);
  }
}

void registerAll() {
  for (const Input& input : inputs()) {
    const std::string image = input.name;
    // The pair that is compared runs longer, so each side gets a few iterations.
    benchmark::RegisterBenchmark(("Peer/" + image).c_str(), peer, std::cref(input))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3);
    benchmark::RegisterBenchmark(("Capture/" + image).c_str(), capture, std::cref(input))
        ->Unit(benchmark::kMillisecond)
        ->MinTime(3);
    benchmark::RegisterBenchmark(("Stage/decode/" + image).c_str(), decodeStage, std::cref(input))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Stage/png/" + image).c_str(), pngStage, std::cref(input),
                                 PngCodec::EncodeSettings{})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Stage/thumbnail/" + image).c_str(), thumbnailStage,
                                 std::cref(input))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Stage/jpeg/" + image).c_str(), jpegStage, std::cref(input))
        ->Unit(benchmark::kMillisecond);
  }
  for (const StreamInput& input : streamInputs()) {
    const std::string image = input.name;
    benchmark::RegisterBenchmark(("Stream/floor/" + image).c_str(), streamFloor, std::cref(input))
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const StreamCandidate& candidate : kStreamCandidates) {
      benchmark::RegisterBenchmark(("Stream/" + std::string(candidate.name) + "/" + image).c_str(),
                                   streamStage, std::cref(input), candidate.settings)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const Candidate& candidate : kCandidates) {
    benchmark::RegisterBenchmark(
        (std::string("PngSettings/") + candidate.name + "/screenshot").c_str(), pngStage,
        std::cref(inputs().front()), candidate.settings)
        ->Unit(benchmark::kMillisecond);
  }
  for (const int level : {1, 2}) {
    benchmark::RegisterBenchmark(
        ("PngSettings/spng_zlib_level" + std::to_string(level) + "_sub/screenshot").c_str(),
        spngZlibStage, std::cref(inputs().front()), level)
        ->Unit(benchmark::kMillisecond);
  }
}

// One pair of lines per image that has both a Peer/<image> and a Capture/<image> result (run with
// the same options, which follow the image in the name: "Peer/photo/min_time:3.000").
void printRatios(const bench_support::RatioReporter& reporter) {
  const auto& results = reporter.results();
  for (const auto& [name, peer] : results) {
    if (!name.starts_with("Peer/")) continue;
    const std::string rest = name.substr(5);
    const std::string image = rest.substr(0, rest.find('/'));
    const auto capture = results.find("Capture/" + rest);
    if (capture == results.end()) continue;
    const double sizeRatio =
        capture->second.counters.at("png_bytes") / peer.counters.at("png_bytes");
    // Both are single-threaded, so CPU time is the work done; on a shared machine wall time also
    // counts the waits for a core.
    std::printf(
        "%s: capture is %.2fx faster than the libpng peer in CPU time, %.2fx in wall time "
        "(goal >= 3)\n",
        image.c_str(), peer.cpuTime / capture->second.cpuTime,
        peer.realTime / capture->second.realTime);
    std::printf("%s: payload is %.3fx the peer's size (goal <= 1.35)\n", image.c_str(), sizeRatio);
  }
}

}  // namespace
}  // namespace bench_images

int main(int argc, char** argv) {
  // --picture FILE (any number) adds a PNG or JPEG to the streamed encoders' pictures.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--picture" && i + 1 < argc) {
      bench_images::givenPictures().push_back(argv[++i]);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_images::registerAll();
  bench_support::RatioReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_images::printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
