// The part of the http_ece package the Web Push test uses (the package ships no types).
declare module 'http_ece' {
  import type { ECDH } from 'node:crypto';

  interface DecryptParams {
    version: 'aes128gcm';
    /** The receiving user agent's key pair. */
    privateKey: ECDH;
    /** The subscription's authentication secret (bytes or base64url). */
    authSecret: Buffer | string;
  }

  export function decrypt(buffer: Buffer, params: DecryptParams): Buffer;
}
