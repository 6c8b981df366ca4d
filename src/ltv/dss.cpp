#include "ltv/dss.h"

#include <algorithm>
#include <map>

#include "crypto/openssl_support.h"
#include "fields/form_registry.h"
#include "pdf/object_model_errors.h"
#include "pdf/save_update.h"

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

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One kind of blob: its array in the store and in a VRI entry.
struct BlobKind {
  const char* store_key;  // names without the "/"
  const char* vri_key;
  const std::vector<Bytes>* blobs;
};

// What one kind of blob gives: the streams the VRI entry lists (reused or
// new, each once) and the new ones, which the store's array gains.
struct KindStreams {
  std::vector<ObjRef> listed;
  std::vector<ObjRef> added;
};

// The streams that an earlier store's array holds, by their decoded bytes.
// Streams whose filters cannot be undone are left out: a blob equal to one
// of them is simply written again.
std::map<Bytes, ObjRef> known_streams(QPDFObjectHandle array) {
  std::map<Bytes, ObjRef> known;
  if (!array.isArray()) return known;
  for (QPDFObjectHandle item : array.getArrayAsVector()) {
    if (!item.isIndirect() || !item.isStream()) continue;
    pdf::object_model_partial([&] {
      const auto data = item.getStreamData(qpdf_dl_generalized);
      known.emplace(Bytes(data->getBuffer(), data->getBuffer() + data->getSize()), pdf::ref_of(item));
    });
  }
  return known;
}

KindStreams add_streams(pdf::DocumentUpdate& update, QPDFObjectHandle earlier_array,
                        const std::vector<Bytes>& blobs) {
  std::map<Bytes, ObjRef> known = known_streams(earlier_array);
  KindStreams out;
  for (const Bytes& blob : blobs) {
    auto [found, is_new] = known.try_emplace(blob);
    if (is_new) {
      found->second = update.add(pdf::Stream{Dict{}, blob});
      out.added.push_back(found->second);
    }
    if (std::find(out.listed.begin(), out.listed.end(), found->second) == out.listed.end()) {
      out.listed.push_back(found->second);
    }
  }
  return out;
}

// Appends the new references to the store's array: an array held by
// reference is extended in place, a direct one is copied and extended.
Result<void> extend_store_array(pdf::DocumentUpdate& update, Dict& store, const char* key,
                                QPDFObjectHandle earlier_array, const std::vector<ObjRef>& added) {
  if (added.empty()) return {};
  if (earlier_array.isIndirect() && earlier_array.isArray()) {
    OVLIX_TRY_ASSIGN(Array* array, update.take_over_array(pdf::ref_of(earlier_array)));
    array->insert(array->end(), added.begin(), added.end());
    return {};
  }
  Array array = earlier_array.isArray() ? pdf::array_from(earlier_array) : Array{};
  array.insert(array.end(), added.begin(), added.end());
  store.set(key, std::move(array));
  return {};
}

// Adds the VRI entry unless the key already has one (which must stay as it
// is: validators reject a changed entry).
Result<void> add_vri_entry(pdf::DocumentUpdate& update, Dict& store, QPDFObjectHandle earlier_vri,
                           const std::string& key, const std::vector<BlobKind>& kinds,
                           const std::vector<KindStreams>& streams) {
  if (earlier_vri.isDictionary() && earlier_vri.hasKey("/" + key)) return {};
  Dict entry{{"Type", name("VRI")}};
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (!streams[i].listed.empty()) {
      entry.set(kinds[i].vri_key, Array(streams[i].listed.begin(), streams[i].listed.end()));
    }
  }
  const ObjRef entry_ref = update.add(pdf::Value(std::move(entry)));
  if (earlier_vri.isIndirect() && earlier_vri.isDictionary()) {
    OVLIX_TRY_ASSIGN(Dict* vri, update.take_over_dict(pdf::ref_of(earlier_vri)));
    vri->set(key, entry_ref);
    return {};
  }
  Dict vri = earlier_vri.isDictionary() ? pdf::dict_from(earlier_vri) : Dict{};
  vri.set(key, entry_ref);
  store.set("VRI", update.add(pdf::Value(std::move(vri))));
  return {};
}

// Whether the catalog already declares the ETSI extension at level 5 or
// above, so that it need not be written again.
bool declares_esic(QPDFObjectHandle catalog) {
  QPDFObjectHandle extensions = catalog.getKey("/Extensions");
  if (!extensions.isDictionary()) return false;
  QPDFObjectHandle esic = extensions.getKey("/ESIC");
  if (!esic.isDictionary()) return false;
  QPDFObjectHandle level = esic.getKey("/ExtensionLevel");
  return level.isInteger() && level.getIntValue() >= 5;
}

Result<void> declare_store(pdf::DocumentUpdate& update, ObjRef catalog,
                           const std::optional<ObjRef>& new_store) {
  QPDFObjectHandle catalog_handle = update.document().object(catalog);
  if (!new_store && declares_esic(catalog_handle)) return {};
  OVLIX_TRY_ASSIGN(Dict* catalog_dict, update.take_over_dict(catalog));
  if (new_store) catalog_dict->set("DSS", *new_store);
  if (declares_esic(catalog_handle)) return {};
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
  return {};
}

Result<Bytes> write_store(pdf::LoadedDocument& document, const DssMaterial& material,
                          const std::optional<std::string>& key) {
  OVLIX_TRY_ASSIGN(const ObjRef catalog, fields::catalog_ref(document));
  QPDFObjectHandle earlier = document.object(catalog).getKey("/DSS");
  const bool earlier_is_dict = earlier.isDictionary();
  auto earlier_entry = [&](const char* entry) {
    return earlier_is_dict ? earlier.getKey(std::string("/") + entry) : QPDFObjectHandle::newNull();
  };

  pdf::DocumentUpdate update(document);
  const std::vector<BlobKind> kinds = {{"Certs", "Cert", &material.certificates},
                                       {"CRLs", "CRL", &material.crls},
                                       {"OCSPs", "OCSP", &material.ocsp_responses}};
  std::vector<KindStreams> streams;
  for (const BlobKind& kind : kinds) {
    streams.push_back(add_streams(update, earlier_entry(kind.store_key), *kind.blobs));
  }

  // An earlier store held by reference is extended in place; otherwise a
  // new one starts with whatever a direct store held.
  Dict fresh{{"Type", name("DSS")}};
  Dict* store = &fresh;
  if (earlier_is_dict && earlier.isIndirect()) {
    OVLIX_TRY_ASSIGN(store, update.take_over_dict(pdf::ref_of(earlier)));
  } else if (earlier_is_dict) {
    const Dict carried = pdf::dict_from(earlier);
    for (const auto& [entry, value] : carried.entries()) fresh.set(entry, value);
  }
  for (size_t i = 0; i < kinds.size(); ++i) {
    OVLIX_TRY(extend_store_array(update, *store, kinds[i].store_key, earlier_entry(kinds[i].store_key),
                                 streams[i].added));
  }
  if (key) OVLIX_TRY(add_vri_entry(update, *store, earlier_entry("VRI"), *key, kinds, streams));

  std::optional<ObjRef> new_store;
  if (store == &fresh) new_store = update.add(pdf::Value(std::move(fresh)));
  OVLIX_TRY(declare_store(update, catalog, new_store));
  OVLIX_TRY_ASSIGN(const SplitFile saved, pdf::save_update(update));
  return saved.joined();
}

}  // namespace

Result<std::string> vri_key_at(ByteView pdf, const ByteRange& range) {
  // The /Contents string fills the gap of the byte range: "<" at a, ">"
  // just before b.
  const uint64_t open = range[1];
  const uint64_t end = range[2];
  if (open + 2 > end || end > pdf.size() || pdf[open] != '<' || pdf[end - 1] != '>' ||
      (end - open) % 2 != 0) {
    return make_error("no signature /Contents at its byte range");
  }
  Bytes value;
  value.reserve((end - open - 2) / 2);
  for (uint64_t i = open + 1; i + 1 < end; i += 2) {
    const int high = hex_value(pdf[i]);
    const int low = hex_value(pdf[i + 1]);
    if (high < 0 || low < 0) return make_error("no signature /Contents at its byte range");
    value.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return upper_hex(crypto::digest(crypto::DigestKind::kSha1, value));
}

Result<Bytes> add_dss(ByteView pdf, const DssMaterial& material, const std::optional<ByteRange>& validated,
                      const std::optional<std::string>& password) {
  std::optional<std::string> key;
  if (validated) {
    OVLIX_TRY_ASSIGN(key, vri_key_at(pdf, *validated));
  }
  OVLIX_TRY_ASSIGN(auto document, pdf::LoadedDocument::load(pdf, "load", password));
  return pdf::object_model_call([&] { return write_store(*document, material, key); });
}

}  // namespace ovlix
