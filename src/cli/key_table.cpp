/*
 * Fetches the library's option table as JSON, turns it into entries and answers lookups over them.
 * The first lookup triggers the fetch and later ones share the same vector, so entry pointers stay
 * valid while the program runs normally. A failed fetch leaves that vector empty for good: lookups
 * then find nothing, and flag_key ends the process.
 */
#include "key_table.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include <nlohmann/json.hpp>

#include "help.h"
#include "ovlix.h"

namespace ovlix_cli {
namespace {

using nlohmann::json;

std::vector<OptionKeyInfo> fetch_option_keys() {
  std::vector<OptionKeyInfo> keys;
  uint8_t* out = nullptr;
  size_t out_len = 0;
  // The buffer goes back through ovlix_free on the failure path as well as after parsing.
  if (ovlix_option_keys(&out, &out_len) != OVLIX_OK) {
    ovlix_free(out, out_len);
    return keys;
  }
  // Exceptions are off here, so malformed JSON gives a discarded value, which is not an object and
  // leads to the empty result.
  const json table = json::parse(out, out + out_len, nullptr, false);
  ovlix_free(out, out_len);
  if (!table.is_object() || !table["keys"].is_array()) return keys;
  for (const json& key : table["keys"]) {
    OptionKeyInfo info;
    info.name = key.value("name", "");
    info.kind = key.value("kind", "");
    info.read_by = key.value("read_by", std::vector<std::string>{});
    info.default_value = key.value("default", "");
    info.meaning = key.value("meaning", "");
    info.example = key.value("example", "");
    keys.push_back(std::move(info));
  }
  return keys;
}

// Optimal string alignment distance: a swap of two neighbours counts once,
// as typing errors usually are.
size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // With "tsa_ulr" against "tsa_url", the last cell sees "lr" facing "rl" and takes d[5][5] +
      // 1 = 1, where substitutions alone would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

bool OptionKeyInfo::read_by_operation(std::string_view operation) const {
  return std::find(read_by.begin(), read_by.end(), operation) != read_by.end();
}

const std::vector<OptionKeyInfo>& option_keys() {
  static const std::vector<OptionKeyInfo> keys = fetch_option_keys();
  return keys;
}

std::string nearest_option_key(std::string_view name, std::string_view operation) {
  // Close means at most a third of the name's letters wrong, and at most 3.
  const size_t limit = std::min<size_t>(3, std::max<size_t>(1, name.size() / 3));
  std::string best;
  size_t best_distance = limit + 1;
  for (const OptionKeyInfo& key : option_keys()) {
    if (!key.read_by_operation(operation)) continue;
    const size_t distance = edit_distance(name, key.name);
    // Starting at limit + 1 makes this one test enforce the limit too. On a tie the key earlier in
    // the table stays.
    if (distance < best_distance) {
      best = key.name;
      best_distance = distance;
    }
  }
  return best;
}

const OptionKeyInfo* find_option_key(std::string_view name) {
  for (const OptionKeyInfo& key : option_keys()) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

std::string flag_key(std::string_view name, std::string_view kind) {
  const OptionKeyInfo* known = find_option_key(name);
  // A key with the wrong kind is treated like a missing one, so a caller gets a name back only
  // when both match.
  if (known == nullptr || known->kind != kind) {
    std::cerr << "ovlix: internal error: option \"" << name << "\" is not in the library's table as a " << kind
              << "\n";
    std::exit(kExitInternal);
  }
  return known->name;
}

}  // namespace ovlix_cli
