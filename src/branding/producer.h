// The producer text stamped into every document the library writes, and the
// rewrite of the producer in an XMP metadata packet.
#pragma once

#include <optional>
#include <string>

#include "base/bytes.h"

namespace ovlix {

// "<first part, branded>©<second part>", e.g.
// "Ovlix 1.0.5; PDF signatures © 2026 Ovlix developers".
std::string producer_text();

// The first 20 bytes of the unbranded first part: a packet that already
// holds them is left alone by the XMP rewrite.
std::string producer_marker();

// Replaces the content of the first <pdf:Producer> element, or else the value
// of the first pdf:Producer="..." attribute, with the producer text. Returns
// nothing when the packet is not UTF-8, already holds the marker, or has
// neither form.
std::optional<std::string> rewrite_xmp_producer(ByteView xmp);

}  // namespace ovlix
