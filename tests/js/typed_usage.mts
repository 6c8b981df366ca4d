// Typed use of the package, checked by tsc against index.d.ts and
// options.d.ts (tests/js/check_types.js). Never run; each line marked as an
// expected error must stay a type error.
import ovlixDefault, { signPfx, prepare, promises, setMetadata, version, verify, documentInfo, signPfxFile, Signer } from 'ovlix';
import type { DocumentInfo, OvlixError, PreparedPdf, SignPfxOptions, VerifyReport } from 'ovlix';

declare const pdf: Buffer;
declare const pfx: Uint8Array;

const options: SignPfxOptions = {
  password: 'secret',
  hash_algo: 'sha384',
  reason: 'Approved',
  placements: [[1, [300, 55, 575, 175]]],
  bg_color: [255, 255, 200],
  mark_gradient: ['red', '#00ff00'],
  tsa_auth: ['user', 'password'],
  lock_fields: ['*'],
};
const signed: Buffer = signPfx(pdf, pfx, options);
const fromText: Buffer = signPfx(pdf, pfx, JSON.stringify(options));
const prepared: PreparedPdf = prepare(pdf, { field_name: 'Approval', contents_size: 8192 });
const text: string = version();
setMetadata(signed, { title: 'Report', author: 'Zoë' });

async function asynchronous(): Promise<void> {
  const viaPromise: Buffer = await promises.signPfx(pdf, pfx, { password: 'secret' });
  const stamped: Buffer = await promises.addDoctimestamp(viaPromise, { tsa_url: 'http://127.0.0.1/tsa', tsa_fallback: false });
  const { bytesToSign }: PreparedPdf = await promises.prepare(stamped, '{}');
  const cms: Buffer = await ovlixDefault.promises.cmsPfx(bytesToSign, pfx, { password: 'secret', timestamp: false });
  await promises.embed(prepared.prepared, cms);
  const nothing: void = await promises.setFastSigning(true);
  try {
    await promises.decrypt(pdf, 'password');
  } catch (error) {
    const failure = error as OvlixError;
    const code: 'GenericFailure' | 'InvalidArg' = failure.code;
    void code;
  }
  void nothing;

  const opened: Signer = await promises.openSigner(pfx, { password: 'secret' });
  const fromSigner: Buffer = await opened.promises.signPdf(pdf, { reason: 'Approved', hash_algo: 'sha512' });
  const detached: Buffer = await opened.promises.cms(fromSigner, '{}');
  const report: VerifyReport = await promises.verify(fromSigner, { trust: ['-----BEGIN CERTIFICATE-----'] });
  const info: DocumentInfo = await promises.documentInfo(fromSigner, { password: 'user' });
  const written: void = await promises.signPfxFile('in.pdf', 'out.pdf', pfx, { password: 'secret' });
  opened.close();
  void [detached, report, info, written];
}

// A signer, and the reports.
const signer = Signer.open(pfx, { password: 'secret' });
const signedOnce: Buffer = signer.signPdf(pdf, { reason: 'Approved', placements: [[1, [300, 55, 575, 175]]] });
const cmsOnce: Buffer = signer.cms(signedOnce, { hash_algo: 'sha256' });
signer.close();
const verdict: 'valid' | 'invalid' | 'not_trusted' | 'no_signatures' = verify(signedOnce, {}).verdict;
const level: string | null = verify(signedOnce, JSON.stringify({ online: false })).signatures[0].pades_level;
const unacceptable: string | undefined = verify(signedOnce, {}).signatures[0].integrity.algorithm_problem;
const pages: number = documentInfo(signedOnce, {}).page_count;
const covered: boolean = documentInfo(signedOnce, {}).signatures[0].covers_whole_file;
signPfxFile('in.pdf', 'out.pdf', pfx, { password: 'secret', reason: 'Filed' });

// @ts-expect-error a key no signing function reads
signPfx(pdf, pfx, { pasword: 'typo' });
// @ts-expect-error a flag given as a string
signPfx(pdf, pfx, { pades: 'yes' });
// @ts-expect-error signField does not read appearance keys
promises.signField(pdf, pfx, { field_name: 'Approval', bg_color: 'red' });
// @ts-expect-error the PDF must be bytes
signPfx('document.pdf', pfx, {});
// @ts-expect-error a Promise function's result is not a Buffer
const notABuffer: Buffer = promises.signPfx(pdf, pfx, {});

// @ts-expect-error a Signer comes from Signer.open or promises.openSigner
new Signer();
// @ts-expect-error the password belongs to Signer.open, not to signPdf
signer.signPdf(pdf, { password: 'secret' });
// @ts-expect-error signPfxFile takes paths
signPfxFile(pdf, 'out.pdf', pfx, {});
// @ts-expect-error verify does not read signing keys
verify(pdf, { reason: 'x' });

void [fromText, text, asynchronous, notABuffer, cmsOnce, verdict, level, unacceptable, pages, covered];

// Two phases around a key held elsewhere.
async function twoPhases(certificates: Uint8Array): Promise<Buffer> {
  const begun = await promises.beginSignature(pdf, certificates, { to_sign: 'digest', lta: true });
  const algorithm: 'rsa-pkcs1' | 'rsa-pss' | 'ecdsa' | 'ed25519' | 'ed448' = begun.info.algorithm;
  const finished: Buffer = await promises.finishSignature(begun.state, begun.toSign, { tsa_auth: 'user:pw' });
  void [algorithm, finished];
  return promises.signWith(pdf, certificates, { pades: true, tsa_auth: ['user', 'password'] },
    async (toSign, info) => (info.to_sign === 'digest' ? toSign : toSign));
}
void twoPhases;
// @ts-expect-error the password of a PKCS#12 file has no place where the key is elsewhere
promises.beginSignature(pdf, pfx, { password: 'secret' });
