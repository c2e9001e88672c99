// The demo's stand-in backend issues the page's session tokens: HS256 over the base64url parts,
// UTF-8 claims, no padding, signed with the deployment's token key, which stays on the server.
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { startDemoServer } from '../../web/demo/serve.mjs';
import { BUILT_IN_TOKEN_KEY, deploymentTokenKey, mintSessionToken } from '../../web/demo/token.js';

test('a minted token is signed with HMAC-SHA-256 over its first two parts', () => {
  const claims = { operator: 'João', sale_id: 7, callback_url: 'https://localhost/?a=b' };
  const token = mintSessionToken(claims, 'deployment key');
  const [header, payload, signature] = token.split('.');
  assert.doesNotMatch(token, /[+/=]/, 'base64url without padding');
  assert.deepEqual(JSON.parse(Buffer.from(header, 'base64url')), { alg: 'HS256', typ: 'JWT' });
  assert.deepEqual(JSON.parse(Buffer.from(payload, 'base64url').toString('utf8')), claims);
  const expected = createHmac('sha256', 'deployment key').update(`${header}.${payload}`).digest('base64url');
  assert.equal(signature, expected);
  assert.notEqual(mintSessionToken(claims, 'another key').split('.')[2], expected);
});

test('the key is the deployment INI token_key, else the built-in one', (t) => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrom-token-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const ini = path.join(dir, 'SvcKestromSiTef.ini');
  const cases = [
    ['[sitef]\nserver_port=8443\ntoken_key=abc+/=\n', 'abc+/='],
    ['[SITEF]\r\n  Token_Key =  spaced  \r\n', 'spaced'],
    ['[other]\ntoken_key=not this one\n[sitef]\nserver_port=1\n', BUILT_IN_TOKEN_KEY],
    ['[sitef]\ntoken_key=\n', BUILT_IN_TOKEN_KEY],
  ];
  for (const [text, key] of cases) {
    writeFileSync(ini, text);
    assert.equal(deploymentTokenKey(dir), key, JSON.stringify(text));
  }
  assert.throws(() => deploymentTokenKey(path.join(dir, 'missing')), /ENOENT/);
});

test('the stand-in backend mints tokens on POST /demo/token and never serves its key', async (t) => {
  const server = await startDemoServer({ port: 0, tokenKey: 'server key' });
  t.after(() => server.close());
  const post = (body, type = 'application/json') =>
    fetch(`${server.url}/demo/token`, { method: 'POST', headers: { 'Content-Type': type }, body });

  const answer = await post(JSON.stringify({ sale_id: 3 }));
  assert.equal(answer.status, 200);
  const [header, payload, signature] = (await answer.json()).token.split('.');
  assert.equal(signature, createHmac('sha256', 'server key').update(`${header}.${payload}`).digest('base64url'));
  assert.deepEqual(JSON.parse(Buffer.from(payload, 'base64url')), { sale_id: 3 });

  assert.equal((await post('[1]')).status, 400);
  assert.equal((await post('{')).status, 400);
  assert.equal((await post('{"sale_id":3}', 'text/plain')).status, 415, 'a form from another page is refused');
  for (const file of ['/demo/token.js', '/demo/serve.mjs']) {
    assert.equal((await fetch(`${server.url}${file}`)).status, 404, file);
  }
  assert.equal((await fetch(`${server.url}/demo/demo.js`)).status, 200);
});
