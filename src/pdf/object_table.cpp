/*
 * Keeps an update's objects in a map by reference, beside a counter for new numbers. Both add()
 * and put() keep the counter above the numbers they store, so add() does not hand out a number
 * put() has used.
 */
#include "pdf/object_table.h"

namespace ovlix::pdf {

ObjRef ObjectTable::add(ObjectBody body) {
  const ObjRef ref{next_number_++, 0};
  objects_.insert_or_assign(ref, std::move(body));
  return ref;
}

void ObjectTable::put(ObjRef ref, ObjectBody body) {
  objects_.insert_or_assign(ref, std::move(body));
  // With 10 next, putting object 12 makes 13 next; putting object 5 changes nothing.
  if (ref.number >= next_number_) next_number_ = ref.number + 1;
}

ObjectBody* ObjectTable::find(ObjRef ref) {
  auto it = objects_.find(ref);
  return it == objects_.end() ? nullptr : &it->second;
}

const ObjectBody* ObjectTable::find(ObjRef ref) const {
  auto it = objects_.find(ref);
  return it == objects_.end() ? nullptr : &it->second;
}

Dict* ObjectTable::dict(ObjRef ref) {
  ObjectBody* body = find(ref);
  if (body == nullptr) return nullptr;
  if (auto* stream = std::get_if<Stream>(body)) return &stream->dict;
  return std::get<Value>(*body).as<Dict>();
}

}  // namespace ovlix::pdf
