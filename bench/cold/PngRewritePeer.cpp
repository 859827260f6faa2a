// The yardstick for capturing a picture from a fresh process: a PNG file decoded with libpng and
// written again with libpng's default settings (zlib level 6, adaptive row filters), the rows
// kept exactly as the file stores them.
// cold_png_rewrite_peer IN.png OUT.png
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace {

// Plain image state passed from decode to encode. The rows lie back to back in one buffer, so row
// y starts at rowBytes * y.
struct Decoded {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 8;
  int colorType = 0;
  std::size_t rowBytes = 0;
  std::vector<png_byte> rows;
};

// libpng reports a fatal error by jumping back to the setjmp point, so a malformed or truncated
// file ends in the branch that frees both structs. The caller owns the image, so its buffer
// outlives such a jump and may be left partly filled when the result is false.
bool decode(std::FILE* file, Decoded& image) {
  png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(reader);
  if (setjmp(png_jmpbuf(reader))) {
    png_destroy_read_struct(&reader, &info, nullptr);
    return false;
  }
  png_init_io(reader, file);
  png_read_info(reader, info);
  image.width = png_get_image_width(reader, info);
  image.height = png_get_image_height(reader, info);
  image.bitDepth = png_get_bit_depth(reader, info);
  image.colorType = png_get_color_type(reader, info);
  // No transformation is requested, so this is the packed size of a stored row: 100 pixels of
  // 8-bit RGB give 300 bytes, 10 pixels at one bit each give 2.
  image.rowBytes = png_get_rowbytes(reader, info);
  image.rows.resize(image.rowBytes * image.height);
  for (png_uint_32 y = 0; y < image.height; ++y) {
    png_read_row(reader, image.rows.data() + image.rowBytes * y, nullptr);
  }
  png_read_end(reader, nullptr);
  png_destroy_read_struct(&reader, &info, nullptr);
  return true;
}

bool encode(const Decoded& image, std::FILE* file) {
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(writer);
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    return false;
  }
  png_init_io(writer, file);
  png_set_IHDR(writer, info, image.width, image.height, image.bitDepth, image.colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  for (png_uint_32 y = 0; y < image.height; ++y) {
    png_write_row(writer, image.rows.data() + image.rowBytes * y);
  }
  // Flushes the remaining compressed data and writes the closing chunk; without it the PNG would
  // be incomplete.
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cold_png_rewrite_peer IN.png OUT.png\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  Decoded image;
  if (!in || !decode(in, image)) {
    std::fprintf(stderr, "cannot decode %s\n", argv[1]);
    return 1;
  }
  std::fclose(in);
  std::FILE* out = std::fopen(argv[2], "wb");
  // Closing is part of the check, since buffered bytes may reach the disk, and fail to, only then.
  if (!out || !encode(image, out) || std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
