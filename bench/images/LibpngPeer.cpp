/*
 * Decodes and encodes PNGs held in memory through libpng, with callbacks that read from a string
 * view and append to a string. An error inside libpng jumps back to the setjmp point of the
 * running call, which frees the libpng structs and returns nullopt or an empty string. Opaque
 * images first lose their alpha bytes, then take the ordinary encoding path.
 */
#include "bench/images/LibpngPeer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace bench_images {
namespace {

struct Reader {
  std::string_view data;
  std::size_t offset = 0;
};

// The offset never passes the end, so the subtraction cannot wrap. With 10 bytes of data and
// offset 8, a request for 4 finds 2 left, and png_error jumps to decode's setjmp instead of
// returning, so the copy is not reached.
void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
  if (reader->data.size() - reader->offset < length) png_error(png, "truncated");
  std::memcpy(out, reader->data.data() + reader->offset, length);
  reader->offset += length;
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), length);
}

// With a null callback libpng would use its default flush, which treats the io pointer as a FILE*.
void flushNothing(png_structp) {}

}  // namespace

std::optional<LibpngPeer::Decoded> LibpngPeer::decode(std::string_view png) {
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(reader);
  Reader source{png};
  // Allocated before setjmp and never reassigned, so it is still valid when libpng jumps back.
  const auto result = std::make_unique<Decoded>();
  if (setjmp(png_jmpbuf(reader))) {
    png_destroy_read_struct(&reader, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(reader, &source, readFromMemory);
  png_read_info(reader, info);
  // Palettes (and their transparency) and low-depth grey expand, and interlaced files come
  // deinterlaced, as capture keeps them; plain files are read exactly as they are stored.
  const int storedType = png_get_color_type(reader, info);
  if (storedType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(reader);
  if (png_get_valid(reader, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(reader);
  if (storedType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(reader, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(reader);
  }
  png_set_interlace_handling(reader);
  // Applies the conversions requested above to info, so the fields read below describe the
  // converted rows. An 8-bit palette image 100 pixels wide with transparency goes from 100 to 400
  // bytes a row.
  png_read_update_info(reader, info);
  result->width = png_get_image_width(reader, info);
  result->height = png_get_image_height(reader, info);
  result->bitDepth = png_get_bit_depth(reader, info);
  result->colorType = png_get_color_type(reader, info);
  result->rowBytes = png_get_rowbytes(reader, info);
  result->rows.resize(result->rowBytes * result->height);
  std::vector<png_bytep> rows(result->height);
  for (std::uint32_t y = 0; y < result->height; ++y) {
    rows[y] = result->rows.data() + result->rowBytes * y;
  }
  png_read_image(reader, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels still fails.
  png_read_end(reader, nullptr);
  png_destroy_read_struct(&reader, &info, nullptr);
  return std::move(*result);
}

std::string LibpngPeer::encode(const Decoded& image) {
  std::string out;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(writer);
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    return {};
  }
  png_set_write_fn(writer, &out, appendToString, flushNothing);
  png_set_IHDR(writer, info, image.width, image.height, image.bitDepth, image.colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // libpng works out the row length from the header values, so rowBytes has to match width,
    // bitDepth and colorType.
    png_write_row(writer, image.rows.data() + image.rowBytes * y);
  }
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return out;
}

std::string LibpngPeer::encodeOpaque(const platform::Image& image) {
  Decoded rgb;
  rgb.width = std::uint32_t(image.pixelWidth());
  rgb.height = std::uint32_t(image.pixelHeight());
  rgb.colorType = PNG_COLOR_TYPE_RGB;
  rgb.rowBytes = std::size_t(rgb.width) * 3;
  rgb.rows.resize(rgb.rowBytes * rgb.height);
  const std::uint8_t* source = image.pixels().data();
  // Pixel 5 is read from bytes 20 to 22 and written to bytes 15 to 17; its alpha at byte 23 is
  // dropped.
  for (std::size_t i = 0, n = std::size_t(rgb.width) * rgb.height; i < n; ++i) {
    std::memcpy(&rgb.rows[i * 3], source + i * 4, 3);
  }
  return encode(rgb);
}

}  // namespace bench_images
