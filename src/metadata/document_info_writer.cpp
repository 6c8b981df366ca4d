#include "metadata/document_info_writer.h"

#include <string>
#include <utility>
#include <vector>

#include "branding/stamp_producer.h"
#include "fields/form_registry.h"
#include "pdf/signature_count.h"
#include "pdf/object_model_errors.h"
#include "pdf/pdf_value.h"
#include "pdf/qpdf_session.h"
#include "pdf/save_update.h"

namespace ovlix {
namespace {

// The given entries in key order, as text strings: ASCII stays a literal
// string, anything else is UTF-16BE with a byte-order mark, in hexadecimal.
std::vector<std::pair<const char*, pdf::String>> info_entries(const std::vector<InfoValue>& values) {
  std::vector<std::pair<const char*, pdf::String>> entries;
  for (const InfoValue& value : values) {
    pdf::String text = pdf::text_string(value.text);
    // Anything text_string turned into UTF-16BE: its bytes are binary,
    // which a literal string leaves at the mercy of line-end rewriting.
    text.hex = text.bytes != value.text;
    entries.emplace_back(value.entry, std::move(text));
  }
  return entries;
}

// The information dictionary as an incremental update: the input's own
// (taken over) or a new one, with the entries and the producer.
Result<SplitFile> write_info_update(pdf::LoadedDocument& document, const std::vector<InfoValue>& values) {
  OVLIX_TRY_ASSIGN(const pdf::ObjRef catalog, fields::catalog_ref(document));
  pdf::DocumentUpdate update(document);
  QPDFObjectHandle input_info = document.trailer().getKey("/Info");
  pdf::Dict* info = nullptr;
  if (input_info.isIndirect()) {
    if (!input_info.isDictionary()) return make_error("trailer /Info is not a dictionary");
    OVLIX_TRY_ASSIGN(info, update.take_over_dict(pdf::ref_of(input_info)));
  } else {
    const pdf::ObjRef fresh = update.add(pdf::Value(pdf::Dict{}));
    update.set_trailer_info(fresh);
    info = update.objects().dict(fresh);
  }
  for (auto& [entry, text] : info_entries(values)) info->set(entry, std::move(text));
  stamp_producer(update, catalog);
  return pdf::save_update(update);
}

Error would_break(const std::string& why, size_t signatures) {
  return make_error(why + ": writing its metadata would break its " + std::to_string(signatures) +
                    " existing signature" + (signatures == 1 ? "" : "s"));
}

// An update appended to `pdf`, so that its signatures stay valid.
Result<Bytes> update_signed(QPDF& qpdf, ByteView pdf, const std::vector<InfoValue>& values, size_t signatures) {
  // Every refusal of a signed input is made here, before the update is
  // built.
  if (qpdf.isEncrypted()) {
    return would_break("an encrypted PDF cannot take an unencrypted update", signatures);
  }
  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(pdf));
  if (document->repaired()) {
    return would_break("the PDF's cross-reference data is damaged, so the file would be rewritten",
                       signatures);
  }
  OVLIX_TRY_ASSIGN(const SplitFile file, write_info_update(*document, values));
  return file.joined();
}

// QPDF writes a string in hexadecimal only when its bytes look binary
// enough; some UTF-16BE texts (CJK, kana) it would write as literals.
bool qpdf_writes_hex(const pdf::String& text) {
  return QPDFObjectHandle::newString(text.bytes).unparse().starts_with('<');
}

// QPDF leaves an uncompressed stream so only when its dictionary names it
// /Type /Metadata; an XMP packet must stay readable in clear.
void keep_xmp_uncompressed(QPDF& qpdf) {
  QPDFObjectHandle xmp = qpdf.getRoot().getKey("/Metadata");
  if (!xmp.isStream()) return;
  QPDFObjectHandle dict = xmp.getDict();
  if (!dict.hasKey("/Type") && !dict.hasKey("/Filter")) {
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
  }
}

// The whole document written again by QPDF, with the entries and the
// producer.
Result<Bytes> rewrite_whole(QPDF& qpdf, const std::vector<InfoValue>& values) {
  QPDFObjectHandle trailer = qpdf.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isIndirect()) {
    info = qpdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  if (!info.isDictionary()) return make_error("trailer /Info is not a dictionary");
  bool all_hex_written = true;
  for (const auto& [entry, text] : info_entries(values)) {
    info.replaceKey(std::string("/") + entry, QPDFObjectHandle::newString(text.bytes));
    if (text.hex && !qpdf_writes_hex(text)) all_hex_written = false;
  }
  stamp_producer(qpdf);
  keep_xmp_uncompressed(qpdf);
  QPDFWriter writer(qpdf);
  // The same input and entries give the same bytes: the second /ID element
  // follows from the content (which the writer cannot do while encrypting).
  if (!qpdf.isEncrypted()) writer.setDeterministicID(true);
  OVLIX_TRY_ASSIGN(Bytes rewritten, pdf::write_whole(writer));
  // (An encrypted document's strings are all written in hexadecimal.)
  if (all_hex_written || qpdf.isEncrypted()) return rewritten;

  // The entries QPDF wrote as literal strings are set again, in
  // hexadecimal, by an update to the rewritten file.
  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(rewritten));
  OVLIX_TRY_ASSIGN(const SplitFile file, write_info_update(*document, values));
  return file.joined();
}

}  // namespace

Result<Bytes> write_document_info(ByteView pdf, const std::vector<InfoValue>& values) {
  pdf::OpenAttempt opened = pdf::attempt_open(pdf);
  if (!opened.qpdf) return opened.failure.at("load PDF");
  QPDF& qpdf = *opened.qpdf;
  return pdf::object_model_call([&]() -> Result<Bytes> {
    if (!qpdf.getTrailer().getKey("/Root").isIndirect()) {
      return make_error("trailer /Root is not a reference");
    }
    // A rewrite would break every signature the input holds.
    if (const size_t signatures = pdf::count_signatures(qpdf); signatures != 0) {
      return update_signed(qpdf, pdf, values, signatures);
    }
    return rewrite_whole(qpdf, values);
  });
}

}  // namespace ovlix
