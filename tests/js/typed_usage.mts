// Typed use of the package, checked by tsc against index.d.ts and
// options.d.ts (tests/js/check_types.js). Never run; each line marked as an
// expected error must stay a type error.
import ovlixDefault, { signPfx, prepare, promises, setMetadata, version } from 'ovlix';
import type { OvlixError, PreparedPdf, SignPfxOptions } from 'ovlix';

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
  const stamped: Buffer = await promises.addDoctimestamp(viaPromise, { tsa_url: 'http://127.0.0.1/tsa' });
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
}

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

void [fromText, text, asynchronous, notABuffer];
