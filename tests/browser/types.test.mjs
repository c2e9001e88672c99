// The client's TypeScript declarations: the typed integration in types/ passes `tsc --noEmit`
// (TypeScript from this folder's lock file), and the declarations name exactly what the module
// exports, error codes included.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as client from '../../web/client/kestrom-client.js';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TSC = path.join(HERE, 'node_modules', '.bin', 'tsc');
const DECLARATIONS = readFileSync(path.join(HERE, '../../web/client/kestrom-client.d.ts'), 'utf8');

test('the typed integration passes the type check', { skip: existsSync(TSC) ? false : `${TSC} is missing: npm ci here` }, () => {
  const run = spawnSync(TSC, ['-p', path.join(HERE, 'types', 'tsconfig.json')], { encoding: 'utf8' });
  assert.equal(run.status, 0, `tsc failed:\n${run.stdout}${run.stderr}`);
});

test('the declarations name every export and every error code of the module', () => {
  const declared = [...DECLARATIONS.matchAll(/^export declare (?:const|function|class) (\w+)/gm)].map(([, name]) => name);
  assert.deepEqual(declared.sort(), Object.keys(client).sort());
  const block = DECLARATIONS.slice(DECLARATIONS.indexOf('export declare const ErrorCode'));
  const codes = [...block.slice(0, block.indexOf('}>;')).matchAll(/^ {2}(\w+): '(\w+)';/gm)].map(([, key, value]) => {
    assert.equal(key, value);
    return key;
  });
  assert.deepEqual(codes.sort(), Object.keys(client.ErrorCode).sort());
});
