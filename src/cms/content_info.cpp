/*
 * Steps through the ContentInfo, its type OID, its [0] wrapper and the SignedData in turn.
 */
#include "cms/content_info.h"

#include <string>

#include "cms/oids.h"

namespace ovlix {

bool open_signed_data(ByteView cms, der::Reader* signed_data, Trailing trailing) {
  der::Reader outer(cms), content_info, explicit_content;
  std::string type;
  // outer.empty() tells of trailing bytes only once the ContentInfo has been read.
  return outer.read(der::kSequence, &content_info) && (trailing == Trailing::kAllowed || outer.empty()) &&
         content_info.read_oid_text(&type) && type == oid::kSignedData &&
         content_info.read(der::context_constructed(0), &explicit_content) &&
         explicit_content.read(der::kSequence, signed_data);
}

}  // namespace ovlix
