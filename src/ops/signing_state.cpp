/*
 * Turns a SigningState into bytes and back. Encoding writes the fields in a fixed order into one
 * SEQUENCE and frames it with the magic, the version and a checksum; decoding checks that frame
 * from the outside in, then has read_fields parse and validate the contents. The encoding carries
 * no field names, so encode_signing_state and read_fields must list the same fields in the same
 * order. What read_fields accepts is what the finishing phase relies on without checking again,
 * such as a certificate list that is not empty.
 */
#include "ops/signing_state.h"

#include <algorithm>

#include "der/der.h"

namespace ovlix {
namespace {

constexpr std::string_view kMagic = "%OVLIX-SIGNING-STATE";
constexpr size_t kChecksumSize = 32;

using der::Builder;
using der::Reader;

// Optional values go into a SEQUENCE of zero or one OCTET STRING.
void add_optional(Builder& b, const std::optional<ByteView>& value) {
  // An absent value still writes its empty SEQUENCE, so the fields after it keep their places and
  // a present but empty value stays distinct from an absent one.
  b.add_sequence([&](Builder& inner) {
    if (value) inner.add_octet_string(*value);
  });
}

bool read_optional(Reader& r, std::optional<Bytes>* out) {
  Reader inner;
  if (!r.read(der::kSequence, &inner)) return false;
  // Absent is a success that leaves `*out` as it was, so callers pass in an optional that is still
  // empty.
  if (inner.empty()) return true;
  ByteView value;
  // Bytes left after the one OCTET STRING make the field invalid.
  if (!inner.read(der::kOctetString, &value) || !inner.empty()) return false;
  *out = to_bytes(value);
  return true;
}

bool read_optional_text(Reader& r, std::optional<std::string>* out) {
  std::optional<Bytes> value;
  if (!read_optional(r, &value)) return false;
  if (value) *out = std::string(value->begin(), value->end());
  return true;
}

std::optional<ByteView> text_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return as_bytes(*text);
}

// The limit is inclusive, and `*value` is compared only after a successful read.
bool read_small(Reader& r, uint64_t limit, uint64_t* value) { return r.read_uint64(value) && *value <= limit; }

// Accepts 0 and 1 only: a 2 fails the decode instead of counting as true.
bool read_flag(Reader& r, bool* flag) {
  uint64_t value = 0;
  if (!read_small(r, 1, &value)) return false;
  *flag = value == 1;
  return true;
}

// Parses in the order encode_signing_state writes. Numbers bound for narrower types or enums stay
// in uint64_t locals until their ranges are checked. On failure `s` may be partly filled, so the
// caller must discard it.
bool read_fields(Reader& body, SigningState& s) {
  ByteView pdf, message_digest, algorithm;
  Reader placeholder, range, certificates;
  uint64_t number = 0, generation = 0, scheme = 0, digest = 0, to_sign = 0;
  if (!body.read(der::kOctetString, &pdf) || !body.read(der::kSequence, &placeholder) ||
      !placeholder.read_uint64(&number) || !placeholder.read_uint64(&generation) ||
      !placeholder.read_uint64(&s.placeholder.byte_range_open) ||
      !placeholder.read_uint64(&s.placeholder.byte_range_close) ||
      !placeholder.read_uint64(&s.placeholder.contents_open) ||
      !placeholder.read_uint64(&s.placeholder.contents_close) || !placeholder.empty() ||
      number > UINT32_MAX || generation > UINT16_MAX || !body.read(der::kSequence, &range)) {
    return false;
  }
  // Reads exactly as many offsets as the array holds; the empty() test after the loop refuses
  // extra ones.
  for (uint64_t& offset : s.byte_range) {
    if (!range.read_uint64(&offset)) return false;
  }
  if (!range.empty() || !body.read(der::kSequence, &certificates)) return false;
  while (!certificates.empty()) {
    ByteView cert;
    if (!certificates.read(der::kOctetString, &cert)) return false;
    s.certificates.push_back(to_bytes(cert));
  }
  // An empty certificate list is refused because finish_document takes front() as the signer. The
  // scheme must be 1 to 5 and to_sign 1 or 2, which the enum casts below rely on; the closing
  // empty() refuses trailing fields.
  if (s.certificates.empty() || !read_small(body, 5, &scheme) || scheme == 0 ||
      !read_small(body, static_cast<uint64_t>(crypto::DigestKind::kShake256), &digest) ||
      !body.read(der::kOctetString, &message_digest) || !read_flag(body, &s.pades) ||
      !read_optional(body, &s.revocation_info) || !body.read(der::kOctetString, &algorithm) ||
      !read_small(body, 2, &to_sign) || to_sign == 0 || !read_flag(body, &s.timestamp) || !read_flag(body, &s.ltv) ||
      !read_flag(body, &s.lta) || !read_flag(body, &s.tsa_fallback) || !read_optional_text(body, &s.tsa_url) ||
      !read_optional_text(body, &s.doc_tsa_url) || !body.read_uint64(&s.contents_size) ||
      !read_flag(body, &s.encrypted_input) || !read_optional_text(body, &s.prepared_path) ||
      !body.read_uint64(&s.prepared_size) || !body.empty()) {
    return false;
  }
  // A state holds its document or names its file, never both.
  if (s.prepared_path ? (!pdf.empty() || s.prepared_path->empty()) : s.prepared_size != 0) return false;
  // The Readers only view the caller's buffer, so the state takes copies that outlive it.
  s.pdf = to_bytes(pdf);
  // The casts lose nothing, since both limits were checked above; unchecked, a generation of 65536
  // would turn into 0.
  s.placeholder.object = {static_cast<uint32_t>(number), static_cast<uint16_t>(generation)};
  s.scheme = static_cast<SignatureScheme>(scheme);
  s.digest = static_cast<crypto::DigestKind>(digest);
  s.message_digest = to_bytes(message_digest);
  s.signature_algorithm = to_bytes(algorithm);
  s.to_sign = static_cast<ToSignForm>(to_sign);
  // The checksum is no MAC: offsets that do not fit the document, which
  // would have finish write outside it, are refused here.
  const SignaturePlaceholder& p = s.placeholder;
  // Needs `s.pdf` already assigned: without a prepared path the size is that of the held document,
  // otherwise it is the recorded `prepared_size`.
  const uint64_t size = s.document_size();
  // Both closing offsets must index a byte of the document: with a size of 1000, 999 passes and
  // 1000 fails. The stored byte range must also equal the one computed from the placeholder, so
  // the two cannot disagree.
  return p.contents_open < p.contents_close && p.contents_close < size &&
         p.byte_range_open < p.byte_range_close && p.byte_range_close < size &&
         s.byte_range == p.byte_range(size);
}

}  // namespace

Bytes encode_signing_state(const SigningState& s) {
  Builder body;
  body.add_sequence([&](Builder& b) {
    // Written even when the document lives in a file; it is then an empty OCTET STRING, which
    // read_fields requires beside a prepared path.
    b.add_octet_string(s.pdf);
    b.add_sequence([&](Builder& p) {
      p.add_uint64(s.placeholder.object.number);
      p.add_uint64(s.placeholder.object.generation);
      p.add_uint64(s.placeholder.byte_range_open);
      p.add_uint64(s.placeholder.byte_range_close);
      p.add_uint64(s.placeholder.contents_open);
      p.add_uint64(s.placeholder.contents_close);
    });
    b.add_sequence([&](Builder& r) {
      for (uint64_t offset : s.byte_range) r.add_uint64(offset);
    });
    b.add_sequence([&](Builder& c) {
      for (const Bytes& cert : s.certificates) c.add_octet_string(cert);
    });
    b.add_uint64(static_cast<uint64_t>(s.scheme));
    b.add_uint64(static_cast<uint64_t>(s.digest));
    b.add_octet_string(s.message_digest);
    b.add_uint64(s.pades ? 1 : 0);
    add_optional(b, s.revocation_info ? std::optional<ByteView>(*s.revocation_info) : std::nullopt);
    b.add_octet_string(s.signature_algorithm);
    b.add_uint64(static_cast<uint64_t>(s.to_sign));
    // The order in this list is the order in which read_fields reads the four flags.
    for (bool flag : {s.timestamp, s.ltv, s.lta, s.tsa_fallback}) b.add_uint64(flag ? 1 : 0);
    add_optional(b, text_view(s.tsa_url));
    add_optional(b, text_view(s.doc_tsa_url));
    b.add_uint64(s.contents_size);
    b.add_uint64(s.encrypted_input ? 1 : 0);
    add_optional(b, text_view(s.prepared_path));
    b.add_uint64(s.prepared_size);
  });
  Bytes out(kMagic.begin(), kMagic.end());
  out.push_back(kSigningStateVersion);
  const Bytes& fields = body.bytes();
  out.insert(out.end(), fields.begin(), fields.end());
  // Taken before the checksum is appended, so it covers the magic, the version and the fields; the
  // decoder hashes all but the last 32 bytes to match.
  const Bytes checksum = crypto::digest(crypto::DigestKind::kSha256, out);
  out.insert(out.end(), checksum.begin(), checksum.end());
  return out;
}

Result<SigningState> decode_signing_state(ByteView bytes) {
  // The size must exceed the magic's, not just reach it, so that the version byte read next
  // exists.
  if (bytes.size() <= kMagic.size() || as_text(bytes.first(kMagic.size())) != kMagic) {
    return make_error("not an Ovlix signing state");
  }
  // Checked ahead of the checksum, so a state of another version is reported as such and not as
  // damaged.
  const uint8_t version = bytes[kMagic.size()];
  if (version != kSigningStateVersion) {
    return make_error("signing state version " + std::to_string(version) +
                      " is not supported (this library reads version " + std::to_string(kSigningStateVersion) +
                      ")");
  }
  const size_t header = kMagic.size() + 1;
  // The length test runs first and keeps the subtractions from wrapping: the magic, version and
  // checksum alone take 20 + 1 + 32 = 53 bytes.
  if (bytes.size() < header + kChecksumSize ||
      crypto::digest(crypto::DigestKind::kSha256, bytes.first(bytes.size() - kChecksumSize)) !=
          to_bytes(bytes.last(kChecksumSize))) {
    return make_error("the signing state is damaged or truncated (its checksum does not match)");
  }
  Reader outer(bytes.subspan(header, bytes.size() - header - kChecksumSize));
  Reader body;
  SigningState state;
  // A matching checksum does not prove the structure, so the payload must still be one SEQUENCE
  // with nothing after it.
  if (!outer.read(der::kSequence, &body) || !outer.empty() || !read_fields(body, state)) {
    return make_error("the signing state is malformed");
  }
  return state;
}

}  // namespace ovlix
