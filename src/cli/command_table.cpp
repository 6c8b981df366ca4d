/*
 * Holds the table of ovlix subcommands, tying each name to the function that runs it and to its
 * help text. Shared argument rows come first, are copied into one array per command, and those
 * arrays are then named by the entries of kCommands; each must be defined before it is used.
 * commands() hands out the whole table and find_command() picks one entry by name. The rows are
 * descriptions only: a command such as sign-batch parses its arguments itself, so a changed flag
 * or limit has to be changed in both places.
 */
#include "command_table.h"

namespace ovlix_cli {
namespace {

// Fits only commands that write one PDF and fall back to standard output. Commands whose -o means
// something else, such as prepare, begin and cms, spell out their own row.
constexpr Argument kOutPdf{"-o OUT.pdf", "where to write the result (standard output when absent)"};
// "(below)" points the reader to a list of option keys, so a command using this row also needs a
// non-empty options name, such as "sign_pfx", in its kCommands entry.
constexpr Argument kOptions{
    "OPTIONS|@FILE",
    "a JSON object of option keys (below), or @FILE to read it from a file; prefer @FILE for "
    "passwords, as command lines are visible to other users of the machine"};
// With --pkcs11 this word is left out and the later ones move up. In sign-batch, `--pkcs11 URI
// @opts.json a.pdf` leaves two positional words; parse_args puts an empty string in front, so the
// options are still at index 1 and the inputs start at index 2.
constexpr Argument kCredentials{
    "CREDENTIALS",
    "the signer's key and certificates: a PKCS#12 file (.p12/.pfx; its password in the "
    "\"password\" option), or a PEM file holding an unencrypted private key and certificates"};

// The option receives the file's contents in base64, not its path: add_appearance_flags reads the
// file before the library is called.
constexpr Argument kFont{"--font FILE", "draw the appearance's text with this TrueType or "
                                         "OpenType font (sets font_data)"};
constexpr Argument kImage{"--image FILE", "show this PNG or JPEG instead of the built-in logo "
                                          "(sets image_data)"};
// Leaving the flag out does not override the options: add_appearance_flags writes "fail" only when
// missing_glyphs is not there yet. Options that already say "replace" therefore keep it without
// this flag.
constexpr Argument kAllowMissing{
    "--allow-missing-glyphs",
    "draw \"?\" for characters no font has; without it, the command fails naming them (sets "
    "missing_glyphs)"};

// In sign-batch either this flag or sync_output false in the options is enough to skip
// flush_out_dir. The outputs still appear whole because write_atomically commits each file
// separately from that flush.
constexpr Argument kNoSync{
    "--no-sync",
    "finish without waiting for the disk to hold the output files (sets sync_output false); "
    "they still appear whole or not at all, but a power loss soon after may lose them"};

// A key on a PKCS#11 token instead of CREDENTIALS (docs/pkcs11.md).
constexpr Argument kPkcs11{
    "--pkcs11 URI",
    "sign with a key on a PKCS#11 token or HSM instead of CREDENTIALS: an RFC 7512 pkcs11: URI "
    "naming the token and key (\"pkcs11:token=Signing;object=signer\"); a URI holding pin-value "
    "is refused"};
// sign-batch has take_token_flags remove the token flags before it counts positional words, so
// they may stand anywhere among the arguments.
constexpr Argument kPkcs11Module{"--pkcs11-module PATH",
                                 "the PKCS#11 module to load (loaded from that path only)"};
constexpr Argument kPkcs11Pin{
    "--pkcs11-pin @FILE|env:NAME",
    "the token's PIN from a file's first line or an environment variable, never the command line; "
    "default: the OVLIX_PKCS11_PIN variable, else the URI's pin-source"};

// The positional rows follow the order of the usage line, with the flags after them. The three
// token rows close the list because they replace CREDENTIALS rather than add to it.
constexpr Argument kSignArguments[] = {
    {"IN.pdf", "the PDF to sign (\"-\" reads standard input)"},
    kCredentials, kOptions, kOutPdf, kFont, kImage, kAllowMissing, kNoSync,
    kPkcs11, kPkcs11Module, kPkcs11Pin};
// No font, image or missing-glyph rows here: signing an existing field keeps the appearance that
// field already has.
constexpr Argument kSignFieldArguments[] = {
    {"IN.pdf", "the PDF whose field to sign (\"-\" reads standard input)"},
    kCredentials, kOptions, kOutPdf};
// Two files come out of this command, and the usage line shows both flags without brackets. That
// is why -o has its own row instead of kOutPdf, which promises standard output as a default.
constexpr Argument kPrepareArguments[] = {
    {"IN.pdf", "the PDF to prepare"},
    kOptions,
    {"-o PREPARED.pdf", "the prepared PDF, with room for the signature"},
    {"--tbs TO_BE_SIGNED.bin", "the bytes the signature must cover (sign them, then use embed)"},
    kFont, kImage, kAllowMissing};
// The result is a bare DER signature rather than a PDF, so neither kOutPdf nor the appearance rows
// apply.
constexpr Argument kCmsArguments[] = {
    {"DATA", "the bytes to sign"},
    kCredentials,
    kOptions,
    {"-o OUT.der", "the detached CMS signature, DER (standard output when absent)"},
    kPkcs11, kPkcs11Module, kPkcs11Pin};
// The two inputs belong together: the signature has to cover the bytes that prepare wrote to --tbs
// for this same PDF, as another run of prepare gives other bytes to sign.
constexpr Argument kEmbedArguments[] = {
    {"PREPARED.pdf", "a PDF made by prepare"},
    {"SIGNATURE.der", "a CMS SignedData over the bytes prepare gave out"},
    kOutPdf};
constexpr Argument kPdfOptionsArguments[] = {{"IN.pdf", "the input PDF"}, kOptions, kOutPdf};
constexpr Argument kFieldsArguments[] = {
    {"IN.pdf", "the input PDF"}, kOptions, kOutPdf, kFont, kImage, kAllowMissing};
// Leaving the password out is a real case, not an error: a PDF protected only by an owner password
// opens with the empty user password.
constexpr Argument kDecryptArguments[] = {
    {"IN.pdf", "the encrypted PDF"},
    {"PASSWORD|@FILE",
     "its user or owner password, or @FILE to read the password from a file's first line (one "
     "trailing line end is dropped, as `echo` writes one); absent: the empty password"},
    kOutPdf};
// kOptions is not reused because this JSON object holds document information, such as the title
// and author, instead of signing options.
constexpr Argument kMetadataArguments[] = {
    {"IN.pdf", "the input PDF"},
    {"METADATA|@FILE", "a JSON object of document information keys (below), or @FILE"},
    kOutPdf};

// The range 1 to 64 repeats kMaxJobs in the batch command, so the two must change together. The
// default is also capped by the number of inputs: on 8 processors, 3 files get 3 workers. An
// explicit N is capped the same way.
constexpr Argument kBatchArguments[] = {
    kCredentials,
    {"OPTIONS|@FILE", "the options of every signature, as for sign (below)"},
    {"-O DIR", "where the signed files go, each under its input's file name (made if missing); "
               "two inputs with one name are refused before anything is signed"},
    {"--jobs N", "sign N files at once (1 to 64; default: the number of processors)"},
    kNoSync,
    {"IN.pdf...", "the PDFs to sign"},
    kPkcs11, kPkcs11Module, kPkcs11Pin};
constexpr Argument kInfoArguments[] = {
    {"FILE", "the PDF"},
    {"--password PW|@FILE", "the user or owner password of an encrypted PDF"},
    {"--json", "print the library's JSON report (docs/document-info.md) instead of the summary"}};
// Roots given with --trust take the place of the system's store, so a signature that chains only
// to a system root is not trusted once the flag is used.
constexpr Argument kVerifyArguments[] = {
    {"FILE", "the signed PDF"},
    {"--trust PEM_FILE", "trust the certificates in this PEM file as roots (repeatable); without "
                         "it, the system's trust store"},
    {"--online", "fetch the OCSP answers and CRLs that the certificates name, and missing issuers "
                 "from their caIssuers locations"},
    {"--password PW|@FILE", "the password that opens an encrypted PDF"},
    {"--time DATE", "validate at this moment (\"2026-01-31T12:00:00Z\" or a PDF date) instead of "
                    "now or the time a verified timestamp proves"},
    {"--json", "print the library's JSON report (docs/verify.md) instead of the summary"}};

// The state goes to finish, possibly on another machine, and holds no secret. Secrets are
// therefore kept out of it and given again: "password" has no use here, as the key is held
// elsewhere, and kFinishArguments lists the ones finish still needs.
constexpr Argument kBeginArguments[] = {
    {"IN.pdf", "the PDF to sign"},
    {"CERTS", "the signer's certificate then its chain: PEM (one or more certificates) or DER"},
    {"OPTIONS|@FILE", "the options of sign (below) but \"password\", and \"to_sign\""},
    {"-o STATE", "the signing state, for finish (holds no secret)"},
    {"--to-sign FILE", "what the key must sign: the digest of the signed attributes (to_sign \"digest\", "
                       "the default for RSA and EC keys), or the attributes themselves (\"attributes\", "
                       "the only form for Ed25519 and Ed448 keys)"},
    {"--prepared FILE", "keep the PDF on disk (for large files): write the prepared PDF to FILE (which may "
                        "be IN.pdf) and have the state name it; finish then writes -o OUT.pdf from it"},
    kFont, kImage, kAllowMissing};
// STATE and SIGNATURE must come from the same begin run, since the value is checked against the
// signer certificate from that run before anything is written.
constexpr Argument kFinishArguments[] = {
    {"STATE", "the state begin wrote"},
    {"SIGNATURE", "the signature value the key made over begin's --to-sign file (RSA PKCS#1 v1.5 or PSS, "
                  "ECDSA as DER or raw r||s, Ed25519, Ed448)"},
    {"OPTIONS|@FILE", "only tsa_auth, doc_tsa_auth and open_password: what the state does not hold"},
    {"-o OUT.pdf", "the signed PDF (default: standard output); a file, and it may be the prepared file, "
                   "for a state begun with --prepared"}};

// Entries are filled by position: name, function, summary, usage, description, argument rows,
// options name and, for sign-batch and verify, their own exit codes. Neighbouring strings are easy
// to swap, so keep this order. The options name is empty for commands without an options object;
// for sign-batch it is the same "sign_pfx" that run_sign_batch passes to OptionsDocument::read.
// Later usage lines start with seven spaces, the width of "usage: ", as in the batch command's
// kUsage. That text repeats the sign-batch usage here, so edit both.
constexpr CommandInfo kCommands[] = {
    {"version", run_version, "print the library version", "ovlix version",
     "Prints the library's version (also: ovlix --version).", {}, ""},
    {"sign", run_sign, "sign a PDF in one step",
     "ovlix sign IN.pdf CREDENTIALS [OPTIONS|@FILE] [-o OUT.pdf] [--font FILE] [--image FILE]\n"
     "       [--allow-missing-glyphs] [--no-sync]\n"
     "       ovlix sign IN.pdf --pkcs11 URI [--pkcs11-module PATH] [--pkcs11-pin @FILE|env:NAME]\n"
     "       [OPTIONS|@FILE] [-o OUT.pdf] [--font FILE] [--image FILE] [--allow-missing-glyphs]",
     "Signs IN.pdf and writes it with the signature added as an incremental update: the input's "
     "bytes stay as they are and earlier signatures stay valid. By default the signature is drawn "
     "on page 1 (see page, rect and placements; \"placements\": [] signs invisibly). A file "
     "signed into a file (-o OUT.pdf) is copied and hashed where it lies, never read whole into "
     "memory; the output appears whole or not at all, and OUT.pdf may be IN.pdf. A PDF/A input "
     "gets an appearance in embedded fonts (no soft masks for part 1) and a printable invisible "
     "widget; a filled form that relied on /NeedAppearances gets fresh appearances for the values "
     "its stored ones do not show (docs/options.md, \"Inputs that change what signing writes\").",
     kSignArguments, "sign_pfx"},
    {"prepare", run_prepare, "prepare a PDF for external signing",
     "ovlix prepare IN.pdf [OPTIONS|@FILE] -o PREPARED.pdf --tbs TO_BE_SIGNED.bin",
     "Adds an empty signature to IN.pdf and writes out the bytes it must cover. Sign those bytes "
     "with any CMS signer (ovlix cms, a smart card, a remote service), then run ovlix embed.",
     kPrepareArguments, "prepare"},
    {"begin", run_begin, "start signing with a key held elsewhere",
     "ovlix begin IN.pdf CERTS [OPTIONS|@FILE] -o STATE --to-sign FILE [--prepared FILE] [--font FILE]\n"
     "       [--image FILE] [--allow-missing-glyphs]",
     "First of two phases for a key that never leaves its hardware (an HSM, a smart card, a cloud "
     "key service): does all that sign does before the signature value, writes the state and what "
     "the key must sign. Have the key sign it, then run ovlix finish, in this or another process or "
     "machine. docs/external-keys.md explains both phases.",
     kBeginArguments, "begin_signature"},
    {"finish", run_finish, "finish signing with the value a key made",
     "ovlix finish STATE SIGNATURE [OPTIONS|@FILE] [-o OUT.pdf]",
     "Second phase: checks the signature value with the signer certificate's key (a value from "
     "the wrong key, scheme or digest is refused and nothing is written), then builds the CMS, "
     "adds the timestamps and validation data begin asked for, and writes the signed PDF.",
     kFinishArguments, "finish_signature"},
    {"cms", run_cms, "detached CMS signature over a file",
     "ovlix cms DATA CREDENTIALS [OPTIONS|@FILE] [-o OUT.der]\n"
     "       ovlix cms DATA --pkcs11 URI [--pkcs11-module PATH] [--pkcs11-pin @FILE|env:NAME]\n"
     "       [OPTIONS|@FILE] [-o OUT.der]",
     "Makes a detached CMS SignedData over the bytes of DATA.", kCmsArguments, "cms_pfx"},
    {"embed", run_embed, "write a CMS signature into a prepared PDF",
     "ovlix embed PREPARED.pdf SIGNATURE.der [-o OUT.pdf]",
     "Writes a CMS signature made over prepare's bytes into the prepared PDF.", kEmbedArguments,
     ""},
    {"fields", run_fields, "add an empty signature field",
     "ovlix fields IN.pdf [OPTIONS|@FILE] [-o OUT.pdf]",
     "Adds an empty signature field with its widgets, to be signed later (ovlix sign-field, or "
     "any PDF viewer).",
     kFieldsArguments, "prepare_fields"},
    {"sign-field", run_sign_field, "sign an existing signature field",
     "ovlix sign-field IN.pdf CREDENTIALS [OPTIONS|@FILE] [-o OUT.pdf]",
     "Signs the empty signature field named by field_name, keeping its widgets and appearance.",
     kSignFieldArguments, "sign_field"},
    {"decrypt", run_decrypt, "remove a PDF's password protection",
     "ovlix decrypt IN.pdf [PASSWORD|@FILE] [-o OUT.pdf]",
     "Opens an encrypted PDF with its password and writes it without encryption.",
     kDecryptArguments, ""},
    {"metadata", run_metadata, "write the document information",
     "ovlix metadata IN.pdf METADATA|@FILE [-o OUT.pdf]",
     "Writes the document information (title, author, ...). A signed file gets an incremental "
     "update, so that its signatures stay valid.",
     kMetadataArguments, "set_metadata"},
    {"timestamp", run_timestamp, "add a document timestamp (RFC 3161)",
     "ovlix timestamp IN.pdf [OPTIONS|@FILE] [-o OUT.pdf]",
     "Adds a document timestamp from a timestamp authority (tsa_url; the built-in public "
     "authorities when absent), and a security store for it.",
     kPdfOptionsArguments, "add_doctimestamp"},
    {"sign-batch", run_sign_batch, "sign many PDFs with one credential",
     "ovlix sign-batch CREDENTIALS OPTIONS|@FILE -O DIR [--jobs N] [--no-sync] IN.pdf...\n"
     "       ovlix sign-batch --pkcs11 URI [--pkcs11-module PATH] [--pkcs11-pin @FILE|env:NAME]\n"
     "       OPTIONS|@FILE -O DIR [--jobs N] [--no-sync] IN.pdf...",
     "Signs every input with the same credential and options, loading the credential once. A "
     "failure is reported with its file's name and does not stop the others; on a terminal, "
     "long batches show their progress. Each output appears whole or not at all; before "
     "reporting success the batch waits once for the disk to hold them all.",
     kBatchArguments, "sign_pfx",
     "  0  every file was signed\n"
     "  1  at least one failed (each is named on standard error)\n"
     "  2  wrong arguments, or two inputs with one name\n"
     "  3  internal error\n"},
    {"info", run_info, "what a signer needs to know about a PDF",
     "ovlix info FILE [--password PW|@FILE] [--json]",
     "Lists the pages (size and rotation), the form's fields (empty or signed signature fields "
     "with their pages and rectangles), the signatures and document timestamps, and the "
     "encryption. Nothing is verified (see ovlix verify).",
     kInfoArguments, ""},
    {"verify", run_verify, "check the signatures of a PDF",
     "ovlix verify FILE [--trust PEM_FILE]... [--online] [--password PW] [--time DATE] [--json]",
     "Checks every signature and document timestamp: integrity, the signer's chain, revocation, "
     "timestamps, what changed after each signature and whether its permissions allow it, and the "
     "PAdES level reached.",
     kVerifyArguments, "",
     "  0  every signature is valid and trusted\n"
     "  1  one is not, or the file could not be checked\n"
     "  2  wrong arguments\n"
     "  3  internal error\n"
     "  4  the file holds no signature\n"},
};

}  // namespace

// The span points into the constant table, which lives as long as the program. Callers own
// nothing, may keep it, and see the commands in the order written above.
std::span<const CommandInfo> commands() { return kCommands; }

// Returns a pointer into the same table, never to be freed, or nullptr for an unknown name, which
// the caller has to check before using it.
const CommandInfo* find_command(std::string_view name) {
  for (const CommandInfo& command : kCommands) {
    // The whole name must match, including case: "sign" finds sign and not sign-batch or
    // sign-field, while "Sign" and "--version" find nothing. Were two entries to share a name, the
    // first would win and the second could not be reached.
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace ovlix_cli
