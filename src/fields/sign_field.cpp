/*
 * Signs a signature field that already exists in the PDF. The signature dictionary with its
 * reserved room is attached to the field and its widgets and saved as an update; only then is the
 * CMS built over the covered bytes and embedded in the room. That order matters, because the
 * signature covers the saved file and any later change to those bytes would break it.
 */
#include "branding/stamp_producer.h"
#include "cms/cms_reader.h"
#include "cms/credentials.h"
#include "cms/signed_data.h"
#include "fields/field_operations.h"
#include "fields/form_registry.h"
#include "fields/signature_dict.h"
#include "options/sign_options.h"
#include "pdfutil/prepared_document.h"
#include "pdfutil/save_update.h"

namespace ovlix {
namespace {

using pdf::ObjRef;

// Bytes of CMS, written as 16384 hexadecimal digits in /Contents. The room is fixed before the CMS
// exists, so it cannot grow to fit.
constexpr uint64_t kFieldContentsSize = 8192;

// The top-level field whose /T equals `wanted`: as decoded text, or as the
// raw bytes of the string (older files hold raw UTF-8 there).
Result<ObjRef> find_field(pdf::LoadedDocument& document, const std::string& wanted) {
  QPDFObjectHandle form = document.qpdf().getRoot().getKey("/AcroForm");
  if (form.isNull()) return make_error("no AcroForm");
  if (!form.isDictionary()) {
    return make_error(form.isIndirect() ? "/AcroForm is not a dictionary" : "bad AcroForm");
  }
  if (!form.hasKey("/Fields")) return make_error("no Fields");
  QPDFObjectHandle fields = form.getKey("/Fields");
  if (!fields.isArray()) return make_error("/AcroForm /Fields is not an array");
  for (QPDFObjectHandle field : fields.getArrayAsVector()) {
    // The caller takes the field over by its reference, so a field held directly in the array
    // cannot be used and is passed over.
    if (!field.isIndirect() || !field.isDictionary()) continue;
    QPDFObjectHandle title = field.getKey("/T");
    if (!title.isString()) continue;
    if (title.getStringValue() == wanted || title.getUTF8Value() == wanted) return pdf::ref_of(field);
  }
  return make_error("signature field '" + wanted + "' not found");
}

// Widgets below the field (kids without a name of their own) carry /V too:
// poppler and MuPDF read a widget's signature from the widget itself and
// would otherwise report the field as unsigned.
void point_widget_kids_at(pdf::DocumentUpdate& update, ObjRef field, ObjRef sig) {
  QPDFObjectHandle kids = update.document().object(field).getKey("/Kids");
  if (!kids.isArray()) return;
  for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
    // A kid with its own /T is a separate field, not a widget of this one, and must not receive
    // the signature.
    if (!kid.isIndirect() || !kid.isDictionary() || kid.hasKey("/T")) continue;
    auto kid_dict = update.take_over_dict(pdf::ref_of(kid));
    // A kid that cannot be taken over is left as it was; the field itself still gets its /V.
    if (kid_dict.ok()) (*kid_dict)->set("V", sig);
  }
}

Result<PreparedDocument> prepare_field(pdf::LoadedDocument& document, const SignOptions& options,
                                       const std::string& signer_name) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  OVLIX_TRY_ASSIGN(const ObjRef field, find_field(document, options.field_name));

  pdf::DocumentUpdate update(document);
  fields::SignatureFields sig_fields;
  // This choice also decides /M: with the CAdES sub-filter signature_dictionary writes the current
  // time, and otherwise none, as no signing time is set here.
  sig_fields.sub_filter = std::string(options.pades ? fields::kSubFilterCades : fields::kSubFilterPkcs7);
  sig_fields.contents_size = kFieldContentsSize;
  sig_fields.name = signer_name;
  sig_fields.reason = options.reason;
  sig_fields.location = options.location;
  sig_fields.catalog = catalog;
  const ObjRef sig = update.add(pdf::Value(fields::signature_dictionary(sig_fields)));

  // Unlike a kid, the field has to be taken over: without its /V the signature would belong to
  // nothing.
  OVLIX_TRY_ASSIGN(pdf::Dict* field_dict, update.take_over_dict(field));
  field_dict->set("V", sig);
  point_widget_kids_at(update, field, sig);
  stamp_producer(update, catalog);
  // All changes must be in the update by now, since the byte range is settled by this save.
  OVLIX_TRY_ASSIGN(pdf::SignatureUpdate saved, pdf::save_signature_update(update));
  return finish_prepared(std::move(saved.file), saved.placeholder);
}

}  // namespace

Result<SplitFile> sign_field(ByteView pdf, ByteView pfx, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kSignField));
  // Loaded ahead of the PDF because the signer's name from the certificate goes into the signature
  // dictionary.
  OVLIX_TRY_ASSIGN(const Credentials credentials, load_credentials(pfx, options.password));
  const std::string signer_name = signer_display_name(credentials.certificate);

  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(pdf));
  // The empty error is only a starting value, so that the result can outlive the try block.
  Result<PreparedDocument> prepared = make_error("");
  try {
    prepared = prepare_field(*document, options, signer_name);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
  if (!prepared.ok()) return std::move(prepared).take_error();

  SignedDataInput input;
  input.data = prepared->covered();
  // Only a pointer is kept here, so the credentials must live until the signed data is built.
  input.credentials = &credentials;
  input.pades = options.pades;
  input.hash_algo = options.hash_algo;
  OVLIX_TRY_ASSIGN(const Bytes cms, build_signed_data(input));
  OVLIX_TRY(embed_prepared(*prepared, cms));
  return std::move(prepared->file);
}

}  // namespace ovlix
