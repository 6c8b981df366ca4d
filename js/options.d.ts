// Made by scripts/update-option-docs.sh from the library's key table; do not
// edit by hand. One interface per operation; docs/options.md explains each key.

/** A colour: a name, "#rrggbb", "#rgb", or [r, g, b]. */
export type Color = string | [number, number, number];

/** "user:password", or [user, password]. */
export type HttpCredentials = string | [string, string];

/** [x1, y1, x2, y2] in PDF units. */
export type WidgetRect = [number, number, number, number];

/** Options of sign_pfx. */
export interface SignPfxOptions {
  /** Password of the PKCS#12 credentials or of an encrypted PEM key; for verify and document_info, the user or owner password that opens an encrypted PDF. Default: "" (no password). */
  password?: string;
  /** Digest algorithm: "sha384" or "sha512" select those, anything else SHA-256 (begin_signature with an Ed25519 or Ed448 key: only "sha512" or "shake256" respectively, their fixed digests). Default: "sha256". */
  hash_algo?: string;
  /** An RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5 (RSASSA-PSS keys always sign PSS; EC keys ignore it). Default: false. */
  rsa_pss?: boolean;
  /** True: SubFilter ETSI.CAdES.detached and a PAdES signature; false: adbe.pkcs7.detached. Default: true for sign_pfx and sign_field, false for prepare and cms_pfx. */
  pades?: boolean;
  /** Add an RFC 3161 signature timestamp from the timestamp authority. Default: false. */
  timestamp?: boolean;
  /** Timestamp authority address (cms_pfx reads it only when timestamp is true). Default: the built-in public authorities. */
  tsa_url?: string;
  /** False: when the chosen authority fails, the built-in public fallback authority is not asked (cms_pfx reads it only when timestamp is true). Default: true. */
  tsa_fallback?: boolean;
  /** User and password for the timestamp authority. Default: none. */
  tsa_auth?: HttpCredentials;
  /** After signing, add a document security store with the chain and revocation data (PAdES B-LT). Default: false. */
  ltv?: boolean;
  /** Implies ltv and timestamp; then adds a document timestamp and its own store (PAdES B-LTA). Default: false. */
  lta?: boolean;
  /** Authority for the document timestamp of lta. Default: tsa_url. */
  doc_tsa_url?: string;
  /** Credentials for the document timestamp authority. Default: tsa_auth. */
  doc_tsa_auth?: HttpCredentials;
  /** With ltv or lta: fetch revocation data for the signer's chain before signing and put it inside the signature. Default: false. */
  embed_revocation?: boolean;
  /** 1, 2 or 3: a certification signature allowing no changes (1), form filling and signing (2), or also annotations (3); other values: an approval signature. Default: 0 (approval signature). */
  certify?: number;
  /** Name of the signature field to create, or for sign_field the field to sign. Default: "Ovlix_1" (sign_pfx and prepare use the branded default name instead). */
  field_name?: string;
  /** "single": one field with a widget per placement; any other value: a field per placement, named field_name_1, field_name_2, .... Default: "single". */
  mode?: string;
  /** Signing reason in the signature dictionary, and the appearance's "Reason:" line. Default: none. */
  reason?: string;
  /** Signing location in the signature dictionary, and the appearance's "Location:" line. Default: none. */
  location?: string;
  /** Signer name in the signature dictionary. Default: sign_pfx: the signing certificate's display name; prepare: none. */
  signer_name?: string;
  /** Signing time of the signature dictionary, as a PDF date D:YYYYMMDDHHmmSSOHH'mm'. Default: the current time. */
  signing_time?: string;
  /** Names of the form fields the signature locks; "*" locks every field. Default: [] (no lock). */
  lock_fields?: string[];
  /** Bytes reserved for the signature container. Default: sign_pfx: 0 (computed); prepare and add_doctimestamp: 16384. */
  contents_size?: number;
  /** Ovlix_sign_pfx_file and the sign-batch command only: false puts the output in place without waiting for the disk to hold it (faster on large files; a power loss soon after may leave the previous file, or on some filesystems an empty one); other readers never see a partial file either way. Default: true. */
  sync_output?: boolean;
  /** Password that opens an encrypted input PDF (finish_signature: needed when one that stays encrypted gets validation data). Default: none. */
  open_password?: string;
  /** Encrypt the output (AES-128) with this user password; not with ltv or lta. Default: none (output not encrypted). */
  encrypt_password?: string;
  /** Owner password of the output encryption. Default: encrypt_password. */
  owner_password?: string;
  /** Check the signer before signing: expiry, CRLs and OCSP (the three keys below). Default: false. */
  verify?: boolean;
  /** Check the validity period of the signer's chain (read when verify is false). Default: false. */
  verify_expiry?: boolean;
  /** Check revocation through CRLs (read when verify is false). Default: false. */
  verify_crl?: boolean;
  /** Check revocation through OCSP (read when verify is false). Default: false. */
  verify_ocsp?: boolean;
  /** SHA-1 thumbprints (hexadecimal) of the certificates the chain must lead to. Default: [] (no chain check). */
  trusted_roots?: string[];
  /** Widgets as [page, [x1, y1, x2, y2]] pairs (page 1 is the first); [] signs invisibly. Default: one placement from page and rect. */
  placements?: Array<[number, WidgetRect]>;
  /** Page of the single widget (when placements is absent). Default: 1. */
  page?: number;
  /** Rectangle of the single widget in PDF units, lower-left and upper-right corners. Default: [300, 55, 575, 175]. */
  rect?: WidgetRect;
  /** Picture at the left: "", "none" or "false" for none, "cn" for the signer's name in large letters; anything else the built-in logo. Default: the built-in logo. */
  image?: string;
  /** Draw the mark (a question mark, or the check mark). Default: true. */
  show_mark?: boolean;
  /** The same as show_mark; overrides it when given. Default: show_mark. */
  green_tick?: boolean;
  /** Always draw the mark, as the check mark image. Default: false. */
  always_check?: boolean;
  /** Fill colour of the question mark. Default: [1, 1, 0.4]. */
  mark_color?: Color;
  /** Vertical gradient of the question mark, bottom colour first (two or more). Default: none. */
  mark_gradient?: Color[];
  /** Scale of the mark, drawn in a 100 x 100 square. Default: computed. */
  mark_scale?: number;
  /** X of the mark's lower-left corner. Default: computed. */
  mark_dx?: number;
  /** Y of the mark's lower-left corner. Default: computed. */
  mark_dy?: number;
  /** Signer name: bold part of the name line, and the name box's text when image is "cn". Default: none. */
  cn?: string;
  /** Prefix of the name line. Default: "Digitally Signed by:". */
  heading?: string;
  /** Organisation line. Default: none. */
  org?: string;
  /** Organisational unit line. Default: none. */
  ou?: string;
  /** Further name text (wrapped). Default: none. */
  dn?: string;
  /** Free text, one line per line, never wrapped. Default: none. */
  text?: string;
  /** Shown as "Date: ..." unchanged (not computed). Default: none. */
  date?: string;
  /** Replaces every computed text line: one line per line, *bold* between asterisks. Default: none. */
  body?: string;
  /** Text size in box units. Default: computed. */
  font_size?: number;
  /** X of the text lines' left edge. Default: computed. */
  text_dx?: number;
  /** Baseline y of the first text line. Default: computed. */
  text_top?: number;
  /** Fraction of the box height kept free above the text. Default: 0.32. */
  top_reserve?: number;
  /** Colour of the text lines. Default: [0, 0, 0]. */
  text_color?: Color;
  /** Background fill of the box. Default: none. */
  bg_color?: Color;
  /** Draw a border. Default: false. */
  border?: boolean;
  /** Border colour. Default: [0, 0, 0]. */
  border_color?: Color;
  /** Border line width. Default: 1.0. */
  border_width?: number;
  /** [x, y, w, h] of the picture or name box in box units. Default: computed. */
  image_rect?: [number, number, number, number];
  /** A TrueType or OpenType font program, base64, for all of the appearance's text (the first face of a collection); text outside WinAnsiEncoding is always drawn with embedded fonts. Default: none (DejaVu Sans, other system fonts for what it lacks). */
  font_data?: string;
  /** When no font has a character: "replace" draws "?", "fail" fails naming the characters (the ovlix command passes "fail" unless --allow-missing-glyphs); any other value fails. Default: "replace". */
  missing_glyphs?: string;
  /** A PNG or JPEG picture, base64, shown instead of the built-in logo (a PNG stays lossless, its alpha kept); ignored when image is "", "none", "false" or "cn". Default: none (the built-in logo). */
  image_data?: string;
  /** Width of the appearance box (its design grid). Default: 200. */
  width?: number;
  /** Height of the appearance box. Default: 100. */
  height?: number;
}

/** Options of sign_field. */
export interface SignFieldOptions {
  /** Password of the PKCS#12 credentials or of an encrypted PEM key; for verify and document_info, the user or owner password that opens an encrypted PDF. Default: "" (no password). */
  password?: string;
  /** Digest algorithm: "sha384" or "sha512" select those, anything else SHA-256 (begin_signature with an Ed25519 or Ed448 key: only "sha512" or "shake256" respectively, their fixed digests). Default: "sha256". */
  hash_algo?: string;
  /** An RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5 (RSASSA-PSS keys always sign PSS; EC keys ignore it). Default: false. */
  rsa_pss?: boolean;
  /** True: SubFilter ETSI.CAdES.detached and a PAdES signature; false: adbe.pkcs7.detached. Default: true for sign_pfx and sign_field, false for prepare and cms_pfx. */
  pades?: boolean;
  /** Name of the signature field to create, or for sign_field the field to sign. Default: "Ovlix_1" (sign_pfx and prepare use the branded default name instead). */
  field_name?: string;
  /** Signing reason in the signature dictionary, and the appearance's "Reason:" line. Default: none. */
  reason?: string;
  /** Signing location in the signature dictionary, and the appearance's "Location:" line. Default: none. */
  location?: string;
}

/** Options of prepare. */
export interface PrepareOptions {
  /** True: SubFilter ETSI.CAdES.detached and a PAdES signature; false: adbe.pkcs7.detached. Default: true for sign_pfx and sign_field, false for prepare and cms_pfx. */
  pades?: boolean;
  /** 1, 2 or 3: a certification signature allowing no changes (1), form filling and signing (2), or also annotations (3); other values: an approval signature. Default: 0 (approval signature). */
  certify?: number;
  /** Name of the signature field to create, or for sign_field the field to sign. Default: "Ovlix_1" (sign_pfx and prepare use the branded default name instead). */
  field_name?: string;
  /** "single": one field with a widget per placement; any other value: a field per placement, named field_name_1, field_name_2, .... Default: "single". */
  mode?: string;
  /** Signing reason in the signature dictionary, and the appearance's "Reason:" line. Default: none. */
  reason?: string;
  /** Signing location in the signature dictionary, and the appearance's "Location:" line. Default: none. */
  location?: string;
  /** Signer name in the signature dictionary. Default: sign_pfx: the signing certificate's display name; prepare: none. */
  signer_name?: string;
  /** Bytes reserved for the signature container. Default: sign_pfx: 0 (computed); prepare and add_doctimestamp: 16384. */
  contents_size?: number;
  /** Widgets as [page, [x1, y1, x2, y2]] pairs (page 1 is the first); [] signs invisibly. Default: one placement from page and rect. */
  placements?: Array<[number, WidgetRect]>;
  /** Page of the single widget (when placements is absent). Default: 1. */
  page?: number;
  /** Rectangle of the single widget in PDF units, lower-left and upper-right corners. Default: [300, 55, 575, 175]. */
  rect?: WidgetRect;
  /** Picture at the left: "", "none" or "false" for none, "cn" for the signer's name in large letters; anything else the built-in logo. Default: the built-in logo. */
  image?: string;
  /** Draw the mark (a question mark, or the check mark). Default: true. */
  show_mark?: boolean;
  /** The same as show_mark; overrides it when given. Default: show_mark. */
  green_tick?: boolean;
  /** Always draw the mark, as the check mark image. Default: false. */
  always_check?: boolean;
  /** Fill colour of the question mark. Default: [1, 1, 0.4]. */
  mark_color?: Color;
  /** Vertical gradient of the question mark, bottom colour first (two or more). Default: none. */
  mark_gradient?: Color[];
  /** Scale of the mark, drawn in a 100 x 100 square. Default: computed. */
  mark_scale?: number;
  /** X of the mark's lower-left corner. Default: computed. */
  mark_dx?: number;
  /** Y of the mark's lower-left corner. Default: computed. */
  mark_dy?: number;
  /** Signer name: bold part of the name line, and the name box's text when image is "cn". Default: none. */
  cn?: string;
  /** Prefix of the name line. Default: "Digitally Signed by:". */
  heading?: string;
  /** Organisation line. Default: none. */
  org?: string;
  /** Organisational unit line. Default: none. */
  ou?: string;
  /** Further name text (wrapped). Default: none. */
  dn?: string;
  /** Free text, one line per line, never wrapped. Default: none. */
  text?: string;
  /** Shown as "Date: ..." unchanged (not computed). Default: none. */
  date?: string;
  /** Replaces every computed text line: one line per line, *bold* between asterisks. Default: none. */
  body?: string;
  /** Text size in box units. Default: computed. */
  font_size?: number;
  /** X of the text lines' left edge. Default: computed. */
  text_dx?: number;
  /** Baseline y of the first text line. Default: computed. */
  text_top?: number;
  /** Fraction of the box height kept free above the text. Default: 0.32. */
  top_reserve?: number;
  /** Colour of the text lines. Default: [0, 0, 0]. */
  text_color?: Color;
  /** Background fill of the box. Default: none. */
  bg_color?: Color;
  /** Draw a border. Default: false. */
  border?: boolean;
  /** Border colour. Default: [0, 0, 0]. */
  border_color?: Color;
  /** Border line width. Default: 1.0. */
  border_width?: number;
  /** [x, y, w, h] of the picture or name box in box units. Default: computed. */
  image_rect?: [number, number, number, number];
  /** A TrueType or OpenType font program, base64, for all of the appearance's text (the first face of a collection); text outside WinAnsiEncoding is always drawn with embedded fonts. Default: none (DejaVu Sans, other system fonts for what it lacks). */
  font_data?: string;
  /** When no font has a character: "replace" draws "?", "fail" fails naming the characters (the ovlix command passes "fail" unless --allow-missing-glyphs); any other value fails. Default: "replace". */
  missing_glyphs?: string;
  /** A PNG or JPEG picture, base64, shown instead of the built-in logo (a PNG stays lossless, its alpha kept); ignored when image is "", "none", "false" or "cn". Default: none (the built-in logo). */
  image_data?: string;
  /** Width of the appearance box (its design grid). Default: 200. */
  width?: number;
  /** Height of the appearance box. Default: 100. */
  height?: number;
}

/** Options of cms_pfx. */
export interface CmsPfxOptions {
  /** Password of the PKCS#12 credentials or of an encrypted PEM key; for verify and document_info, the user or owner password that opens an encrypted PDF. Default: "" (no password). */
  password?: string;
  /** Digest algorithm: "sha384" or "sha512" select those, anything else SHA-256 (begin_signature with an Ed25519 or Ed448 key: only "sha512" or "shake256" respectively, their fixed digests). Default: "sha256". */
  hash_algo?: string;
  /** An RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5 (RSASSA-PSS keys always sign PSS; EC keys ignore it). Default: false. */
  rsa_pss?: boolean;
  /** True: SubFilter ETSI.CAdES.detached and a PAdES signature; false: adbe.pkcs7.detached. Default: true for sign_pfx and sign_field, false for prepare and cms_pfx. */
  pades?: boolean;
  /** Add an RFC 3161 signature timestamp from the timestamp authority. Default: false. */
  timestamp?: boolean;
  /** Timestamp authority address (cms_pfx reads it only when timestamp is true). Default: the built-in public authorities. */
  tsa_url?: string;
  /** False: when the chosen authority fails, the built-in public fallback authority is not asked (cms_pfx reads it only when timestamp is true). Default: true. */
  tsa_fallback?: boolean;
  /** Fetch revocation data for the signer's chain and put it inside the signature. Default: false. */
  revocation?: boolean;
}

/** Options of prepare_fields. */
export interface PrepareFieldsOptions {
  /** Name of the signature field to create, or for sign_field the field to sign. Default: "Ovlix_1" (sign_pfx and prepare use the branded default name instead). */
  field_name?: string;
  /** Signing reason in the signature dictionary, and the appearance's "Reason:" line. Default: none. */
  reason?: string;
  /** Signing location in the signature dictionary, and the appearance's "Location:" line. Default: none. */
  location?: string;
  /** Widgets as [page, [x1, y1, x2, y2]] pairs (page 1 is the first); [] signs invisibly. Default: one placement from page and rect. */
  placements?: Array<[number, WidgetRect]>;
  /** Page of the single widget (when placements is absent). Default: 1. */
  page?: number;
  /** Rectangle of the single widget in PDF units, lower-left and upper-right corners. Default: [300, 55, 575, 175]. */
  rect?: WidgetRect;
  /** Picture at the left: "", "none" or "false" for none, "cn" for the signer's name in large letters; anything else the built-in logo. Default: the built-in logo. */
  image?: string;
  /** Draw the mark (a question mark, or the check mark). Default: true. */
  show_mark?: boolean;
  /** The same as show_mark; overrides it when given. Default: show_mark. */
  green_tick?: boolean;
  /** Always draw the mark, as the check mark image. Default: false. */
  always_check?: boolean;
  /** Fill colour of the question mark. Default: [1, 1, 0.4]. */
  mark_color?: Color;
  /** Vertical gradient of the question mark, bottom colour first (two or more). Default: none. */
  mark_gradient?: Color[];
  /** Scale of the mark, drawn in a 100 x 100 square. Default: computed. */
  mark_scale?: number;
  /** X of the mark's lower-left corner. Default: computed. */
  mark_dx?: number;
  /** Y of the mark's lower-left corner. Default: computed. */
  mark_dy?: number;
  /** Signer name: bold part of the name line, and the name box's text when image is "cn". Default: none. */
  cn?: string;
  /** Prefix of the name line. Default: "Digitally Signed by:". */
  heading?: string;
  /** Organisation line. Default: none. */
  org?: string;
  /** Organisational unit line. Default: none. */
  ou?: string;
  /** Further name text (wrapped). Default: none. */
  dn?: string;
  /** Free text, one line per line, never wrapped. Default: none. */
  text?: string;
  /** Shown as "Date: ..." unchanged (not computed). Default: none. */
  date?: string;
  /** Replaces every computed text line: one line per line, *bold* between asterisks. Default: none. */
  body?: string;
  /** Text size in box units. Default: computed. */
  font_size?: number;
  /** X of the text lines' left edge. Default: computed. */
  text_dx?: number;
  /** Baseline y of the first text line. Default: computed. */
  text_top?: number;
  /** Fraction of the box height kept free above the text. Default: 0.32. */
  top_reserve?: number;
  /** Colour of the text lines. Default: [0, 0, 0]. */
  text_color?: Color;
  /** Background fill of the box. Default: none. */
  bg_color?: Color;
  /** Draw a border. Default: false. */
  border?: boolean;
  /** Border colour. Default: [0, 0, 0]. */
  border_color?: Color;
  /** Border line width. Default: 1.0. */
  border_width?: number;
  /** [x, y, w, h] of the picture or name box in box units. Default: computed. */
  image_rect?: [number, number, number, number];
  /** A TrueType or OpenType font program, base64, for all of the appearance's text (the first face of a collection); text outside WinAnsiEncoding is always drawn with embedded fonts. Default: none (DejaVu Sans, other system fonts for what it lacks). */
  font_data?: string;
  /** When no font has a character: "replace" draws "?", "fail" fails naming the characters (the ovlix command passes "fail" unless --allow-missing-glyphs); any other value fails. Default: "replace". */
  missing_glyphs?: string;
  /** A PNG or JPEG picture, base64, shown instead of the built-in logo (a PNG stays lossless, its alpha kept); ignored when image is "", "none", "false" or "cn". Default: none (the built-in logo). */
  image_data?: string;
  /** Width of the appearance box (its design grid). Default: 200. */
  width?: number;
  /** Height of the appearance box. Default: 100. */
  height?: number;
}

/** Options of add_doctimestamp. */
export interface DocTimestampOptions {
  /** Timestamp authority address (cms_pfx reads it only when timestamp is true). Default: the built-in public authorities. */
  tsa_url?: string;
  /** False: when the chosen authority fails, the built-in public fallback authority is not asked (cms_pfx reads it only when timestamp is true). Default: true. */
  tsa_fallback?: boolean;
  /** Bytes reserved for the signature container. Default: sign_pfx: 0 (computed); prepare and add_doctimestamp: 16384. */
  contents_size?: number;
}

/** Options of set_metadata. */
export interface MetadataOptions {
  /** Document title (/Title). Default: unchanged. */
  title?: string;
  /** Author (/Author). Default: unchanged. */
  author?: string;
  /** Subject (/Subject). Default: unchanged. */
  subject?: string;
  /** Keywords (/Keywords). Default: unchanged. */
  keywords?: string;
  /** Creating application (/Creator). Default: unchanged. */
  application?: string;
  /** Creation date (/CreationDate), a PDF date. Default: unchanged. */
  created?: string;
  /** Modification date (/ModDate), a PDF date. Default: unchanged. */
  modified?: string;
}

/** Options of verify. */
export interface VerifyOptions {
  /** Password of the PKCS#12 credentials or of an encrypted PEM key; for verify and document_info, the user or owner password that opens an encrypted PDF. Default: "" (no password). */
  password?: string;
  /** PEM texts of the certificates to trust as roots (a single string is one PEM text). Default: [] (the system's trust store). */
  trust?: string[];
  /** Fetch the OCSP answers and CRLs that the certificates name, and the issuers a chain lacks from their caIssuers locations. Default: false. */
  online?: boolean;
  /** The moment to validate at: ISO 8601 ("2026-01-31T12:00:00Z") or a PDF date. Default: now, or the time a verified timestamp proves. */
  time?: string;
}

/** Options of document_info. */
export interface DocumentInfoOptions {
  /** Password of the PKCS#12 credentials or of an encrypted PEM key; for verify and document_info, the user or owner password that opens an encrypted PDF. Default: "" (no password). */
  password?: string;
}

/** Options of begin_signature. */
export interface BeginSignatureOptions {
  /** Digest algorithm: "sha384" or "sha512" select those, anything else SHA-256 (begin_signature with an Ed25519 or Ed448 key: only "sha512" or "shake256" respectively, their fixed digests). Default: "sha256". */
  hash_algo?: string;
  /** An RSA key signs with RSASSA-PSS instead of PKCS#1 v1.5 (RSASSA-PSS keys always sign PSS; EC keys ignore it). Default: false. */
  rsa_pss?: boolean;
  /** True: SubFilter ETSI.CAdES.detached and a PAdES signature; false: adbe.pkcs7.detached. Default: true for sign_pfx and sign_field, false for prepare and cms_pfx. */
  pades?: boolean;
  /** Add an RFC 3161 signature timestamp from the timestamp authority. Default: false. */
  timestamp?: boolean;
  /** Timestamp authority address (cms_pfx reads it only when timestamp is true). Default: the built-in public authorities. */
  tsa_url?: string;
  /** False: when the chosen authority fails, the built-in public fallback authority is not asked (cms_pfx reads it only when timestamp is true). Default: true. */
  tsa_fallback?: boolean;
  /** User and password for the timestamp authority. Default: none. */
  tsa_auth?: HttpCredentials;
  /** After signing, add a document security store with the chain and revocation data (PAdES B-LT). Default: false. */
  ltv?: boolean;
  /** Implies ltv and timestamp; then adds a document timestamp and its own store (PAdES B-LTA). Default: false. */
  lta?: boolean;
  /** Authority for the document timestamp of lta. Default: tsa_url. */
  doc_tsa_url?: string;
  /** Credentials for the document timestamp authority. Default: tsa_auth. */
  doc_tsa_auth?: HttpCredentials;
  /** With ltv or lta: fetch revocation data for the signer's chain before signing and put it inside the signature. Default: false. */
  embed_revocation?: boolean;
  /** 1, 2 or 3: a certification signature allowing no changes (1), form filling and signing (2), or also annotations (3); other values: an approval signature. Default: 0 (approval signature). */
  certify?: number;
  /** Name of the signature field to create, or for sign_field the field to sign. Default: "Ovlix_1" (sign_pfx and prepare use the branded default name instead). */
  field_name?: string;
  /** "single": one field with a widget per placement; any other value: a field per placement, named field_name_1, field_name_2, .... Default: "single". */
  mode?: string;
  /** Signing reason in the signature dictionary, and the appearance's "Reason:" line. Default: none. */
  reason?: string;
  /** Signing location in the signature dictionary, and the appearance's "Location:" line. Default: none. */
  location?: string;
  /** Signer name in the signature dictionary. Default: sign_pfx: the signing certificate's display name; prepare: none. */
  signer_name?: string;
  /** Signing time of the signature dictionary, as a PDF date D:YYYYMMDDHHmmSSOHH'mm'. Default: the current time. */
  signing_time?: string;
  /** Names of the form fields the signature locks; "*" locks every field. Default: [] (no lock). */
  lock_fields?: string[];
  /** Bytes reserved for the signature container. Default: sign_pfx: 0 (computed); prepare and add_doctimestamp: 16384. */
  contents_size?: number;
  /** Password that opens an encrypted input PDF (finish_signature: needed when one that stays encrypted gets validation data). Default: none. */
  open_password?: string;
  /** Encrypt the output (AES-128) with this user password; not with ltv or lta. Default: none (output not encrypted). */
  encrypt_password?: string;
  /** Owner password of the output encryption. Default: encrypt_password. */
  owner_password?: string;
  /** Check the signer before signing: expiry, CRLs and OCSP (the three keys below). Default: false. */
  verify?: boolean;
  /** Check the validity period of the signer's chain (read when verify is false). Default: false. */
  verify_expiry?: boolean;
  /** Check revocation through CRLs (read when verify is false). Default: false. */
  verify_crl?: boolean;
  /** Check revocation through OCSP (read when verify is false). Default: false. */
  verify_ocsp?: boolean;
  /** SHA-1 thumbprints (hexadecimal) of the certificates the chain must lead to. Default: [] (no chain check). */
  trusted_roots?: string[];
  /** Widgets as [page, [x1, y1, x2, y2]] pairs (page 1 is the first); [] signs invisibly. Default: one placement from page and rect. */
  placements?: Array<[number, WidgetRect]>;
  /** Page of the single widget (when placements is absent). Default: 1. */
  page?: number;
  /** Rectangle of the single widget in PDF units, lower-left and upper-right corners. Default: [300, 55, 575, 175]. */
  rect?: WidgetRect;
  /** Picture at the left: "", "none" or "false" for none, "cn" for the signer's name in large letters; anything else the built-in logo. Default: the built-in logo. */
  image?: string;
  /** Draw the mark (a question mark, or the check mark). Default: true. */
  show_mark?: boolean;
  /** The same as show_mark; overrides it when given. Default: show_mark. */
  green_tick?: boolean;
  /** Always draw the mark, as the check mark image. Default: false. */
  always_check?: boolean;
  /** Fill colour of the question mark. Default: [1, 1, 0.4]. */
  mark_color?: Color;
  /** Vertical gradient of the question mark, bottom colour first (two or more). Default: none. */
  mark_gradient?: Color[];
  /** Scale of the mark, drawn in a 100 x 100 square. Default: computed. */
  mark_scale?: number;
  /** X of the mark's lower-left corner. Default: computed. */
  mark_dx?: number;
  /** Y of the mark's lower-left corner. Default: computed. */
  mark_dy?: number;
  /** Signer name: bold part of the name line, and the name box's text when image is "cn". Default: none. */
  cn?: string;
  /** Prefix of the name line. Default: "Digitally Signed by:". */
  heading?: string;
  /** Organisation line. Default: none. */
  org?: string;
  /** Organisational unit line. Default: none. */
  ou?: string;
  /** Further name text (wrapped). Default: none. */
  dn?: string;
  /** Free text, one line per line, never wrapped. Default: none. */
  text?: string;
  /** Shown as "Date: ..." unchanged (not computed). Default: none. */
  date?: string;
  /** Replaces every computed text line: one line per line, *bold* between asterisks. Default: none. */
  body?: string;
  /** Text size in box units. Default: computed. */
  font_size?: number;
  /** X of the text lines' left edge. Default: computed. */
  text_dx?: number;
  /** Baseline y of the first text line. Default: computed. */
  text_top?: number;
  /** Fraction of the box height kept free above the text. Default: 0.32. */
  top_reserve?: number;
  /** Colour of the text lines. Default: [0, 0, 0]. */
  text_color?: Color;
  /** Background fill of the box. Default: none. */
  bg_color?: Color;
  /** Draw a border. Default: false. */
  border?: boolean;
  /** Border colour. Default: [0, 0, 0]. */
  border_color?: Color;
  /** Border line width. Default: 1.0. */
  border_width?: number;
  /** [x, y, w, h] of the picture or name box in box units. Default: computed. */
  image_rect?: [number, number, number, number];
  /** A TrueType or OpenType font program, base64, for all of the appearance's text (the first face of a collection); text outside WinAnsiEncoding is always drawn with embedded fonts. Default: none (DejaVu Sans, other system fonts for what it lacks). */
  font_data?: string;
  /** When no font has a character: "replace" draws "?", "fail" fails naming the characters (the ovlix command passes "fail" unless --allow-missing-glyphs); any other value fails. Default: "replace". */
  missing_glyphs?: string;
  /** A PNG or JPEG picture, base64, shown instead of the built-in logo (a PNG stays lossless, its alpha kept); ignored when image is "", "none", "false" or "cn". Default: none (the built-in logo). */
  image_data?: string;
  /** Width of the appearance box (its design grid). Default: 200. */
  width?: number;
  /** Height of the appearance box. Default: 100. */
  height?: number;
  /** What begin_signature returns for the outside key to sign: "digest", the digest of the DER signed attributes (RSA, RSA-PSS and ECDSA keys, PKCS#11 raw mechanisms, key services signing a digest), or "attributes", the DER signed attributes themselves (services that hash on their side; the only form Ed25519 and Ed448 keys take). Default: "digest" ("attributes" for Ed25519 and Ed448 keys). */
  to_sign?: string;
}

/** Options of finish_signature. */
export interface FinishSignatureOptions {
  /** User and password for the timestamp authority. Default: none. */
  tsa_auth?: HttpCredentials;
  /** Credentials for the document timestamp authority. Default: tsa_auth. */
  doc_tsa_auth?: HttpCredentials;
  /** Password that opens an encrypted input PDF (finish_signature: needed when one that stays encrypted gets validation data). Default: none. */
  open_password?: string;
}

/** Options of signer_open_pkcs11. */
export interface SignerOpenPkcs11Options {
  /** Path of the PKCS#11 module (shared library) to load; loaded from that path only. Default: the URI's module-path. */
  pkcs11_module?: string;
  /** RFC 7512 pkcs11: URI naming the token (token, serial, manufacturer, model, slot-id, ...) and the private key (object, id); pin-value or pin-source in its query give the PIN. Default: none (required). */
  pkcs11_uri?: string;
  /** The token's user PIN (used once, to log in, then wiped). Default: the URI's pin-value or pin-source, else no login. */
  pin?: string;
  /** PEM text: the signer's certificate first, then its chain. Default: the token's certificate with the key's CKA_ID and its issuers. */
  certificates?: string;
}
