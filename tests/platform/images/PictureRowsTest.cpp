#include <gtest/gtest.h>
#include <lodepng.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/ui/images/PictureRows.h"

namespace platform {
namespace {

struct Source {
  std::string png;
  std::vector<unsigned char> rows;  // what PictureRows must give, 16-bit samples in host order
};

// An interlaced PNG of noise broken by flat runs, and the rows it holds.
Source interlaced(unsigned width, unsigned height, LodePNGColorType type, unsigned depth) {
  lodepng::State state;
  state.info_raw.colortype = type;
  state.info_raw.bitdepth = depth;
  state.info_png.color.colortype = type;
  state.info_png.color.bitdepth = depth;
  state.info_png.interlace_method = 1;
  state.encoder.auto_convert = 0;
  std::vector<unsigned char> raw(std::size_t(width) * height *
                                 lodepng_get_channels(&state.info_raw) * (depth / 8));
  std::mt19937 random(width * 31 + height);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    raw[i] = (i / 61) % 4 == 0 ? static_cast<unsigned char>(random())
                               : static_cast<unsigned char>(i / 977);
  }
  std::vector<unsigned char> png;
  EXPECT_EQ(lodepng::encode(png, raw, width, height, state), 0u);
  std::vector<unsigned char> rows = raw;
  if (depth == 16) {
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
      const std::uint16_t sample = std::uint16_t((raw[i] << 8) | raw[i + 1]);
      std::memcpy(&rows[i], &sample, 2);
    }
  }
  return Source{std::string(png.begin(), png.end()), rows};
}

// Every row, read `perRead` rows at a time; none when a read fails.
std::optional<std::vector<unsigned char>> readAll(const std::string& png, std::uint32_t perRead) {
  auto rows = PictureRows::open(PictureRows::bytes(png), PictureRows::kMaxPixels);
  if (!rows) return std::nullopt;
  std::vector<unsigned char> all(rows->rowBytes() * rows->header().height);
  while (rows->rowsRead() < rows->header().height) {
    const auto got = rows->read(all.data() + rows->rowsRead() * rows->rowBytes(), perRead);
    if (!got || *got == 0) return std::nullopt;
  }
  if (rows->read(all.data(), 1) != std::optional<std::uint32_t>(0)) return std::nullopt;
  return all;
}

// Adam7's first six passes fill the even rows and its last the odd ones; the rows must come out
// whole and in order whichever passes a picture's shape leaves empty, and across the bands a
// large picture is gathered in.
TEST(PictureRows, InterlacedPicturesComeOutRowByRowAsTheyWereMade) {
  struct Case {
    const char* name;
    unsigned width;
    unsigned height;
    LodePNGColorType type;
    unsigned depth;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, LCT_RGBA, 8},
      {"one row: no last pass", 13, 1, LCT_RGB, 8},
      {"two rows", 5, 2, LCT_RGBA, 8},
      {"one column", 1, 19, LCT_GREY, 8},
      {"odd height", 9, 11, LCT_RGB, 8},
      {"even height", 10, 16, LCT_RGBA, 8},
      {"16-bit RGB", 33, 27, LCT_RGB, 16},
      // 9 MiB of even rows at a time (1966 of 4800 bytes): three bands, the last of one even row.
      {"RGBA in three bands", 1200, 2 * 1966 * 2 + 1, LCT_RGBA, 8},
      // Opaque 16-bit rows pass through a row of their own (RGBA, 4096 bytes): two bands, even
      // height.
      {"16-bit RGB in two bands", 512, 2304 * 2 + 8, LCT_RGB, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Source source = interlaced(c.width, c.height, c.type, c.depth);
    for (const std::uint32_t perRead : {1u, 7u, 64u}) {
      SCOPED_TRACE(perRead);
      const auto rows = readAll(source.png, perRead);
      ASSERT_TRUE(rows);
      EXPECT_TRUE(*rows == source.rows);
    }
  }
}

// Damage in the last pass shows at the rows it reaches, in the first band as in a later one, and
// nothing more is given after it.
TEST(PictureRows, AnInterlacedPictureCutShortFailsWhereItsRowsStop) {
  const Source small = interlaced(300, 400, LCT_RGBA, 8);
  const Source large = interlaced(1200, 2 * 1966 + 200, LCT_RGBA, 8);
  for (const Source* source : {&small, &large}) {
    for (const std::size_t cut : {std::size_t(60), std::size_t(500), source->png.size() / 3}) {
      SCOPED_TRACE(cut);
      const std::string png = source->png.substr(0, source->png.size() - cut);
      auto rows = PictureRows::open(PictureRows::bytes(png), PictureRows::kMaxPixels);
      // A cut in the first six passes is found before the first row; later, at an odd row.
      if (!rows) continue;
      std::vector<unsigned char> row(rows->rowBytes());
      std::optional<std::uint32_t> got;
      while ((got = rows->read(row.data(), 1)) && *got == 1) {
      }
      EXPECT_FALSE(got);
      EXPECT_LT(rows->rowsRead(), rows->header().height);
      EXPECT_FALSE(rows->read(row.data(), 1));
    }
    EXPECT_FALSE(PictureRows::decodesWhole(
        PictureRows::bytes(std::string_view(source->png).substr(0, source->png.size() - 60)),
        PictureRows::kMaxPixels));
  }
}

}  // namespace
}  // namespace platform
