#!/usr/bin/env node
// Serves the demo page and the client module to a browser, and stands in for the sales backend:
// it issues the page's session tokens, signed with the deployment's token key, and answers the
// service's result callback with a payment identifier.
//
//   node web/demo/serve.mjs [--port 8080] [--host 127.0.0.1] [--deployment DIR]
//                           [--cert server_cert.pem --key server_key.pem]
//
// Once it listens it prints "Demo page: <url>/demo/" as its first line (--port 0 picks a free
// port, shown there); when it cannot start it prints one line "serve.mjs: <reason>" and exits 1.
// The folder web/ is served at "/" (the page is /demo/, the module /client/kestrom-client.js),
// except this server's own modules. With --cert and --key it serves HTTPS (use the deployment's
// certificate, so that one trusted local CA covers the page and the service); without them plain
// HTTP, which browsers still treat as a secure context on 127.0.0.1 and localhost.
// POST /demo/token with a JSON object of claims answers 200 {"token": t}: t is an HS256 session
// token over those claims, signed with token_key of DIR/SvcKestromSiTef.ini (DIR defaults to the
// source tree's dist/; the service's built-in key when the INI names none).
// POST /v1/sales/tef/callback/<token> answers 201 {"data": n} with n counting up from 1 and
// prints one line per call.
import { readFile } from 'node:fs/promises';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { deploymentTokenKey, mintSessionToken } from './token.js';

const WEB_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const DEFAULT_DEPLOYMENT = path.resolve(WEB_ROOT, '..', 'dist');
const CALLBACK_PATH = '/v1/sales/tef/callback/';
const TOKEN_PATH = '/demo/token';
// The server's own modules: the browser has no business with them.
const SERVER_ONLY = new Set(['/demo/serve.mjs', '/demo/token.js']);

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

const SECURITY_HEADERS = {
  'Content-Security-Policy':
    "default-src 'self'; img-src 'self' data:; connect-src 'self' wss: ws:; " +
    "style-src 'self'; script-src 'self'; base-uri 'none'; form-action 'none'",
  'X-Content-Type-Options': 'nosniff',
  'Cache-Control': 'no-store',
};

function send(response, status, body, type = 'text/plain; charset=utf-8') {
  response.writeHead(status, { ...SECURITY_HEADERS, 'Content-Type': type });
  response.end(body);
}

async function serveFile(request, response) {
  const { pathname } = new URL(request.url, 'http://demo');
  if (pathname === '/') {
    response.writeHead(302, { ...SECURITY_HEADERS, Location: '/demo/' });
    return response.end();
  }
  let file;
  try {
    file = path.join(WEB_ROOT, decodeURIComponent(pathname));
  } catch {
    return send(response, 400, 'Bad request\n');
  }
  if (file !== WEB_ROOT && !file.startsWith(WEB_ROOT + path.sep)) return send(response, 404, 'Not found\n');
  if (SERVER_ONLY.has(pathname)) return send(response, 404, 'Not found\n');
  if (pathname.endsWith('/')) file = path.join(file, 'index.html');
  const type = CONTENT_TYPES[path.extname(file)];
  if (!type) return send(response, 404, 'Not found\n');
  try {
    const body = await readFile(file);
    send(response, 200, request.method === 'HEAD' ? '' : body, type);
  } catch {
    send(response, 404, 'Not found\n');
  }
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    request.on('error', reject);
  });
}

/**
 * Starts the server; resolves with {url, close(), callbacks} once it listens. `callbacks` holds
 * every posted result (parsed JSON) in arrival order.
 * @param {{port?: number, host?: string, cert?: string|Buffer, key?: string|Buffer,
 *   tokenKey: string, log?: (line: string) => void}} options port 0 picks a free port;
 *   `tokenKey` signs the session tokens (the deployment's, see deploymentTokenKey)
 */
export async function startDemoServer({ port = 8080, host = '127.0.0.1', cert, key, tokenKey, log = () => {} } = {}) {
  if (!tokenKey) throw new Error('no token key to sign session tokens with');
  const callbacks = [];
  const handler = async (request, response) => {
    try {
      if (request.method === 'POST' && request.url === TOKEN_PATH) {
        // JSON only: a page of another origin cannot send it without a preflight this server
        // does not grant.
        if (!/^application\/json\b/.test(request.headers['content-type'] ?? '')) {
          return send(response, 415, 'Send the claims as application/json\n');
        }
        const claims = JSON.parse(await readBody(request));
        if (claims === null || typeof claims !== 'object' || Array.isArray(claims)) {
          return send(response, 400, 'The claims must be a JSON object\n');
        }
        return send(response, 200, JSON.stringify({ token: mintSessionToken(claims, tokenKey) }), CONTENT_TYPES['.json']);
      }
      if (request.method === 'POST' && request.url.startsWith(CALLBACK_PATH)) {
        const result = JSON.parse(await readBody(request));
        callbacks.push(result);
        const item = result.transaction_data?.[0] ?? {};
        log(`callback: ${result.status} ${item.operation ?? ''} sale ${item.sale_id ?? ''} -> payment ${callbacks.length}`);
        return send(response, 201, JSON.stringify({ data: callbacks.length }), CONTENT_TYPES['.json']);
      }
      if (request.method !== 'GET' && request.method !== 'HEAD') return send(response, 405, 'Method not allowed\n');
      await serveFile(request, response);
    } catch (error) {
      send(response, 400, `${error.message}\n`);
    }
  };
  const server = cert && key ? https.createServer({ cert, key }, handler) : http.createServer(handler);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  const scheme = cert && key ? 'https' : 'http';
  const name = host === '127.0.0.1' && scheme === 'https' ? 'localhost' : host;
  return {
    url: `${scheme}://${name}:${server.address().port}`,
    callbacks,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const { parseArgs } = await import('node:util');
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '8080' },
      host: { type: 'string', default: '127.0.0.1' },
      deployment: { type: 'string', default: DEFAULT_DEPLOYMENT },
      cert: { type: 'string' },
      key: { type: 'string' },
    },
  });
  try {
    const tls = values.cert && values.key ? { cert: await readFile(values.cert), key: await readFile(values.key) } : {};
    const tokenKey = deploymentTokenKey(values.deployment);
    const server = await startDemoServer({ port: Number(values.port), host: values.host, ...tls, tokenKey, log: console.log });
    console.log(`Demo page: ${server.url}/demo/`);
  } catch (error) {
    // One line a calling script can show as it stands (a port in use, a missing certificate).
    console.error(`serve.mjs: ${error.message}`);
    process.exit(1);
  }
}
