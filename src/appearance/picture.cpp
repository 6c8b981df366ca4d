// Placeholder until the picture codec lands.
#include "appearance/picture.h"

namespace ovlix {

Result<DecodedPicture> decode_picture(ByteView) { return make_error("decode image: not available"); }

pdf::ObjRef add_image_xobject(pdf::ObjectTable& objects, const DecodedPicture&) {
  return objects.add(pdf::Value());
}

ByteView builtin_logo_png() { return {}; }
ByteView builtin_check_mark_png() { return {}; }

}  // namespace ovlix
