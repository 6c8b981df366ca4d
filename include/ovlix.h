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
 * document certified with no changes allowed. Output: the updated PDF.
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
 * re-saved. Messages: "could not open the PDF (wrong password?)",
 * "save: ...".
 */
OVLIX_EXPORT ovlix_status ovlix_decrypt(const uint8_t* pdf, size_t pdf_len,
                                        const char* password, uint8_t** out,
                                        size_t* out_len);

/*
 * Writes the document information dictionary from a JSON document with the
 * optional text keys "title", "author", "subject", "keywords",
 * "application" (/Creator), "created" (/CreationDate) and "modified"
 * (/ModDate, PDF date form, written verbatim), and stamps the producer. An
 * unsigned file is rewritten whole; a file that holds signatures gets an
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

#ifdef __cplusplus
}
#endif

#endif /* OVLIX_H */
