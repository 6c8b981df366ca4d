/*
 * Builds an incremental update by copying input objects into an object table, where they are
 * edited while the input stays as it was. take_over_dict and take_over_array look in the table
 * first and copy on a miss, through dict_from and array_from, which keep references as references.
 * Page objects have to be read before the update is constructed, since its numbering starts above
 * them; include_made_pages then runs once the table holds what the caller touched.
 */
#include "pdf/document_update.h"

#include "pdf/signature_count.h"

namespace ovlix::pdf {

namespace {

// Strings of printable text are written as literals; any other bytes (keys,
// identifiers) as hex.
bool reads_as_text(const std::string& bytes) {
  // One byte outside printable ASCII, tab and line ends turns the whole string to hex; an empty
  // string counts as text.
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
  // Testing for a reference first keeps the recursion finite, since a cycle between objects passes
  // through a reference. It also means that a stream, which is always indirect, comes out as one.
  if (handle.isIndirect()) return ref_of(handle);
  if (handle.isBool()) return handle.getBoolValue();
  if (handle.isInteger()) return static_cast<int64_t>(handle.getIntValue());
  if (handle.isReal()) return Real{handle.getRealValue()};
  // QPDF's names carry their slash and the update's do not: "/Type" becomes "Type". Dictionary
  // keys are cut the same way.
  if (handle.isName()) return Name{handle.getName().substr(1)};
  if (handle.isString()) {
    std::string bytes = handle.getStringValue();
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
    // Just the top level is opened up: without encryption a nested direct array or dictionary
    // arrives as Raw text, so code editing the result cannot count on finding an Array or Dict
    // there.
    dict.set(key.substr(1), raw_value(dictionary.getKey(key)));
  }
  return dict;
}

Array array_from(QPDFObjectHandle array) {
  Array out;
  for (QPDFObjectHandle item : array.getArrayAsVector()) out.push_back(raw_value(item));
  return out;
}

namespace {

// Made pages have numbers too; leaving them out would let a new object take one of theirs.
uint32_t highest_taken(LoadedDocument& document) {
  const PageObjects* pages = document.pages_if_read();
  return std::max(document.highest_object_number(), pages != nullptr ? pages->highest_made() : 0);
}

}  // namespace

// first_new_number_ is initialised from objects_, so it has to stay declared after it.
DocumentUpdate::DocumentUpdate(LoadedDocument& document)
    : document_(document), objects_(highest_taken(document)), first_new_number_(objects_.next_number()) {}

Result<void> DocumentUpdate::include_made_pages() {
  const PageObjects* pages = document_.pages_if_read();
  if (pages == nullptr || pages->made.empty()) return {};
  // A made page numbered this high could share its number with an object added to the update.
  if (pages->highest_made() >= first_new_number_) {
    return make_error("internal: the pages were read after the update started");
  }
  // A made node sits between a made page and the input object holding it,
  // so both directions are followed until nothing more comes in.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [made, where] : pages->made) {
      const bool has_made = objects_.find(made) != nullptr;
      const bool has_holder = objects_.find(where.holder) != nullptr;
      // With page 50 held by made node 40, and 40 by input object 3, touching 50 brings in 40, and
      // 40 brings in 3, in this pass or the next depending on the order of `made`. Each takeover
      // adds an object to the table, so the loop ends.
      if (has_made == has_holder) continue;
      OVLIX_TRY(take_over_dict(has_made ? where.holder : made));
      grew = true;
    }
  }
  std::optional<uint64_t> first_written;
  for (const auto& [made, where] : pages->made) {
    if (objects_.find(made) == nullptr) continue;
    if (!first_written || where.page_number < *first_written) first_written = where.page_number;
  }
  // Signatures are counted only when a made object is in the update, so a signed document can
  // still be updated as long as those stay out of it.
  if (first_written && count_signatures(document_.qpdf()) > 0) {
    return make_error("page " + std::to_string(*first_written) +
                      " is held directly in the page tree; giving it an object of its own would change "
                      "the page tree the existing signatures cover");
  }
  return {};
}

Result<Dict*> DocumentUpdate::take_over_dict(ObjRef ref) {
  if (Dict* held = objects_.dict(ref)) return held;
  QPDFObjectHandle handle = document_.object(ref);
  if (handle.isStream()) {
    Stream stream;
    stream.dict = dict_from(handle.getDict());
    stream.dict.remove("Length");
    // The data is copied still encoded, so the /Filter kept in the dictionary goes on describing
    // it.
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
  // An object already in the table is judged by its copy there: if that is not an array, the call
  // fails without looking at the input.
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
  return std::get<Value>(*objects_.find(ref)).as<Array>();
}

}  // namespace ovlix::pdf
