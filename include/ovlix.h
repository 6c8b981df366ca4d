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
 * when the library loads; turning it off empties the HTTP response cache. */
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
 * (DocMDP permission 1)".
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

#ifdef __cplusplus
}
#endif

#endif /* OVLIX_H */
