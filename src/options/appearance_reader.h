// Reading the appearance keys of an options document.
#pragma once

#include <nlohmann/json.hpp>

#include "appearance/appearance_options.h"
#include "appearance/appearance_request.h"
#include "base/result.h"

namespace ovlix {

// The appearance keys of an options document (anything but an object reads
// as no keys). Wrongly typed values read as absent, so they fall back to
// their defaults. `image`: "", "none" and "false" show nothing, "cn" the
// name box; anything else, of any type, and no key at all select the
// built-in logo. `image_rect` is [x, y, w, h] exactly (non-numbers count as
// 0); `mark_gradient` keeps the colours that parse, and needs two.
AppearanceRequest read_appearance_request(const nlohmann::json& doc);

// Reads and lays out the appearance. Fails only when the selected picture
// cannot be decoded ("decode image: {}").
Result<AppearanceOptions> build_appearance_options(const nlohmann::json& doc);

// The appearance of a signature with widgets to draw, or the defaults
// (nothing decoded) for an invisible one.
Result<AppearanceOptions> appearance_if_visible(const nlohmann::json& doc, bool visible);

}  // namespace ovlix
