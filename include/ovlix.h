/*
 * Ovlix: PDF digital signatures.
 *
 * The C interface. Every operation takes whole files as byte buffers and a
 * JSON options document, and returns a status with one output buffer.
 *
 * Calling conventions shared by every operation:
 *  - Byte inputs are (pointer, length) pairs, only read during the call. A
 *    null pointer is an empty input whatever the length says.
 *  - Text inputs are NUL-terminated UTF-8. A null pointer is the empty text.
 *    Text that is not UTF-8 fails with status 1 and a message starting
 *    "utf-8: ".
 *  - The result comes back through `out` and `out_len`: on OVLIX_OK the result
 *    bytes, on OVLIX_ERROR a UTF-8 message (no terminating NUL), on
 *    OVLIX_INTERNAL the 14 bytes "internal error". Either out-parameter may
 *    be null, in which case that value is not delivered.
 *  - The caller owns every returned buffer and releases it with ovlix_free,
 *    passing exactly the reported length. An empty buffer is reported as
 *    length 0 with a placeholder pointer that must not be dereferenced;
 *    ovlix_free ignores it.
 *  - Calls may run on any number of threads at once.
 */
#ifndef OVLIX_H
#define OVLIX_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define OVLIX_EXPORT __declspec(dllexport)
#else
#define OVLIX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status of every operation. */
typedef int32_t ovlix_status;
#define OVLIX_OK 0       /* success: the output holds the result */
#define OVLIX_ERROR 1    /* the operation failed: the output holds a message */
#define OVLIX_INTERNAL 2 /* unexpected internal failure: "internal error" */

/* The library version, "1.0.5". Static; never free it. */
OVLIX_EXPORT const char* ovlix_version(void);

/* Releases a buffer returned by any operation. `len` must be the reported
 * length. A null pointer or a zero length does nothing. */
OVLIX_EXPORT void ovlix_free(uint8_t* ptr, size_t len);

/* Sets the process-wide brand woven into producer texts, build properties and
 * the default field name. Only ASCII letters and digits are kept (the first
 * 12, lower-cased); an empty result restores the default brand. Text that is
 * not UTF-8 is ignored. */
OVLIX_EXPORT void ovlix_set_brand(const char* brand);

/* Turns the process-wide fast-signing flag on (non-zero) or off (0). It is on
 * when the library loads; turning it off empties the HTTP response cache.
 * It governs only that cache: credentials are always read with OpenSSL's own
 * key derivation, whose cost a signer handle (ovlix_signer_open) pays once
 * for many signatures. */
OVLIX_EXPORT void ovlix_set_fast_signing(int32_t enabled);

/*
 * Builds a detached CMS SignedData (DER) over `data` with the key and
 * certificates of `pfx` (a PKCS#12 file, or PEM text with a key and
 * certificates). Keys: RSA, RSA-PSS, ECDSA on P-256/384/521; a PEM key may
 * be encrypted (PKCS#8 or traditional). Options (JSON): "password" (for the
 * PKCS#12 file or the encrypted PEM key), "hash_algo" ("sha256" default,
 * "sha384", "sha512"), "pades" (false: PKCS#7 profile; true adds
 * signing-certificate-v2), "rsa_pss" (true: an RSA key signs with
 * RSASSA-PSS instead of PKCS#1 v1.5), "timestamp", "tsa_url",
 * "tsa_fallback" (false: never ask the built-in fallback authority).
 *
 * Messages include: "options JSON: ...", "pkcs12: ...",
 * "no private key chain in pfx", "key: ...",
 * "no leaf cert matching the private key", "pem utf8: ...",
 * "no (unencrypted) PRIVATE KEY block in the PEM ...", "PEM key: ...",
 * "unterminated PEM CERTIFICATE", "cert base64: ...",
 * "no CERTIFICATE block in the PEM",
 * "no leaf certificate matching the private key in the PEM",
 * "chaincert: ...", "addsigner: ...".
 */
OVLIX_EXPORT ovlix_status ovlix_cms_pfx(const uint8_t* data, size_t data_len,
                                        const uint8_t* pfx, size_t pfx_len,
                                        const char* opts, uint8_t** out,
                                        size_t* out_len);

/*
 * Writes a finished CMS signature into the /Contents placeholder of the
 * signature dictionary that the prepared PDF's last update added, found
 * through that update's cross-reference section (upper-case hexadecimal, the
 * rest of the placeholder filled with "0"). The file's length never changes.
 * The CMS must be a ContentInfo holding a SignedData, in DER or BER (a
 * timestamp token is one). Output: the signed PDF.
 *
 * Messages: "no /ByteRange" (no such dictionary), "no /Contents", "the last
 * update holds N signature dictionaries", "the /Contents to fill is not the
 * gap that the signature's /ByteRange names" (the file changed after it was
 * prepared), "the CMS is not a ContentInfo holding a SignedData",
 * "CMS N bytes too big for the M-hex container (raise contents_size)".
 */
OVLIX_EXPORT ovlix_status ovlix_embed(const uint8_t* pdf, size_t pdf_len,
                                      const uint8_t* cms, size_t cms_len,
                                      uint8_t** out, size_t* out_len);

/*
 * Signs a PDF in one call, as an incremental update (the input bytes stay
 * unchanged and one section is appended). Credentials: a PKCS#12 file or PEM
 * text. Output: the signed PDF.
 *
 * Options (JSON; unknown keys are ignored, wrongly typed values fall back to
 * their defaults): "password", "hash_algo", "pades" (default true),
 * "certify" (1..3: certification with that DocMDP level), "field_name"
 * (default "Ovlix_1"), "mode" ("single": one field; anything else: one field
 * per placement), "reason", "location", "signer_name" (default: the
 * certificate's common name), "signing_time" (a PDF date
 * "D:YYYYMMDDHHmmSSOHH'mm'", every field after the year optional, written
 * verbatim; anything else is refused),
 * "lock_fields" (field names, "*" for all), "contents_size" (0: computed),
 * "placements" ([[page, [x1, y1, x2, y2]], ...]) or "page" and "rect"
 * (default page 1 at [300, 55, 575, 175]), and the appearance keys
 * ("image", "show_mark", "always_check", "cn", "org", "reason", "text",
 * "bg_color", "border", "width", "height", ...).
 *
 * Messages include those of ovlix_cms_pfx and ovlix_embed, and
 * "load PDF: ...", "page N not found", "the PDF has no pages",
 * "decode image: ...", "the document is certified with no changes allowed
 * (DocMDP permission 1)".
 *
 * An input encrypted for certificate holders is refused by every export
 * that reads a PDF with "the PDF is encrypted for certificate holders
 * (/Adobe.PubSec); only password-protected PDFs can be opened". An input
 * whose page tree holds an object that cannot be read (one in a damaged
 * object stream, say) is refused here and by ovlix_prepare and
 * ovlix_prepare_fields with "the page tree cannot be read: object N G in
 * object stream M is damaged" (or "object N G is damaged", "object N G is
 * missing").
 * Placements must be seen: a rectangle with no overlap of positive area
 * with its page's crop box (the media box when there is none) is refused
 * with "placement N lies outside page P (crop box [x1 y1 x2 y2])"; a
 * rectangle partly on the page is allowed. A page held directly in its
 * parent's /Kids (no object of its own) that receives a widget, page 1 of
 * an invisible signature included, is given an object of its own in the
 * update; when the input already holds signatures that would change the
 * page tree they cover, so it is refused with "page N is held directly in
 * the page tree; giving it an object of its own would change the page tree
 * the existing signatures cover".
 *
 * Protection: "open_password" opens an encrypted input: one without
 * signatures is decrypted first; one that holds signatures keeps its
 * encryption, the new signature going into an update encrypted with the
 * file's own handler (refused, rather than breaking the earlier signatures,
 * when that handler cannot be served). An input that is not encrypted is
 * signed as it is. An encrypted input without it is refused.
 * "encrypt_password" (and "owner_password", default: the same) encrypts the
 * output with AES-128; the signature covers the encrypted file. The passwords
 * are stored in PDFDocEncoding: a character it lacks is refused
 * ("encrypt_password: 'Ж' has no PDFDocEncoding form ..."). Encryption
 * rewrites the whole file, so an input that already holds signatures is
 * refused ("encrypt_password would rewrite the whole file and break its N
 * existing signatures").
 *
 * PDF/A inputs (the XMP metadata declares "pdfaid:part"; also for
 * ovlix_prepare and ovlix_prepare_fields): the appearance is drawn in
 * embedded fonts (DejaVu Sans by default), for part 1 without soft masks
 * (pictures drawn over the background, or white) and with a /CIDSet per
 * font; an invisible signature's widget gets /F 4 (printable) instead of
 * /F 2; the XMP identification is kept. Conformance itself is not checked.
 *
 * Filled forms (also for ovlix_prepare and ovlix_prepare_fields): a visible
 * signature sets /NeedAppearances false; when it was true, every text and
 * choice field whose stored appearance does not show its value is first
 * drawn afresh from its /DA in the same update. Values with characters
 * outside ASCII, and fields an earlier signature locks, keep their
 * appearance. docs/options.md has the details.
 */
OVLIX_EXPORT ovlix_status ovlix_sign_pfx(const uint8_t* pdf, size_t pdf_len,
                                         const uint8_t* pfx, size_t pfx_len,
                                         const char* opts, uint8_t** out,
                                         size_t* out_len);

/*
 * Signs the PDF file at `in_path` into the file at `out_path`, giving the
 * same bytes as ovlix_sign_pfx with the same options, without holding
 * either file in memory: a file of any size costs about one pass of hashing
 * and an in-kernel copy (shared extents where the filesystem can). The
 * name is ovlix_sign_pfx's with "_file", and the arguments are its own with
 * the two paths (NUL-terminated UTF-8, as the system takes them) in place of
 * the PDF buffer; the output buffer stays, for the message.
 *
 * On OVLIX_OK the output buffer is empty. The output appears whole or not at
 * all: it is written to a temporary file beside `out_path` (a symbolic link
 * is followed), flushed to disk (fsync) and renamed over it, keeping the
 * mode of a file it replaces, else the mode a new file gets (0666 less the
 * umask); the folder is flushed after the rename. On failure nothing is
 * left behind and an existing `out_path` is unchanged. `out_path` may be
 * `in_path`: the file is then signed in place.
 *
 * Options as for ovlix_sign_pfx, plus "sync_output" (default true): false
 * skips both flushes, for callers that flush many files at once or do not
 * need the file to survive a power loss; the rename still makes the output
 * appear whole. On a large file the flush is most of the time (a 1 GB file
 * waits for 1 GB to reach the disk). "open_password" on an encrypted input,
 * "encrypt_password", "ltv" and "lta", and inputs whose cross-reference data
 * must be rebuilt, are served in memory inside the same call (with the same
 * output guarantees).
 *
 * Messages include those of ovlix_sign_pfx, "cannot open PATH: REASON",
 * "PATH is not a regular file", "cannot create a temporary file beside
 * PATH: REASON", "cannot write PATH: REASON", "copy: REASON", "the input
 * and output paths must not be empty".
 */
OVLIX_EXPORT ovlix_status ovlix_sign_pfx_file(const char* in_path,
                                              const char* out_path,
                                              const uint8_t* pfx, size_t pfx_len,
                                              const char* opts, uint8_t** out,
                                              size_t* out_len);

/*
 * Prepares a PDF for external signing: adds the signature field with an empty
 * placeholder of "contents_size" bytes (default 16384) and returns the
 * prepared PDF in `out` and the bytes to sign (the covered bytes themselves,
 * not a digest) in `out_tbs`. Sign those bytes with ovlix_cms_pfx or any
 * CMS signer, then call ovlix_embed. Options as for ovlix_sign_pfx, except
 * that "pades" defaults to false and "signing_time" and "lock_fields" are not
 * read. On failure only `out` is written (with the message); `out_tbs` and
 * `out_tbs_len` are left as they were. Free both buffers.
 */
OVLIX_EXPORT ovlix_status ovlix_prepare(const uint8_t* pdf, size_t pdf_len,
                                        const char* opts, uint8_t** out,
                                        size_t* out_len, uint8_t** out_tbs,
                                        size_t* out_tbs_len);

/*
 * Adds one empty signature field for signing later. Options: "field_name"
 * (default "Ovlix_1"; a taken name gets a number), the placements and the
 * appearance keys. One placement gives one field; several give a parent
 * field with a field per placement below it, named NAME.1, NAME.2, ...
 * An empty "placements" array gives a hidden field on page 1. Refused on a
 * document certified with no changes allowed. Placements and pages are
 * checked as in ovlix_sign_pfx ("placement N lies outside page P (crop box
 * [...])", "page N is held directly in the page tree; ..."). Output: the
 * updated PDF.
 */
OVLIX_EXPORT ovlix_status ovlix_prepare_fields(const uint8_t* pdf,
                                               size_t pdf_len, const char* opts,
                                               uint8_t** out, size_t* out_len);

/*
 * Signs the existing, unsigned signature field whose full name (partial
 * names joined by ".") is "field_name" (default "Ovlix_1") with an
 * 8192-byte placeholder; a field with fields below it (one per placement)
 * signs them all. Options: "password", "hash_algo", "pades" (default true),
 * "field_name", "reason", "location". Messages include "no AcroForm",
 * "bad AcroForm", "no Fields", "signature field 'NAME' not found",
 * "field 'NAME' is not a signature field (/FT /Tx)", "signature field
 * 'NAME' is already signed", "field 'NAME' is locked by the signature in
 * field 'OTHER'", "the document is certified with no changes allowed
 * (DocMDP permission 1)", "signature field 'NAME' has no field to hold the signature".
 */
OVLIX_EXPORT ovlix_status ovlix_sign_field(const uint8_t* pdf, size_t pdf_len,
                                           const uint8_t* pfx, size_t pfx_len,
                                           const char* opts, uint8_t** out,
                                           size_t* out_len);

/*
 * Adds an RFC 3161 document timestamp (a field "ArchiveTimestamp", or
 * "ArchiveTimestamp_2", "_3", ... when that name is taken, with the
 * sub-filter ETSI.RFC3161) over the whole file, then adds the timestamp
 * authority's certificates and their revocation data to the Document
 * Security Store, keeping every earlier entry. Options: "tsa_url"
 * (default: the built-in authorities, with one fallback), "tsa_fallback"
 * (default true; false: no fallback authority), "contents_size"
 * (default 16384). Messages include those of the timestamp client and
 * "archive timestamp token too large for container".
 */
OVLIX_EXPORT ovlix_status ovlix_add_doctimestamp(const uint8_t* pdf,
                                                 size_t pdf_len,
                                                 const char* opts, uint8_t** out,
                                                 size_t* out_len);

/*
 * Decrypts a password-protected PDF: opens it with `password` (NUL-terminated
 * UTF-8; null is the empty password), or failing that without one, and
 * writes it back in full without encryption. An unencrypted PDF comes back
 * re-saved. The first /ID element is kept and the second is derived from
 * the written content, so the same input always gives the same bytes.
 * Messages: "could not open the PDF (wrong password?)" (the password does
 * not open the file), "load PDF: ..." (the file cannot be read for another
 * reason, a damaged /Encrypt dictionary among them: the reader's words),
 * "the PDF is encrypted for certificate holders (/Adobe.PubSec); only
 * password-protected PDFs can be opened", "save: ...".
 */
OVLIX_EXPORT ovlix_status ovlix_decrypt(const uint8_t* pdf, size_t pdf_len,
                                        const char* password, uint8_t** out,
                                        size_t* out_len);

/*
 * Writes the document information dictionary from a JSON document with the
 * optional text keys "title", "author", "subject", "keywords",
 * "application" (/Creator), "created" (/CreationDate) and "modified"
 * (/ModDate, PDF date form, written verbatim), and stamps the producer. An
 * unsigned file is rewritten whole (unless it is encrypted, with the second
 * /ID element derived from the written content, so the same input and
 * options give the same bytes); a file that holds signatures gets an
 * incremental update, so that they stay valid. Messages: "options JSON: ...",
 * "load PDF: ...", "save: ...".
 */
OVLIX_EXPORT ovlix_status ovlix_set_metadata(const uint8_t* pdf, size_t pdf_len,
                                             const char* opts, uint8_t** out,
                                             size_t* out_len);

/*
 * Describes every option key the operations read, as UTF-8 JSON:
 *   {"operations": ["sign_pfx", "sign_field", "prepare", "cms_pfx",
 *                   "prepare_fields", "add_doctimestamp", "set_metadata"],
 *    "keys": [{"name": "password", "kind": "text",
 *              "read_by": ["sign_pfx", "sign_field", "cms_pfx"],
 *              "default": "...", "meaning": "...", "example": "..."}, ...]}
 * "read_by" names the operations by their export without "ovlix_". "kind" is
 * one of "text", "flag", "count", "integer", "number", "text list",
 * "credentials", "colour", "colour list", "placement list",
 * "integer array", "number array"; "example" is a JSON value as text.
 * Operations ignore keys they do not read; this list lets a caller warn
 * about a misspelt one. It never fails except for lack of memory.
 */
OVLIX_EXPORT ovlix_status ovlix_option_keys(uint8_t** out, size_t* out_len);

/*
 * Verifies every signature and document timestamp of a PDF and returns a
 * JSON report (UTF-8, not NUL-terminated; docs/verify.md lists its keys):
 * per signature its field, signer, signing and timestamp times, sub-filter
 * and digest, coverage, integrity, chain, revocation, timestamp, the
 * changes made after it, the PAdES level and a verdict ("valid",
 * "invalid", "not_trusted"), and an overall "verdict" ("no_signatures"
 * when there are none). A signature that fails is reported, not an error.
 * Options: "trust" (array of PEM texts; default the system's store),
 * "online" (default false: fetch OCSP answers and CRLs the certificates
 * name, and issuers a chain lacks from their caIssuers locations),
 * "password", "time" (validate at this moment, "2026-01-31T12:00:00Z" or a
 * PDF date; default now, or the time a verified timestamp proves).
 * Messages: "options JSON: ...", "time: not a date: ...", "trust: no
 * certificate in PEM text N", "could not open the PDF: ...".
 */
OVLIX_EXPORT ovlix_status ovlix_verify(const uint8_t* pdf, size_t pdf_len,
                                       const char* opts, uint8_t** out,
                                       size_t* out_len);

/*
 * Signer handles: a credential loaded once and used for many signatures.
 * Opening does the PKCS#12 key derivations and decodes the key; each
 * signature then costs only its own work. A handle is a number, never 0
 * while open and never reused, so a closed or unknown handle is reported,
 * never followed. Any number of threads may sign with one handle at once.
 */
typedef uint64_t ovlix_signer;

/*
 * Opens a signer from `pfx` (a PKCS#12 file, or PEM text with an
 * unencrypted key and certificates, as for ovlix_sign_pfx). Options (JSON):
 * "password" (PKCS#12 password); the library's copy of it is wiped before
 * returning. On OVLIX_OK `*signer` holds the handle and `out` an empty
 * buffer; on failure `*signer` is 0 and `out` the message (those of
 * ovlix_cms_pfx about credentials, and "no place for the signer handle
 * (signer is null)").
 */
OVLIX_EXPORT ovlix_status ovlix_signer_open(const uint8_t* pfx, size_t pfx_len,
                                            const char* opts,
                                            ovlix_signer* signer, uint8_t** out,
                                            size_t* out_len);

/*
 * ovlix_sign_pfx with the handle's credential: the same options (except
 * "password", which is not read), the same messages and, for the same
 * credential and options, the same output bytes. A handle that is 0 fails
 * with "signer handle is null (0)"; one that is closed or was never opened
 * with "signer handle N is not open (closed, or never opened)".
 */
OVLIX_EXPORT ovlix_status ovlix_signer_sign_pdf(ovlix_signer signer,
                                                const uint8_t* pdf,
                                                size_t pdf_len, const char* opts,
                                                uint8_t** out, size_t* out_len);

/*
 * ovlix_cms_pfx with the handle's credential ("password" is not read), with
 * the handle messages of ovlix_signer_sign_pdf.
 */
OVLIX_EXPORT ovlix_status ovlix_signer_cms(ovlix_signer signer,
                                           const uint8_t* data, size_t data_len,
                                           const char* opts, uint8_t** out,
                                           size_t* out_len);

/*
 * Opens a signer whose private key stays on a PKCS#11 token or HSM. The
 * handle works wherever a handle works (ovlix_signer_sign_pdf,
 * ovlix_signer_cms, ovlix_signer_close). Options (JSON):
 *   "pkcs11_module"  path of the PKCS#11 module; loaded from that path only
 *                    (default: the URI's module-path; module-name is refused)
 *   "pkcs11_uri"     RFC 7512 URI, required: token by token, serial,
 *                    manufacturer, model, slot-id, slot-description...; the
 *                    key by object (label) and/or id; type, if given, is
 *                    "private". Values are percent-decoded.
 *   "pin"            the user PIN; else the URI's pin-value or pin-source
 *                    (a file path or file: URI, first line). No PIN: only a
 *                    token with a PIN pad or without login is opened.
 *   "certificates"   PEM: the signer's certificate then its chain; default
 *                    the token's certificate with the key's CKA_ID and the
 *                    token's certificates that issue it.
 * The token is logged in once, here; the PIN is not kept. Signing: RSA keys
 * with CKM_RSA_PKCS over a DigestInfo (or CKM_RSA_PKCS_PSS with "rsa_pss"),
 * EC keys with CKM_ECDSA (the raw r||s value is DER-encoded), Ed25519 keys
 * with CKM_EDDSA (with "hash_algo": "sha512"). Calls from several threads
 * run at once, each on a session of its own.
 * Messages name the cause, never the PIN: "pkcs11 module: cannot load ...",
 * "pkcs11 module: ... is not a PKCS#11 module ...", "pkcs11 token not found:
 * ... tokens present: ...", "pkcs11 key not found: ... private keys on the
 * token: ...", "pkcs11 certificate not found: ...", "pkcs11 login: wrong PIN
 * for token ..." (with the token's CKF_USER_PIN_COUNT_LOW or
 * CKF_USER_PIN_FINAL_TRY flag when set; the login is never retried),
 * "pkcs11 login: the PIN of token ... is locked ...", "pkcs11 URI: ...";
 * when signing, "addsigner: pkcs11 sign: CKM_... is not supported by the
 * key ..." and "addsigner: pkcs11 sign: token ... was removed during the
 * call (CKR_...)".
 */
OVLIX_EXPORT ovlix_status ovlix_signer_open_pkcs11(const char* opts,
                                                   ovlix_signer* signer,
                                                   uint8_t** out,
                                                   size_t* out_len);

/*
 * Closes a handle. Calls already running with it finish first; then the key
 * is wiped (its bytes overwritten, OpenSSL's key numbers cleared). Closing
 * 0, a closed or an unknown handle does nothing.
 */
OVLIX_EXPORT void ovlix_signer_close(ovlix_signer signer);

/*
 * Reports what a signer needs to know about a PDF before signing it, as
 * UTF-8 JSON text (an object; docs/document-info.md describes every key).
 * Nothing is verified and the input is not changed. Options (JSON):
 * "password" opens an encrypted file (user or owner password; a file whose
 * user password is empty opens without it).
 *
 * Keys: "pdf_version" (the header's, or the catalog's when later),
 * "file_size", "encryption" (null, or "filter", "version", "revision",
 * "key_length" in bits, "method", "permissions" {"value" (/P), "print",
 * "print_high_quality", "modify", "copy", "annotate", "fill_forms",
 * "accessibility", "assemble"}, "password_given", "password_accepted",
 * "opened_with" ("user" or "owner")), "page_count", "pages" (each
 * "number", "width" and "height" as displayed, "rotation" (0, 90, 180,
 * 270), "media_box", "crop_box"), "form" ("present", "xfa",
 * "need_appearances", "fields": each "name" (full name), "type" ("text",
 * "checkbox", "radio", "pushbutton", "combo", "list", "signature",
 * "unknown"), "read_only", for signature fields "signed" and "signer", and
 * "widgets" (each "page" (the page whose annotations list it, else null),
 * "rect")), "signatures" and
 * "document_timestamps" (objects: "field", "sub_filter", "signer" (the
 * certificate's common name), "name", "signing_time" (/M as written),
 * "byte_range", "covers_whole_file", "revision" (the revision the
 * signature ends, from 1), "revisions"; one entry per signed field;
 * signatures also "reason",
 * "location", "timestamp_time", "certification" (DocMDP level or null);
 * timestamps "time"). Unknown values are null. Boxes are [x1, y1, x2, y2]
 * in points.
 *
 * Messages: "options JSON: ...", "load PDF: ...", "the PDF is
 * password-protected: give its password as "password"", "could not open
 * the PDF with the password given (wrong password?)", "read PDF: ...".
 */
OVLIX_EXPORT ovlix_status ovlix_document_info(const uint8_t* pdf,
                                              size_t pdf_len,
                                              const char* options,
                                              uint8_t** out, size_t* out_len);

/*
 * Two-phase signing, for keys that never leave their hardware (an HSM, a
 * smart card, a cloud key service): ovlix_begin_signature does all that
 * ovlix_sign_pfx does before the signature value and returns what the key
 * must sign; the caller has the key sign it; ovlix_finish_signature does all
 * that comes after, to the signed PDF. docs/external-keys.md explains them.
 *
 * ovlix_begin_signature: `certificates` holds the signer's certificate then
 * its chain, as PEM (one or more CERTIFICATE blocks) or DER (one after
 * another). Options: every ovlix_sign_pfx key but "password" (appearance,
 * placements, fields, certify, locks, "pades", "hash_algo", "rsa_pss",
 * "signing_time", the texts, "timestamp", "tsa_url", "ltv", "lta",
 * "doc_tsa_url", "open_password", encryption, and the signer checks
 * "verify"/"trusted_roots" against the given chain), plus "to_sign":
 *   "digest" (default for RSA, RSA-PSS and EC keys): `to_sign` is the digest
 *     ("hash_algo") of the DER signed attributes, what a key service's
 *     sign-digest call or a PKCS#11 raw mechanism signs;
 *   "attributes" (default and only form for Ed25519 and Ed448 keys): the DER
 *     signed attributes themselves, for services that hash on their side.
 * The key's scheme follows the certificate: RSA signs PKCS#1 v1.5, or
 * RSASSA-PSS with "rsa_pss" (MGF1 with the same digest, salt as long as the
 * digest); RSASSA-PSS keys sign PSS; EC keys (P-256, P-384, P-521) ECDSA;
 * Ed25519 with SHA-512 and Ed448 with SHAKE256 (64 bytes) as message digest
 * ("hash_algo" naming another digest is refused for these keys).
 * On OVLIX_OK `state` receives the signing state and `to_sign` what to sign
 * (free both); on failure only `state` is written (with the message).
 * The state is a versioned byte string holding no secret (store it, finish
 * later in another process or on another machine); it ends with a checksum
 * that catches a changed, truncated or foreign state.
 *
 * ovlix_finish_signature: `signature` is the value made over `to_sign`:
 * RSA PKCS#1 v1.5 or RSASSA-PSS as declared at the start, ECDSA as DER or as
 * raw r||s (converted), Ed25519 or Ed448. The value is checked with the
 * certificate's key before anything is written: "the signature value does
 * not verify with the signer certificate's key (wrong key, algorithm or
 * digest)". Then the CMS is built with the signature timestamp, security
 * store and archive timestamp the state asks for (B-T, B-LT, B-LTA as with
 * ovlix_sign_pfx), and the signed PDF goes to `out`. Options hold only what
 * the state must not: "tsa_auth", "doc_tsa_auth", and "open_password" for an
 * input that stays encrypted and gets validation data. Messages also: "not
 * an Ovlix signing state", "signing state version N is not supported (this
 * library reads version 1)", "the signing state is damaged or truncated
 * (its checksum does not match)", "the signing state is malformed", "the
 * prepared document does not match the messageDigest of the signed
 * attributes", "the document stays encrypted and gets validation data: give
 * its open_password".
 */
OVLIX_EXPORT ovlix_status ovlix_begin_signature(const uint8_t* pdf, size_t pdf_len,
                                               const uint8_t* certificates,
                                               size_t certificates_len,
                                               const char* opts, uint8_t** state,
                                               size_t* state_len, uint8_t** to_sign,
                                               size_t* to_sign_len);

OVLIX_EXPORT ovlix_status ovlix_finish_signature(const uint8_t* state, size_t state_len,
                                                const uint8_t* signature,
                                                size_t signature_len,
                                                const char* opts, uint8_t** out,
                                                size_t* out_len);

/*
 * The two phases for large files, which never hold the PDF in memory (as
 * ovlix_sign_pfx_file). ovlix_begin_signature_file reads `in_path` and writes
 * the prepared PDF (its signature placeholder still empty) to
 * `prepared_path`, which may be `in_path`; the prepared file appears whole
 * or not at all, flushed to disk. The state then carries no document: it
 * names the prepared file by its absolute path and size, and its covered
 * bytes by the messageDigest of the signed attributes.
 * ovlix_finish_signature_file maps the prepared file, checks its size and
 * covered bytes against the state, and writes the signed PDF to `out_path`
 * (which may be the prepared file) the way ovlix_sign_pfx_file writes its
 * output; on OVLIX_OK the output buffer is empty. "ltv" and "lta" are
 * served in memory inside the call. Options and messages as for the two
 * phases above and ovlix_sign_pfx_file, plus "this signing state names its
 * prepared file (PATH): finish it with ovlix_finish_signature_file" (from
 * ovlix_finish_signature), "this signing state holds its document: finish
 * it with ovlix_finish_signature", "the prepared file PATH has changed since
 * the signing began (its size is not N bytes)".
 */
OVLIX_EXPORT ovlix_status ovlix_begin_signature_file(const char* in_path,
                                                    const char* prepared_path,
                                                    const uint8_t* certificates,
                                                    size_t certificates_len,
                                                    const char* opts, uint8_t** state,
                                                    size_t* state_len, uint8_t** to_sign,
                                                    size_t* to_sign_len);

OVLIX_EXPORT ovlix_status ovlix_finish_signature_file(const uint8_t* state, size_t state_len,
                                                     const uint8_t* signature,
                                                     size_t signature_len,
                                                     const char* out_path, const char* opts,
                                                     uint8_t** out, size_t* out_len);

/*
 * What a signing state asks of the outside key, as UTF-8 JSON: {"version":
 * 1, "algorithm": "rsa-pkcs1" | "rsa-pss" | "ecdsa" | "ed25519" | "ed448",
 * "digest": "sha256" | "sha384" | "sha512" | "shake256", "to_sign":
 * "digest" | "attributes"}, plus "prepared_file" (the path it names) for a
 * state made by ovlix_begin_signature_file. Messages: those of
 * ovlix_finish_signature about the state.
 */
OVLIX_EXPORT ovlix_status ovlix_signing_state_info(const uint8_t* state, size_t state_len,
                                                  uint8_t** out, size_t* out_len);

#ifdef __cplusplus
}
#endif

#endif /* OVLIX_H */
