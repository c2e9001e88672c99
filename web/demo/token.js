// Demo shortcut: signs a session token in the browser with the service's factory default key.
// A real sales application never holds the key; its backend issues the token.

/** The shared token key a fresh installation ships with. */
export const DEFAULT_TOKEN_KEY = 'Hq7LmT2vNc9RwX4bZk1YpD8sJf6GaE3u';

function base64url(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/**
 * A compact JWS (HS256) over `claims` signed with `key`, made with Web Crypto.
 * @param {object} claims the session's claims (ip_address, store_code, sale_id, ...)
 * @returns {Promise<string>}
 */
export async function mintSessionToken(claims, key = DEFAULT_TOKEN_KEY) {
  const encoder = new TextEncoder();
  const header = base64url(encoder.encode(JSON.stringify({ alg: 'HS256', typ: 'JWT' })));
  const payload = base64url(encoder.encode(JSON.stringify(claims)));
  const hmacKey = await crypto.subtle.importKey('raw', encoder.encode(key), { name: 'HMAC', hash: 'SHA-256' }, false, [
    'sign',
  ]);
  const signature = await crypto.subtle.sign('HMAC', hmacKey, encoder.encode(`${header}.${payload}`));
  return `${header}.${payload}.${base64url(new Uint8Array(signature))}`;
}
