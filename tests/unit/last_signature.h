// The last signature of a signed PDF, taken apart for the tests: its CMS
// (the /Contents value without its zero padding) and the bytes its byte
// range covers. Header-only, for the unit tests, which reach the DER reader
// through the static core.
#pragma once

#include <gtest/gtest.h>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/bytes.h"
#include "der/der.h"
#include "pdf_fixture.h"

namespace ovlix::test {

struct LastSignature {
  Bytes cms;
  Bytes covered;
};

inline LastSignature last_signature(const Bytes& pdf) {
  LastSignature last;
  auto doc = open_pdf(pdf);
  for (QPDFObjectHandle field : form_fields(*doc)) {
    QPDFObjectHandle value = field.getKey("/V");
    if (!value.isDictionary() || !value.getKey("/Contents").isString()) continue;
    const std::string contents = value.getKey("/Contents").getStringValue();
    der::Reader reader(as_bytes(contents));
    ByteView whole;
    EXPECT_TRUE(reader.read_any(nullptr, nullptr, &whole));
    last.cms = to_bytes(whole);
    QPDFObjectHandle range = value.getKey("/ByteRange");
    last.covered.clear();
    for (int i = 0; i + 1 < range.getArrayNItems(); i += 2) {
      const auto at = static_cast<size_t>(range.getArrayItem(i).getIntValue());
      const auto length = static_cast<size_t>(range.getArrayItem(i + 1).getIntValue());
      last.covered.insert(last.covered.end(), pdf.begin() + at, pdf.begin() + at + length);
    }
  }
  return last;
}

}  // namespace ovlix::test
