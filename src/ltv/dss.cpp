#include "ltv/dss.h"

#include <optional>

#include "cms/openssl_support.h"
#include "fields/form_registry.h"
#include "pdfutil/qpdf_session.h"
#include "pdfutil/save_update.h"

namespace ovlix {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::name;
using pdf::ObjRef;

std::string upper_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The VRI key of the signature dictionary (/Type /Sig with a string
// /Contents) that has the highest object number: SHA-1 of its /Contents.
std::optional<std::string> vri_key(pdf::LoadedDocument& document) {
  auto signature = pdf::find_object(document.qpdf(), /*from_highest=*/true, [](QPDFObjectHandle& object) {
    return object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Sig") &&
           object.getKey("/Contents").isString();
  });
  if (!signature) return std::nullopt;
  const std::string contents = signature->getKey("/Contents").getStringValue();
  return upper_hex(crypto::digest(crypto::DigestKind::kSha1, as_bytes(contents)));
}

// The elements of an earlier array entry: a direct array, or one held by
// reference (whose elements are copied so that none is lost).
Array earlier_array(QPDFObjectHandle store, const char* key) {
  QPDFObjectHandle value = store.getKey(key);
  return value.isArray() ? pdf::array_from(value) : Array{};
}

struct EarlierStore {
  Array certs, crls, ocsps;
  Dict vri;
};

EarlierStore read_earlier_store(QPDFObjectHandle catalog) {
  EarlierStore earlier;
  QPDFObjectHandle store = catalog.getKey("/DSS");
  if (!store.isDictionary()) return earlier;
  earlier.certs = earlier_array(store, "/Certs");
  earlier.crls = earlier_array(store, "/CRLs");
  earlier.ocsps = earlier_array(store, "/OCSPs");
  QPDFObjectHandle vri = store.getKey("/VRI");
  if (vri.isDictionary()) earlier.vri = pdf::dict_from(vri);
  return earlier;
}

std::vector<ObjRef> add_streams(pdf::DocumentUpdate& update, const std::vector<Bytes>& blobs) {
  std::vector<ObjRef> refs;
  for (const Bytes& blob : blobs) refs.push_back(update.add(pdf::Stream{Dict{}, blob}));
  return refs;
}

Array references(const std::vector<ObjRef>& refs) { return Array(refs.begin(), refs.end()); }

void set_if_not_empty(Dict& dict, const char* key, Array array) {
  if (!array.empty()) dict.set(key, std::move(array));
}

Result<Bytes> write_store(pdf::LoadedDocument& document, const DssMaterial& material) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  const std::optional<std::string> key = vri_key(document);
  QPDFObjectHandle catalog_handle = document.object(catalog);
  EarlierStore earlier = read_earlier_store(catalog_handle);

  pdf::DocumentUpdate update(document);
  const std::vector<ObjRef> certs = add_streams(update, material.certificates);
  const std::vector<ObjRef> crls = add_streams(update, material.crls);
  const std::vector<ObjRef> ocsps = add_streams(update, material.ocsp_responses);

  Dict vri = std::move(earlier.vri);
  if (key) {
    Dict entry{{"Type", name("VRI")}};
    set_if_not_empty(entry, "Cert", references(certs));
    set_if_not_empty(entry, "CRL", references(crls));
    set_if_not_empty(entry, "OCSP", references(ocsps));
    const ObjRef entry_ref = update.add(pdf::Value(std::move(entry)));
    vri.remove(*key);
    vri.set(*key, entry_ref);
  }
  std::optional<ObjRef> vri_ref;
  if (!vri.empty()) vri_ref = update.add(pdf::Value(std::move(vri)));

  Dict store{{"Type", name("DSS")}};
  auto joined = [](Array earlier_refs, const std::vector<ObjRef>& new_refs) {
    earlier_refs.insert(earlier_refs.end(), new_refs.begin(), new_refs.end());
    return earlier_refs;
  };
  set_if_not_empty(store, "Certs", joined(std::move(earlier.certs), certs));
  set_if_not_empty(store, "CRLs", joined(std::move(earlier.crls), crls));
  set_if_not_empty(store, "OCSPs", joined(std::move(earlier.ocsps), ocsps));
  if (vri_ref) store.set("VRI", *vri_ref);
  const ObjRef store_ref = update.add(pdf::Value(std::move(store)));

  OVLIX_TRY_ASSIGN(Dict* catalog_dict, update.take_over_dict(catalog));
  catalog_dict->set("DSS", store_ref);
  const Dict esic{{"Type", name("DeveloperExtensions")},
                  {"BaseVersion", name("1.7")},
                  {"ExtensionLevel", 5}};
  QPDFObjectHandle extensions = catalog_handle.getKey("/Extensions");
  if (extensions.isIndirect() && extensions.isDictionary()) {
    // Extend the referenced dictionary so that its other entries stay.
    OVLIX_TRY_ASSIGN(Dict* extensions_dict, update.take_over_dict(pdf::ref_of(extensions)));
    extensions_dict->set("ESIC", esic);
  } else {
    Dict extensions_dict = extensions.isDictionary() ? pdf::dict_from(extensions) : Dict{};
    extensions_dict.set("ESIC", esic);
    catalog_dict->set("Extensions", std::move(extensions_dict));
  }
  OVLIX_TRY_ASSIGN(const SplitFile saved, pdf::save_update(update));
  return saved.joined();
}

}  // namespace

Result<Bytes> add_dss(ByteView pdf, const DssMaterial& material, const std::optional<std::string>& password) {
  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(pdf, "load", password));
  try {
    return write_store(*document, material);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

}  // namespace ovlix
