/*
 * Walks the form's fields and turns those of type /Sig that hold a signature dictionary into
 * SignatureField entries. signature_fields looks up the catalog's /Perms /DocMDP once and hands it
 * to add_entry together with one shared set of object ids already seen. add_entry copies the
 * dictionary's values and has read_references fill in permission and lock before it turns to the
 * field's own /Lock.
 */
#include "verify/signature_fields.h"

#include <set>

#include "pdf/field_walk.h"

namespace ovlix::verify {
namespace {

std::string name_of(QPDFObjectHandle value) {
  if (!value.isName()) return "";
  std::string name = value.getName();
  // QPDF returns names with their leading slash, so "/Include" becomes "Include".
  return name.empty() ? name : name.substr(1);
}

// Serves both FieldMDP parameters and a field's /Lock, as both carry /Action and /Fields. A
// missing /Action leaves the action empty, and entries that are not strings are skipped.
FieldLock read_lock(QPDFObjectHandle dict) {
  FieldLock lock;
  lock.action = name_of(dict.getKey("/Action"));
  QPDFObjectHandle fields = dict.getKey("/Fields");
  if (fields.isArray()) {
    for (QPDFObjectHandle f : fields.getArrayAsVector()) {
      if (f.isString()) lock.fields.push_back(f.getUTF8Value());
    }
  }
  return lock;
}

// DocMDP and FieldMDP references of a signature dictionary.
void read_references(QPDFObjectHandle sig, SignatureField& entry) {
  QPDFObjectHandle references = sig.getKey("/Reference");
  if (!references.isArray()) return;
  for (QPDFObjectHandle ref : references.getArrayAsVector()) {
    if (!ref.isDictionary()) continue;
    const std::string method = name_of(ref.getKey("/TransformMethod"));
    QPDFObjectHandle params = ref.getKey("/TransformParams");
    if (method == "DocMDP") {
      // Stays 2 when /P is missing or not an integer; a later DocMDP reference overwrites an
      // earlier one.
      int p = 2;  // the default permission
      if (params.isDictionary() && params.getKey("/P").isInteger()) p = params.getKey("/P").getIntValueAsInt();
      entry.docmdp = p;
    } else if (method == "FieldMDP" && params.isDictionary()) {
      entry.lock = read_lock(params);
    }
  }
}

void add_entry(QPDFObjectHandle field, const std::string& name, QPDFObjectHandle perms_docmdp,
               std::set<QPDFObjGen>& seen, std::vector<SignatureField>& out) {
  QPDFObjectHandle sig = field.getKey("/V");
  // An empty signature field has no /V dictionary and yields no entry.
  if (!sig.isDictionary() || !sig.getKey("/Contents").isString()) return;
  // The first field reached names a shared signature. A direct dictionary has no object id of its
  // own, so it skips this test.
  if (sig.isIndirect() && !seen.insert(sig.getObjGen()).second) return;
  SignatureField entry;
  entry.field_name = name;
  entry.sub_filter = name_of(sig.getKey("/SubFilter"));
  entry.document_timestamp =
      sig.getKey("/Type").isNameAndEquals("/DocTimeStamp") || entry.sub_filter == "ETSI.RFC3161";
  const std::string contents = sig.getKey("/Contents").getStringValue();
  entry.contents.assign(contents.begin(), contents.end());
  entry.byte_range = pdf::byte_range_numbers(sig);
  entry.holder = pdf::holder_of(field, sig);
  if (sig.getKey("/M").isString()) entry.claimed_time = sig.getKey("/M").getUTF8Value();
  read_references(sig, entry);
  // Both must be indirect, since direct objects all report the id 0 0 and would compare equal.
  entry.certification = perms_docmdp.isDictionary() && sig.isIndirect() && perms_docmdp.isIndirect() &&
                        perms_docmdp.getObjGen() == sig.getObjGen();
  // A lock from the signature's own FieldMDP reference takes precedence over the field's.
  if (!entry.lock && field.getKey("/Lock").isDictionary()) entry.lock = read_lock(field.getKey("/Lock"));
  out.push_back(std::move(entry));
}

}  // namespace

std::vector<SignatureField> signature_fields(QPDF& qpdf) {
  std::vector<SignatureField> out;
  QPDFObjectHandle root = qpdf.getRoot();
  QPDFObjectHandle form = root.getKey("/AcroForm");
  if (!form.isDictionary() || !form.getKey("/Fields").isArray()) return out;
  QPDFObjectHandle perms = root.getKey("/Perms");
  QPDFObjectHandle perms_docmdp = perms.isDictionary() ? perms.getKey("/DocMDP") : QPDFObjectHandle::newNull();
  std::set<QPDFObjGen> seen;
  pdf::walk_form_fields(qpdf, pdf::FieldKids::kTitled, [&](const pdf::FieldNode& node) {
    if (node.type() == "/Sig") add_entry(node.dict, node.full_name(), perms_docmdp, seen, out);
    return true;
  });
  return out;
}

}  // namespace ovlix::verify
