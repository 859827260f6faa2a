#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/IndexPlaces.h"
#include "store/PlacedRecords.h"

namespace store {
namespace {

// A file in memory, read at most `most` bytes at a time, so a run can be cut at any byte.
class MemoryFile final : public platform::ReadableFile {
 public:
  MemoryFile(std::string bytes, std::size_t most) : bytes_(std::move(bytes)), most_(most) {}
  std::optional<std::size_t> read(char* into, std::size_t room) override {
    const std::size_t n = std::min({room, most_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t most_;
  std::size_t at_ = 0;
};

struct Record {
  std::string text;
  bool plain = true;
};

// PlacedRecords reads the index through a buffer this long.
constexpr std::size_t kReaderBuffer = std::size_t{1} << 20;

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct Walk {
  std::vector<std::size_t> stops;
  std::vector<std::string> texts;
  bool finished = false;
};

// An index of `records` (each in braces) and its places, walked by nextHolding(run), reads `most`
// bytes at a time.
Walk walk(const std::vector<Record>& records, const std::string& run, std::size_t most) {
  std::string index = "[";
  std::vector<std::uint64_t> starts;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) index += ",";
    starts.push_back(index.size());
    index += "{" + records[i].text + "}";
  }
  index += "]";
  std::string entries;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::uint64_t word =
        (index.size() - starts[i]) | (records[i].plain ? 0 : std::uint64_t{1} << 63);
    char bytes[IndexPlaces::kEntryBytes] = {};
    for (std::size_t n = 0; n < 8; ++n) bytes[n] = static_cast<char>(word >> (8 * n));
    bytes[8] = static_cast<char>(i);
    entries.append(bytes, sizeof bytes);
  }
  IndexPlaces::Summary summary;
  summary.count = records.size();
  IndexPlaces::Reader places(std::make_unique<MemoryFile>(entries, most), summary, index.size());
  MemoryFile file(index, most);
  PlacedRecords placed(file, places);
  Walk walked;
  while (placed.nextHolding(run)) {
    walked.stops.push_back(static_cast<unsigned char>(placed.entry().id[0]));
    walked.texts.emplace_back(placed.text());
  }
  walked.finished = placed.finished() && !placed.failed();
  return walked;
}

// The records a walk must stop at: every one not plain, every one longer than the reader's buffer
// (looked at whole), and every one where the run starts in either case, even when it runs on into
// the next record (the sieve then judges it); no other.
std::vector<std::size_t> expectedStops(const std::vector<Record>& records, const std::string& run) {
  std::string index = "[";
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) index += ",";
    starts.push_back(index.size());
    index += "{" + records[i].text + "}";
  }
  index += "]";
  std::vector<std::size_t> stops;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t to = i + 1 < records.size() ? starts[i + 1] : index.size();
    bool holds = !records[i].plain || to - starts[i] > kReaderBuffer;
    for (std::size_t at = starts[i]; !holds && at < to && at + run.size() <= index.size(); ++at) {
      std::size_t k = 0;
      while (k < run.size() && upper(index[at + k]) == run[k]) ++k;
      holds = k == run.size();
    }
    if (holds) stops.push_back(i);
  }
  return stops;
}

// A plain record the run does not start in is passed over by its entry; every other record is
// stopped at with its own text, whatever the reads' sizes cut.
TEST(PlacedRecordsTest, AWalkForARunStopsExactlyWhereTheRunStartsOrARecordIsNotPlain) {
  const std::string longHolding =
      std::string(kReaderBuffer - 3, 'x') + "dRaFt" + std::string(kReaderBuffer / 2, 'y');
  const std::string justUnderTheBuffer = std::string(kReaderBuffer - 40, 'z');
  const struct Case {
    const char* name;
    std::vector<Record> records;
    std::string run;
  } cases[] = {
      {"the first record's first bytes and nowhere else",
       {{"DRAFT one"}, {"nothing"}, {"x"}},
       "DRAFT"},
      {"the last record's last bytes", {{"a"}, {"b"}, {"ends with dRaFt"}}, "DRAFT"},
      {"either case, in every record", {{"draft"}, {"DRAFT"}, {"Draft"}, {"drAFT"}}, "DRAFT"},
      {"found nowhere", {{"dra ft"}, {"draf"}, {"raft"}, {"d"}}, "DRAFT"},
      {"run across two records: only the first", {{"xa"}, {"by"}, {"z"}}, "A},{B"},
      {"twice in one record, then in the one after the next", {{"ab ab"}, {"cd"}, {"xab"}}, "AB"},
      {"records not plain, with and without the run",
       {{"plain", true}, {"marked", false}, {"marked draft", false}, {"draft", true}},
       "DRAFT"},
      {"a one-character run", {{"q"}, {"w"}, {"eQ"}}, "Q"},
      {"a run of other than letters", {{"\"byteCount\":12"}, {"\"byteCount\":1"}}, ":12"},
      {"a record longer than the buffer, holding the run where the buffer ends, then one just "
       "under the buffer without it",
       {{"start"}, {longHolding}, {justUnderTheBuffer}, {"draft"}, {std::string(300, 'q')}},
       "DRAFT"},
      {"a record longer than the buffer without the run",
       {{std::string(kReaderBuffer + 10, 'x')}, {"no"}, {"draft"}},
       "DRAFT"},
  };
  for (const Case& c : cases) {
    const auto expected = expectedStops(c.records, c.run);
    for (const std::size_t most :
         {std::size_t{1}, std::size_t{7}, std::size_t{4096}, kReaderBuffer}) {
      const Walk walked = walk(c.records, c.run, most);
      EXPECT_EQ(walked.stops, expected) << c.name << ", reads of " << most;
      ASSERT_EQ(walked.texts.size(), walked.stops.size()) << c.name;
      for (std::size_t i = 0; i < walked.stops.size(); ++i) {
        EXPECT_TRUE(walked.texts[i] == "{" + c.records[walked.stops[i]].text + "}")
            << c.name << ", reads of " << most << ", record " << walked.stops[i];
      }
      EXPECT_TRUE(walked.finished) << c.name << ", reads of " << most;
    }
  }
}

// An empty run stops at every record, as a walk by `next` does.
TEST(PlacedRecordsTest, AnEmptyRunStopsAtEveryRecord) {
  const Walk walked = walk({{"a"}, {"b"}, {"c"}}, "", 3);
  EXPECT_EQ(walked.stops, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(walked.texts, (std::vector<std::string>{"{a}", "{b}", "{c}"}));
  EXPECT_TRUE(walked.finished);
}

}  // namespace
}  // namespace store
