// The server an integrator could write with Node.js and the `ws` package: TLS 1.2, and every
// message answered with the service's reply to a message without a route. For comparing the
// service's ingest of a large message with it (bench/README.md).
// usage: node ws_floor.mjs PORT CERT KEY   (with `ws` installed: npm install ws@8)
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { WebSocketServer } from 'ws';

const [port, cert, key] = process.argv.slice(2);
const reply = '{"type":"error","message":"Campo route nao encontrado."}';
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key), maxVersion: 'TLSv1.2' });
new WebSocketServer({ server, maxPayload: 64 << 20 }).on('connection', (socket) => {
  socket.on('message', () => socket.send(reply));
});
server.listen(Number(port), '127.0.0.1');
