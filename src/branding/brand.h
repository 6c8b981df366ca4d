// The process-wide brand: a short lower-case tag that callers set to mark
// documents as produced through their integration ("Ovlix_js").
#pragma once

#include <string>
#include <string_view>

namespace ovlix {

inline constexpr std::string_view kLibraryVersion = "1.0.5";
inline constexpr std::string_view kDefaultBrand = "Ovlix";
inline constexpr size_t kMaxBrandLength = 12;

// Keeps the ASCII letters and digits of `text` in order, up to 12 of them,
// lower-cased. `text` must be valid UTF-8 (non-ASCII characters are dropped).
std::string filter_brand(std::string_view text);

// Replaces the stored brand value (already filtered).
void store_brand(std::string_view filtered);

// "Ovlix" while no brand is stored, else "Ovlix_" followed by the stored value.
std::string brand_text();

// "<brand text> 1.0.5": the application name in each signature's build
// properties (/Prop_Build << /App << /Name (...) >> >>).
std::string build_properties_name();

// "<brand text>_1": the field name used when the caller asks for the default.
std::string branded_default_field_name();

}  // namespace ovlix
