/*
 * Reads how a QPDF document is encrypted and applies the same encryption to the objects of an
 * update. UpdateEncryption::of checks the handler, version and revision, then keeps the file key
 * and separate methods for strings, streams and embedded files. seal works with these on a copy of
 * an object: seal_value walks the value and encrypts its strings, stream_method picks the method
 * for stream data, and both kinds of data go through encrypt, which derives the key.
 */
#include "pdf/update_encryption.h"

#include <optional>

#include "pdf/object_cipher.h"

namespace ovlix::pdf {
namespace {

// Takes null so that the result of a dictionary lookup can be passed straight in: an absent entry,
// or one that is not a name, gives false. Names are compared without a slash here, unlike those
// QPDF returns.
bool has_name(const Value* value, std::string_view text) {
  const Name* n = value != nullptr ? value->as<Name>() : nullptr;
  return n != nullptr && n->text == text;
}

// A signature or document timestamp dictionary, whose /Contents is written
// in clear (the placeholders this library writes are Raw text anyway; this
// covers earlier ones inside objects taken over from the input).
bool is_signature_dictionary(const Dict& dict) {
  // /ByteRange marks a signature only when /Type is absent; with some other /Type the dictionary
  // is treated as an ordinary one.
  const Value* type = dict.get("Type");
  return has_name(type, "Sig") || has_name(type, "DocTimeStamp") || (type == nullptr && dict.has("ByteRange"));
}

// Whether a stream's /Filter (a name or an array of names) names /Crypt.
bool names_crypt_filter(const Dict& dict) {
  const Value* filter = dict.get("Filter");
  if (filter == nullptr) return false;
  if (has_name(filter, "Crypt")) return true;
  if (const Array* filters = filter->as<Array>()) {
    for (const Value& item : *filters) {
      if (has_name(&item, "Crypt")) return true;
    }
  }
  return false;
}

std::string describe(ObjRef ref) {
  return "object " + std::to_string(ref.number) + " " + std::to_string(ref.generation);
}

}  // namespace

Result<UpdateEncryption> UpdateEncryption::of(QPDF& qpdf) {
  int revision = 0, permissions = 0, version = 0;
  QPDF::encryption_method_e stream_method = QPDF::e_none, string_method = QPDF::e_none,
                            file_method = QPDF::e_none;
  if (!qpdf.isEncrypted(revision, permissions, version, stream_method, string_method, file_method)) {
    return make_error("internal: the document is not encrypted");
  }
  QPDFObjectHandle dict = qpdf.getTrailer().getKey("/Encrypt");
  QPDFObjectHandle filter = dict.getKey("/Filter");
  // QPDF names keep their slash, so the comparison includes it and the message drops it with
  // substr(1).
  if (!filter.isNameAndEquals("/Standard")) {
    return make_error("its encryption uses the " + (filter.isName() ? filter.getName().substr(1) : "unnamed") +
                      " security handler; only password encryption (the standard handler) can be kept");
  }
  if (version != 1 && version != 2 && version != 4 && version != 5) {
    return make_error("its encryption version V" + std::to_string(version) + " is not supported");
  }
  if (revision < 2 || revision > 6) {
    return make_error("its encryption revision R" + std::to_string(revision) + " is not supported");
  }

  UpdateEncryption encryption;
  encryption.version_ = version;
  encryption.revision_ = revision;
  if (version < 4) {
    // Before crypt filters, everything is RC4.
    encryption.strings_ = encryption.streams_ = encryption.embedded_files_ = Method::kRc4;
  } else {
    // Gives nothing for a method outside these four, so one unknown crypt filter refuses the whole
    // document before any data is encrypted.
    auto method = [](QPDF::encryption_method_e m) -> std::optional<Method> {
      switch (m) {
        case QPDF::e_none: return Method::kIdentity;
        case QPDF::e_rc4: return Method::kRc4;
        case QPDF::e_aes: return Method::kAesV2;
        case QPDF::e_aesv3: return Method::kAesV3;
        default: return std::nullopt;
      }
    };
    const auto strings = method(string_method), streams = method(stream_method), files = method(file_method);
    if (!strings || !streams || !files) {
      return make_error("its crypt filters use a method other than RC4, AESV2 or AESV3");
    }
    encryption.strings_ = *strings;
    encryption.streams_ = *streams;
    encryption.embedded_files_ = *files;
    QPDFObjectHandle metadata = dict.getKey("/EncryptMetadata");
    // Only a boolean false turns metadata encryption off; a missing or mistyped entry counts as
    // true. Below V4 the entry is not read and the member keeps its default, true.
    encryption.encrypt_metadata_ = !metadata.isBool() || metadata.getBoolValue();
  }
  encryption.file_key_ = qpdf.getEncryptionKey();
  if (encryption.file_key_.empty()) return make_error("its encryption key is not available");
  return encryption;
}

// For RC4 and AESV2 the key depends on `ref`, which must be the number and generation the object
// is written under, or a reader derives a different key and cannot decrypt it.
Result<Bytes> UpdateEncryption::encrypt(Method method, ObjRef ref, ByteView data) const {
  if (method == Method::kIdentity) return Bytes(data.begin(), data.end());
  // Algorithm 1: MD5 over the file key, the object's number and generation
  // (and "sAlT" for AES), cut to at most 16 bytes; AESV3 takes the file key.
  const std::string key = QPDF::compute_data_key(file_key_, static_cast<int>(ref.number), ref.generation,
                                                 method == Method::kAesV2, version_, revision_);
  // AESV2 and AESV3 share the CBC cipher; what differs here is the key.
  const ObjectCipher cipher = method == Method::kRc4 ? ObjectCipher::kRc4 : ObjectCipher::kAesCbc;
  return encrypt_with(cipher, as_bytes(key), data);
}

// Changes `value` in place and can fail halfway through, which is why seal hands it a copy. Nested
// strings have no object number of their own, so the recursion passes the enclosing object's `ref`
// down unchanged.
Result<void> UpdateEncryption::seal_value(Value& value, ObjRef ref) const {
  if (String* text = value.as<String>()) {
    if (strings_ == Method::kIdentity) return {};  // written as they are
    OVLIX_TRY_ASSIGN(const Bytes sealed, encrypt(strings_, ref, as_bytes(text->bytes)));
    text->bytes.assign(sealed.begin(), sealed.end());
    // Encrypted bytes can take any value, so the string is marked as hexadecimal.
    text->hex = true;
  } else if (Array* array = value.as<Array>()) {
    for (Value& item : *array) OVLIX_TRY(seal_value(item, ref));
  } else if (Dict* dict = value.as<Dict>()) {
    const bool signature = is_signature_dictionary(*dict);
    for (const auto& [key, item] : dict->entries()) {
      if (signature && key == "Contents") continue;
      OVLIX_TRY(seal_value(*dict->get(key), ref));
    }
  } else if (const Raw* raw = value.as<Raw>()) {
    // Marked placeholders are written in clear; any other raw text would
    // hide strings from encryption.
    if (raw->slot == Slot::kNone) {
      return make_error("internal: " + describe(ref) + " holds raw text that cannot be encrypted");
    }
  }
  return {};
}

UpdateEncryption::Method UpdateEncryption::stream_method(const Dict& dict) const {
  const Value* type = dict.get("Type");
  // Must come before the general case: metadata falls through to the ordinary stream method unless
  // the document leaves it in clear.
  if (has_name(type, "Metadata") && !encrypt_metadata_) return Method::kIdentity;
  if (has_name(type, "EmbeddedFile")) return embedded_files_;
  return streams_;
}

Result<ObjectBody> UpdateEncryption::seal(ObjRef ref, const ObjectBody& body) const {
  if (const Value* value = std::get_if<Value>(&body)) {
    Value sealed = *value;
    OVLIX_TRY(seal_value(sealed, ref));
    return ObjectBody(std::move(sealed));
  }
  const Stream& stream = std::get<Stream>(body);
  // Checked before anything is encrypted, because stream_method knows only the document's default
  // methods, not one chosen by the stream itself.
  if (names_crypt_filter(stream.dict)) {
    return make_error(describe(ref) + " names its own crypt filter and cannot be encrypted again");
  }
  Stream sealed;
  Value dict = stream.dict;
  OVLIX_TRY(seal_value(dict, ref));
  sealed.dict = std::move(*dict.as<Dict>());
  OVLIX_TRY_ASSIGN(sealed.data, encrypt(stream_method(stream.dict), ref, stream.content()));
  return ObjectBody(std::move(sealed));
}

}  // namespace ovlix::pdf
