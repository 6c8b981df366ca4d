/*
 * Flattens the option key table into one compact JSON text, with the operations listed beside it.
 */
#include "ops/option_keys_report.h"

#include <nlohmann/json.hpp>

#include "options/option_keys.h"

namespace ovlix {

std::string option_keys_json() {
  using nlohmann::json;
  json operations = json::array();
  for (Operation op : kAllOperations) operations.push_back(operation_name(op));
  json keys = json::array();
  for (const OptionKey* key : all_option_keys()) {
    json read_by = json::array();
    // Walking kAllOperations gives each read_by list the same order as the operations array.
    for (Operation op : kAllOperations) {
      if (key->read_by.contains(op)) read_by.push_back(operation_name(op));
    }
    keys.push_back({{"name", key->name},
                    {"kind", kind_name(key->kind)},
                    {"read_by", std::move(read_by)},
                    {"default", key->default_value},
                    {"meaning", key->meaning},
                    {"example", key->example}});
  }
  // This json type sorts object members by name, so "keys" is written before "operations"; arrays
  // keep their order.
  return json{{"operations", std::move(operations)}, {"keys", std::move(keys)}}.dump();
}

}  // namespace ovlix
