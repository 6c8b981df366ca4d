// The options each function reads, as objects. Every function also takes the
// same document as a JSON text. A value of the wrong JSON type, and an empty
// string (except where noted), counts as absent and the default applies;
// keys a function does not read are ignored.

/** A colour: a name (white, black, red, green, blue, yellow, orange, gray, grey), hexadecimal ("#ff8800", "f80"), or three numbers 0..1 (0..255 when any is above 1). */
export type Color = string | [number, number, number];

/** User and password for an HTTP service: "user:password" (split at the first colon) or [user, password]. */
export type HttpCredentials = string | [string, string];

/** A rectangle in PDF user-space units: [x1, y1, x2, y2], lower-left and upper-right corners (integers). */
export type WidgetRect = [number, number, number, number];

/** Where signature widgets go. Without `placements`, one widget on `page` at `rect`. */
export interface PlacementOptions {
  /** Widgets as [page, rect] pairs (page 1 is the first); an empty list gives an invisible signature. */
  placements?: Array<[number, WidgetRect]>;
  /** Page of the single widget. Default 1. */
  page?: number;
  /** Rectangle of the single widget. Default [300, 55, 575, 175]. */
  rect?: WidgetRect;
}

/** The look of a visible signature (the widget's appearance). */
export interface AppearanceOptions {
  /** Box width in units, an integer. Default 200. */
  width?: number;
  /** Box height in units, an integer. Default 100. */
  height?: number;
  /** "", "none" or "false": no picture; "cn": the `cn` text in a name box; anything else: the built-in logo (the default). */
  image?: string;
  /** Explicit [x, y, w, h] of the picture or name box. */
  image_rect?: [number, number, number, number];
  /** Draw the mark. Default true. */
  show_mark?: boolean;
  /** Same as `show_mark`, and wins over it when both are given. */
  green_tick?: boolean;
  /** Always draw the mark, as a check mark. Default false. */
  always_check?: boolean;
  /** Fill colour of the question-mark glyph. Default [1, 1, 0.4]. */
  mark_color?: Color;
  /** Vertical gradient of the question-mark glyph, bottom colour first (two colours or more). */
  mark_gradient?: Color[];
  /** Scale of the mark (its artwork is 100 x 100 units). Default: computed. */
  mark_scale?: number;
  /** x of the scaled mark's lower-left corner. Default: computed. */
  mark_dx?: number;
  /** y of the scaled mark's lower-left corner. Default: computed. */
  mark_dy?: number;
  /** Signer name: the bold part of the name line, and the name box's text. */
  cn?: string;
  /** Prefix of the name line. Default "Digitally Signed by:". */
  heading?: string;
  /** Organisation line(s). */
  org?: string;
  /** Organisational unit line(s). */
  ou?: string;
  /** Further name text. */
  dn?: string;
  /** Shown as "Location: ..." (for signing functions also the signature's location). */
  location?: string;
  /** Shown as "Reason: ..." (for signing functions also the signature's reason). */
  reason?: string;
  /** Free text, one line per line, never wrapped. */
  text?: string;
  /** Shown as "Date: ..." as given. */
  date?: string;
  /** Replaces all computed text lines; `*` marks bold. */
  body?: string;
  /** Text size in units. Default: computed. */
  font_size?: number;
  /** x of the text lines' left edge. Default: computed. */
  text_dx?: number;
  /** Baseline y of the first text line. Default: computed. */
  text_top?: number;
  /** Fraction of the box height kept free above the text. Default 0.32. */
  top_reserve?: number;
  /** Colour of the text. Default black. */
  text_color?: Color;
  /** Background of the box. Default none. */
  bg_color?: Color;
  /** Draw a border. Default false. */
  border?: boolean;
  /** Border colour. Default black. */
  border_color?: Color;
  /** Border line width. Default 1. */
  border_width?: number;
}

/** What `signPfx` reads. */
export interface SignPfxOptions extends PlacementOptions, AppearanceOptions {
  /** Password of the PKCS#12 file. Default: empty. */
  password?: string;
  /** "sha256" (default), "sha384" or "sha512"; anything else means SHA-256. */
  hash_algo?: string;
  /** true (default): PAdES ("ETSI.CAdES.detached"); false: "adbe.pkcs7.detached". */
  pades?: boolean;
  /** Add an RFC 3161 signature timestamp. Default false. */
  timestamp?: boolean;
  /** Timestamp authority address. Default: the built-in authorities. */
  tsa_url?: string;
  /** Credentials for the timestamp authority. */
  tsa_auth?: HttpCredentials;
  /** Add a Document Security Store after signing. Default false. */
  ltv?: boolean;
  /** Implies `ltv`, then adds a document timestamp and its own store. Default false. */
  lta?: boolean;
  /** Authority of the document timestamp. Default: `tsa_url`. */
  doc_tsa_url?: string;
  /** Credentials of the document timestamp authority. Default: `tsa_auth`. */
  doc_tsa_auth?: HttpCredentials;
  /** With `ltv`/`lta`: put the chain's revocation data inside the CMS. Default false. */
  embed_revocation?: boolean;
  /** Name of the new signature field. Default: the library's own default name. */
  field_name?: string;
  /** 1, 2 or 3: a certification signature with that permission level; else an approval signature. */
  certify?: number;
  /** "single" (default) or another text for numbered widgets. */
  mode?: string;
  /** Signer name in the signature dictionary. Default: the certificate's display name. */
  signer_name?: string;
  /** Signing time written as given, a PDF date such as "D:20260101120000Z". Default: now. */
  signing_time?: string;
  /** Fields to lock with the signature; "*" locks all. */
  lock_fields?: string[];
  /** Bytes reserved for the CMS; 0 (default) computes it. */
  contents_size?: number;
  /** Password that opens an encrypted input. */
  open_password?: string;
  /** Encrypt the output with this user password. */
  encrypt_password?: string;
  /** Owner password of the encrypted output. Default: `encrypt_password`. */
  owner_password?: string;
  /** Check the signer's chain: validity, CRLs and OCSP. Default false. */
  verify?: boolean;
  /** Check the chain's validity periods (read when `verify` is false). */
  verify_expiry?: boolean;
  /** Check revocation through CRLs (read when `verify` is false). */
  verify_crl?: boolean;
  /** Check revocation through OCSP (read when `verify` is false). */
  verify_ocsp?: boolean;
  /** SHA-1 thumbprints (hexadecimal) of the certificates the chain check trusts. */
  trusted_roots?: string[];
}

/** What `signField` reads. */
export interface SignFieldOptions {
  /** Password of the PKCS#12 file. Default: empty. */
  password?: string;
  /** "sha256" (default), "sha384" or "sha512". */
  hash_algo?: string;
  /** true (default): PAdES; false: "adbe.pkcs7.detached". */
  pades?: boolean;
  /** The existing empty signature field to sign. */
  field_name?: string;
  /** Signing reason. */
  reason?: string;
  /** Signing location. */
  location?: string;
}

/** What `prepare` reads. */
export interface PrepareOptions extends PlacementOptions, AppearanceOptions {
  /** true: PAdES; false (default): "adbe.pkcs7.detached". */
  pades?: boolean;
  /** Name of the new signature field. */
  field_name?: string;
  /** 1, 2 or 3: a certification signature with that permission level. */
  certify?: number;
  /** "single" (default) or another text for numbered widgets. */
  mode?: string;
  /** Signing reason; written even when empty. */
  reason?: string;
  /** Signing location; written even when empty. */
  location?: string;
  /** Signer name; written even when empty. */
  signer_name?: string;
  /** Bytes reserved for the CMS. Default 16384. */
  contents_size?: number;
}

/** What `cmsPfx` reads. */
export interface CmsPfxOptions {
  /** Password of the PKCS#12 file. Default: empty. */
  password?: string;
  /** "sha256" (default), "sha384" or "sha512". */
  hash_algo?: string;
  /** true: a PAdES-style CMS; false (default): PKCS#7 style. */
  pades?: boolean;
  /** Add an RFC 3161 signature timestamp. Default false. */
  timestamp?: boolean;
  /** Timestamp authority address (read when `timestamp` is true). */
  tsa_url?: string;
  /** Put the chain's revocation data inside the CMS. Default false. */
  revocation?: boolean;
}

/** What `prepareFields` reads. */
export interface PrepareFieldsOptions extends PlacementOptions, AppearanceOptions {
  /** Name of the new field(s). */
  field_name?: string;
}

/** What `addDoctimestamp` reads. */
export interface DocTimestampOptions {
  /** Timestamp authority address. Default: the built-in authorities. */
  tsa_url?: string;
  /** Bytes reserved for the token. Default 16384. */
  contents_size?: number;
}

/** What `setMetadata` reads: the document information entries to write. */
export interface MetadataOptions {
  /** /Title */
  title?: string;
  /** /Author */
  author?: string;
  /** /Subject */
  subject?: string;
  /** /Keywords */
  keywords?: string;
  /** /Creator */
  application?: string;
  /** /CreationDate, a PDF date. */
  created?: string;
  /** /ModDate, a PDF date. */
  modified?: string;
}
