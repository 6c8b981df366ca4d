// PNG decoding with libpng's classic interface.
//
// libpng reports failures by calling an error function that must not
// return; ours jumps back to the setjmp in read_png. Only trivially
// destructible objects live in read_png's frame, and everything with a
// destructor (the output buffers) belongs to the caller, so the jump skips
// no destructor. No exception crosses libpng's frames either.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "appearance/picture_codec.h"

namespace ovlix {
namespace {

// What libpng's callbacks reach through its user pointers.
struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool too_large;  // failed because of the picture's size
  char message[256];
};

void on_error(png_structp png, png_const_charp text) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", text);
  png_longjmp(png, 1);
}

// Warnings are for damage that libpng works around; nothing is logged.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "PNG file is truncated");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

// Sizes the caller's buffers; false when memory runs out.
bool allocate(RgbaImage& image, std::vector<png_bytep>& rows) noexcept {
  try {
    image.pixels.resize(size_t{image.width} * image.height * 4);
    rows.resize(image.height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (uint32_t y = 0; y < image.height; ++y) {
    rows[y] = image.pixels.data() + size_t{y} * image.width * 4;
  }
  return true;
}

// Decodes into `image`; on failure returns false with source.message set.
bool read_png(PngSource& source, RgbaImage& image, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(source.message, sizeof source.message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(source.message, sizeof source.message, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, on_read);
  png_read_info(png, info);

  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  if (!picture_size_allowed(image.width, image.height)) {
    source.too_large = true;
    png_longjmp(png, 1);
  }

  // Everything becomes 8-bit RGBA: palettes to RGB, tRNS to alpha, small
  // grey depths to 8 bits, 16 bits scaled down, grey to RGB, opaque alpha
  // added where the file has none.
  const int color_type = png_get_color_type(png, info);
  png_set_expand(png);
  png_set_scale_16(png);
  if ((color_type & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  if ((color_type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{image.width} * 4) {
    png_error(png, "unexpected PNG row layout");
  }
  if (!allocate(image, rows)) png_error(png, "out of memory");

  png_read_image(png, rows.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<RgbaImage> decode_png(ByteView file) {
  PngSource source{file.data(), file.size(), 0, false, {}};
  RgbaImage image;
  std::vector<png_bytep> rows;
  if (!read_png(source, image, rows)) {
    if (source.too_large) return make_error(picture_too_large(image.width, image.height));
    return make_error(source.message);
  }
  return image;
}

}  // namespace ovlix
