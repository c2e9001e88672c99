// A throw-away deployment of the service for the browser tests: the program and the CliSiTef
// simulator copied from the build folder into a temporary folder, a local CA and a localhost
// server certificate made with the openssl command line, the configuration file (a free port, a
// random token key, the origins allowed to connect and the deployment's CA for the backend
// callback, as scripts/deploy writes them), and a simulator scenario beside the library. The
// service runs in the foreground until `stop()`.
import { spawn, execFileSync } from 'node:child_process';
import { X509Certificate, createHash, randomBytes } from 'node:crypto';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';

/** A TCP port that was free a moment ago on 127.0.0.1. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function openssl(args, cwd) {
  execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

// Certificado/{ca_cert,ca_key,server_cert,server_key}.pem: a CA and a server certificate for
// localhost and 127.0.0.1 signed by it, valid for two days.
function makeCertificates(dir) {
  mkdirSync(dir, { recursive: true });
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  openssl(
    ['req', '-x509', ...ec, '-keyout', 'ca_key.pem', '-out', 'ca_cert.pem', '-days', '2',
      '-subj', '/O=Kestrom test/CN=Kestrom test CA',
      '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'],
    dir,
  );
  openssl(['req', ...ec, '-keyout', 'server_key.pem', '-out', 'server.csr', '-subj', '/O=Kestrom test/CN=localhost'], dir);
  writeFileSync(
    path.join(dir, 'server.ext'),
    'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' +
      'subjectAltName=DNS:localhost,IP:127.0.0.1\n',
  );
  openssl(
    ['x509', '-req', '-in', 'server.csr', '-CA', 'ca_cert.pem', '-CAkey', 'ca_key.pem', '-CAcreateserial',
      '-out', 'server_cert.pem', '-days', '2', '-extfile', 'server.ext'],
    dir,
  );
}

/** Base64 of the SHA-256 of a PEM certificate's public key, as Chromium's SPKI lists want it. */
export function spkiHash(certificatePem) {
  const { publicKey } = new X509Certificate(certificatePem);
  return createHash('sha256').update(publicKey.export({ type: 'spki', format: 'der' })).digest('base64');
}

// Waits until the service completes a TLS handshake on its port, or fails when the process ends
// first or `timeoutMs` passes.
async function waitForListener(port, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) {
      throw new Error(`the service ended before it listened (exit ${child.exitCode ?? child.signalCode})`);
    }
    const ready = await new Promise((resolve) => {
      const socket = tls.connect({ host: '127.0.0.1', port, rejectUnauthorized: false }, () => {
        socket.destroy();
        resolve(true);
      });
      socket.once('error', () => resolve(false));
    });
    if (ready) return;
    if (Date.now() > deadline) throw new Error(`the service did not listen on port ${port}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function tailOfLogs(folder, bytes = 6000) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => {
      const file = path.join(entry.parentPath ?? entry.path, entry.name);
      const text = readFileSync(file, 'latin1');
      return `--- ${path.relative(folder, file)}\n${text.slice(-bytes)}`;
    })
    .join('\n');
}

/**
 * Assembles the deployment and starts the service.
 * @param {{program: string, simulator: string, scenario: object, allowedOrigins: string[]}}
 *   options paths of the built program and simulator library; the simulator's scenario; the
 *   origins whose pages may connect
 * @returns {Promise<{dir, port, url, certificates, tokenKey, output(): string, logs(): string,
 *   stop(): Promise<void>}>} `tokenKey` is the deployment's own; `output` is what the program
 *   printed, `logs` the end of each file under Log/ (the service and TEF logs, the simulator's
 *   journal)
 */
export async function startDeployment({ program, simulator, scenario, allowedOrigins }) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'kestrom-browser-'));
  const executable = path.join(dir, 'SvcKestromSiTef');
  copyFileSync(program, executable);
  execFileSync('chmod', ['755', executable]);
  mkdirSync(path.join(dir, 'dll'));
  copyFileSync(simulator, path.join(dir, 'dll', 'CliSiTef32I.dll'));
  writeFileSync(path.join(dir, 'dll', 'CliSiTefSim.json'), JSON.stringify(scenario, null, 2));
  const certificates = path.join(dir, 'Certificado');
  makeCertificates(certificates);
  mkdirSync(path.join(dir, 'Log'));
  mkdirSync(path.join(dir, 'TEF'));
  const port = await freePort();
  const tokenKey = randomBytes(32).toString('base64');
  writeFileSync(
    path.join(dir, 'SvcKestromSiTef.ini'),
    `[sitef]\nserver_port=${port}\ntoken_key=${tokenKey}\nallowed_origins=${allowedOrigins.join(',')}\n` +
      `callback_ca_file=${path.join(certificates, 'ca_cert.pem')}\n`,
    { mode: 0o600 },
  );

  let output = '';
  const child = spawn(executable, [], {
    cwd: dir,
    env: { ...process.env, CLISITEF_SIM_JOURNAL: path.join(dir, 'Log', 'clisitef-journal.jsonl') },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (chunk) => (output += chunk));
  child.stderr.on('data', (chunk) => (output += chunk));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  try {
    await waitForListener(port, child, 20000);
  } catch (error) {
    child.kill('SIGKILL');
    throw new Error(`${error.message}\n${output}`);
  }
  return {
    dir,
    port,
    url: `wss://localhost:${port}/`,
    certificates,
    tokenKey,
    output: () => output,
    logs: () => tailOfLogs(path.join(dir, 'Log')),
    /** Stops the service and removes the folder. */
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
        await exited;
        clearTimeout(timer);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The SPKI hashes Chromium is told to accept: the deployment's CA and server keys. */
export function acceptedKeys(certificates) {
  return ['ca_cert.pem', 'server_cert.pem'].map((name) => spkiHash(readFileSync(path.join(certificates, name))));
}
