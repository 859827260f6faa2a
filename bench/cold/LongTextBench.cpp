// One long copy among the newest clips: the keyboard and the widget as the device starts them,
// with the newest clip a text of 100 KB, 1 MB, 4 MB and 40 MB, against the same store whose newest
// text is short. Each text is put on the pasteboard and captured once; then, in alternating
// rounds, fresh processes timed from outside with their peak memory (the largest of the device
// and the extension it starts, as wait4 reports it):
//   - the keyboard's first picture with the strip filled (its capture finds the text again);
//   - the keyboard typing the clip (a touch on its cell, the host's field taking all of it);
//   - the widget's timeline (its capture finds the repeat) and its picture in systemMedium.
// Once each, after the rounds: the capture of the text when it was new (the device's `capture`),
// a new long text captured by the widget and then by the keyboard, a later `store add-text` with
// those long texts among the newest, and the keyboard and the widget launched after it.
//
// With --history N the text is captured into a history of N realistic clips (store_make_index), as
// a million clips around it cost the extensions too.
//
// long_text_bench [--rounds N] [--sizes BYTES,...] [--history N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/cold/ColdSeries.h"
#include "bench/cold/TimedChild.h"
#include "store/AppGroup.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using bench_cold::ColdSeries;
using bench_cold::TimedChild;

constexpr int kDefaultRounds = 3;
constexpr double kKeyboardLimitMiB = 48;
constexpr double kWidgetLimitMiB = 30;
constexpr double kCommandLimitMiB = 64;
constexpr std::size_t kShortBytes = 40;

double ownPeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

double mib(double megabytes) {
  return megabytes * 1e6 / (1 << 20);
}

// Words and line breaks, with accents and an emoji sequence now and then, so line breaking,
// character boundaries and normalisation all have work: `bytes` long, cut between characters,
// written out a word at a time. Never held whole: a child's peak counts what the bench holds when
// it forks.
void writeProse(const fs::path& path, std::size_t bytes) {
  static const std::string_view kWords[] = {
      "copiat", "din",  "mesaje", "rândul", "e\u0301", "și", "👨‍👩‍👧‍👦",
      "text",   "lung", "ăâîșț",  "log:",   "12345"};
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  for (std::size_t i = 0; written < bytes; ++i) {
    std::string word(kWords[(i * 7 + i / 5) % std::size(kWords)]);
    word += i % 17 == 16 ? '\n' : ' ';
    if (written + word.size() > bytes) {
      // The last word cut between characters.
      std::size_t end = bytes - written;
      while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
      word.resize(end);
    }
    out << word;
    written += word.size();
    if (word.empty()) break;
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

struct TextRun {
  std::size_t bytes = 0;
  fs::path root;
  ColdSeries keyboard{"keyboard screenshot (launch, capture repeats, strip)"};
  ColdSeries typing{"keyboard play: tap the clip, the field takes it all"};
  ColdSeries timeline{"widget timeline --json (capture repeats)"};
  ColdSeries snapshot{"widget snapshot --family systemMedium --out F.png"};
  // Once each.
  ColdSeries capture{"capture (the text new, by the device)"};
  ColdSeries widgetCapture{"widget timeline --json (a new text of that size)"};
  ColdSeries keyboardCapture{"keyboard screenshot (a new text of that size)"};
  ColdSeries laterAdd{"store add-text (the long texts among the newest)"};
  ColdSeries laterKeyboard{"keyboard screenshot after it (stores the text again)"};
  ColdSeries laterTimeline{"widget timeline --json after that (repeat)"};
};

class LongTextBench {
 public:
  LongTextBench(int rounds, const std::vector<std::size_t>& sizes, std::size_t history)
      : rounds_(rounds), history_(history) {
    fs::create_directories(scratch_);
    runs_.emplace_back().bytes = kShortBytes;
    for (const std::size_t bytes : sizes) runs_.emplace_back().bytes = bytes;
  }

  void run() {
    for (std::size_t i = 0; i < runs_.size(); ++i) prepare(runs_[i], i);
    // Alternating rounds: every size's commands once, then again, so what the machine does
    // meanwhile falls on all of them alike.
    for (int round = 0; round < rounds_; ++round) {
      for (TextRun& run : runs_) measure(run);
    }
    for (std::size_t i = 0; i < runs_.size(); ++i) later(runs_[i], i);
  }

  void print() const {
    std::printf(
        "Fresh processes, %d rounds in turn, medians. Peak = ru_maxrss of the command and "
        "the extension it starts (which counts this bench's own peak of %.1f MiB, shared "
        "with each child until it execs). History: %zu clips and one more before the text.\n",
        rounds_, ownPeakMiB(), history_);
    const TextRun& base = runs_.front();
    for (const TextRun& run : runs_) {
      std::printf("\nnewest text %zu bytes\n", run.bytes);
      std::printf("%-56s %10s %10s %10s %12s\n", "", "median ms", "cpu ms", "peak MiB",
                  "ms vs short");
      for (const auto& [series, short_] :
           {std::pair{&run.keyboard, &base.keyboard}, std::pair{&run.typing, &base.typing},
            std::pair{&run.timeline, &base.timeline}, std::pair{&run.snapshot, &base.snapshot}}) {
        std::printf("%-56s %10.1f %10.1f %10.1f %11.2fx\n", series->label().c_str(),
                    series->medianMs(), series->medianCpuMs(), mib(series->medianPeakMB()),
                    series->medianMs() / short_->medianMs());
      }
    }
    std::printf("\nOnce each (ms, cpu ms, peak MiB):\n");
    for (const TextRun& run : runs_) {
      std::printf("newest text %zu bytes\n", run.bytes);
      for (const ColdSeries* series : {&run.capture, &run.widgetCapture, &run.keyboardCapture,
                                       &run.laterAdd, &run.laterKeyboard, &run.laterTimeline}) {
        std::printf("  %-54s %10.1f %10.1f %10.1f\n", series->label().c_str(),
                    series->medianMs(), series->medianCpuMs(), mib(series->medianPeakMB()));
      }
    }
    std::printf("\nLimits:\n");
    const auto limit = [](const std::string& what, double value, double bound) {
      std::printf("%-60s %9.1f MiB (limit %.0f: %s)\n", what.c_str(), value, bound,
                  value <= bound ? "within" : "OVER");
    };
    for (const TextRun& run : runs_) {
      const std::string at = " at " + std::to_string(run.bytes) + " bytes";
      limit("keyboard picture" + at, mib(run.keyboard.medianPeakMB()), kKeyboardLimitMiB);
      // The device's own peak counts here too: its field holds all that was typed.
      limit("keyboard typing (and the device's field)" + at, mib(run.typing.medianPeakMB()),
            kKeyboardLimitMiB);
      limit("widget timeline" + at, mib(run.timeline.medianPeakMB()), kWidgetLimitMiB);
      limit("widget picture" + at, mib(run.snapshot.medianPeakMB()), kWidgetLimitMiB);
      limit("capture" + at, mib(run.capture.medianPeakMB()), kCommandLimitMiB);
      limit("widget capturing a new text" + at, mib(run.widgetCapture.medianPeakMB()),
            kWidgetLimitMiB);
      limit("keyboard capturing a new text" + at, mib(run.keyboardCapture.medianPeakMB()),
            kKeyboardLimitMiB);
      limit("later store add-text" + at, mib(run.laterAdd.medianPeakMB()), kCommandLimitMiB);
      limit("later keyboard picture" + at, mib(run.laterKeyboard.medianPeakMB()),
            kKeyboardLimitMiB);
      limit("later widget timeline" + at, mib(run.laterTimeline.medianPeakMB()),
            kWidgetLimitMiB);
    }
  }

 private:
  TimedChild device(const fs::path& root, std::vector<std::string> args) const {
    args.insert(args.begin(), {TANDREL_DEVICE_EXE, "--root", root.string()});
    return TimedChild::run(args, scratch_);
  }
  TimedChild must(const fs::path& root, std::vector<std::string> args) const {
    const std::string what = args.front();
    TimedChild run = device(root, std::move(args));
    if (!run.ok()) throw std::runtime_error(what + " failed\n" + run.err);
    return run;
  }

  void prepare(TextRun& run, std::size_t index) {
    run.root = work_.path() / ("root-" + std::to_string(index));
    must(run.root, {"install"});
    if (history_ > 0) {
      const fs::path indexFile =
          run.root / "AppGroups" / store::appGroupIdentifier() / "index.json";
      const TimedChild made = TimedChild::run(
          {STORE_MAKE_INDEX_EXE, std::to_string(history_), indexFile.string()}, scratch_);
      if (!made.ok()) throw std::runtime_error("store_make_index failed\n" + made.err);
    }
    must(run.root, {"store", "add-text", "an older clip"});
    const fs::path file = work_.path() / ("text-" + std::to_string(index) + ".txt");
    writeProse(file, run.bytes);
    run.bytes = fs::file_size(file);
    must(run.root, {"pasteboard", "copy-data", file.string(), "--type", "public.utf8-plain-text"});
    keep(run.capture, must(run.root, {"capture"}));
    fs::remove(file);
  }

  static void keep(ColdSeries& series, const TimedChild& child) {
    if (child.ok()) {
      series.add(child.milliseconds, child.cpuMilliseconds, child.peakResidentMB,
                 child.minorFaults);
    } else {
      std::fprintf(stderr, "%s: exit %d\n%s", series.label().c_str(), child.exitCode,
                   child.err.c_str());
    }
  }

  // A new text of about the same size put on the pasteboard: `bytes` less `fewer`, so another.
  void copyNew(const TextRun& run, std::size_t index, std::size_t fewer) const {
    const fs::path file = work_.path() / ("new-" + std::to_string(index) + ".txt");
    writeProse(file, run.bytes - fewer);
    must(run.root, {"pasteboard", "copy-data", file.string(), "--type", "public.utf8-plain-text"});
    fs::remove(file);
  }

  void later(TextRun& run, std::size_t index) const {
    const fs::path picture = scratch_ / "picture.png";
    copyNew(run, index, 1);
    keep(run.widgetCapture, device(run.root, {"widget", "timeline", "--json"}));
    copyNew(run, index, 2);
    keep(run.keyboardCapture,
         device(run.root, {"keyboard", "screenshot", "--out", picture.string()}));
    keep(run.laterAdd, device(run.root, {"store", "add-text", "a later clip"}));
    keep(run.laterKeyboard,
         device(run.root, {"keyboard", "screenshot", "--out", picture.string()}));
    keep(run.laterTimeline, device(run.root, {"widget", "timeline", "--json"}));
  }

  void measure(TextRun& run) const {
    const fs::path picture = scratch_ / "picture.png";
    keep(run.keyboard, device(run.root, {"keyboard", "screenshot", "--out", picture.string()}));
    // Counted by wc, not read back here: a child's peak counts what the bench holds when it forks.
    const TimedChild typed = TimedChild::run(
        {"/bin/sh", "-c", "\"$0\" --root \"$1\" keyboard play 'wait 1' 'tap-clip 1' | wc -c",
         TANDREL_DEVICE_EXE, run.root.string()},
        scratch_);
    // The field prints what it holds, and a line break unless it ends in one.
    const std::size_t printed = typed.ok() ? std::stoull(typed.out) : 0;
    if (typed.ok() && printed != run.bytes + 1 && printed != run.bytes) {
      throw std::runtime_error("the field took " + std::to_string(printed) + " bytes of a " +
                               std::to_string(run.bytes) + "-byte clip");
    }
    keep(run.typing, typed);
    keep(run.timeline, device(run.root, {"widget", "timeline", "--json"}));
    keep(run.snapshot, device(run.root, {"widget", "snapshot", "--family", "systemMedium", "--out",
                                         picture.string()}));
  }

  const int rounds_;
  const std::size_t history_;
  std::vector<TextRun> runs_;
  testing_support::TempDir work_;
  fs::path scratch_ = work_.path() / "scratch";
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = kDefaultRounds;
  std::size_t history = 0;
  std::vector<std::size_t> sizes{100'000, 1'000'000, 4'000'000, 40'000'000};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--history" && i + 1 < argc) {
      history = std::stoull(argv[++i]);
    } else if (arg == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::string list = argv[++i];
      for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        sizes.push_back(std::stoull(list.substr(start, comma - start)));
        start = comma + 1;
      }
    } else {
      std::fprintf(stderr,
                   "usage: long_text_bench [--rounds N] [--sizes BYTES,...] [--history N]\n");
      return 2;
    }
  }
  if (rounds < 1) {
    std::fprintf(stderr, "long_text_bench: --rounds needs a whole number above 0\n");
    return 2;
  }
  try {
    LongTextBench bench(rounds, sizes, history);
    bench.run();
    bench.print();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "long_text_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
