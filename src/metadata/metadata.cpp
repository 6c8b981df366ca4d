/*
 * Sets entries of a PDF's information dictionary from JSON options and returns the whole document
 * written again by QPDF. set_metadata parses the options before it opens the PDF, so when both are
 * bad the options error is reported. rewrite_with_metadata then changes the opened document in
 * memory and writes it out.
 */
#include "metadata/metadata.h"

#include <array>

#include "branding/stamp_producer.h"
#include "options/json_values.h"
#include "options/options_json.h"
#include "pdfutil/pdf_value.h"
#include "pdfutil/qpdf_session.h"

namespace ovlix {
namespace {

struct InfoKey {
  const char* option;
  const char* entry;
};
// Pairs each JSON option with its dictionary key; the names can differ, as "application" sets
// /Creator.
constexpr std::array<InfoKey, 7> kInfoKeys = {{{"title", "/Title"},
                                               {"author", "/Author"},
                                               {"subject", "/Subject"},
                                               {"keywords", "/Keywords"},
                                               {"application", "/Creator"},
                                               {"created", "/CreationDate"},
                                               {"modified", "/ModDate"}}};

Result<Bytes> rewrite_with_metadata(QPDF& qpdf, const nlohmann::json& doc) {
  QPDFObjectHandle trailer = qpdf.getTrailer();
  if (!trailer.getKey("/Root").isIndirect()) return make_error("trailer /Root is not a reference");
  QPDFObjectHandle info = trailer.getKey("/Info");
  // A missing /Info reads as a null object, which is not indirect, so it gets a new dictionary
  // here too.
  if (!info.isIndirect()) {
    info = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  // Only an indirect /Info taken from the input can fail this test, since the branch above makes a
  // dictionary.
  if (!info.isDictionary()) return make_error("trailer /Info is not a dictionary");
  for (const InfoKey& key : kInfoKeys) {
    // An option without a value leaves the entry that is already there untouched.
    if (auto value = read_text(doc, key.option)) {
      info.replaceKey(key.entry, QPDFObjectHandle::newString(pdf::text_string(*value).bytes));
    }
  }
  stamp_producer(qpdf);
  QPDFWriter writer(qpdf);
  return pdf::write_whole(writer);
}

}  // namespace

Result<Bytes> set_metadata(ByteView pdf, std::string_view metadata_text) {
  OVLIX_TRY_ASSIGN(const nlohmann::json doc, parse_options_json(metadata_text));
  auto opened = pdf::open_qpdf(pdf);
  if (!opened.ok()) return with_prefix("load PDF", opened.message());
  // QPDF reports many malformed structures by throwing; the exception becomes an error result here
  // instead of reaching the caller.
  try {
    return rewrite_with_metadata(**opened, doc);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

}  // namespace ovlix
