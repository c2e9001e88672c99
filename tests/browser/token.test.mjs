// The demo page's token shortcut makes a token the service accepts: HS256 over the base64url
// parts, UTF-8 claims, no padding.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { test } from 'node:test';

import { DEFAULT_TOKEN_KEY, mintSessionToken } from '../../web/demo/token.js';

test('a minted token is signed with HMAC-SHA-256 over its first two parts', async () => {
  const claims = { operator: 'João', sale_id: 7, callback_url: 'https://localhost/?a=b' };
  const token = await mintSessionToken(claims);
  const [header, payload, signature] = token.split('.');
  assert.doesNotMatch(token, /[+/=]/, 'base64url without padding');
  assert.deepEqual(JSON.parse(Buffer.from(header, 'base64url')), { alg: 'HS256', typ: 'JWT' });
  assert.deepEqual(JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')), claims);
  const expected = createHmac('sha256', DEFAULT_TOKEN_KEY).update(`${header}.${payload}`).digest('base64url');
  assert.equal(signature, expected);
  assert.notEqual((await mintSessionToken(claims, 'another key')).split('.')[2], expected);
});
