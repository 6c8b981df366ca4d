// The ES module entry: the same library object as the CommonJS entry (one
// load per process), with each function as a named export.
import { createRequire } from 'node:module';

const ovlix = createRequire(import.meta.url)('./index.js');

export const {
  embed, cmsPfx, prepare, version, decrypt, signPfx, signField, setMetadata, prepareFields,
  addDoctimestamp, setFastSigning, promises, verify, documentInfo, signPfxFile, Signer,
  beginSignature, finishSignature, beginSignatureFile, finishSignatureFile,
} = ovlix;
export default ovlix;
