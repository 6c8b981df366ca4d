/*
 * Checks the decoding of PNG and JPEG bytes to RGBA pixels, their conversion to a colour JPEG with
 * a separate zlib-compressed alpha plane, and the PDF image objects built from that pair. Helpers
 * make the input in memory through libpng and libjpeg, or chunk by chunk where a header has to
 * claim a size its data does not have. Results are read back independently: zlib unpacks the
 * alpha, decode_jpeg reopens the colour stream, and a small segment walker exposes the JPEG
 * headers. The built-in pictures go through the same decoder and are compared with their
 * build-time forms.
 */
#include "appearance/picture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "appearance/picture_codec.h"

namespace ovlix {
namespace {

// --- fixtures -------------------------------------------------------------------

// A PNG written by libpng from raw sample rows (packed as the format wants).
struct PngShape {
  // The defaults describe one pixel of 8-bit grey, so a test case names just the fields that
  // differ. The height must not be 0, because png_file divides by it.
  uint32_t width = 1;
  uint32_t height = 1;
  int color_type = PNG_COLOR_TYPE_GRAY;
  int bit_depth = 8;
  bool interlaced = false;
  Bytes samples = {};  // height rows, 16-bit samples big-endian
  std::vector<png_color> palette = {};
  Bytes palette_alpha = {};              // tRNS of a palette
  std::optional<png_color_16> key = {};  // tRNS colour key of RGB
};

// Runs libpng's write sequence into a byte vector. No error handler is set, so the shape must be
// one that libpng accepts.
Bytes png_file(const PngShape& shape) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands over the file in pieces that are valid during the call alone, so the callback
  // copies each one to the end of `out`, which it gets back through the io pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t size) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, shape.width, shape.height, shape.bit_depth, shape.color_type,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette and transparency have to be in `info` before png_write_info, which writes their
  // chunks ahead of the image data.
  if (!shape.palette.empty()) {
    png_set_PLTE(png, info, shape.palette.data(), static_cast<int>(shape.palette.size()));
  }
  // The alpha list may be shorter than the palette; PNG treats the entries beyond it as opaque.
  if (!shape.palette_alpha.empty()) {
    png_set_tRNS(png, info, shape.palette_alpha.data(), static_cast<int>(shape.palette_alpha.size()),
                 nullptr);
  }
  // A colour key uses the last argument of the same call, with no alpha list and a count of 0.
  if (shape.key) png_set_tRNS(png, info, nullptr, 0, &*shape.key);
  png_write_info(png, info);
  // The row stride comes from the data and not from the format: the 11 x 9 RGB case has 297 bytes,
  // so 297 / 9 = 33 per row. The samples must therefore hold whole rows of equal length.
  const size_t row_bytes = shape.samples.size() / shape.height;
  std::vector<png_bytep> rows(shape.height);
  // libpng takes non-const row pointers, so the rows point into a copy and the caller's shape
  // stays untouched.
  Bytes samples = shape.samples;
  for (uint32_t y = 0; y < shape.height; ++y) rows[y] = samples.data() + y * row_bytes;
  // This call makes the seven Adam7 passes itself when the header asks for interlacing, so the
  // rows are full rows in either case.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Appends the most significant byte first, as PNG wants: 500 becomes 00 00 01 F4.
void put_be32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// The length field counts the data alone, while the CRC covers the type and the data but not the
// length. That is why `start` is taken after the length has been written.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_be32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, static_cast<uint32_t>(
                    crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A well-formed PNG header claiming any size, with a token image stream.
Bytes png_claiming(uint32_t width, uint32_t height) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // The fields after the size: 8 bits per sample, grey, then the standard compression and filter
  // methods and no interlacing.
  ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_GRAY, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  put_chunk(out, "IEND", {});
  return out;
}

// A JPEG of one flat colour written by libjpeg itself.
Bytes jpeg_file(uint32_t width, uint32_t height, J_COLOR_SPACE space, Bytes pixel) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as needed;
  // the caller has to free it.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = static_cast<int>(pixel.size());
  cinfo.in_color_space = space;
  // The input colour space must be set first, since the defaults derive the stored one from it:
  // RGB input is stored as YCbCr, while grey and CMYK stay as they are.
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  Bytes row;
  for (uint32_t x = 0; x < width; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
  // libjpeg advances next_scanline itself. The picture is flat, so one row buffer serves for the
  // whole height.
  while (cinfo.next_scanline < height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer pointer and size are final after jpeg_finish_compress, and destroying the
  // compressor does not free the buffer. Hence the order: finish, copy, free.
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

// An opaque 8-bit RGB picture of a smooth gradient.
PngShape rgb_png_shape(uint32_t width, uint32_t height) {
  PngShape shape{.width = width, .height = height, .color_type = PNG_COLOR_TYPE_RGB};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      shape.samples.insert(shape.samples.end(),
                          {uint8_t(x * 255 / width), uint8_t(y * 255 / height), 160});
    }
  }
  return shape;
}

// Unpacks a zlib stream that should hold `size` bytes. The spare byte lets a stream one byte too
// long show up as a wrong length, and a longer one fails with Z_BUF_ERROR. The result is cut to
// what really came out, so comparing it with the expected bytes checks the length as well.
Bytes inflate(const Bytes& stream, size_t size) {
  Bytes out(size + 1);
  uLongf out_size = out.size();
  EXPECT_EQ(uncompress(out.data(), &out_size, stream.data(), stream.size()), Z_OK);
  out.resize(out_size);
  return out;
}

// The segments of a JPEG file up to the start of scan: marker -> bodies.
std::multimap<uint8_t, Bytes> jpeg_segments(const Bytes& jpeg) {
  std::multimap<uint8_t, Bytes> segments;
  size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    // The big-endian length includes its own two bytes but not the marker. A frame header for
    // three components has length 17, so its body is 15 bytes and the next marker lies 19 bytes
    // after this one.
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    segments.emplace(marker, Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length));
    // Entropy-coded data follows the scan header and carries no lengths, so the walk cannot go on
    // past it.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

// Four bytes per pixel with alpha last. The row is widened to size_t before multiplying so that
// the offset is not computed in 32 bits.
uint8_t alpha_at(const RgbaImage& image, uint32_t x, uint32_t y) {
  return image.pixels[(size_t{y} * image.width + x) * 4 + 3];
}

// --- decoding -------------------------------------------------------------------

TEST(DecodePng, EveryFormatBecomesStraightRgba) {
  // At 11 x 9 neither side is a multiple of 8, so Adam7 leaves partial blocks at the edges. The
  // largest values, 230, 232 and 98, fit in a byte, and no two pixels are alike, so a pixel put in
  // the wrong place shows up.
  Bytes interlaced_samples, interlaced_rgba;
  for (uint8_t y = 0; y < 9; ++y) {
    for (uint8_t x = 0; x < 11; ++x) {
      const uint8_t px[3] = {uint8_t(x * 23), uint8_t(y * 29), uint8_t(x + y * 11)};
      interlaced_samples.insert(interlaced_samples.end(), px, px + 3);
      interlaced_rgba.insert(interlaced_rgba.end(), {px[0], px[1], px[2], 255});
    }
  }
  struct Case {
    const char* name;
    PngShape shape;
    Bytes rgba;
  };
  // Expected values follow from the PNG rules. A 1-bit sample of 1 widens to 255. The 2-bit byte
  // 0b00011000 holds the indices 0, 1 and 2 plus padding, and the third colour has no tRNS entry,
  // so its alpha is 255. A pixel equal to the colour key gets alpha 0 but keeps its colour. The
  // 16-bit samples repeat their byte (0xABAB), so dropping the low byte and scaling by 257 both
  // give 0xAB.
  const std::vector<Case> cases = {
      {"grey 8-bit",
       {.width = 2, .color_type = PNG_COLOR_TYPE_GRAY, .samples = {0, 200}},
       {0, 0, 0, 255, 200, 200, 200, 255}},
      {"grey 1-bit",
       {.width = 2, .bit_depth = 1, .samples = {0b1000'0000}},
       {255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey and alpha",
       {.color_type = PNG_COLOR_TYPE_GRAY_ALPHA, .samples = {90, 30}},
       {90, 90, 90, 30}},
      {"palette 2-bit with tRNS",
       {.width = 3,
        .color_type = PNG_COLOR_TYPE_PALETTE,
        .bit_depth = 2,
        .samples = {0b0001'1000},
        .palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
        .palette_alpha = {0, 128}},
       {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255}},
      {"RGB with colour key",
       {.width = 2,
        .color_type = PNG_COLOR_TYPE_RGB,
        .samples = {10, 20, 30, 1, 2, 3},
        .key = png_color_16{0, 10, 20, 30, 0}},
       {10, 20, 30, 0, 1, 2, 3, 255}},
      {"RGB 16-bit",
       {.color_type = PNG_COLOR_TYPE_RGB,
        .bit_depth = 16,
        .samples = {0xAB, 0xAB, 0x12, 0x12, 0xFF, 0xFF}},
       {0xAB, 0x12, 0xFF, 255}},
      {"RGBA 16-bit",
       {.color_type = PNG_COLOR_TYPE_RGBA,
        .bit_depth = 16,
        .samples = {0, 0, 0x80, 0x80, 0xFF, 0xFF, 0x40, 0x40}},
       {0, 0x80, 0xFF, 0x40}},
      {"RGB interlaced",
       {.width = 11,
        .height = 9,
        .color_type = PNG_COLOR_TYPE_RGB,
        .interlaced = true,
        .samples = interlaced_samples},
       interlaced_rgba},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_png(png_file(c.shape));
    // Fatal on failure, because the lines below dereference the result.
    ASSERT_TRUE(image.ok()) << image.message();
    EXPECT_EQ(image->width, c.shape.width);
    EXPECT_EQ(image->height, c.shape.height);
    EXPECT_EQ(image->pixels, c.rgba);
  }
}

TEST(DecodeJpeg, GreyAndColourFilesBecomeOpaquePictures) {
  struct Case {
    const char* name;
    J_COLOR_SPACE space;
    Bytes pixel;
    Bytes rgb;
  };
  const std::vector<Case> cases = {
      {"grey", JCS_GRAYSCALE, {77}, {77, 77, 77}},
      {"colour (stored as YCbCr)", JCS_RGB, {200, 40, 90}, {200, 40, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = jpeg_file(24, 16, c.space, c.pixel);
    auto image = decode_jpeg(file);
    ASSERT_TRUE(image.ok()) << image.message();
    ASSERT_EQ(image->width, 24u);
    ASSERT_EQ(image->height, 16u);
    for (size_t i = 0; i < image->pixels.size(); i += 4) {
      // JPEG is lossy even for a flat colour, through the YCbCr conversion and quantisation, so
      // each channel may be off by 2. Alpha is not stored in the file and must be exactly 255.
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(image->pixels[i + k], c.rgb[k], 2) << i;
      ASSERT_EQ(image->pixels[i + 3], 255);
    }

    // The same file through the full path: a JPEG has no alpha, yet the result must carry a mask
    // of 24 * 16 = 384 bytes, all 255.
    auto picture = decode_picture(file);
    ASSERT_TRUE(picture.ok()) << picture.message();
    EXPECT_EQ(picture->width, 24u);
    EXPECT_EQ(picture->height, 16u);
    ASSERT_TRUE(picture->alpha.has_value());
    EXPECT_EQ(inflate(*picture->alpha, 24 * 16), Bytes(24 * 16, 255));
  }
}

TEST(DecodePicture, KeepsColourUnderTransparencyAndAlphaExactly) {
  // Four 16 x 16 quadrants of different colour and alpha; the fully
  // transparent one keeps its colour (nothing is composited).
  const std::array<std::array<uint8_t, 4>, 4> quadrants = {
      {{230, 20, 20, 0}, {20, 230, 20, 64}, {20, 20, 230, 200}, {250, 250, 250, 255}}};
  PngShape shape{.width = 32, .height = 32, .color_type = PNG_COLOR_TYPE_RGBA};
  Bytes expected_alpha;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      // Row of quadrants times 2 plus column: x = 5, y = 20 gives 1 * 2 + 0 = 2, the blue one.
      const auto& q = quadrants[(y / 16) * 2 + x / 16];
      shape.samples.insert(shape.samples.end(), q.begin(), q.end());
      expected_alpha.push_back(q[3]);
    }
  }
  auto picture = decode_picture(png_file(shape));
  ASSERT_TRUE(picture.ok()) << picture.message();
  EXPECT_EQ(picture->width, 32u);
  EXPECT_EQ(picture->height, 32u);
  ASSERT_TRUE(picture->alpha.has_value());
  // Alpha is compressed without loss, so it is compared exactly, whereas the colours below get a
  // tolerance.
  EXPECT_EQ(inflate(*picture->alpha, expected_alpha.size()), expected_alpha);

  auto colours = decode_jpeg(picture->jpeg);
  ASSERT_TRUE(colours.ok()) << colours.message();
  for (size_t i = 0; i < quadrants.size(); ++i) {
    SCOPED_TRACE(i);
    // Samples the middle of each quadrant, at 8 or 24 on either axis, well away from the borders
    // where JPEG could blend neighbouring colours.
    const uint32_t x = 8 + 16 * (i % 2), y = 8 + 16 * (i / 2);
    const uint8_t* px = &colours->pixels[(size_t{y} * 32 + x) * 4];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], quadrants[i][k], 3);
  }
}

TEST(DecodePicture, OpaquePictureGetsFullSoftMaskAndBaselineJpeg) {
  auto picture = decode_picture(png_file(rgb_png_shape(500, 500)));
  ASSERT_TRUE(picture.ok()) << picture.message();
  EXPECT_EQ(picture->width, 500u);
  EXPECT_EQ(picture->height, 500u);

  // The soft mask: a zlib stream at level 9 (header 78 DA), all 255.
  ASSERT_TRUE(picture->alpha.has_value());
  ASSERT_GE(picture->alpha->size(), 2u);
  EXPECT_EQ((*picture->alpha)[0], 0x78);
  EXPECT_EQ((*picture->alpha)[1], 0xDA);
  EXPECT_EQ(inflate(*picture->alpha, 500 * 500), Bytes(500 * 500, 255));

  const Bytes& jpeg = picture->jpeg;
  ASSERT_GT(jpeg.size(), 4u);
  // A complete JPEG starts with the SOI marker FF D8 and ends with EOI, FF D9.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);

  const auto segments = jpeg_segments(jpeg);
  ASSERT_EQ(segments.count(0xE0), 1u);  // APP0
  // The explicit length 5 keeps the terminating NUL, which is part of the JFIF identifier and
  // would be lost from a plain C string.
  EXPECT_EQ(as_text(segments.find(0xE0)->second).substr(0, 5), std::string_view("JFIF\0", 5));
  // Baseline, 8-bit, 500 x 500, three components each sampled 1 x 1.
  ASSERT_EQ(segments.count(0xC0), 1u);
  // These markers open other kinds of frame, such as extended sequential, progressive, lossless
  // and arithmetic-coded ones.
  for (uint8_t other : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA}) EXPECT_EQ(segments.count(other), 0u);
  const Bytes sof = segments.find(0xC0)->second;
  // Six fixed bytes (precision, height, width, component count), then three per component: id,
  // sampling factors and quantisation table.
  ASSERT_EQ(sof.size(), 6u + 3 * 3);
  EXPECT_EQ(sof[0], 8);
  EXPECT_EQ(sof[1] << 8 | sof[2], 500);
  EXPECT_EQ(sof[3] << 8 | sof[4], 500);
  EXPECT_EQ(sof[5], 3);
  // The sampling byte is the second of each component's three, at offsets 7, 10 and 13. Its high
  // half is the horizontal factor and its low half the vertical one, so 0x11 means that chroma is
  // not subsampled.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sof[6 + 3 * i + 1], 0x11) << "component " << i;

  // Quantisation: the ITU-T T.81 Annex K tables, each entry (e * 16 + 50) / 100.
  static constexpr std::array<int, 64> kZigzag = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  static constexpr std::array<int, 64> kLuminance = {
      16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
      14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
      18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
      49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  static constexpr std::array<int, 64> kChrominance = {
      17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
      99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
      99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  std::map<int, Bytes> tables;  // table id -> entries in zigzag order
  auto [first, last] = segments.equal_range(0xDB);
  for (auto it = first; it != last; ++it) {
    const Bytes& body = it->second;
    // One segment may carry several tables, each made of one byte for precision and id plus 64
    // entries.
    for (size_t at = 0; at + 65 <= body.size(); at += 65) {
      // A non-zero upper half would mean 16-bit entries, and then the step of 65 bytes would be
      // wrong.
      ASSERT_EQ(body[at] >> 4, 0) << "8-bit entries";
      tables[body[at] & 0x0F] = Bytes(body.begin() + at + 1, body.begin() + at + 65);
    }
  }
  ASSERT_EQ(tables.size(), 2u);
  for (int k = 0; k < 64; ++k) {
    // The division rounds to the nearest whole number: the first luminance entry gives (16 * 16 +
    // 50) / 100 = 3. The lower bound of 1 is never reached here, as the smallest entry, 10,
    // already gives 2.
    EXPECT_EQ(tables[0][k], std::max(1, (kLuminance[kZigzag[k]] * 16 + 50) / 100)) << k;
    EXPECT_EQ(tables[1][k], std::max(1, (kChrominance[kZigzag[k]] * 16 + 50) / 100)) << k;
  }
  EXPECT_EQ(tables[0][0], 3);
  EXPECT_EQ(*std::min_element(tables[0].begin(), tables[0].end()), 2);
}

TEST(DecodePicture, RejectsForeignAndDamagedFiles) {
  const Bytes png = png_file(rgb_png_shape(64, 64));
  const Bytes jpeg = jpeg_file(64, 64, JCS_RGB, {10, 200, 30});
  Bytes bad_crc = png;
  // IEND takes 12 bytes (length, type and CRC, no data). Before it lie the 4 CRC bytes of the IDAT
  // chunk, so 5 further back is the last data byte. Flipping one bit there breaks the checksum and
  // leaves the chunk layout intact.
  bad_crc[png.size() - 12 - 5] ^= 0x01;  // last byte of the IDAT data, before its CRC and IEND
  // Start and end markers with nothing between them, so there is no frame header to take a size
  // from.
  const Bytes no_pixels_jpeg = {0xFF, 0xD8, 0xFF, 0xD9};

  struct Case {
    const char* name;
    Bytes file;
    std::string message;  // exact; empty: any message of the decoder
  };
  // An exact text is required where the outcome has one cause. libjpeg treats premature end of
  // data as a mere warning and would fill up the picture, so the JPEG cut in half also checks that
  // the decoder turns that warning into a failure.
  const std::vector<Case> cases = {
      {"empty", {}, "decode image: not a PNG or JPEG file"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "decode image: not a PNG or JPEG file"},
      {"GIF", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0},
       "decode image: not a PNG or JPEG file"},
      {"PNG signature alone", Bytes(png.begin(), png.begin() + 8),
       "decode image: PNG file is truncated"},
      {"PNG cut in half", Bytes(png.begin(), png.begin() + png.size() / 2),
       "decode image: PNG file is truncated"},
      {"PNG with a damaged chunk", bad_crc, ""},
      {"JPEG cut in half", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
       "decode image: Premature end of JPEG file"},
      {"JPEG without a frame", no_pixels_jpeg, ""},
      {"CMYK JPEG", jpeg_file(8, 8, JCS_CMYK, {0, 10, 20, 30}),
       "decode image: CMYK JPEG files are not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picture = decode_picture(c.file);
    ASSERT_FALSE(picture.ok());
    if (c.message.empty()) {
      // rfind with position 0 tests for the prefix. The size check after it demands that some
      // reason follows.
      EXPECT_EQ(picture.message().rfind("decode image: ", 0), 0u) << picture.message();
      EXPECT_GT(picture.message().size(), std::string("decode image: ").size());
    } else {
      EXPECT_EQ(picture.message(), c.message);
    }
  }
}

TEST(DecodePicture, BoundsThePictureSize) {
  // A JPEG whose frame header claims 20000 x 8 pixels.
  Bytes wide_jpeg = jpeg_file(16, 8, JCS_RGB, {1, 2, 3});
  const uint8_t sof_marker[] = {0xFF, 0xC0};
  // In the frame header the marker and length take 4 bytes, precision 1 and height 2, so the width
  // is at offsets 7 and 8. 20000 is written there as 4E 20, and the height of 8 stays.
  const size_t sof = std::search(wide_jpeg.begin(), wide_jpeg.end(), std::begin(sof_marker),
                                 std::end(sof_marker)) -
                     wide_jpeg.begin();
  // Also catches a marker that was not found, since the search then returns the end and `sof`
  // equals the file size.
  ASSERT_LT(sof + 9, wide_jpeg.size());
  wide_jpeg[sof + 7] = 20000 >> 8;
  wide_jpeg[sof + 8] = 20000 & 0xFF;

  struct Case {
    Bytes file;
    std::string message;
  };
  // 16385 is one above the longest side. For 8193 x 8193 each side is within that limit, so the
  // refusal comes from the area of 67,125,249 pixels. The data in these files is far too short for
  // the claimed sizes, so the expected message has to come from the header and not from a decoding
  // error.
  const std::vector<Case> cases = {
      {png_claiming(16385, 1), "decode image: picture is too large (16385 x 1 pixels)"},
      {png_claiming(1, 16385), "decode image: picture is too large (1 x 16385 pixels)"},
      {png_claiming(8193, 8193), "decode image: picture is too large (8193 x 8193 pixels)"},
      {wide_jpeg, "decode image: picture is too large (20000 x 8 pixels)"},
  };
  for (const Case& c : cases) {
    auto picture = decode_picture(c.file);
    ASSERT_FALSE(picture.ok()) << c.message;
    EXPECT_EQ(picture.message(), c.message);
  }

  // The longest side allowed still decodes.
  auto longest = decode_picture(png_file({.width = 16384, .samples = Bytes(16384, 9)}));
  ASSERT_TRUE(longest.ok()) << longest.message();
  EXPECT_EQ(longest->width, 16384u);
}

// The encoded forms are made by the build; they must be exactly what the
// library makes of the PNG files at run time, or outputs would differ
// between a built-in picture and the same file handed in.
TEST(BuiltinPictures, EncodedAtBuildTimeAsAtRunTime) {
  struct Case {
    const char* name;
    ByteView file;
    const DecodedPicture& built;
  };
  const Case cases[] = {{"logo", builtin_logo_png(), builtin_logo_picture()},
                        {"check mark", builtin_check_mark_png(), builtin_check_mark_picture()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_picture(c.file);
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    // Compared byte for byte, so a change of encoder settings in just one of the two paths fails
    // here. The alpha comparison covers its presence as well as its content.
    EXPECT_EQ(c.built.jpeg, decoded->jpeg);
    EXPECT_EQ(c.built.alpha, decoded->alpha);
    EXPECT_EQ(c.built.width, decoded->width);
    EXPECT_EQ(c.built.height, decoded->height);
  }
}

TEST(BuiltinPictures, AreRgbaPngsWithRealTransparency) {
  struct Case {
    const char* name;
    ByteView file;
    uint32_t size;
  };
  const Case cases[] = {{"logo", builtin_logo_png(), 500},
                        {"check mark", builtin_check_mark_png(), 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The signature (8 bytes) and the IHDR chunk (25) make 33 bytes. Width and height end at
    // offset 23, so bit depth and colour type are at 24 and 25.
    ASSERT_GT(c.file.size(), 33u);
    EXPECT_EQ(c.file[24], 8) << "bit depth";
    EXPECT_EQ(c.file[25], PNG_COLOR_TYPE_RGBA);

    auto image = decode_png(c.file);
    ASSERT_TRUE(image.ok()) << image.message();
    ASSERT_EQ(image->width, c.size);
    ASSERT_EQ(image->height, c.size);
    size_t clear = 0, solid = 0, edge = 0;
    for (size_t i = 3; i < image->pixels.size(); i += 4) {
      const uint8_t a = image->pixels[i];
      (a == 0 ? clear : a == 255 ? solid : edge)++;
    }
    // Dividing by 4 turns bytes into pixels. The 500 x 500 logo needs more than 50,000 clear
    // pixels, a fifth, and more than 25,000 solid ones, a tenth.
    EXPECT_GT(clear, image->pixels.size() / 4 / 5) << "transparent background";
    EXPECT_GT(solid, image->pixels.size() / 4 / 10) << "opaque artwork";
    EXPECT_GT(edge, 100u) << "anti-aliased edges";
    EXPECT_EQ(alpha_at(*image, 0, 0), 0);
    EXPECT_EQ(alpha_at(*image, c.size - 1, c.size - 1), 0);

    auto picture = decode_picture(c.file);
    ASSERT_TRUE(picture.ok()) << picture.message();
    EXPECT_EQ(picture->width, c.size);
    EXPECT_TRUE(picture->alpha.has_value());
  }
}

// --- image XObjects ----------------------------------------------------------------

TEST(AddImageXObject, AddsTheSoftMaskFirstAndReferencesIt) {
  // Numbering goes on from 41, so the mask becomes object 42 and the image 43. The mask must be
  // added first because the image's dictionary refers to it by number.
  pdf::ObjectTable objects(41);
  const DecodedPicture picture{Bytes{0xFF, 0xD8, 0xFF, 0xD9}, Bytes{0x78, 0xDA, 1}, 7, 9};
  const pdf::ObjRef image = add_image_xobject(objects, picture);

  EXPECT_EQ(image, (pdf::ObjRef{43, 0}));
  ASSERT_EQ(objects.objects().size(), 2u);
  const auto& mask = std::get<pdf::Stream>(*objects.find({42, 0}));
  const auto& jpeg = std::get<pdf::Stream>(*objects.find(image));
  EXPECT_EQ(pdf::serialize(mask.dict),
            "<< /Type /XObject /Subtype /Image /Width 7 /Height 9 /ColorSpace /DeviceGray"
            " /BitsPerComponent 8 /Filter /FlateDecode >>");
  EXPECT_EQ(pdf::serialize(jpeg.dict),
            "<< /Type /XObject /Subtype /Image /Width 7 /Height 9 /ColorSpace /DeviceRGB"
            " /BitsPerComponent 8 /Filter /DCTDecode /SMask 42 0 R >>");
  // The few bytes used are no real picture: both streams must be passed through unchanged, and the
  // size in the dictionaries comes from the width and height fields.
  EXPECT_EQ(to_bytes(mask.content()), *picture.alpha);
  EXPECT_EQ(to_bytes(jpeg.content()), picture.jpeg);
}

// Without alpha a single object is added, number 6 after 5, and its dictionary has no /SMask
// entry.
TEST(AddImageXObject, WithoutAlphaAddsOnlyTheImage) {
  pdf::ObjectTable objects(5);
  const DecodedPicture picture{Bytes{0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt, 3, 2};
  const pdf::ObjRef image = add_image_xobject(objects, picture);

  EXPECT_EQ(image, (pdf::ObjRef{6, 0}));
  ASSERT_EQ(objects.objects().size(), 1u);
  EXPECT_EQ(pdf::serialize(std::get<pdf::Stream>(*objects.find(image)).dict),
            "<< /Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceRGB"
            " /BitsPerComponent 8 /Filter /DCTDecode >>");
}

}  // namespace
}  // namespace ovlix
