/*
 * Turns PNG or JPEG bytes into the streams an image XObject needs. The leading bytes choose the
 * decoder, and both decoders yield RGBA pixels; decode_picture then splits these into a JPEG and a
 * compressed alpha channel, while opaque_picture blends them over a backdrop and compresses plain
 * RGB instead. Only decode_picture puts a prefix on its error messages.
 */
#include "appearance/picture.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "appearance/picture_codec.h"

namespace ovlix {
namespace {

constexpr int kJpegQuality = 92;

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<uint8_t, 3> kJpegSignature = {0xFF, 0xD8, 0xFF};

template <size_t N>
bool starts_with(ByteView file, const std::array<uint8_t, N>& signature) {
  // The length test comes first, so a file shorter than the signature is not read past its end.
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
  // compressBound gives the worst-case size; compress2 then sets size to the bytes written, and
  // the buffer is cut to that.
  uLongf size = compressBound(static_cast<uLong>(alpha.size()));
  Bytes out(size);
  const int status =
      compress2(out.data(), &size, alpha.data(), static_cast<uLong>(alpha.size()), 9);
  if (status != Z_OK) return make_error(std::string("zlib: ") + zError(status));
  out.resize(size);
  return out;
}

uint8_t channel_byte(double value) {
  // Out-of-range values are clamped, and halves round up: 0.5 becomes 127.5 and then 128.
  return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

}  // namespace

bool picture_size_allowed(uint64_t width, uint64_t height) {
  // Both limits matter: 16384 x 4096 is exactly the pixel maximum, while 16384 x 4097 fits each
  // side but fails. Checking the sides first also keeps the product from overflowing.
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

Result<DecodedPicture> opaque_picture(ByteView file, const RgbColor& backdrop) {
  OVLIX_TRY_ASSIGN(const RgbaImage image, decode_rgba(file));
  const uint8_t under[3] = {channel_byte(backdrop.red), channel_byte(backdrop.green), channel_byte(backdrop.blue)};
  Bytes rgb(image.pixels.size() / 4 * 3);
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    const unsigned alpha = image.pixels[4 * i + 3];
    for (size_t c = 0; c < 3; ++c) {
      // Adding 127 before dividing rounds to the nearest value: sample 200 at alpha 128 over 255
      // gives (25600 + 32385 + 127) / 255 = 227.
      rgb[3 * i + c] = static_cast<uint8_t>((image.pixels[4 * i + c] * alpha + under[c] * (255 - alpha) + 127) / 255);
    }
  }
  uLongf size = compressBound(static_cast<uLong>(rgb.size()));
  DecodedPicture picture;
  picture.rgb = Bytes(size);
  const int status = compress2(picture.rgb->data(), &size, rgb.data(), static_cast<uLong>(rgb.size()), 9);
  if (status != Z_OK) return make_error(std::string("zlib: ") + zError(status));
  picture.rgb->resize(size);
  picture.width = image.width;
  picture.height = image.height;
  return picture;
}

}  // namespace ovlix
