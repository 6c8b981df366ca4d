/*
 * Turns a picture file into a DecodedPicture and writes such a picture into a PDF object table.
 * PNG pixels are split into colour and alpha planes, each compressed with zlib; any other input
 * goes to decode_picture. The presence of the rgb field then tells add_image_xobject_copy which
 * bytes and which filter to use, so the two functions must agree on it.
 */
#include <zlib.h>

#include <algorithm>

#include "appearance/picture.h"
#include "appearance/picture_codec.h"

namespace ovlix {
namespace {

bool is_png(ByteView file) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return file.size() >= sizeof kSignature && std::equal(std::begin(kSignature), std::end(kSignature), file.begin());
}

Result<Bytes> deflate(const Bytes& data) {
  // The worst-case compressed size; compress2 then overwrites size with the real length, to which
  // the buffer is cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  const int status = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
  if (status != Z_OK) return make_error(std::string("zlib: ") + zError(status));
  out.resize(size);
  return out;
}

pdf::Dict image_dict(const char* color_space, const char* filter, uint32_t width, uint32_t height) {
  return pdf::Dict{{"Type", pdf::name("XObject")}, {"Subtype", pdf::name("Image")},
                   {"Width", width},                {"Height", height},
                   {"ColorSpace", pdf::name(color_space)}, {"BitsPerComponent", 8},
                   {"Filter", pdf::name(filter)}};
}

}  // namespace

Result<DecodedPicture> decode_user_picture(ByteView file) {
  if (!is_png(file)) {
    auto picture = decode_picture(file);
    if (!picture) {
      // decode_picture names its stage; the caller names the option instead.
      std::string message = picture.message();
      const std::string stage = "decode image: ";
      if (message.rfind(stage, 0) == 0) message.erase(0, stage.size());
      return make_error(message);
    }
    picture->alpha.reset();  // a JPEG is opaque
    return picture;
  }
  OVLIX_TRY_ASSIGN(const RgbaImage image, decode_png(file));
  Bytes rgb(image.pixels.size() / 4 * 3);
  Bytes alpha(image.pixels.size() / 4);
  // One alpha value below 255 is enough to clear this; a fully opaque picture gets no alpha plane
  // and so no soft mask.
  bool opaque = true;
  for (size_t i = 0; i < alpha.size(); ++i) {
    // Four source bytes become three plus one: for i = 2, bytes 8 to 10 go to rgb 6 to 8 and byte
    // 11 becomes alpha[2].
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(4 * i), 3,
                rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
    alpha[i] = image.pixels[4 * i + 3];
    opaque = opaque && alpha[i] == 255;
  }
  DecodedPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  OVLIX_TRY_ASSIGN(picture.rgb, deflate(rgb));
  if (!opaque) {
    OVLIX_TRY_ASSIGN(picture.alpha, deflate(alpha));
  }
  return picture;
}

pdf::ObjRef add_image_xobject_copy(pdf::ObjectTable& objects, const DecodedPicture& picture) {
  const bool lossless = picture.rgb.has_value();
  pdf::Dict image = image_dict("DeviceRGB", lossless ? "FlateDecode" : "DCTDecode", picture.width, picture.height);
  if (picture.alpha) {
    // The mask is added first because the image dictionary needs its reference. It is a grey image
    // with the same width and height as the picture.
    const pdf::ObjRef mask = objects.add(
        pdf::Stream{image_dict("DeviceGray", "FlateDecode", picture.width, picture.height), *picture.alpha, {}});
    image.set("SMask", mask);
  }
  return objects.add(pdf::Stream{std::move(image), lossless ? *picture.rgb : picture.jpeg, {}});
}

}  // namespace ovlix
