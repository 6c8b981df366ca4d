/*
 * Moves objects of a loaded input document into an incremental update, converting QPDF handles
 * into the update's own value types. The take-over methods first look for a copy already held in
 * the update's object table, and only then read the input, convert it and store the result.
 * Conversion is shallow by default: dict_from and array_from pass each entry to raw_value, which
 * keeps a direct value as PDF text and an indirect one as a reference. structured_value is the
 * deep form, which raw_value needs for encrypted documents.
 */
#include "pdfutil/document_update.h"

namespace ovlix::pdf {

namespace {

// Strings of printable text are written as literals; any other bytes (keys,
// identifiers) as hex.
bool reads_as_text(const std::string& bytes) {
  // Taken as unsigned, so that a byte such as 0xE9 compares above 0x7E instead of as a negative
  // number. An empty string counts as text.
  for (unsigned char c : bytes) {
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c > 0x7E) return false;
  }
  return true;
}

bool owned_by_encrypted_document(const QPDFObjectHandle& handle) {
  QPDF* owner = handle.getOwningQPDF();
  return owner != nullptr && owner->isEncrypted();
}

}  // namespace

Value structured_value(QPDFObjectHandle handle) {
  // Tested first because QPDF's type tests look through a reference: without this, the target
  // would be copied in place, and objects that refer to each other would recurse without end.
  if (handle.isIndirect()) return ref_of(handle);
  if (handle.isBool()) return handle.getBoolValue();
  if (handle.isInteger()) return static_cast<int64_t>(handle.getIntValue());
  // The number stays in its textual form, so no digits are lost to a floating-point conversion.
  if (handle.isReal()) return Real{handle.getRealValue()};
  // QPDF gives names and dictionary keys with their slash, the update's types hold them without:
  // "/Sig" becomes "Sig".
  if (handle.isName()) return Name{handle.getName().substr(1)};
  if (handle.isString()) {
    std::string bytes = handle.getStringValue();
    // Decided before the bytes are moved out on the next line.
    const bool hex = !reads_as_text(bytes);
    return String{std::move(bytes), hex};
  }
  if (handle.isArray()) {
    Array out;
    for (QPDFObjectHandle item : handle.getArrayAsVector()) out.push_back(structured_value(item));
    return out;
  }
  if (handle.isDictionary()) {
    Dict out;
    for (const std::string& key : handle.getKeys()) out.set(key.substr(1), structured_value(handle.getKey(key)));
    return out;
  }
  return Value();
}

Value raw_value(QPDFObjectHandle handle) {
  if (handle.isIndirect()) return ref_of(handle);
  // The strings of an encrypted document are encrypted again when the
  // update is written, so they must stay values, not text.
  if (owned_by_encrypted_document(handle)) return structured_value(handle);
  return Raw{handle.unparse()};
}

Dict dict_from(QPDFObjectHandle dictionary) {
  Dict dict;
  for (const std::string& key : dictionary.getKeys()) {
    dict.set(key.substr(1), raw_value(dictionary.getKey(key)));
  }
  return dict;
}

Array array_from(QPDFObjectHandle array) {
  Array out;
  for (QPDFObjectHandle item : array.getArrayAsVector()) out.push_back(raw_value(item));
  return out;
}

Result<Dict*> DocumentUpdate::take_over_dict(ObjRef ref) {
  // A held copy wins over the input, so earlier edits are kept.
  if (Dict* held = objects_.dict(ref)) return held;
  QPDFObjectHandle handle = document_.object(ref);
  if (handle.isStream()) {
    Stream stream;
    stream.dict = dict_from(handle.getDict());
    // Once the data can change, a copied /Length could contradict it.
    stream.dict.remove("Length");
    // The undecoded data, which still matches the /Filter entries copied with the dictionary.
    const auto data = handle.getRawStreamData();
    stream.data.assign(data->getBuffer(), data->getBuffer() + data->getSize());
    objects_.put(ref, std::move(stream));
  } else if (handle.isDictionary()) {
    objects_.put(ref, Value(dict_from(handle)));
  } else {
    return make_error("object " + std::to_string(ref.number) + " " +
                      std::to_string(ref.generation) + " is not a dictionary");
  }
  return objects_.dict(ref);
}

Result<Array*> DocumentUpdate::take_over_array(ObjRef ref) {
  // An object already held is never read from the input again, even when it is not an array:
  // replacing it would discard what the update holds.
  if (ObjectBody* held = objects_.find(ref)) {
    if (auto* value = std::get_if<Value>(held)) {
      if (Array* array = value->as<Array>()) return array;
    }
    return make_error("object " + std::to_string(ref.number) + " is not an array");
  }
  QPDFObjectHandle handle = document_.object(ref);
  if (!handle.isArray()) {
    return make_error("object " + std::to_string(ref.number) + " " +
                      std::to_string(ref.generation) + " is not an array");
  }
  objects_.put(ref, Value(array_from(handle)));
  // The entry was stored as an array on the line before, so neither the lookup nor the cast can
  // come back empty.
  return std::get<Value>(*objects_.find(ref)).as<Array>();
}

}  // namespace ovlix::pdf
