/// <reference types="node" />
// Ovlix: PDF digital signatures. Every function is synchronous and throws an
// Error on failure: a TypeError with code "InvalidArg" for an argument of the
// wrong type, otherwise an Error with code "GenericFailure" whose message is
// the library's own ("options contains a NUL byte" for a string holding
// U+0000, "internal error" for an unexpected failure).
//
// Byte arguments are Buffers (any Uint8Array is read the same way), read in
// place during the call; results are new Buffers. `options` is a JSON text;
// see the C header include/ovlix.h for the keys.

/** The result of `prepare`. */
export interface PreparedPdf {
  /** The PDF with an empty signature placeholder. */
  prepared: Buffer;
  /** The bytes the signature must cover (the bytes themselves, not a digest). */
  bytesToSign: Buffer;
}

/** Writes a finished DER CMS signature into a prepared PDF's placeholder. */
export function embed(pdf: Uint8Array, cms: Uint8Array): Buffer;

/** Builds a detached DER CMS signature over `data` with a PKCS#12 file (or PEM text). */
export function cmsPfx(data: Uint8Array, pfx: Uint8Array, options: string): Buffer;

/** Adds an empty signature placeholder; returns the prepared PDF and the bytes to sign. */
export function prepare(pdf: Uint8Array, options: string): PreparedPdf;

/** The library version, "1.0.5". */
export function version(): string;

/** Removes a PDF's password protection. */
export function decrypt(pdf: Uint8Array, password: string): Buffer;

/** Signs a PDF in one call as an incremental update. */
export function signPfx(pdf: Uint8Array, pfx: Uint8Array, options: string): Buffer;

/** Signs the existing signature field named by the "field_name" option. */
export function signField(pdf: Uint8Array, pfx: Uint8Array, options: string): Buffer;

/** Writes the document information ("title", "author", ...) from a JSON text. */
export function setMetadata(pdf: Uint8Array, metadata: string): Buffer;

/** Adds empty signature fields for signing later. */
export function prepareFields(pdf: Uint8Array, options: string): Buffer;

/** Adds an RFC 3161 document timestamp (contacts the timestamp authority). */
export function addDoctimestamp(pdf: Uint8Array, options: string): Buffer;

/** Turns the process-wide fast-signing flag on or off; off empties the HTTP response cache. */
export function setFastSigning(enabled: boolean): void;
