// The last signature of a signed PDF, taken apart for the tests: its CMS
// (the /Contents value without its zero padding) and the bytes its byte
// range covers. The signature made last is the one whose byte range reaches
// furthest into the file. Header-only, for the unit tests, which reach the
// library's readers through the static core.
#pragma once

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "der/der.h"
#include "pdf_fixture.h"
#include "verify/signature_fields.h"

namespace ovlix::test {

struct LastSignature {
  Bytes cms;
  Bytes covered;
};

// Empty parts, with a test failure, when the file has no signature, its
// range leaves the file or its /Contents is no DER element.
inline LastSignature last_signature(const Bytes& pdf) {
  auto doc = open_pdf(pdf);
  const std::vector<verify::SignatureField> fields = verify::signature_fields(*doc);
  const verify::SignatureField* last = nullptr;
  const auto reach = [](const verify::SignatureField& f) { return (*f.byte_range)[2] + (*f.byte_range)[3]; };
  for (const verify::SignatureField& field : fields) {
    if (!field.byte_range || field.byte_range->size() != 4) continue;
    if (last == nullptr || reach(field) > reach(*last)) last = &field;
  }
  if (last == nullptr) {
    ADD_FAILURE() << "no signature with a /ByteRange of two parts";
    return {};
  }
  LastSignature parts;
  const std::vector<int64_t>& range = *last->byte_range;
  for (size_t i = 0; i < range.size(); i += 2) {
    const int64_t at = range[i], length = range[i + 1];
    if (at < 0 || length < 0 || at > static_cast<int64_t>(pdf.size()) ||
        length > static_cast<int64_t>(pdf.size()) - at) {
      ADD_FAILURE() << "field " << last->field_name << ": byte range [" << range[0] << " " << range[1] << " "
                    << range[2] << " " << range[3] << "] outside a file of " << pdf.size() << " bytes";
      return {};
    }
    parts.covered.insert(parts.covered.end(), pdf.begin() + at, pdf.begin() + at + length);
  }
  der::Reader reader(last->contents);
  ByteView whole;
  if (!reader.read_any(nullptr, nullptr, &whole)) {
    ADD_FAILURE() << "field " << last->field_name << ": /Contents is no DER element";
    return {};
  }
  parts.cms = to_bytes(whole);
  return parts;
}

}  // namespace ovlix::test
