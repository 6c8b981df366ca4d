// The raster codecs behind decode_picture: PNG and JPEG files in, 8-bit
// RGBA pixels out, and RGB pixels back out as a baseline JPEG. Messages are
// the decoders' own, without a stage prefix.
#pragma once

#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace ovlix {

// Pixels as 4 bytes each (red, green, blue, alpha), rows from top to bottom.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  Bytes pixels;
};

// Decoded pictures are bounded so that a small hostile file cannot demand
// gigabytes: at most kMaxPictureSide pixels a side and kMaxPicturePixels in all.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = 64ull * 1024 * 1024;

bool picture_size_allowed(uint64_t width, uint64_t height);
// The message for a picture that is too large.
std::string picture_too_large(uint64_t width, uint64_t height);

// Any PNG: every bit depth, colour type and interlacing. Palettes and tRNS
// become alpha, grey becomes equal red, green and blue, 16-bit samples are
// scaled to 8; pictures without alpha get 255. No gamma or colour correction.
Result<RgbaImage> decode_png(ByteView file);

// A greyscale, RGB or YCbCr JPEG (baseline or progressive); alpha is 255.
// A file cut short is an error rather than a picture padded with grey.
Result<RgbaImage> decode_jpeg(ByteView file);

// The red, green and blue samples as a baseline JFIF file: the standard
// quantisation tables scaled for `quality`, the standard Huffman tables, and
// every component sampled 1 x 1 (no chroma subsampling).
Result<Bytes> encode_jpeg(const RgbaImage& image, int quality);

}  // namespace ovlix
