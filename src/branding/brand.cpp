#include "branding/brand.h"

#include <array>
#include <cstring>
#include <mutex>

namespace ovlix {
namespace {

// The stored value lives in a fixed array, so reading and writing it under
// the lock never allocates and cannot fail while the lock is held.
struct BrandStore {
  std::mutex lock;
  std::array<char, kMaxBrandLength> value{};
  size_t length = 0;
};

BrandStore& brand_store() {
  static BrandStore store;
  return store;
}

}  // namespace

std::string filter_brand(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (out.size() == kMaxBrandLength) break;
    if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

void store_brand(std::string_view filtered) {
  BrandStore& store = brand_store();
  const size_t length = std::min(filtered.size(), kMaxBrandLength);
  std::lock_guard<std::mutex> guard(store.lock);
  std::memcpy(store.value.data(), filtered.data(), length);
  store.length = length;
}

std::string brand_text() {
  std::array<char, kMaxBrandLength> value;
  size_t length;
  {
    BrandStore& store = brand_store();
    std::lock_guard<std::mutex> guard(store.lock);
    value = store.value;
    length = store.length;
  }
  std::string text(kDefaultBrand);
  if (length != 0) {
    text += '_';
    text.append(value.data(), length);
  }
  return text;
}

std::string build_properties_name() {
  return brand_text() + " " + std::string(kLibraryVersion);
}

std::string branded_default_field_name() { return brand_text() + "_1"; }

}  // namespace ovlix
