#include "branding/stamp_producer.h"
#include "cms/cms_reader.h"
#include "cms/credentials.h"
#include "cms/signed_data.h"
#include "fields/change_permissions.h"
#include "ops/field_operations.h"
#include "fields/field_tree.h"
#include "fields/form_registry.h"
#include "fields/signature_dict.h"
#include "ops/signature_request.h"
#include "options/sign_options.h"
#include "pdf/object_model_errors.h"
#include "pdf/prepared_document.h"
#include "pdf/save_update.h"

namespace ovlix {
namespace {

using pdf::ObjRef;

constexpr uint64_t kFieldContentsSize = 8192;

// The field whose full name equals `wanted`: as decoded text, or as the
// raw bytes of the strings (older files hold raw UTF-8 there).
Result<fields::FormField> find_field(pdf::LoadedDocument& document, const std::string& wanted) {
  QPDFObjectHandle form = document.qpdf().getRoot().getKey("/AcroForm");
  if (form.isNull()) return make_error("no AcroForm");
  if (!form.isDictionary()) {
    return make_error(form.isIndirect() ? "/AcroForm is not a dictionary" : "bad AcroForm");
  }
  if (!form.hasKey("/Fields")) return make_error("no Fields");
  if (!form.getKey("/Fields").isArray()) return make_error("/AcroForm /Fields is not an array");
  for (fields::FormField& field : fields::all_form_fields(document)) {
    if (field.named(wanted)) return std::move(field);
  }
  return make_error("signature field '" + wanted + "' not found");
}

// The named field and, when it is placed several times, the fields below
// it (each its own widget).
std::vector<fields::FormField> fields_to_sign(pdf::LoadedDocument& document,
                                             const fields::FormField& field) {
  std::vector<fields::FormField> out{field};
  const std::string prefix = field.full_name + ".";
  for (fields::FormField& below : fields::all_form_fields(document)) {
    if (below.full_name.starts_with(prefix)) out.push_back(std::move(below));
  }
  return out;
}

// Each field must be an unsigned signature field that no earlier signature
// locks. `shown` is the name the caller asked for; fields below it are
// named by their place under it.
Result<void> check_signable(pdf::LoadedDocument& document, const std::vector<fields::FormField>& targets,
                            const std::string& shown) {
  const std::string& top = targets.front().full_name;
  for (const fields::FormField& target : targets) {
    const std::string name = shown + target.full_name.substr(top.size());
    QPDFObjectHandle dict = target.dict;
    const std::string type = fields::field_type(dict);
    if (type != "/Sig") {
      return make_error("field '" + name + "' is not a signature field (" +
                        (type.empty() ? std::string("no /FT") : "/FT " + type) + ")");
    }
    if (dict.hasKey("/V")) return make_error("signature field '" + name + "' is already signed");
  }
  return fields::check_fields_unlocked(document, targets);
}

// Points a field without kid fields at the signature (a parent of fields
// stays as it is: its kids are the signed fields) and says whether it did.
// Widgets below it without a name of their own (an older layout) carry /V
// too: poppler and MuPDF read a widget's signature from the widget itself
// and would otherwise report the field as unsigned.
Result<bool> point_at(pdf::DocumentUpdate& update, QPDFObjectHandle field, ObjRef sig) {
  if (!fields::kid_fields(field).empty()) return false;
  OVLIX_TRY_ASSIGN(pdf::Dict* field_dict, update.take_over_dict(pdf::ref_of(field)));
  field_dict->set("V", sig);
  for (QPDFObjectHandle widget : fields::widget_kids(field)) {
    auto widget_dict = update.take_over_dict(pdf::ref_of(widget));
    if (widget_dict.ok()) (*widget_dict)->set("V", sig);
  }
  return true;
}

Result<PreparedDocument> prepare_field(pdf::LoadedDocument& document, const SignOptions& options,
                                       const std::string& signer_name) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  OVLIX_TRY(fields::check_changes_allowed(document));
  OVLIX_TRY_ASSIGN(const fields::FormField field, find_field(document, options.field_name));
  const std::vector<fields::FormField> targets = fields_to_sign(document, field);
  OVLIX_TRY(check_signable(document, targets, options.field_name));

  pdf::DocumentUpdate update(document);
  fields::SignatureFields sig_fields;
  sig_fields.sub_filter = std::string(options.pades ? fields::kSubFilterCades : fields::kSubFilterPkcs7);
  sig_fields.contents_size = kFieldContentsSize;
  sig_fields.name = signer_name;
  sig_fields.reason = options.reason;
  sig_fields.location = options.location;
  sig_fields.catalog = catalog;
  const ObjRef sig = update.add(pdf::Value(fields::signature_dictionary(sig_fields)));

  bool pointed = false;
  for (const fields::FormField& target : targets) {
    OVLIX_TRY_ASSIGN(const bool this_one, point_at(update, target.dict, sig));
    pointed = pointed || this_one;
  }
  // Kids that lead back to their parents leave no field to hold the value:
  // a signature no field names would be written for nothing.
  if (!pointed) return make_error("signature field '" + options.field_name + "' has no field to hold the signature");
  stamp_producer(update, catalog);
  OVLIX_TRY_ASSIGN(pdf::SignatureUpdate saved, pdf::save_signature_update(update));
  return finish_prepared(std::move(saved.file), saved.placeholder);
}

}  // namespace

Result<SplitFile> sign_field(ByteView pdf, ByteView pfx, std::string_view options_text) {
  OVLIX_TRY_ASSIGN(const SignOptions options, parse_sign_options(options_text, Operation::kSignField));
  OVLIX_TRY_ASSIGN(const Credentials credentials, load_credentials(pfx, options.password));
  const std::string signer_name = signer_display_name(credentials.certificate);

  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(pdf));
  Result<PreparedDocument> prepared =
      pdf::object_model_call([&] { return prepare_field(*document, options, signer_name); });
  if (!prepared.ok()) return std::move(prepared).take_error();

  OVLIX_TRY_ASSIGN(const Bytes cms, build_signed_data(signed_data_input(prepared->covered(), credentials, options)));
  OVLIX_TRY(embed_prepared(*prepared, cms));
  return std::move(prepared->file);
}

}  // namespace ovlix
