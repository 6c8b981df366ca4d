/// <reference types="node" />
// Ovlix: PDF digital signatures. The functions at the top level are
// synchronous and throw on failure; `promises` holds the same functions
// returning Promises, whose work runs on the libuv thread pool, so the event
// loop keeps running. A Signer holds a credential opened once for many
// signatures. Failures: a TypeError with code "InvalidArg" for an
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
  DocumentInfoOptions,
  MetadataOptions,
  PrepareFieldsOptions,
  PrepareOptions,
  SignFieldOptions,
  SignPfxOptions,
  SignerOpenPkcs11Options,
  VerifyOptions,
  WidgetRect,
  BeginSignatureOptions,
  FinishSignatureOptions,
} from './options';

export type {
  CmsPfxOptions,
  Color,
  DocTimestampOptions,
  DocumentInfoOptions,
  HttpCredentials,
  MetadataOptions,
  PrepareFieldsOptions,
  PrepareOptions,
  SignFieldOptions,
  SignPfxOptions,
  SignerOpenPkcs11Options,
  VerifyOptions,
  WidgetRect,
  BeginSignatureOptions,
  FinishSignatureOptions,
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

/** The options of `Signer.open`: the PKCS#12 password. */
export interface SignerOpenOptions {
  /** Password of the PKCS#12 credentials. Default: "" (no password). */
  password?: string;
}

/** The options of `Signer#signPdf`: those of `signPfx` but "password" (the credential is open). */
export type SignerSignPdfOptions = Omit<SignPfxOptions, 'password'>;

/** The options of `Signer#cms`: those of `cmsPfx` but "password". */
export type SignerCmsOptions = Omit<CmsPfxOptions, 'password'>;

/** One signature or document timestamp of a verification report (docs/verify.md lists every key). */
export interface VerifiedSignature {
  field: string;
  kind: 'signature' | 'document_timestamp';
  sub_filter: string | null;
  /** The signer's certificate; null for document timestamps. */
  signer: { subject: string; issuer: string; serial: string; not_before: string; not_after: string } | null;
  pades_level: 'B-B' | 'B-T' | 'B-LT' | 'B-LTA' | null;
  integrity: {
    digest_matches: boolean;
    signature_valid: boolean;
    intact: boolean;
    /** The value verifies but its algorithms break a rule of their own (an EdDSA digest RFC 8419 does not allow). */
    algorithm_problem?: string;
    /** The SignedData breaks a rule of its sub-filter (a detached one that carries content). */
    format_problem?: string;
  };
  validation_time: string;
  verdict: 'valid' | 'invalid' | 'not_trusted';
  /** Readable texts; empty for a valid entry. */
  problems: string[];
  [key: string]: unknown;
}

/** What `verify` returns: the library's JSON report, parsed (docs/verify.md). */
export interface VerifyReport {
  verdict: 'valid' | 'invalid' | 'not_trusted' | 'no_signatures';
  signature_count: number;
  revisions: number;
  file_size: number;
  security_store: boolean;
  trust: string;
  signatures: VerifiedSignature[];
  [key: string]: unknown;
}

/** A signature or document timestamp as `documentInfo` lists it (docs/document-info.md). */
export interface SignatureInfo {
  field: string;
  sub_filter: string | null;
  signer: string | null;
  name: string | null;
  signing_time: string | null;
  byte_range: number[] | null;
  covers_whole_file: boolean;
  /** Why the byte range does not cover its revision; null when it does. */
  coverage_problem: string | null;
  revision: number | null;
  revisions: number;
  [key: string]: unknown;
}

/** What `documentInfo` returns: the library's JSON report, parsed (docs/document-info.md). */
export interface DocumentInfo {
  pdf_version: string;
  file_size: number;
  encryption: { [key: string]: unknown } | null;
  page_count: number;
  pages: Array<{
    number: number;
    width: number | null;
    height: number | null;
    rotation: 0 | 90 | 180 | 270;
    media_box: WidgetRect | null;
    crop_box: WidgetRect | null;
  }>;
  form: {
    present: boolean;
    xfa: boolean;
    need_appearances: boolean;
    fields: Array<{ name: string; type: string; read_only: boolean; [key: string]: unknown }>;
  };
  signatures: SignatureInfo[];
  document_timestamps: SignatureInfo[];
  [key: string]: unknown;
}

/** Verifies every signature and document timestamp; a signature that fails is reported, not thrown. */
export function verify(pdf: Uint8Array, options: OptionsArgument<VerifyOptions>): VerifyReport;

/** Reports pages, form fields, signatures and encryption of a PDF; verifies nothing. */
export function documentInfo(pdf: Uint8Array, options: OptionsArgument<DocumentInfoOptions>): DocumentInfo;

/**
 * Signs the file at `inPath` into `outPath` (which may be `inPath`). The output appears whole or not
 * at all; on failure an existing `outPath` is unchanged.
 */
export function signPfxFile(inPath: string, outPath: string, pfx: Uint8Array,
                            options: OptionsArgument<SignPfxOptions>): void;

/** What a signing state asks of the key held elsewhere (docs/external-keys.md). */
export interface SigningStateInfo {
  version: 1;
  /** The scheme the key signs with. */
  algorithm: 'rsa-pkcs1' | 'rsa-pss' | 'ecdsa' | 'ed25519' | 'ed448';
  /** The message digest of the signed attributes. */
  digest: 'sha256' | 'sha384' | 'sha512' | 'shake256';
  /** What `toSign` holds: the digest of the DER signed attributes, or the attributes themselves. */
  to_sign: 'digest' | 'attributes';
  /** The prepared file the state names (states from `beginSignatureFile` only). */
  prepared_file?: string;
}

/** The result of `beginSignature`. */
export interface BegunSignature {
  /** The signing state: no secret; keep it and give it to `finishSignature`, in any process. */
  state: Buffer;
  /** What the key must sign. */
  toSign: Buffer;
  info: SigningStateInfo;
}

/**
 * First phase of signing with a key held elsewhere: everything before the signature value.
 * `certificates`: the signer's certificate then its chain, PEM or DER.
 */
export function beginSignature(pdf: Uint8Array, certificates: Uint8Array,
                               options: OptionsArgument<BeginSignatureOptions>): BegunSignature;

/**
 * Second phase: checks `signature` (the value the key made over `toSign`) with the certificate's key,
 * then builds the CMS, adds what the state asks for and gives the signed PDF.
 */
export function finishSignature(state: Uint8Array, signature: Uint8Array,
                                options: OptionsArgument<FinishSignatureOptions>): Buffer;

/**
 * `beginSignature` for large files: reads `inPath` and writes the prepared PDF to `preparedPath` (which
 * may be `inPath`) without holding either in memory; the state names the prepared file.
 */
export function beginSignatureFile(inPath: string, preparedPath: string, certificates: Uint8Array,
                                   options: OptionsArgument<BeginSignatureOptions>): BegunSignature;

/**
 * `finishSignature` for a state from `beginSignatureFile`: checks that the prepared file is unchanged and
 * writes the signed PDF to `outPath` (which may be the prepared file), whole or not at all.
 */
export function finishSignatureFile(state: Uint8Array, signature: Uint8Array, outPath: string,
                                    options: OptionsArgument<FinishSignatureOptions>): void;

/** The Promise-returning twins of a Signer's methods, on the libuv thread pool. */
export interface SignerPromises {
  signPdf(pdf: Uint8Array, options: OptionsArgument<SignerSignPdfOptions>): Promise<Buffer>;
  cms(data: Uint8Array, options: OptionsArgument<SignerCmsOptions>): Promise<Buffer>;
}

/**
 * A credential opened once (the costly key derivations done then) and used for many signatures;
 * any number of calls may run with it at once. close() closes it at once (calls already inside the
 * library finish; later ones throw "signer handle N is not open (closed, or never opened)"); a Signer
 * that is collected without close() is closed once no call of its own is running.
 */
export class Signer {
  /** Made by `Signer.open` or `promises.openSigner`; `new Signer()` throws. */
  private constructor();
  /** Opens a PKCS#12 file (or PEM text with an unencrypted key and certificates). */
  static open(pfx: Uint8Array, options: OptionsArgument<SignerOpenOptions>): Signer;
  /**
   * Opens a signer whose private key stays on a PKCS#11 token or HSM (docs/pkcs11.md): the module is
   * loaded from `pkcs11_module`, the token and key are named by the RFC 7512 `pkcs11_uri`, the token is
   * logged in once with `pin`. Messages name the cause ("pkcs11 login: wrong PIN for token ...").
   */
  static openPkcs11(options: OptionsArgument<SignerOpenPkcs11Options>): Signer;
  /** `signPfx` with this credential: the same bytes for the same options. */
  signPdf(pdf: Uint8Array, options: OptionsArgument<SignerSignPdfOptions>): Buffer;
  /** `cmsPfx` with this credential. */
  cms(data: Uint8Array, options: OptionsArgument<SignerCmsOptions>): Buffer;
  /** Closes the handle; closing again does nothing. */
  close(): void;
  readonly promises: SignerPromises;
}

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
  verify(pdf: Uint8Array, options: OptionsArgument<VerifyOptions>): Promise<VerifyReport>;
  documentInfo(pdf: Uint8Array, options: OptionsArgument<DocumentInfoOptions>): Promise<DocumentInfo>;
  signPfxFile(inPath: string, outPath: string, pfx: Uint8Array,
              options: OptionsArgument<SignPfxOptions>): Promise<void>;
  /** `Signer.open` off the JavaScript thread. */
  openSigner(pfx: Uint8Array, options: OptionsArgument<SignerOpenOptions>): Promise<Signer>;
  beginSignature(pdf: Uint8Array, certificates: Uint8Array,
                 options: OptionsArgument<BeginSignatureOptions>): Promise<BegunSignature>;
  finishSignature(state: Uint8Array, signature: Uint8Array,
                  options: OptionsArgument<FinishSignatureOptions>): Promise<Buffer>;
  beginSignatureFile(inPath: string, preparedPath: string, certificates: Uint8Array,
                     options: OptionsArgument<BeginSignatureOptions>): Promise<BegunSignature>;
  finishSignatureFile(state: Uint8Array, signature: Uint8Array, outPath: string,
                      options: OptionsArgument<FinishSignatureOptions>): Promise<void>;
  /**
   * Both phases around an async function that has the key sign `toSign` (a key service's client, a
   * token): begins with `options`, awaits `sign`, finishes with the options' tsa_auth, doc_tsa_auth
   * and open_password.
   */
  signWith(pdf: Uint8Array, certificates: Uint8Array,
           options: OptionsArgument<BeginSignatureOptions & FinishSignatureOptions>,
           sign: (toSign: Buffer, info: SigningStateInfo) => Promise<Uint8Array> | Uint8Array): Promise<Buffer>;
  /** `Signer.openPkcs11` off the JavaScript thread (a token's login may take a while). */
  openSignerPkcs11(options: OptionsArgument<SignerOpenPkcs11Options>): Promise<Signer>;
}

export const promises: OvlixPromises;
