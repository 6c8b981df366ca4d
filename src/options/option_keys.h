// Every key an options document can hold, in one table: its value kind,
// the operations that read it, its default and what it does. The readers
// take their keys from here (json_values.h accepts nothing else), and the
// CLI's help and warnings, docs/options.md and the Node type file are made
// from the same table through ovlix_option_keys, so none of them can name a
// key the library does not read, nor miss one it does.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace ovlix {

// The operations that take an options document.
enum class Operation : uint8_t {
  // The values count up from 0 and serve as bit numbers in OperationSet. A new operation also
  // needs an entry in kAllOperations and a case in operation_name; neither follows from the
  // enumeration by itself.
  kSignPfx,        // ovlix_sign_pfx
  kSignField,      // ovlix_sign_field
  kPrepare,        // ovlix_prepare
  kCmsPfx,         // ovlix_cms_pfx
  kPrepareFields,  // ovlix_prepare_fields
  kDocTimestamp,   // ovlix_add_doctimestamp
  kSetMetadata,    // ovlix_set_metadata
  kVerify,         // ovlix_verify
  kDocumentInfo,   // ovlix_document_info
  kBeginSignature,   // ovlix_begin_signature (also every sign_pfx key but "password")
  kFinishSignature,  // ovlix_finish_signature
  // Value 11, the highest bit in use; the 32-bit mask of OperationSet has room for values up to
  // 31.
  kSignerOpenPkcs11,  // ovlix_signer_open_pkcs11
};
// Kept by hand next to the enumeration: a loop over this array misses an operation that is added
// above and not here.
inline constexpr Operation kAllOperations[] = {
    Operation::kSignPfx,       Operation::kSignField,    Operation::kPrepare,
    Operation::kCmsPfx,        Operation::kPrepareFields, Operation::kDocTimestamp,
    Operation::kSetMetadata,   Operation::kVerify,        Operation::kDocumentInfo,
    Operation::kBeginSignature, Operation::kFinishSignature,
    Operation::kSignerOpenPkcs11,
};

// The export's name without the "ovlix_" prefix: "sign_pfx", ...
std::string_view operation_name(Operation op);

// A set of operations, as the table's "read by" column.
class OperationSet {
 public:
  // Sets one bit per operation, so order and repeats in the list make no difference. {kSignPfx,
  // kPrepare, kPrepareFields, kBeginSignature} have the values 0, 2, 4 and 9 and give 1 + 4 + 16 +
  // 512 = 533.
  constexpr OperationSet(std::initializer_list<Operation> ops) {
    for (Operation op : ops) bits_ |= bit(op);
  }
  // A plain mask test: with the set 533, kVerify (bit 7, 128) gives 0 and so false.
  constexpr bool contains(Operation op) const { return (bits_ & bit(op)) != 0; }

 private:
  // The shifted 1 is unsigned, so bit 31 could be used without overflowing a signed int.
  static constexpr uint32_t bit(Operation op) { return 1u << static_cast<unsigned>(op); }
  uint32_t bits_ = 0;
};

// How a key's value is read (json_values.h, placements.h, color_value.h).
enum class OptionKind : uint8_t {
  // The exception is a key read with read_string, such as `image`, where "" is a value of its own.
  kText,           // a string; "" counts as absent
  kFlag,           // true or false
  // A literal such as 2.0 is a real in JSON terms and reads as absent, just as -2 does.
  kCount,          // a non-negative integer
  kSignedInteger,  // an integer within 64 bits
  // Integers included, and handed on as double.
  kNumber,         // any JSON number
  kTextList,       // an array; its strings are kept
  kCredentials,    // "user:password" or ["user", "password"]
  kColor,          // see color_value.h
  kColorList,      // an array of colours
  // Pages count from 1, and the four numbers are two corners, not an origin and a size.
  kPlacementList,  // [[page, [x1, y1, x2, y2]], ...]
  // Corners: [300, 55, 575, 175] is 575 - 300 = 275 wide and 175 - 55 = 120 high.
  kIntegerArray,   // [x1, y1, x2, y2]
  // Origin and size, unlike kIntegerArray: [5, 5, 60, 90] reaches from 5 to 65 across and from 5
  // to 95 up.
  kNumberArray,    // [x, y, w, h]
};

// The kind's name as the docs and the help print it.
std::string_view kind_name(OptionKind kind);

// One row of the key table. find_value uses only `name`; kind, read_by and default_value describe
// the key and are not enforced by the readers, so changing them here changes no behaviour there
// and they must be kept in step by hand. The rows are initialised by position, and the last three
// fields share a type, so swapping two of them still compiles.
struct OptionKey {
  std::string_view name;
  OptionKind kind;
  OperationSet read_by;
  // Prose or JSON, whichever reads better; the readers in json_values.h return an empty result for
  // a missing key and do not apply this text.
  std::string_view default_value;  // as shown to users
  std::string_view meaning;
  // Written as it would stand in the document, so a text value carries its own quotes: "\"cn\""
  // for a string, "true" for a flag.
  std::string_view example;  // a JSON value
};

// The keys, one constant each; the readers name them.
namespace keys {
using enum Operation;
using enum OptionKind;

// Credentials and the signature container.
inline constexpr OptionKey password{
    "password", kText, {kSignPfx, kSignField, kCmsPfx, kVerify, kDocumentInfo},
    "\"\" (no password)",
    "password of the PKCS#12 credentials or of an encrypted PEM key; for verify and "
    "document_info, the user or owner "
    "password that opens an encrypted PDF",
    "\"test-pass\""};
// Unknown names are not singled out, so a slip such as "sha521" selects SHA-256.
inline constexpr OptionKey hash_algo{
    "hash_algo", kText, {kSignPfx, kSignField, kCmsPfx, kBeginSignature}, "\"sha256\"",
    "digest algorithm: \"sha384\" or \"sha512\" select those, anything else SHA-256 (begin_signature with "
    "an Ed25519 or Ed448 key: only \"sha512\" or \"shake256\" respectively, their fixed digests)", "\"sha512\""};
// The default depends on the operation, so an absent flag has to stay distinct from a given false
// until the operation is known.
inline constexpr OptionKey pades{
    "pades", kFlag, {kSignPfx, kSignField, kPrepare, kCmsPfx, kBeginSignature},
    "true for sign_pfx and sign_field, false for prepare and cms_pfx",
    "true: SubFilter ETSI.CAdES.detached and a PAdES signature; false: adbe.pkcs7.detached",
    "false"};

inline constexpr OptionKey rsa_pss{
    "rsa_pss", kFlag, {kSignPfx, kSignField, kCmsPfx, kBeginSignature}, "false",
    "an RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5 (RSASSA-PSS keys always sign PSS; "
    "EC keys ignore it)",
    "true"};

// Timestamps and long-term validation.
inline constexpr OptionKey timestamp{
    "timestamp", kFlag, {kSignPfx, kCmsPfx, kBeginSignature}, "false",
    "add an RFC 3161 signature timestamp from the timestamp authority", "true"};
// cms_pfx needs `timestamp` set before this address matters, whereas add_doctimestamp does not
// list that flag at all.
inline constexpr OptionKey tsa_url{
    "tsa_url", kText, {kSignPfx, kCmsPfx, kDocTimestamp, kBeginSignature}, "the built-in public authorities",
    "timestamp authority address (cms_pfx reads it only when timestamp is true)",
    "\"http://tsa.example.com/tsr\""};
// On by default: code that took a missing flag for false would switch the fallback off.
inline constexpr OptionKey tsa_fallback{
    "tsa_fallback", kFlag, {kSignPfx, kCmsPfx, kDocTimestamp, kBeginSignature}, "true",
    "false: when the chosen authority fails, the built-in public fallback authority is not asked "
    "(cms_pfx reads it only when timestamp is true)",
    "false"};
// A user name that holds a colon needs the array form, since read_credentials splits text at the
// first one: "a:b:c" gives user "a" and password "b:c".
inline constexpr OptionKey tsa_auth{
    "tsa_auth", kCredentials, {kSignPfx, kBeginSignature, kFinishSignature}, "none",
    "user and password for the timestamp authority", "\"alice:secret\""};
// The store is added to the signed file, not to the signature, which is why it can follow the
// signing; embed_revocation covers the other case.
inline constexpr OptionKey ltv{
    "ltv", kFlag, {kSignPfx, kBeginSignature}, "false",
    "after signing, add a document security store with the chain and revocation data (PAdES "
    "B-LT)",
    "true"};
// The order of the steps matters: a document timestamp covers only what the file already holds, so
// the first store has to be written before it.
inline constexpr OptionKey lta{
    "lta", kFlag, {kSignPfx, kBeginSignature}, "false",
    "implies ltv and timestamp; then adds a document timestamp and its own store (PAdES B-LTA)",
    "true"};
// Falls back to tsa_url, so one address serves both the signature timestamp and the document
// timestamp unless this key separates them.
inline constexpr OptionKey doc_tsa_url{
    "doc_tsa_url", kText, {kSignPfx, kBeginSignature}, "tsa_url", "authority for the document timestamp of lta",
    "\"http://tsa.example.com/tsr\""};
// finish_signature lists both credentials keys but neither address key, so a caller has to hand it
// the credentials again. The example shows the array form, which keeps colons in either part
// unambiguous.
inline constexpr OptionKey doc_tsa_auth{
    "doc_tsa_auth", kCredentials, {kSignPfx, kBeginSignature, kFinishSignature}, "tsa_auth",
    "credentials for the document timestamp authority", "[\"alice\", \"secret\"]"};
// Fetched before signing, unlike the data for the store of ltv, which is added afterwards. Without
// ltv or lta the flag has nothing to act on.
inline constexpr OptionKey embed_revocation{
    "embed_revocation", kFlag, {kSignPfx, kBeginSignature}, "false",
    "with ltv or lta: fetch revocation data for the signer's chain before signing and put it "
    "inside the signature",
    "true"};
// The cms_pfx counterpart of embed_revocation. It stands alone, as cms_pfx lists neither ltv nor
// lta.
inline constexpr OptionKey revocation{
    "revocation", kFlag, {kCmsPfx}, "false",
    "fetch revocation data for the signer's chain and put it inside the signature", "true"};

// The signature dictionary and field.
inline constexpr OptionKey certify{
    "certify", kSignedInteger, {kSignPfx, kPrepare, kBeginSignature}, "0 (approval signature)",
    "1, 2 or 3: a certification signature allowing no changes (1), form filling and signing (2), "
    "or also annotations (3); other values: an approval signature",
    "2"};
// The role changes with the operation: a new name for those that create fields, but the name of an
// existing field for sign_field. With a mode other than "single" it is only the stem of the names.
inline constexpr OptionKey field_name{
    "field_name", kText, {kSignPfx, kSignField, kPrepare, kPrepareFields, kBeginSignature},
    "\"Ovlix_1\" (sign_pfx and prepare use the branded default name instead)",
    "name of the signature field to create, or for sign_field the field to sign",
    "\"Signature1\""};
// With field_name "Signature1", two placements and a mode such as "multi", the fields are
// Signature1_1 and Signature1_2; with "single" there is one field, Signature1, that has two
// widgets.
inline constexpr OptionKey mode{
    "mode", kText, {kSignPfx, kPrepare, kBeginSignature}, "\"single\"",
    "\"single\": one field with a widget per placement; any other value: a field per placement, "
    "named field_name_1, field_name_2, ...",
    "\"single\""};
// One value feeds two places. sign_field is not in kDrawn, so there it concerns the dictionary
// only; `body` replaces the drawn line but not the dictionary entry.
inline constexpr OptionKey reason{
    "reason", kText, {kSignPfx, kSignField, kPrepare, kPrepareFields, kBeginSignature}, "none",
    "signing reason in the signature dictionary, and the appearance's \"Reason:\" line",
    "\"I approve this document\""};
// Shared between dictionary and drawing in the same way as `reason`; read_text makes "" count as
// absent, so it asks for no line.
inline constexpr OptionKey location{
    "location", kText, {kSignPfx, kSignField, kPrepare, kPrepareFields, kBeginSignature}, "none",
    "signing location in the signature dictionary, and the appearance's \"Location:\" line",
    "\"Berlin\""};
// Separate from `cn`: read_appearance_request reads `cn` for the drawing and does not look at this
// key.
inline constexpr OptionKey signer_name{
    "signer_name", kText, {kSignPfx, kPrepare, kBeginSignature},
    "sign_pfx: the signing certificate's display name; prepare: none",
    "signer name in the signature dictionary", "\"Alice Example\""};
// The offset belongs to the value: 12:00 with +01'00' is 11:00 UTC. `date`, the drawn line, is a
// key of its own and is not derived from this one.
inline constexpr OptionKey signing_time{
    "signing_time", kText, {kSignPfx, kBeginSignature}, "the current time",
    "signing time of the signature dictionary, as a PDF date D:YYYYMMDDHHmmSSOHH'mm'",
    "\"D:20261215120000+01'00'\""};
// Through read_text_list a bare string such as "Name" gives the empty list, which here means no
// lock, so even a single field has to stand in an array.
inline constexpr OptionKey lock_fields{
    "lock_fields", kTextList, {kSignPfx, kBeginSignature}, "[] (no lock)",
    "names of the form fields the signature locks; \"*\" locks every field",
    "[\"Name\", \"Date\"]"};
// A PDF holds the container as a hexadecimal string, so 16384 bytes take 32768 digits in the file.
// The space is fixed before signing, because the signed byte range is laid out around it; a
// container larger than the reserve does not fit.
inline constexpr OptionKey contents_size{
    "contents_size", kCount, {kSignPfx, kPrepare, kDocTimestamp, kBeginSignature},
    "sign_pfx: 0 (computed); prepare and add_doctimestamp: 16384",
    "bytes reserved for the signature container", "32768"};

// Another flag that is on by default, so a missing key has to keep the wait for the disk.
inline constexpr OptionKey sync_output{
    "sync_output", kFlag, {kSignPfx}, "true",
    "ovlix_sign_pfx_file and the sign-batch command only: false puts the output in place "
    "without waiting for the disk to hold it (faster on large files; a power loss soon after "
    "may leave the previous file, or on some filesystems an empty one); other readers never "
    "see a partial file either way",
    "false"};

// Protection.
inline constexpr OptionKey open_password{
    "open_password", kText, {kSignPfx, kBeginSignature, kFinishSignature}, "none",
    "password that opens an encrypted input PDF (finish_signature: needed when one that stays encrypted "
    "gets validation data)",
    "\"reader-pass\""};
// Concerns the output only; open_password is for the input, and neither stands in for the other.
inline constexpr OptionKey encrypt_password{
    "encrypt_password", kText, {kSignPfx, kBeginSignature}, "none (output not encrypted)",
    "encrypt the output (AES-128) with this user password; not with ltv or lta",
    "\"reader-pass\""};
// Leaving it out gives the user and the owner the same password, so set it when the two roles are
// to differ.
inline constexpr OptionKey owner_password{
    "owner_password", kText, {kSignPfx, kBeginSignature}, "encrypt_password",
    "owner password of the output encryption", "\"owner-pass\""};

// Signer checks before signing.
inline constexpr OptionKey verify{
    "verify", kFlag, {kSignPfx, kBeginSignature}, "false",
    "check the signer before signing: expiry, CRLs and OCSP (the three keys below)", "true"};
// The three single checks matter when `verify` is false, which is also its default: verify_expiry
// alone checks the dates and asks for neither CRLs nor OCSP.
inline constexpr OptionKey verify_expiry{
    "verify_expiry", kFlag, {kSignPfx, kBeginSignature}, "false",
    "check the validity period of the signer's chain (read when verify is false)", "true"};
// Can be combined with verify_ocsp; each flag asks for its own source of revocation data.
inline constexpr OptionKey verify_crl{
    "verify_crl", kFlag, {kSignPfx, kBeginSignature}, "false",
    "check revocation through CRLs (read when verify is false)", "true"};
// Independent of verify_crl: setting only this one leaves CRLs out of the check.
inline constexpr OptionKey verify_ocsp{
    "verify_ocsp", kFlag, {kSignPfx, kBeginSignature}, "false",
    "check revocation through OCSP (read when verify is false)", "true"};
// A SHA-1 thumbprint is 20 bytes, so 40 hexadecimal digits. An empty list switches the check off;
// it does not mean that no root is accepted. `trust`, the key for verification, takes whole
// certificates instead.
inline constexpr OptionKey trusted_roots{
    "trusted_roots", kTextList, {kSignPfx, kBeginSignature}, "[] (no chain check)",
    "SHA-1 thumbprints (hexadecimal) of the certificates the chain must lead to",
    "[\"3f1c...e2\"]"};

// Where the widgets go.
inline constexpr OptionKey placements{
    "placements", kPlacementList, {kSignPfx, kPrepare, kPrepareFields, kBeginSignature},
    "one placement from page and rect",
    "widgets as [page, [x1, y1, x2, y2]] pairs (page 1 is the first); [] signs invisibly",
    "[[1, [300, 55, 575, 175]], [2, [40, 40, 240, 140]]]"};
// As a count, 2.0 or -1 reads as absent, which leads to page 1. The kind sets no upper limit,
// since the reader does not know the document's page count.
inline constexpr OptionKey page{
    "page", kCount, {kSignPfx, kPrepare, kPrepareFields, kBeginSignature}, "1",
    "page of the single widget (when placements is absent)", "2"};
// The default is 275 x 120 units, so the default box of 200 x 100 is stretched by 1.375 across and
// 1.2 up. The example is 200 x 100 and keeps the box at its own scale.
inline constexpr OptionKey rect{
    "rect", kIntegerArray, {kSignPfx, kPrepare, kPrepareFields, kBeginSignature}, "[300, 55, 575, 175]",
    "rectangle of the single widget in PDF units, lower-left and upper-right corners",
    "[36, 36, 236, 136]"};

// The visible appearance (drawn in a box of width x height units, stretched
// onto each widget).
inline constexpr OperationSet kDrawn = {kSignPfx, kPrepare, kPrepareFields, kBeginSignature};
// read_picture_choice compares exactly, so "None" selects the logo, and so does a JSON false,
// because it is not a string.
inline constexpr OptionKey image{
    "image", kText, kDrawn, "the built-in logo",
    "picture at the left: \"\", \"none\" or \"false\" for none, \"cn\" for the signer's name in "
    "large letters; anything else the built-in logo",
    "\"cn\""};
// A missing key must stay distinct from false, as the default here is true and green_tick builds
// on the result.
inline constexpr OptionKey show_mark{
    "show_mark", kFlag, kDrawn, "true", "draw the mark (a question mark, or the check mark)",
    "false"};
// Given together, this key wins: show_mark true with green_tick false draws no mark.
inline constexpr OptionKey green_tick{
    "green_tick", kFlag, kDrawn, "show_mark", "the same as show_mark; overrides it when given",
    "true"};
// Unlike green_tick it does not take its default from show_mark; absent is plain false.
inline constexpr OptionKey always_check{
    "always_check", kFlag, kDrawn, "false", "always draw the mark, as the check mark image",
    "true"};
// "#ffcc00" reads as 1, 0.8, 0 (204 / 255 = 0.8). The default holds nothing above 1, so as an
// array it is taken as it stands.
inline constexpr OptionKey mark_color{
    "mark_color", kColor, kDrawn, "[1, 1, 0.4]", "fill colour of the question mark",
    "\"#ffcc00\""};
// read_gradient keeps the order of the array, so reversing it turns the gradient upside down. With
// fewer than two usable colours the key counts as absent.
inline constexpr OptionKey mark_gradient{
    "mark_gradient", kColorList, kDrawn, "none",
    "vertical gradient of the question mark, bottom colour first (two or more)",
    "[\"#ff0000\", \"#ffff00\"]"};
// The example 0.4 makes the mark 100 * 0.4 = 40 units wide and high.
inline constexpr OptionKey mark_scale{
    "mark_scale", kNumber, kDrawn, "computed", "scale of the mark, drawn in a 100 x 100 square",
    "0.4"};
// With mark_scale 0.4 a value of 10 makes the mark span 10 to 50 across the box.
inline constexpr OptionKey mark_dx{
    "mark_dx", kNumber, kDrawn, "computed", "x of the mark's lower-left corner", "10"};
// Measured upwards from the bottom: 10 with mark_scale 0.4 puts the mark's top at 50, half the
// default box height.
inline constexpr OptionKey mark_dy{
    "mark_dy", kNumber, kDrawn, "computed", "y of the mark's lower-left corner", "10"};
// An empty string counts as no name, since read_appearance_request uses read_text for it.
inline constexpr OptionKey cn{
    "cn", kText, kDrawn, "none",
    "signer name: bold part of the name line, and the name box's text when image is \"cn\"",
    "\"Alice Example\""};
// The prefix cannot be removed with "": read_text takes that as absent, so the default heading
// comes back.
inline constexpr OptionKey heading{
    "heading", kText, kDrawn, "\"Digitally Signed by:\"", "prefix of the name line",
    "\"Signed by:\""};
inline constexpr OptionKey org{"org", kText, kDrawn, "none", "organisation line",
                               "\"Example Ltd\""};
inline constexpr OptionKey ou{"ou", kText, kDrawn, "none", "organisational unit line",
                              "\"Accounts\""};
inline constexpr OptionKey dn{"dn", kText, kDrawn, "none", "further name text (wrapped)",
                              "\"CN=Alice Example, O=Example Ltd\""};
// The doubled backslash belongs to the C++ literal; the JSON holds \n, which the parser turns into
// a line break, so the example gives two lines.
inline constexpr OptionKey text{"text", kText, kDrawn, "none",
                                "free text, one line per line, never wrapped",
                                "\"Contract 42\\nVersion 3\""};
// Free text: read_text does not check that it is a date, so it can be in whatever form the reader
// of the page expects.
inline constexpr OptionKey date{"date", kText, kDrawn, "none",
                                "shown as \"Date: ...\" unchanged (not computed)",
                                "\"2026-12-15\""};
// The example draws two lines, the first in bold. Since the computed lines go, the drawn effect of
// keys such as `heading` and `reason` goes with them.
inline constexpr OptionKey body{
    "body", kText, kDrawn, "none",
    "replaces every computed text line: one line per line, *bold* between asterisks",
    "\"*Alice Example*\\nApproved\""};
// In box units, so the size on the page also depends on the stretch: 9 units in a box 100 high on
// a widget 120 high come out as 10.8.
inline constexpr OptionKey font_size{"font_size", kNumber, kDrawn, "computed",
                                     "text size in box units", "9"};
// The example 80 leaves 200 - 80 = 120 units for text in a box of the default width.
inline constexpr OptionKey text_dx{"text_dx", kNumber, kDrawn, "computed",
                                   "x of the text lines' left edge", "80"};
// Counted from the bottom of the box: 70 in a box 100 high lies 30 units below the top edge.
inline constexpr OptionKey text_top{"text_top", kNumber, kDrawn, "computed",
                                    "baseline y of the first text line", "70"};
// A fraction and not a length: 0.32 keeps 32 units free in a box 100 high, and 0.2 keeps 20.
inline constexpr OptionKey top_reserve{"top_reserve", kNumber, kDrawn, "0.32",
                                       "fraction of the box height kept free above the text",
                                       "0.2"};
// "#003366" reads as 0, 0.2, 0.4, that is 0, 51 and 102 divided by 255.
inline constexpr OptionKey text_color{"text_color", kColor, kDrawn, "[0, 0, 0]",
                                      "colour of the text lines", "\"#003366\""};
// A colour that does not parse reads as absent and so leaves the box without a fill.
inline constexpr OptionKey bg_color{"bg_color", kColor, kDrawn, "none",
                                    "background fill of the box", "\"#f0f4ff\""};
inline constexpr OptionKey border{"border", kFlag, kDrawn, "false", "draw a border", "true"};
// The example has no component above 1, so parse_color does not divide it by 255; [51, 51, 153]
// gives the same colour.
inline constexpr OptionKey border_color{"border_color", kColor, kDrawn, "[0, 0, 0]",
                                        "border colour", "[0.2, 0.2, 0.6]"};
inline constexpr OptionKey border_width{"border_width", kNumber, kDrawn, "1.0",
                                        "border line width", "2"};
// The array needs exactly four elements; with three or five the key counts as absent and the place
// is computed.
inline constexpr OptionKey image_rect{
    "image_rect", kNumberArray, kDrawn, "computed",
    "[x, y, w, h] of the picture or name box in box units", "[5, 5, 60, 90]"};
// read_appearance_request passes the base64 text on undecoded, so reading the key says nothing
// about whether the font is usable.
inline constexpr OptionKey font_data{
    "font_data", kText, kDrawn, "none (DejaVu Sans, other system fonts for what it lacks)",
    "a TrueType or OpenType font program, base64, for all of the appearance's text (the first "
    "face of a collection); text outside WinAnsiEncoding is always drawn with embedded fonts",
    "\"AAEAAAASAQAABAAgR0RFRg...\""};
// "" counts as absent and therefore means "replace"; it is not one of the other values that fail.
inline constexpr OptionKey missing_glyphs{
    "missing_glyphs", kText, kDrawn, "\"replace\"",
    "when no font has a character: \"replace\" draws \"?\", \"fail\" fails naming the "
    "characters (the ovlix command passes \"fail\" unless --allow-missing-glyphs); any other "
    "value fails",
    "\"fail\""};
// Only of use when read_picture_choice gives kLogo, which is also the result when `image` is
// missing, so the picture can be given by itself.
inline constexpr OptionKey image_data{
    "image_data", kText, kDrawn, "none (the built-in logo)",
    "a PNG or JPEG picture, base64, shown instead of the built-in logo (a PNG stays lossless, "
    "its alpha kept); ignored when image is \"\", \"none\", \"false\" or \"cn\"",
    "\"iVBORw0KGgoAAAANSUhEUg...\""};
// Sets the grid and not the size on the page: doubling width and height for the same widget halves
// the drawn size of a text whose font_size is fixed.
inline constexpr OptionKey width{"width", kSignedInteger, kDrawn, "200",
                                 "width of the appearance box (its design grid)", "300"};
// The share kept free by top_reserve scales with it: at 120 the default 0.32 is 38.4 units. A
// height in the same ratio to `width` as the widget's sides avoids distortion.
inline constexpr OptionKey height{"height", kSignedInteger, kDrawn, "100",
                                  "height of the appearance box", "120"};

// The document information of ovlix_set_metadata.
inline constexpr OptionKey title{"title", kText, {kSetMetadata}, "unchanged",
                                 "document title (/Title)", "\"Annual report\""};
// Tied to its PDF entry by a row of kInfoKeys, as are the other keys of this group; a key without
// a row there is not read by read_metadata_options.
inline constexpr OptionKey author{"author", kText, {kSetMetadata}, "unchanged",
                                  "author (/Author)", "\"Alice Example\""};
inline constexpr OptionKey subject{"subject", kText, {kSetMetadata}, "unchanged",
                                   "subject (/Subject)", "\"Accounts 2026\""};
// One string that holds all the keywords; an array is not text and would be passed over.
inline constexpr OptionKey keywords{"keywords", kText, {kSetMetadata}, "unchanged",
                                    "keywords (/Keywords)", "\"report, 2026\""};
// The key and the PDF entry differ in name, so a search for "Creator" finds the row in kInfoKeys
// and not this constant's name.
inline constexpr OptionKey application{"application", kText, {kSetMetadata}, "unchanged",
                                       "creating application (/Creator)", "\"Invoicer 3\""};
// read_metadata_options hands the text on without checking that it is a PDF date.
inline constexpr OptionKey created{"created", kText, {kSetMetadata}, "unchanged",
                                   "creation date (/CreationDate), a PDF date",
                                   "\"D:20261215120000Z\""};
// Independent of `created`: neither is derived from the other, and each is left unchanged when
// missing.
inline constexpr OptionKey modified{"modified", kText, {kSetMetadata}, "unchanged",
                                    "modification date (/ModDate), a PDF date",
                                    "\"D:20261215120000Z\""};

// Verification.
inline constexpr OptionKey trust{
    "trust", kTextList, {kVerify}, "[] (the system's trust store)",
    "PEM texts of the certificates to trust as roots (a single string is one PEM text)",
    "[\"-----BEGIN CERTIFICATE-----\\nMIIB...\\n-----END CERTIFICATE-----\\n\"]"};
// One flag governs OCSP answers, CRLs and missing issuers together; the table has no key for
// allowing just one of them.
inline constexpr OptionKey online{
    "online", kFlag, {kVerify}, "false",
    "fetch the OCSP answers and CRLs that the certificates name, and the issuers a chain lacks from "
    "their caIssuers locations", "true"};
// A given value takes the place of both defaults, the current time as well as the moment proved by
// a timestamp.
inline constexpr OptionKey time{
    "time", kText, {kVerify},
    "now, or the time a verified timestamp proves",
    "the moment to validate at: ISO 8601 (\"2026-01-31T12:00:00Z\") or a PDF date",
    "\"2026-01-31T12:00:00Z\""};

// Two-phase signing with a key held elsewhere.
inline constexpr OptionKey to_sign{
    "to_sign", kText, {kBeginSignature}, "\"digest\" (\"attributes\" for Ed25519 and Ed448 keys)",
    "what begin_signature returns for the outside key to sign: \"digest\", the digest of the DER signed "
    "attributes (RSA, RSA-PSS and ECDSA keys, PKCS#11 raw mechanisms, key services signing a digest), or "
    "\"attributes\", the DER signed attributes themselves (services that hash on their side; the only form "
    "Ed25519 and Ed448 keys take)",
    "\"attributes\""};
// Signers on PKCS#11 tokens (ovlix_signer_open_pkcs11).
inline constexpr OptionKey pkcs11_module{
    "pkcs11_module", kText, {kSignerOpenPkcs11}, "the URI's module-path",
    "path of the PKCS#11 module (shared library) to load; loaded from that path only",
    "\"/usr/lib/softhsm/libsofthsm2.so\""};
// Can be enough by itself, as module path and PIN may both stand in the URI. The example names
// neither, so it needs pkcs11_module beside it, and without `pin` there is no login.
inline constexpr OptionKey pkcs11_uri{
    "pkcs11_uri", kText, {kSignerOpenPkcs11}, "none (required)",
    "RFC 7512 pkcs11: URI naming the token (token, serial, manufacturer, model, slot-id, ...) and the "
    "private key (object, id); pin-value or pin-source in its query give the PIN",
    "\"pkcs11:token=Signing;object=signer;type=private\""};
// The key comes before the URI. Read as text, "" counts as absent, so an empty PIN falls through
// to the URI and then to no login.
inline constexpr OptionKey pin{
    "pin", kText, {kSignerOpenPkcs11}, "the URI's pin-value or pin-source, else no login",
    "the token's user PIN (used once, to log in, then wiped)", "\"1234\""};
// One string with the PEM blocks one after another, not an array as for `trust`. The order carries
// meaning, as the first block is taken for the signer.
inline constexpr OptionKey certificates{
    "certificates", kText, {kSignerOpenPkcs11}, "the token's certificate with the key's CKA_ID and its issuers",
    "PEM text: the signer's certificate first, then its chain", "\"-----BEGIN CERTIFICATE-----\\n...\""};

}  // namespace keys

// Every key, in the order the docs list them.
std::span<const OptionKey* const> all_option_keys();

// The key named `name`, or null.
const OptionKey* find_option_key(std::string_view name);

}  // namespace ovlix
