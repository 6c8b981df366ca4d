// The signature dictionary with its placeholders, its signature references
// (certification and field locking) and the field lock dictionary.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "pdf/pdf_value.h"

namespace ovlix::fields {

inline constexpr std::string_view kSubFilterCades = "ETSI.CAdES.detached";
inline constexpr std::string_view kSubFilterPkcs7 = "adbe.pkcs7.detached";

// The most room a signature placeholder may reserve. The placeholder is
// written out in full (twice its size in hexadecimal), so an unchecked size
// from the options would be an allocation of any size; real signatures with
// embedded revocation data stay far below this.
inline constexpr uint64_t kMaxContentsSize = 16ull << 20;

// Message: "contents_size {} is more than the {} bytes a signature may reserve".
Result<void> check_contents_size(uint64_t contents_size);

struct SignatureFields {
  std::string sub_filter;
  uint64_t contents_size = 0;             // bytes reserved for the CMS
  std::optional<std::string> signing_time;  // /M, verbatim
  std::optional<std::string> name;
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<int> certification_level;  // 1..3: DocMDP reference
  std::vector<std::string> lock_fields;     // non-empty: FieldMDP reference
  pdf::ObjRef catalog;                      // /Data of the FieldMDP reference
};

// /Type /Sig ... with the /ByteRange and /Contents placeholders. /M is the
// given time, else the current UTC time for the CAdES sub-filter only.
pdf::Dict signature_dictionary(const SignatureFields& fields);

// The /Lock dictionary of the signed field; nothing when no field is locked.
std::optional<pdf::Dict> field_lock_dictionary(const std::vector<std::string>& lock_fields);

// The current UTC time as a PDF date: D:YYYYMMDDHHmmSS+00'00'.
std::string pdf_date_now();

}  // namespace ovlix::fields
