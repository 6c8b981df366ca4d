#include "pdfutil/document_update.h"

namespace ovlix::pdf {

Value raw_value(QPDFObjectHandle handle) {
  if (handle.isIndirect()) return ref_of(handle);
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
  if (Dict* held = objects_.dict(ref)) return held;
  QPDFObjectHandle handle = document_.object(ref);
  if (handle.isStream()) {
    Stream stream;
    stream.dict = dict_from(handle.getDict());
    stream.dict.remove("Length");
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
