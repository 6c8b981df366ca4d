/*
 * Adds a decoded picture to the object table as an image XObject whose colour data is its JPEG,
 * with the alpha, if present, as a separate greyscale image of the same size. The rgb samples play
 * no part here.
 */
#include "appearance/picture.h"

namespace ovlix {
namespace {

pdf::Dict image_dict(const char* color_space, const char* filter, uint32_t width, uint32_t height) {
  return pdf::Dict{
      {"Type", pdf::name("XObject")},
      {"Subtype", pdf::name("Image")},
      {"Width", width},
      {"Height", height},
      {"ColorSpace", pdf::name(color_space)},
      {"BitsPerComponent", 8},
      {"Filter", pdf::name(filter)},
  };
}

}  // namespace

pdf::ObjRef add_image_xobject(pdf::ObjectTable& objects, const DecodedPicture& picture) {
  // Both streams are already encoded and keep exactly the filter given here.
  pdf::Dict image = image_dict("DeviceRGB", "DCTDecode", picture.width, picture.height);
  if (picture.alpha) {
    // Added first because the image's dictionary needs the mask's reference.
    const pdf::ObjRef mask = objects.add(pdf::Stream{
        image_dict("DeviceGray", "FlateDecode", picture.width, picture.height), {}, *picture.alpha});
    image.set("SMask", mask);
  }
  return objects.add(pdf::Stream{std::move(image), {}, picture.jpeg});
}

}  // namespace ovlix
