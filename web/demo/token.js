// The demo's stand-in sales backend signs session tokens here, on the server, with the token key
// of the deployment it serves: the key never reaches the browser, as with a real sales backend.
import { createHmac } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';

/** The key the service uses when its configuration names none. */
export const BUILT_IN_TOKEN_KEY = 'Hq7LmT2vNc9RwX4bZk1YpD8sJf6GaE3u';

/**
 * The token key of a deployment, as the service reads it: `token_key` of section `sitef` of its
 * SvcKestromSiTef.ini (names in any case, blanks around the value dropped), or the built-in key
 * when the file names none. Throws when the file cannot be read.
 * @param {string} dir the deployment folder
 * @returns {string}
 */
export function deploymentTokenKey(dir) {
  const text = readFileSync(path.join(dir, 'SvcKestromSiTef.ini'), 'latin1');
  let section = '';
  for (const line of text.split(/\r?\n/)) {
    const header = /^\s*\[([^\]]*)\]/.exec(line);
    if (header) {
      section = header[1].trim().toLowerCase();
      continue;
    }
    const pair = /^\s*([^=;#]+?)\s*=(.*)$/.exec(line);
    if (section === 'sitef' && pair && pair[1].toLowerCase() === 'token_key') {
      const value = pair[2].trim();
      return value || BUILT_IN_TOKEN_KEY;
    }
  }
  return BUILT_IN_TOKEN_KEY;
}

/**
 * A compact JWS (HS256) over `claims` signed with `key` (its UTF-8 bytes).
 * @param {object} claims the session's claims (ip_address, store_code, sale_id, ...)
 * @param {string} key
 * @returns {string}
 */
export function mintSessionToken(claims, key) {
  const part = (value) => Buffer.from(JSON.stringify(value), 'utf8').toString('base64url');
  const unsigned = `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}`;
  return `${unsigned}.${createHmac('sha256', key).update(unsigned).digest('base64url')}`;
}
