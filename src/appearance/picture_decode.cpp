#include "appearance/picture.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "appearance/picture_codec.h"

namespace ovlix {
namespace {

constexpr int kJpegQuality = 92;

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};

template <size_t N>
bool starts_with(ByteView file, const std::array<uint8_t, N>& signature) {
  return file.size() >= N && std::equal(signature.begin(), signature.end(), file.begin());
}

Result<RgbaImage> decode_rgba(ByteView file) {
  if (starts_with(file, kPngSignature)) return decode_png(file);
  if (starts_with(file, kJpegSignature)) return decode_jpeg(file);
  return make_error("not a PNG or JPEG file");
}

// The alpha samples (every fourth byte) as one zlib stream at level 9.
Result<Bytes> compress_alpha(const RgbaImage& image) {
  Bytes alpha(image.pixels.size() / 4);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = image.pixels[i * 4 + 3];
  uLongf size = compressBound(static_cast<uLong>(alpha.size()));
  Bytes out(size);
  const int status =
      compress2(out.data(), &size, alpha.data(), static_cast<uLong>(alpha.size()), 9);
  if (status != Z_OK) return make_error(std::string("zlib: ") + zError(status));
  out.resize(size);
  return out;
}

}  // namespace

bool picture_size_allowed(uint64_t width, uint64_t height) {
  return width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

std::string picture_too_large(uint64_t width, uint64_t height) {
  return "picture is too large (" + std::to_string(width) + " x " + std::to_string(height) +
         " pixels)";
}

Result<DecodedPicture> decode_picture(ByteView file) {
  auto image = decode_rgba(file);
  if (!image) return with_prefix("decode image", image.message());
  auto jpeg = encode_jpeg(*image, kJpegQuality);
  if (!jpeg) return with_prefix("decode image", jpeg.message());
  auto alpha = compress_alpha(*image);
  if (!alpha) return with_prefix("decode image", alpha.message());

  DecodedPicture picture;
  picture.jpeg = std::move(*jpeg);
  picture.alpha = std::move(*alpha);
  picture.width = image->width;
  picture.height = image->height;
  return picture;
}

}  // namespace ovlix
