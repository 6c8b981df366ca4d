/*
 * Builds the dictionaries that describe a signature and the fields it locks. The signature
 * dictionary is complete except for its byte range and contents, which are written as tagged
 * placeholders to be filled after saving. The lock scope comes from one helper, so the signature's
 * FieldMDP reference and the field's own /Lock agree when given the same names.
 */
#include "fields/signature_dict.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "branding/brand.h"
#include "pdf/byte_range.h"

namespace ovlix::fields {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::name;

// A single "*" anywhere in the list locks every field, whatever other names stand beside it.
bool locks_all(const std::vector<std::string>& lock_fields) {
  return std::find(lock_fields.begin(), lock_fields.end(), "*") != lock_fields.end();
}

// /Action and, for /Include, /Fields of a FieldMDP transform or a lock.
void add_lock_scope(Dict& dict, const std::vector<std::string>& lock_fields) {
  if (locks_all(lock_fields)) {
    dict.set("Action", name("All"));
    return;
  }
  dict.set("Action", name("Include"));
  Array names;
  for (const std::string& field : lock_fields) {
    if (field != "*") names.push_back(pdf::text_string(field));
  }
  dict.set("Fields", std::move(names));
}

Dict transform_params() {
  return Dict{{"Type", name("TransformParams")}, {"V", name("1.2")}};
}

}  // namespace

Result<void> check_contents_size(uint64_t contents_size) {
  // The limit itself is allowed: 16777216 bytes pass, one more fails.
  if (contents_size <= kMaxContentsSize) return {};
  return make_error("contents_size " + std::to_string(contents_size) + " is more than the " +
                    std::to_string(kMaxContentsSize) + " bytes a signature may reserve");
}

std::string pdf_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 0 are written as 202501.
  std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d+00'00'", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

Dict signature_dictionary(const SignatureFields& fields) {
  Dict sig;
  sig.set("Type", name("Sig"));
  sig.set("Filter", name("Adobe.PPKLite"));
  sig.set("Prop_Build", Dict{{"App", Dict{{"Name", pdf::literal(build_properties_name())}}}});
  sig.set("SubFilter", name(fields.sub_filter));
  // The slot tag sets this raw text apart from ordinary values, as with /Contents below.
  sig.set("ByteRange", pdf::Raw{std::string(kByteRangePlaceholder), pdf::Slot::kByteRange});
  std::string contents;
  // Two hexadecimal digits for each byte plus the angle brackets: 8192 bytes take 16386
  // characters. The size is not checked here, so sizes from outside should pass
  // check_contents_size first.
  contents.reserve(2 * fields.contents_size + 2);
  contents += '<';
  contents.append(2 * fields.contents_size, '0');
  contents += '>';
  sig.set("Contents", pdf::Raw{std::move(contents), pdf::Slot::kContents});
  // A given time wins for either sub-filter and is written as it stands, so it must already be a
  // PDF date.
  if (fields.signing_time) {
    sig.set("M", pdf::literal(*fields.signing_time));
  } else if (fields.sub_filter == kSubFilterCades) {
    sig.set("M", pdf::literal(pdf_date_now()));
  }
  if (fields.name) sig.set("Name", pdf::text_string(*fields.name));
  if (fields.reason) sig.set("Reason", pdf::text_string(*fields.reason));
  if (fields.location) sig.set("Location", pdf::text_string(*fields.location));

  Array references;
  // Certification and locking are independent: a signature may carry both references, one or none.
  if (fields.certification_level) {
    Dict params = transform_params();
    params.set("P", *fields.certification_level);
    references.push_back(Dict{{"Type", name("SigRef")},
                              {"TransformMethod", name("DocMDP")},
                              {"TransformParams", std::move(params)}});
  }
  if (!fields.lock_fields.empty()) {
    Dict params = transform_params();
    add_lock_scope(params, fields.lock_fields);
    // FieldMDP refers to the catalog, so a caller that locks fields must set it.
    references.push_back(Dict{{"Type", name("SigRef")},
                              {"TransformMethod", name("FieldMDP")},
                              {"TransformParams", std::move(params)},
                              {"Data", fields.catalog}});
  }
  // Left out when there are no references, rather than written as an empty array.
  if (!references.empty()) sig.set("Reference", std::move(references));
  return sig;
}

std::optional<Dict> field_lock_dictionary(const std::vector<std::string>& lock_fields) {
  if (lock_fields.empty()) return std::nullopt;
  Dict lock{{"Type", name("SigFieldLock")}};
  add_lock_scope(lock, lock_fields);
  return lock;
}

}  // namespace ovlix::fields
