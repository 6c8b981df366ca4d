/// <reference types="node" />
// Ovlix: PDF digital signatures. The functions at the top level are
// synchronous and throw on failure; `promises` holds the same functions
// returning Promises, whose work runs on the libuv thread pool, so the event
// loop keeps running. Failures: a TypeError with code "InvalidArg" for an
// argument of the wrong type, otherwise an Error with code "GenericFailure"
// whose message is the library's own ("options contains a NUL byte" for a
// string holding U+0000, "internal error" for an unexpected failure). The
// Promise functions reject with the same errors.
//
// Byte arguments are Buffers (any Uint8Array is read the same way); results
// are new Buffers. Options are a plain object (see options.d.ts) or the same
// document as a JSON text.

import type {
  CmsPfxOptions,
  DocTimestampOptions,
  MetadataOptions,
  PrepareFieldsOptions,
  PrepareOptions,
  SignFieldOptions,
  SignPfxOptions,
} from './options';

export type {
  CmsPfxOptions,
  Color,
  DocTimestampOptions,
  HttpCredentials,
  MetadataOptions,
  PrepareFieldsOptions,
  PrepareOptions,
  SignFieldOptions,
  SignPfxOptions,
  VerifyOptions,
  WidgetRect,
} from './options';

/** An options argument: an object, or the same document as a JSON text. */
export type OptionsArgument<T> = T | string;

/** The errors the functions throw (and the Promise functions reject with). */
export interface OvlixError extends Error {
  code: 'GenericFailure' | 'InvalidArg';
}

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
export function cmsPfx(data: Uint8Array, pfx: Uint8Array, options: OptionsArgument<CmsPfxOptions>): Buffer;

/** Adds an empty signature placeholder; returns the prepared PDF and the bytes to sign. */
export function prepare(pdf: Uint8Array, options: OptionsArgument<PrepareOptions>): PreparedPdf;

/** The library version, "1.0.5". */
export function version(): string;

/** Removes a PDF's password protection. */
export function decrypt(pdf: Uint8Array, password: string): Buffer;

/** Signs a PDF in one call as an incremental update. */
export function signPfx(pdf: Uint8Array, pfx: Uint8Array, options: OptionsArgument<SignPfxOptions>): Buffer;

/** Signs the existing signature field named by the "field_name" option. */
export function signField(pdf: Uint8Array, pfx: Uint8Array, options: OptionsArgument<SignFieldOptions>): Buffer;

/** Writes the document information ("title", "author", ...). */
export function setMetadata(pdf: Uint8Array, metadata: OptionsArgument<MetadataOptions>): Buffer;

/** Adds empty signature fields for signing later. */
export function prepareFields(pdf: Uint8Array, options: OptionsArgument<PrepareFieldsOptions>): Buffer;

/** Adds an RFC 3161 document timestamp (contacts the timestamp authority). */
export function addDoctimestamp(pdf: Uint8Array, options: OptionsArgument<DocTimestampOptions>): Buffer;

/** Turns the process-wide fast-signing flag on or off; off empties the HTTP response cache. */
export function setFastSigning(enabled: boolean): void;

/** The same functions, returning Promises; the work runs off the JavaScript thread. */
export interface OvlixPromises {
  embed(pdf: Uint8Array, cms: Uint8Array): Promise<Buffer>;
  cmsPfx(data: Uint8Array, pfx: Uint8Array, options: OptionsArgument<CmsPfxOptions>): Promise<Buffer>;
  prepare(pdf: Uint8Array, options: OptionsArgument<PrepareOptions>): Promise<PreparedPdf>;
  version(): Promise<string>;
  decrypt(pdf: Uint8Array, password: string): Promise<Buffer>;
  signPfx(pdf: Uint8Array, pfx: Uint8Array, options: OptionsArgument<SignPfxOptions>): Promise<Buffer>;
  signField(pdf: Uint8Array, pfx: Uint8Array, options: OptionsArgument<SignFieldOptions>): Promise<Buffer>;
  setMetadata(pdf: Uint8Array, metadata: OptionsArgument<MetadataOptions>): Promise<Buffer>;
  prepareFields(pdf: Uint8Array, options: OptionsArgument<PrepareFieldsOptions>): Promise<Buffer>;
  addDoctimestamp(pdf: Uint8Array, options: OptionsArgument<DocTimestampOptions>): Promise<Buffer>;
  setFastSigning(enabled: boolean): Promise<void>;
}

export const promises: OvlixPromises;
