// The objects of one incremental update: new objects, numbered after the
// highest number in use in the input, and objects taken over from the input
// to be written again in full under their own numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "pdf/pdf_value.h"

namespace ovlix::pdf {

class ObjectTable {
 public:
  // `highest_in_use`: the highest object number of the input document.
  explicit ObjectTable(uint32_t highest_in_use) : next_number_(highest_in_use + 1) {}

  // Adds a new object under the next free number (generation 0).
  ObjRef add(ObjectBody body);
  // Puts a body under an existing number (an object taken over from the
  // input), replacing what the table held for it.
  void put(ObjRef ref, ObjectBody body);

  ObjectBody* find(ObjRef ref);
  const ObjectBody* find(ObjRef ref) const;
  // The dictionary of an object held by the table (a dictionary value or a
  // stream's dictionary); nothing when it holds no such object.
  Dict* dict(ObjRef ref);

  // Every object, in ascending number.
  const std::map<ObjRef, ObjectBody>& objects() const { return objects_; }
  // One above the highest number used so far, input included.
  uint32_t next_number() const { return next_number_; }

 private:
  std::map<ObjRef, ObjectBody> objects_;
  uint32_t next_number_;
};

}  // namespace ovlix::pdf
