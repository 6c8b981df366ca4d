// Writes the option-key reference from the library's key table
// (ovlix_option_keys): `option_docs markdown` gives docs/options.md,
// `option_docs dts` gives js/options.d.ts. A test holds the committed files
// equal to this output; scripts/update-option-docs.sh rewrites them.
#include <cctype>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovlix.h"

namespace {

using nlohmann::json;

// Fetches the table from the library and parses it. On an error code it returns a default json,
// which is null, and main recognises that because null is not an object.
json key_table() {
  uint8_t* out = nullptr;
  size_t out_len = 0;
  if (ovlix_option_keys(&out, &out_len) != OVLIX_OK) return json();
  // Parsing takes a pointer and length range, so the buffer needs no terminating zero. The
  // resulting json owns copies of its strings, which is why the buffer can be given back on the
  // next line while the table lives on.
  json table = json::parse(out, out + out_len);
  // The buffer came from the library, so it goes back through the library's own function, together
  // with its length, rather than through free or delete.
  ovlix_free(out, out_len);
  return table;
}

// "add_doctimestamp" -> "AddDoctimestamp".
std::string pascal_case(const std::string& name) {
  std::string result;
  bool upper = true;
  for (char c : name) {
    // An underscore is dropped and only arms the flag, so doubled underscores act as one and a
    // trailing one vanishes.
    if (c == '_') {
      upper = true;
      continue;
    }
    // The cast to unsigned char matters: toupper is undefined for negative values other than EOF,
    // which a plain char can hold for bytes above 127.
    result += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return result;
}

// How one kind of option value is described in the two outputs: write_markdown prints the first
// field, write_dts the second. Both point at string literals, so nothing has to be freed.
struct KindDoc {
  const char* accepted;   // for the docs
  const char* ts_type;    // for the type file
};

// Keyed by the exact text of a key's "kind" in the library's table. A kind missing here still
// shows up by name under its key in the markdown, but gets no row in the kinds table and the type
// "unknown" in the type file. Being a std::map, it is walked in sorted order, so the rows start
// with "colour" and not with "text", whatever the order written here. The type names Color,
// HttpCredentials and WidgetRect must match those that write_dts exports.
const std::map<std::string, KindDoc> kKinds = {
    {"text", {"a string; the empty string counts as absent", "string"}},
    {"flag", {"true or false", "boolean"}},
    {"count", {"an integer literal that is not negative", "number"}},
    {"integer", {"an integer literal within 64 bits", "number"}},
    {"number", {"any JSON number", "number"}},
    {"text list", {"an array; its string elements are kept in order", "string[]"}},
    {"credentials",
     {"\"user:password\" (split at the first colon) or [\"user\", \"password\"]",
      "HttpCredentials"}},
    {"colour",
     {"a name (white, black, red, green, blue, yellow, orange, gray, grey), hexadecimal "
      "\"#rrggbb\" or \"#rgb\", or [r, g, b] in 0..1 (or 0..255 when any is above 1)",
      "Color"}},
    {"colour list", {"an array of colours", "Color[]"}},
    {"placement list",
     {"an array of [page, [x1, y1, x2, y2]] entries; entries of another shape are skipped; a "
      "rectangle with no area on its page's crop box (the media box when there is none) is refused",
      "Array<[number, WidgetRect]>"}},
    {"integer array", {"[x1, y1, x2, y2]; non-integers count as 0", "WidgetRect"}},
    {"number array", {"[x, y, w, h], exactly four; non-numbers count as 0",
                      "[number, number, number, number]"}},
};

// A meaning from the table as a sentence.
std::string sentence(const json& meaning) {
  // The conversion throws when the value is not a JSON string. The full stop is added
  // unconditionally, so a meaning in the table has to come without one: "page to sign" becomes
  // "Page to sign."
  std::string text = meaning;
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

// Joins a JSON array of strings: ["a", "b"] with ", " gives "a, b", and an empty array gives an
// empty string. An element that is not a string makes get throw.
std::string joined(const json& names, const char* separator) {
  std::string text;
  for (const json& name : names) {
    if (!text.empty()) text += separator;
    text += name.get<std::string>();
  }
  return text;
}

// What signing writes differently for some inputs, whatever the options.
void write_input_notes() {
  // The raw string starts with a line break, which leaves a blank line between the last key's list
  // and this heading. The text may hold quotes and parentheses freely, but not a closing
  // parenthesis directly followed by a double quote, since that ends the literal.
  std::cout <<
R"(
## Inputs that change what signing writes

### PDF/A inputs

An input whose XMP metadata (the catalog's `/Metadata` stream) declares a
`pdfaid:part` is treated as PDF/A of that part by `sign_pfx`, `prepare` and
`prepare_fields`:

- The visible appearance draws all its text in embedded fonts: subsets of
  DejaVu Sans (or of `font_data`), with system fonts for characters it lacks,
  never the standard Helvetica fonts.
- Part 1 has no transparency: the built-in logo, the check mark and a
  picture from `image_data` are drawn over `bg_color` (white without it) as
  opaque images without soft masks, and each embedded font carries a
  `/CIDSet`.
- The widget of an invisible signature is printable (`/F 4`) instead of
  hidden (`/F 2`).
- The XMP packet keeps its identification (`pdfaid:part`,
  `pdfaid:conformance`); only the producer is stamped, in the packet (when it
  is not compressed) and in `/Info` alike.

Ovlix does not check that the input conforms, nor that the output does: no
PDF/A validator is packaged for Debian. Things it cannot keep: a compressed
XMP packet is left alone while `/Info /Producer` changes (a validator may
report that they differ); the appearance's colours and pictures are
DeviceRGB, which needs an RGB output intent that the input must bring; and
a `font_data` font is embedded as given, whatever its licence says.

### Filled forms that need appearances

Some forms hold values whose stored appearances are empty or stale and
rely on `/NeedAppearances true` (LibreOffice writes `/Tx BMC EMC`). A
visible signature sets the flag to false, so that viewers draw the
signature's own appearance; in the same update, every text and choice field
whose appearance does not show its value gets a fresh one, drawn from the
field's `/DA` font and size. These keep their appearance: fields whose value
holds characters outside ASCII (the drawing covers ASCII only), fields a
signature already in the file locks, widgets held directly in `/Kids`,
widgets below a field that are not fields of their own once the file holds
a signature (validators count their change against it), and appearances
without a `/BBox`. Invisible signatures leave the flag and the
fields as they are.
)";
}

// Prints the fixed introduction, the kinds, an index from operation to keys, the details of the
// keys, and last the notes on inputs. The table must hold "operations" and "keys": looking up a
// missing name in a const json is not allowed, as it cannot insert one.
void write_markdown(const json& table) {
  std::cout <<
R"(# Option keys

<!-- Made by scripts/update-option-docs.sh from the library's key table; do
not edit by hand: a test compares this file with the table. -->

Every operation that takes options reads them from one JSON object, given as
text: the `options` argument of the C functions, a JSON string or a plain
object in Node.js, and the `OPTIONS` argument (or `@FILE`) of the `ovlix`
command. The same table is printed by `ovlix help COMMAND` and returned by
`ovlix_option_keys()`.

How the text is read:

- Empty text, or only white space, is the same as `{}`. Anything else must be
  one strict JSON value; a syntax error fails with "options JSON: ..." naming
  the line and column.
- A value that is not an object selects every default.
- Keys are matched exactly (case matters). A key the operation does not read
  is ignored; the `ovlix` command warns about it and suggests the nearest
  known key.
- A value of the wrong JSON type counts as absent, and the default applies.

## Value kinds

| kind | accepted |
|---|---|
)";
  // The accepted text lands in a table cell, so it must not contain a vertical bar, which would
  // start another column.
  for (const auto& [kind, doc] : kKinds) std::cout << "| " << kind << " | " << doc.accepted << " |\n";

  std::cout << "\n## Keys by operation\n\n"
               "Operations are named by their C export without `ovlix_` (Node.js: the same in "
               "camel case; the `ovlix` command: see `ovlix help`).\n\n";
  // The table stores the relation the other way round, as the readers of a key, so it is inverted
  // here by scanning the keys for each operation. Names keep the table's key order, and an
  // operation that reads no key gets an empty list.
  for (const json& op : table["operations"]) {
    std::vector<std::string> names;
    for (const json& key : table["keys"]) {
      for (const json& reader : key["read_by"]) {
        if (reader == op) names.push_back("`" + key["name"].get<std::string>() + "`");
      }
    }
    std::cout << "- **" << op.get<std::string>() << "**: ";
    for (size_t i = 0; i < names.size(); ++i) std::cout << (i ? ", " : "") << names[i];
    std::cout << "\n";
  }

  std::cout << "\n## Keys\n";
  // "default" and "example" are JSON strings whose content is printed as it stands. An example
  // therefore holds JSON text itself: the content 3 gives {"name": 3}, while a text value needs
  // its own quotes inside the string.
  for (const json& key : table["keys"]) {
    const std::string name = key["name"];
    std::cout << "\n### `" << name << "`\n\n"
              << sentence(key["meaning"]) << "\n\n"
              << "- kind: " << key["kind"].get<std::string>() << "\n"
              << "- read by: " << joined(key["read_by"], ", ") << "\n"
              << "- default: " << key["default"].get<std::string>() << "\n"
              << "- example: `{\"" << name << "\": " << key["example"].get<std::string>() << "}`\n";
  }
  write_input_notes();
}

// The Node.js name of an operation's options interface.
std::string interface_name(const std::string& op) {
  // These two names do not follow the general rule, which would give AddDoctimestampOptions and
  // SetMetadataOptions. Other operations do follow it: sign_pfx becomes SignPfxOptions.
  if (op == "add_doctimestamp") return "DocTimestampOptions";
  if (op == "set_metadata") return "MetadataOptions";
  return pascal_case(op) + "Options";
}

// Prints the shared type aliases first, then one interface per operation with the keys it reads. A
// key read by several operations is repeated in the interface of each, with the same type and
// comment.
void write_dts(const json& table) {
  std::cout << "// Made by scripts/update-option-docs.sh from the library's key table; do not\n"
               "// edit by hand. One interface per operation; docs/options.md explains each key.\n"
               "\n/** A colour: a name, \"#rrggbb\", \"#rgb\", or [r, g, b]. */\n"
               "export type Color = string | [number, number, number];\n"
               "\n/** \"user:password\", or [user, password]. */\n"
               "export type HttpCredentials = string | [string, string];\n"
               "\n/** [x1, y1, x2, y2] in PDF units. */\n"
               "export type WidgetRect = [number, number, number, number];\n";
  for (const json& op : table["operations"]) {
    const std::string op_name = op;
    std::cout << "\n/** Options of " << op_name << ". */\nexport interface "
              << interface_name(op_name) << " {\n";
    for (const json& key : table["keys"]) {
      bool read = false;
      // Folding the matches into one flag gives the property once even if the operation were named
      // twice in "read_by"; a repeated property would be noise in the interface.
      for (const json& reader : key["read_by"]) read = read || reader == op;
      if (!read) continue;
      const auto kind = kKinds.find(key["kind"].get<std::string>());
      // The table may gain a kind before kKinds does; "unknown" keeps the type file valid
      // TypeScript in that case.
      const std::string type = kind == kKinds.end() ? "unknown" : kind->second.ts_type;
      std::string meaning = sentence(key["meaning"]);
      // A meaning containing the comment terminator would end the doc comment early, so a space is
      // put between its two characters. Searching from the start again still ends, because the
      // replacement cannot form a new terminator and each round removes one.
      for (size_t at = meaning.find("*/"); at != std::string::npos; at = meaning.find("*/"))
        meaning.replace(at, 2, "* /");
      // The question mark makes the property optional, in line with an absent key selecting its
      // default.
      std::cout << "  /** " << meaning << " Default: " << key["default"].get<std::string>()
                << ". */\n  " << key["name"].get<std::string>() << "?: " << type << ";\n";
    }
    std::cout << "}\n";
  }
}

}  // namespace

// The table is loaded before the argument is judged, so a failure there gives exit code 1 even
// when the argument is wrong too; a wrong or missing argument alone gives 2. Both messages go to
// stderr before anything is printed, which leaves stdout empty for a caller that redirects it.
int main(int argc, char** argv) {
  // Any argument count other than one leaves the name empty, which matches neither format and so
  // ends in the usage message.
  const std::string what = argc == 2 ? argv[1] : "";
  const json table = key_table();
  if (!table.is_object()) {
    std::cerr << "option_docs: the library gave no key table\n";
    return 1;
  }
  if (what == "markdown") write_markdown(table);
  else if (what == "dts") write_dts(table);
  else {
    std::cerr << "usage: option_docs markdown|dts\n";
    return 2;
  }
  return 0;
}
