/*
 * Works out which PDF/A part a document claims and adapts the signature's look and widget flags to
 * it. The catalog's metadata stream is decoded into a size-limited buffer, and the packet is
 * searched as plain text, without an XML parser. Both the appearance and the flag decision start
 * from that same lookup, which decodes the stream anew on each call.
 */
#include "fields/pdfa_declaration.h"

#include <cctype>
#include <stdexcept>

#include <qpdf/Pipeline.hh>

#include "pdf/object_model_errors.h"

namespace ovlix::fields {
namespace {

// XMP packets are a few kilobytes; a metadata stream that inflates beyond
// this is not read.
constexpr size_t kMaxXmpBytes = 4u << 20;

// A last pipeline stage (no next one) that gathers the decoded stream in memory.
class BoundedText : public Pipeline {
 public:
  BoundedText() : Pipeline("xmp", nullptr) {}
  void write(unsigned char const* data, size_t length) override {
    // Checked before appending, so the text never exceeds 4194304 bytes however far a small stream
    // inflates.
    if (text.size() + length > kMaxXmpBytes) throw std::length_error("xmp too large");
    text.append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}
  std::string text;
};

// Skips leading white space and reads at most three digits, so the value cannot overflow: " 2B"
// gives 2 and 1000 gives 100. No digits, or a value of zero, gives nothing.
std::optional<int> leading_number(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  int value = 0;
  size_t digits = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 3; ++at, ++digits) {
    value = value * 10 + (text[at] - '0');
  }
  if (digits == 0 || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> pdfa_part_of_xmp(std::string_view xmp) {
  constexpr std::string_view property = "pdfaid:part";
  // An occurrence without a usable number does not end the search; the next one is tried.
  for (size_t at = xmp.find(property); at != std::string_view::npos; at = xmp.find(property, at + 1)) {
    std::string_view rest = xmp.substr(at + property.size());
    size_t next = 0;
    while (next < rest.size() && std::isspace(static_cast<unsigned char>(rest[next]))) ++next;
    // Only white space follows the name, so no later occurrence can exist.
    if (next >= rest.size()) break;
    if (rest[next] == '=') {  // attribute: pdfaid:part="1"
      ++next;
      while (next < rest.size() && std::isspace(static_cast<unsigned char>(rest[next]))) ++next;
      if (next < rest.size() && (rest[next] == '"' || rest[next] == '\'')) {
        if (auto part = leading_number(rest.substr(next + 1))) return part;
      }
    } else if (rest[next] == '>' && (at == 0 || xmp[at - 1] == '<')) {  // element: <pdfaid:part>1<
      if (auto part = leading_number(rest.substr(next + 1))) return part;
    }
  }
  return std::nullopt;
}

std::optional<int> declared_pdfa_part(pdf::LoadedDocument& document) {
  // Metadata that cannot be read declares nothing.
  return pdf::object_model_or(
      [&]() -> std::optional<int> {
        QPDFObjectHandle metadata = document.trailer().getKey("/Root").getKey("/Metadata");
        if (!metadata.isStream()) return std::nullopt;
        BoundedText xmp;
        // A stream that cannot be decoded counts as no declaration; the last argument keeps qpdf
        // from warning about it.
        if (!metadata.pipeStreamData(&xmp, 0, qpdf_dl_generalized, true)) return std::nullopt;
        return pdfa_part_of_xmp(xmp.text);
      },
      std::optional<int>());
}

Result<AppearanceOptions> appearance_for(pdf::LoadedDocument& document, const AppearanceOptions& appearance) {
  const std::optional<int> part = declared_pdfa_part(document);
  if (!part) return appearance;
  return lay_out_for_pdfa(appearance, *part);
}

int invisible_widget_flags(pdf::LoadedDocument& document) {
  return declared_pdfa_part(document) ? 4 : 2;
}

}  // namespace ovlix::fields
