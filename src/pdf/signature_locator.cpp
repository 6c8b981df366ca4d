#include "pdf/signature_locator.h"

#include "pdf/placeholder_reader.h"
#include "pdf/qpdf_session.h"
#include "pdf/xref_reader.h"

namespace ovlix::pdf {
namespace {

bool is_signature_dictionary(QPDFObjectHandle object) {
  return object.isDictionary() && object.hasKey("/ByteRange") && object.hasKey("/Contents");
}

// The four numbers of the dictionary's /ByteRange, when it holds four
// non-negative integers.
std::optional<ByteRange> byte_range_of(QPDFObjectHandle dictionary) {
  QPDFObjectHandle array = dictionary.getKey("/ByteRange");
  if (!array.isArray() || array.getArrayNItems() != 4) return std::nullopt;
  ByteRange range{};
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (!item.isInteger() || item.getIntValue() < 0) return std::nullopt;
    range[static_cast<size_t>(i)] = static_cast<uint64_t>(item.getIntValue());
  }
  return range;
}

Result<SignaturePlaceholder> locate_in(QPDF& qpdf, ByteView pdf) {
  auto entries = last_section_objects(qpdf, pdf);
  if (!entries.ok()) return make_error("no /ByteRange");
  std::vector<XrefEntry> signatures;
  for (const XrefEntry& entry : *entries) {
    if (is_signature_dictionary(qpdf.getObject(static_cast<int>(entry.ref.number), entry.ref.generation))) {
      signatures.push_back(entry);
    }
  }
  if (signatures.empty()) return make_error("no /ByteRange");
  if (signatures.size() > 1) {
    return make_error("the last update holds " + std::to_string(signatures.size()) + " signature dictionaries");
  }
  const XrefEntry& entry = signatures.front();
  OVLIX_TRY_ASSIGN(const SignaturePlaceholder placeholder, read_placeholder(pdf, entry.ref, entry.offset));
  const auto named = byte_range_of(qpdf.getObject(static_cast<int>(entry.ref.number), entry.ref.generation));
  if (!named || *named != placeholder.byte_range(pdf.size())) {
    return make_error("the /Contents to fill is not the gap that the signature's /ByteRange names");
  }
  return placeholder;
}

}  // namespace

Result<SignaturePlaceholder> locate_last_signature(ByteView pdf) {
  auto opened = open_qpdf(pdf);
  if (!opened.ok()) return make_error("no /ByteRange");
  try {
    return locate_in(**opened, pdf);
  } catch (const std::exception&) {
    // The object model throws on objects it cannot read; the caller is told
    // only that the file holds no placeholder to fill, as for any file
    // that cannot be read.
    return make_error("no /ByteRange");
  }
}

}  // namespace ovlix::pdf
