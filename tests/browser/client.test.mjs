// The client module against a scripted peer: every message it sends is compared whole with what
// the service accepts, and every kind of prompt reaches its handler.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, test } from 'node:test';

import {
  BACK,
  CANCEL,
  CANCEL_QUESTION,
  ErrorCode,
  KestromClient,
  KestromError,
  errorCodeOf,
  formatAmount,
  formatDay,
  formatTransactionDate,
} from '../../web/client/kestrom-client.js';
import { FakePeer } from './fake_peer.mjs';

const UUID = '0F8E5D2C-1B3A-4C5D-8E9F-A0B1C2D3E4F5';
const created = {
  type: 'session',
  status: 'created',
  message: 'Sessão criada com sucesso.',
  expiration: '2025-03-05T17:37:09.123Z',
  session_uuid: UUID,
  store_code: '00000000',
  terminal_number: 'AG001203',
};
const approved = {
  type: 'result',
  status: 'approved',
  message: 'Transação TEF concluída com sucesso.',
  transaction_data: [{ sale_id: 7, operation: 'debit', receipt: [] }],
};
const notDone = (status) => ({ type: 'result', status, message: 'Transação TEF não realizada.' });
const answer = (body) => ({ route: '/transaction', session_uuid: UUID, ...body });
const GUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

// An operation request: its idempotency key must be a fresh random GUID; returns the request
// without it, and the key.
function withoutKey(request) {
  const { idempotency_key: key, ...rest } = request;
  assert.match(key, GUID);
  return [rest, key];
}

// A client with an open session; `handlers` may be changed by each test.
async function sessionClient(handlers = {}) {
  const peer = new FakePeer();
  const client = new KestromClient(peer.socket, handlers);
  const started = client.startSession('a.b.c');
  assert.deepEqual(await peer.next(), { route: '/session/start', type: 'session', token: 'a.b.c' });
  peer.reply(created);
  await started;
  return { peer, client };
}

describe('session', () => {
  test('start hands progress messages over and resolves with the reply', async () => {
    const peer = new FakePeer();
    const messages = [];
    const client = new KestromClient(peer.socket, { message: ({ message }) => messages.push(message) });
    const started = client.startSession('x.y.z');
    assert.deepEqual(await peer.next(), { route: '/session/start', type: 'session', token: 'x.y.z' });
    peer.reply(
      { type: 'message', message: 'Inicializando TEF...', options: [], can_cancel: false },
      { type: 'message', message: '', options: [], can_cancel: false },
      created,
    );
    assert.deepEqual(await started, {
      sessionUuid: UUID,
      expiration: created.expiration,
      storeCode: '00000000',
      terminalNumber: 'AG001203',
      message: 'Sessão criada com sucesso.',
    });
    assert.deepEqual(messages, ['Inicializando TEF...', '']);
    assert.equal(client.sessionUuid, UUID);
  });

  test('an error reply rejects with its text', async () => {
    const peer = new FakePeer();
    const client = new KestromClient(peer.socket);
    const started = client.startSession('bad');
    await peer.next();
    peer.reply({ type: 'error', message: 'Acesso não autorizado.' });
    await assert.rejects(started, (error) => error instanceof KestromError && error.message === 'Acesso não autorizado.');
    assert.equal(client.sessionUuid, '');
  });

  test('requests that need a session are refused locally before one exists', async () => {
    const peer = new FakePeer();
    const client = new KestromClient(peer.socket);
    await assert.rejects(client.pay({ operation: 'debit', amount: 1, payerName: 'A' }), /Nenhuma sessão/);
    await assert.rejects(client.finish(), /Nenhuma sessão/);
    assert.deepEqual(peer.unread(), []);
  });

  test('initialise, PIN-pad status and finish send their routes and read their replies', async () => {
    const { peer, client } = await sessionClient();
    const init = client.initialize();
    assert.deepEqual(await peer.next(), { route: '/initialize', session_uuid: UUID, type: 'initialize' });
    peer.reply({ type: 'initialize', message: 'Inicializado com sucesso.' });
    assert.equal(await init, 'Inicializado com sucesso.');

    const status = client.pinpadStatus();
    assert.deepEqual(await peer.next(), { route: '/pinpad/status', session_uuid: UUID, type: 'status' });
    peer.reply({ type: 'status', status: 'connected', message: 'PinPad conectado' });
    assert.deepEqual(await status, { status: 'connected', message: 'PinPad conectado' });

    const finished = client.finish();
    assert.deepEqual(await peer.next(), { route: '/session/finish', session_uuid: UUID, type: 'session' });
    peer.reply({ type: 'session', status: 'finished', message: 'Sessão finalizada com sucesso.' });
    assert.equal(await finished, 'Sessão finalizada com sucesso.');
    assert.equal(client.sessionUuid, '');
  });

  test('a second request while one waits is refused; a closed connection rejects the waiting one', async () => {
    const { peer, client } = await sessionClient();
    const first = client.initialize();
    await peer.next();
    await assert.rejects(client.pinpadStatus(), /Outra solicitação/);
    peer.socket.close(1006);
    await assert.rejects(first, /conexão com o serviço foi encerrada/);
  });
});

describe('operations', () => {
  test('a payment relays every prompt kind and resolves with the result and its receipts', async () => {
    const seen = [];
    const { peer, client } = await sessionClient({
      menu: (prompt) => (seen.push(['menu', prompt.title, prompt.options]), prompt.options[1]),
      collect: (prompt) => (seen.push(['collect', prompt.title, prompt.secret, prompt.maximumSize]), '123'),
      question: async (prompt) => (seen.push(['question', prompt.message, prompt.options]), 'Sim'),
      confirmation: (prompt) => seen.push(['confirmation', prompt.message]),
      message: (prompt) => seen.push(['message', prompt.message]),
      qrcode: (prompt) => seen.push(['qrcode', prompt.data]),
      canCancel: (allowed) => seen.push(['canCancel', allowed]),
      receipt: (receipt) => seen.push(['receipt', receipt.copyNumber, receipt.lines]),
    });
    const paid = client.pay({ operation: 'credit', amount: 1234.5, installments: 3, payerName: 'Ana', saleId: 7 });
    const [request, key] = withoutKey(await peer.next());
    assert.deepEqual(
      request,
      answer({
        type: 'transaction',
        operation: 3,
        payer_name: 'Ana',
        sale_id: 7,
        transaction_value: '1234,50',
        number_of_installments: 3,
      }),
    );

    peer.reply({ type: 'menu', title: '', options: ['1:Conta Corrente', '2:Conta Poupanca'], can_cancel: false, back_menu: false });
    assert.deepEqual(await peer.next(), answer({ type: 'menu', response: '2:Conta Poupanca', back_menu: false }));

    peer.reply({
      type: 'collect',
      title: 'Codigo de seguranca',
      minimum_size: 3,
      maximum_size: 4,
      field_type: 514,
      field_operation: 'segurança',
      can_cancel: false,
      back_menu: false,
      typed: true,
    });
    assert.deepEqual(await peer.next(), answer({ type: 'collect', typed: true, response: '123' }));

    peer.reply({ type: 'question', message: 'Confirma o valor?', options: ['Sim', 'Não'], can_cancel: false });
    assert.deepEqual(await peer.next(), answer({ type: 'question', response: 'Sim' }));

    peer.reply(
      { type: 'message', message: 'Leia o QR Code', options: [], can_cancel: false },
      { type: 'qrcode', data: '000201...6304ABCD' },
      { type: 'can_cancel', can_cancel: true },
      { type: 'confirmation', message: 'Aviso', options: ['Ok'], can_cancel: false },
    );
    assert.deepEqual(await peer.next(), answer({ type: 'confirmation' }));
    assert.equal(client.canCancel, true);

    peer.reply(
      { type: 'can_cancel', can_cancel: false },
      { type: 'receipt', copy_number: 1, data: ['VIA CLIENTE'] },
      { type: 'receipt', copy_number: 2, data: ['VIA LOJA'] },
      approved,
    );
    const result = await paid;
    assert.equal(result.status, 'approved');
    assert.equal(result.approved, true);
    assert.deepEqual(result.transactions, approved.transaction_data);
    assert.equal(result.idempotencyKey, key);
    assert.deepEqual(result.receipts, [
      { copyNumber: 1, lines: ['VIA CLIENTE'] },
      { copyNumber: 2, lines: ['VIA LOJA'] },
    ]);
    assert.deepEqual(seen, [
      ['menu', '', ['1:Conta Corrente', '2:Conta Poupanca']],
      ['collect', 'Codigo de seguranca', true, 4],
      ['question', 'Confirma o valor?', ['Sim', 'Não']],
      ['message', 'Leia o QR Code'],
      ['qrcode', '000201...6304ABCD'],
      ['canCancel', true],
      ['confirmation', 'Aviso'],
      ['canCancel', false],
      ['receipt', 1, ['VIA CLIENTE']],
      ['receipt', 2, ['VIA LOJA']],
    ]);
    assert.deepEqual(peer.unread(), []);
  });

  test('menu and field answers: index, back, cancel', async () => {
    const menuAnswers = [0, BACK, CANCEL, null, 'not an option'];
    const collectAnswers = [42, BACK, CANCEL, undefined];
    const questions = [];
    const { peer, client } = await sessionClient({
      menu: () => menuAnswers.shift(),
      collect: () => collectAnswers.shift(),
      question: (prompt) => (questions.push(prompt.message), 'Sim'),
      error: () => {},
    });
    const paid = client.pay({ operation: 'debit', amount: '10,00', payerName: 'B' });
    await peer.next();
    const menu = { type: 'menu', title: 'T', options: ['1:A', '2:B'], can_cancel: false, back_menu: false };
    const cancelQuestion = { type: 'question', message: CANCEL_QUESTION, options: ['Sim', 'Não'], can_cancel: false };
    const cases = [
      [menu, { type: 'menu', response: '1:A', back_menu: false }],
      // Going back is answered "Não" to the cancellation question that follows, without asking.
      [menu, { type: 'menu', response: '', back_menu: true }],
      [cancelQuestion, { type: 'question', response: 'Não' }],
      [menu, { type: 'menu', response: '', back_menu: false }],
      [cancelQuestion, { type: 'question', response: 'Sim' }],
      [menu, { type: 'menu', response: '', back_menu: false }],
      [menu, { type: 'menu', response: '', back_menu: false }],
    ];
    const collect = { type: 'collect', title: 'F', minimum_size: 1, maximum_size: 2, field_type: 505, field_operation: 'string', can_cancel: false, back_menu: false, typed: true };
    cases.push(
      [collect, { type: 'collect', typed: true, response: '42' }],
      [collect, { type: 'collect', typed: false, back_menu: true }],
      [collect, { type: 'collect', typed: false, back_menu: false }],
      [collect, { type: 'collect', typed: false, back_menu: false }],
    );
    for (const [index, [prompt, expected]] of cases.entries()) {
      peer.reply(prompt);
      assert.deepEqual(await peer.next(), answer(expected), `case ${index}`);
    }
    assert.deepEqual(questions, [CANCEL_QUESTION], 'only the question after a cancel reaches the handler');
    peer.reply(notDone('canceled'));
    assert.equal((await paid).status, 'canceled');
  });

  test('cancel() is sent only while cancelling is possible', async () => {
    const { peer, client } = await sessionClient({ confirmation: () => {} });
    const paid = client.pay({ operation: 'pix', amount: 5, payerName: 'C' });
    assert.equal((await peer.next()).operation, 122);
    assert.equal(client.cancel(), false);
    peer.reply({ type: 'can_cancel', can_cancel: true });
    await new Promise((resolve) => setImmediate(resolve));
    assert.equal(client.cancel(), true);
    assert.deepEqual(await peer.next(), { route: '/transaction/cancel', session_uuid: UUID, type: 'cancellation' });
    peer.reply({ type: 'confirmation', message: 'Operação cancelada pelo operador', options: [], can_cancel: false });
    assert.deepEqual(await peer.next(), answer({ type: 'confirmation' }));
    peer.reply(notDone('canceled'));
    assert.equal((await paid).status, 'canceled');
    assert.equal(client.canCancel, false, 'the end of an operation ends the chance to cancel');
    assert.equal(client.cancel(), false);
  });

  test('cancellation and reprint requests', async () => {
    const { peer, client } = await sessionClient();
    const canceled = client.cancelPayment({ nsu: '000123', date: new Date(2024, 11, 25, 10, 30, 0), amount: 10.1, saleId: 9 });
    const [request, cancellationKey] = withoutKey(await peer.next());
    assert.deepEqual(
      request,
      answer({
        type: 'cancellation',
        operation: 200,
        cancellation_nsu: '000123',
        transaction_date: '2024-12-25 10:30:00',
        sale_id: 9,
        transaction_value: '10,10',
        number_of_installments: 0,
      }),
    );
    // An unreachable backend is reported before the result and does not end the operation.
    const backendError = 'Erro ao registrar transação: Request Error Couldn\'t connect to server';
    peer.reply(
      { type: 'error', message: backendError },
      { ...approved, transaction_data: [{ sale_id: 9, operation: 'cancellation', canceled_nsu: '000123' }] },
    );
    const cancellation = await canceled;
    assert.equal(cancellation.transactions[0].canceled_nsu, '000123');
    assert.equal(cancellation.backendError, backendError);

    assert.equal(cancellation.idempotencyKey, cancellationKey);

    // Each operation has its own key, which its error carries for a retry.
    const reprinted = client.reprint();
    const [reprint, reprintKey] = withoutKey(await peer.next());
    assert.deepEqual(reprint, answer({ type: 'reprint', operation: 114 }));
    assert.notEqual(reprintKey, cancellationKey);
    peer.reply({ type: 'error', message: 'SiTef não inicializado.' });
    await assert.rejects(reprinted, { message: 'SiTef não inicializado.', idempotencyKey: reprintKey, outcome: null });

    // A retry sends the key it is given.
    const specific = client.reprint({ operation: 113, idempotencyKey: reprintKey });
    assert.deepEqual(await peer.next(), answer({ type: 'reprint', operation: 113, idempotency_key: reprintKey }));
    peer.reply(notDone('unauthorized'));
    assert.equal((await specific).approved, false);
  });

  test('a result or error that no request waits for goes to its handler', async () => {
    const results = [];
    const errors = [];
    const { peer } = await sessionClient({ result: (r) => results.push(r.status), error: (e) => errors.push(e.message) });
    peer.reply(approved, { type: 'error', message: 'Sessão expirada.' }, 'not json');
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(results, ['approved']);
    assert.deepEqual(errors, ['Sessão expirada.']);
  });

  test('a handler that throws gets the cautious answer and its error is reported', async () => {
    const errors = [];
    const { peer, client } = await sessionClient({
      question: () => {
        throw new Error('boom');
      },
      error: (e) => errors.push(e.message),
    });
    const paid = client.reprint({ operation: 112 });
    await peer.next();
    peer.reply({ type: 'question', message: 'Q', options: ['Sim', 'Não'], can_cancel: false });
    assert.deepEqual(await peer.next(), answer({ type: 'question', response: 'Não' }));
    assert.deepEqual(errors, ['boom']);
    peer.reply(notDone('unauthorized'));
    await paid;
  });
});

// A WebSocket constructor whose sockets are FakePeers'. Each new socket takes the next of
// `behaviours`: "open" (opens at once, the default once they run out), "fail" (closes before
// opening) or "hang" (never opens).
function fakeSockets(behaviours = []) {
  const peers = [];
  class Socket {
    constructor() {
      const peer = new FakePeer();
      peers.push(peer);
      const behaviour = behaviours.shift() ?? 'open';
      if (behaviour === 'open') queueMicrotask(() => peer.socket.dispatchEvent(new Event('open')));
      if (behaviour === 'fail') queueMicrotask(() => peer.socket.close(1006));
      return peer.socket;
    }
  }
  return { peers, Socket };
}

const statusOf = (key) => ({ route: '/transaction/status', session_uuid: UUID, type: 'status', idempotency_key: key });
const withReceipt = {
  ...approved,
  transaction_data: [{ sale_id: 7, operation: 'debit', receipt: [{ copy_number: 1, data: ['VIA CLIENTE'] }] }],
};
const FAST = { attempts: 3, initialDelay: 1, maxDelay: 2 };

describe('outcome look-up', () => {
  test('without automatic reconnect, a dropped payment is asked for by reconnect()', async () => {
    const cases = [
      // what the service answers, what reconnect() gives
      [withReceipt, { status: 'approved', receipts: [{ copyNumber: 1, lines: ['VIA CLIENTE'] }] }],
      [notDone('canceled'), { status: 'canceled', receipts: [] }],
      [{ type: 'transaction_status', status: 'running' }, { outcome: 'running' }],
      [{ type: 'transaction_status', status: 'unknown' }, { outcome: 'unknown' }],
    ];
    for (const [reply, expected] of cases) {
      const { peers, Socket } = fakeSockets();
      const closes = [];
      const client = await KestromClient.connect('wss://x/', {
        WebSocket: Socket,
        sessionUuid: UUID,
        reconnect: false,
        handlers: { close: (event) => closes.push(event.reconnecting) },
      });
      const paid = client.pay({ operation: 'debit', amount: 10, payerName: 'A' });
      const [, key] = withoutKey(await peers[0].next());
      peers[0].socket.close(1006);
      await assert.rejects(paid, { code: ErrorCode.OUTCOME_UNKNOWN, outcome: 'unknown', idempotencyKey: key });
      assert.deepEqual(closes, [false]);
      assert.equal(client.interruptedKey, key);

      const recovered = client.reconnect();
      assert.deepEqual(await peers[1].next(), statusOf(key));
      peers[1].reply(reply);
      if (expected.outcome) {
        await assert.rejects(recovered, { code: ErrorCode.OUTCOME_UNKNOWN, outcome: expected.outcome, idempotencyKey: key });
      } else {
        const result = await recovered;
        assert.equal(result.status, expected.status);
        assert.equal(result.recovered, true);
        assert.equal(result.idempotencyKey, key);
        assert.deepEqual(result.receipts, expected.receipts);
        assert.deepEqual(result.reply, reply);
      }
      // Still running: the key stays to ask again; otherwise the interruption is settled.
      assert.equal(client.interruptedKey, expected.outcome === 'running' ? key : null);
      if (expected.outcome !== 'running') assert.equal(await client.reconnect(), null);
    }
  });

  test('a payment the connection dropped under is settled by what the service knows after reconnecting', async () => {
    const running = { type: 'transaction_status', status: 'running' };
    const cases = [
      // name, the service's answers to the look-ups (an error reply makes the client start the session again), how it settles
      ['approved', [withReceipt], { status: 'approved' }],
      ['approved after running', [running, running, withReceipt], { status: 'approved' }],
      ['not done', [notDone('unauthorized')], { code: 'OPERATION_NOT_DONE', outcome: 'unauthorized' }],
      ['unknown', [{ type: 'transaction_status', status: 'unknown' }], { code: 'OUTCOME_UNKNOWN', outcome: 'unknown' }],
      ['session lost by a restart', [{ type: 'error', message: 'Sessão inválida.' }, withReceipt], { status: 'approved' }],
    ];
    for (const [name, answers, expected] of cases) {
      // The first reconnect attempt fails: the client tries again.
      const { peers, Socket } = fakeSockets(['open', 'fail']);
      const events = [];
      const client = await KestromClient.connect('wss://x/', {
        WebSocket: Socket,
        reconnect: FAST,
        handlers: {
          close: (event) => events.push(`close ${event.reconnecting}`),
          reconnecting: ({ attempt }) => events.push(`attempt ${attempt}`),
          reconnected: () => events.push('reconnected'),
        },
      });
      const started = client.startSession('a.b.c');
      await peers[0].next();
      peers[0].reply(created);
      await started;
      const paid = client.pay({ operation: 'debit', amount: 10, payerName: 'A' });
      const [, key] = withoutKey(await peers[0].next());
      peers[0].socket.close(1006);
      assert.equal(client.busy, true, `${name}: the payment still waits`);

      while (peers.length < 3) await new Promise((resolve) => setTimeout(resolve, 1));
      for (const answer of answers) {
        const peer = peers[2];
        assert.deepEqual(await peer.next(), statusOf(key), name);
        peer.reply(answer);
        if (answer.type === 'error') {
          assert.deepEqual(await peer.next(), { route: '/session/start', type: 'session', token: 'a.b.c' }, name);
          peer.reply(created);
        }
      }
      if (expected.status) {
        const result = await paid;
        assert.equal(result.status, expected.status, name);
        assert.equal(result.recovered, true, name);
        assert.equal(result.idempotencyKey, key, name);
        assert.deepEqual(result.receipts, [{ copyNumber: 1, lines: ['VIA CLIENTE'] }], name);
      } else {
        await assert.rejects(paid, (error) => {
          assert.equal(error.code, expected.code, name);
          assert.equal(error.outcome, expected.outcome, name);
          assert.equal(error.idempotencyKey, key, name);
          assert.equal(error.result?.status, expected.code === 'OPERATION_NOT_DONE' ? expected.outcome : undefined, name);
          return true;
        });
      }
      assert.deepEqual(events, ['close true', 'attempt 1', 'attempt 2', 'reconnected'], name);
      assert.equal(client.busy, false, name);
      assert.equal(peers.length, 3, name);
      client.close();
    }
  });

  test('a prompt left open by the drop neither holds up the look-up nor answers on the new connection', async () => {
    const { peers, Socket } = fakeSockets();
    let choose;
    const client = await KestromClient.connect('wss://x/', {
      WebSocket: Socket,
      sessionUuid: UUID,
      reconnect: FAST,
      handlers: { menu: () => new Promise((resolve) => (choose = resolve)) },
    });
    const paid = client.pay({ operation: 'debit', amount: 10, payerName: 'A' });
    const [, key] = withoutKey(await peers[0].next());
    peers[0].reply({ type: 'menu', title: '', options: ['1:A'], can_cancel: false, back_menu: false });
    while (!choose) await new Promise((resolve) => setTimeout(resolve, 1));
    peers[0].socket.close(1006);
    while (peers.length < 2) await new Promise((resolve) => setTimeout(resolve, 1));
    assert.deepEqual(await peers[1].next(), statusOf(key));
    peers[1].reply(withReceipt);
    assert.equal((await paid).recovered, true);
    choose('1:A');
    await new Promise((resolve) => setTimeout(resolve, 5));
    assert.deepEqual(peers[1].unread(), [], 'the old prompt\'s answer is not sent');
    client.close();
  });

  test('when every attempt fails, or the client is closed, the dropped payment is told unknown', async () => {
    for (const stop of ['attempts', 'close']) {
      const { peers, Socket } = fakeSockets(['open', 'fail', 'fail', 'fail']);
      const failed = [];
      const client = await KestromClient.connect('wss://x/', {
        WebSocket: Socket,
        sessionUuid: UUID,
        reconnect: stop === 'close' ? { attempts: 3, initialDelay: 60000 } : FAST,
        handlers: {
          reconnectFailed: () => failed.push(stop),
          // A handler that throws does not stop the client's own work.
          close: () => {
            throw new Error('boom');
          },
          error: () => {},
        },
      });
      const paid = client.pay({ operation: 'pix', amount: 1, payerName: 'A' });
      const [, key] = withoutKey(await peers[0].next());
      peers[0].socket.close(1006);
      if (stop === 'close') client.close();
      await assert.rejects(paid, { code: ErrorCode.OUTCOME_UNKNOWN, outcome: 'unknown', idempotencyKey: key }, stop);
      assert.equal(client.interruptedKey, key, stop);
      assert.deepEqual(failed, stop === 'close' ? [] : ['attempts'], stop);
      assert.equal(peers.length, stop === 'close' ? 1 : 4, stop);
    }
  });

  test('a request that is not an operation fails at a drop, and the connection comes back', async () => {
    const { peers, Socket } = fakeSockets();
    const client = await KestromClient.connect('wss://x/', { WebSocket: Socket, sessionUuid: UUID, reconnect: FAST });
    const status = client.pinpadStatus();
    await peers[0].next();
    peers[0].socket.close(1006);
    await assert.rejects(status, { code: ErrorCode.CONNECTION_CLOSED, outcome: null, idempotencyKey: null });
    await assert.rejects(client.initialize(), { code: ErrorCode.NOT_CONNECTED });
    assert.equal(await client.reconnect(), null, 'waits for the automatic reconnect');
    assert.equal(client.connected, true);
    assert.deepEqual(peers[1].unread(), []);
    await assert.rejects(new KestromClient(peers[1].socket).reconnect(), { code: ErrorCode.CANNOT_RECONNECT });
  });

  test('the first request after a reconnect starts again a session the service lost, once', async () => {
    const { peers, Socket } = fakeSockets();
    const client = await KestromClient.connect('wss://x/', { WebSocket: Socket, reconnect: FAST });
    const started = client.startSession('a.b.c');
    await peers[0].next();
    peers[0].reply(created);
    await started;
    peers[0].socket.close(1006);
    await client.reconnect();
    const invalid = { type: 'error', message: 'Sessão inválida.' };
    const pinpad = { route: '/pinpad/status', session_uuid: UUID, type: 'status' };

    const status = client.pinpadStatus();
    assert.deepEqual(await peers[1].next(), pinpad);
    peers[1].reply(invalid);
    assert.deepEqual(await peers[1].next(), { route: '/session/start', type: 'session', token: 'a.b.c' });
    peers[1].reply(created);
    assert.deepEqual(await peers[1].next(), pinpad);
    peers[1].reply({ type: 'status', status: 'connected', message: 'PinPad conectado' });
    assert.equal((await status).status, 'connected');

    const again = client.pinpadStatus();
    await peers[1].next();
    peers[1].reply(invalid);
    await assert.rejects(again, { code: ErrorCode.SESSION_INVALID });
    assert.deepEqual(peers[1].unread(), [], 'no second start');
    client.close();
  });

  test('status by sale and the day list send their routes and read their replies', async () => {
    const { peer, client } = await sessionClient();
    const bySale = client.transactionStatus({ saleId: 1234 });
    assert.deepEqual(await peer.next(), { route: '/transaction/status', session_uuid: UUID, type: 'status', sale_id: 1234 });
    peer.reply(approved);
    const { outcome, result } = await bySale;
    assert.equal(outcome, 'approved');
    assert.equal(result.approved, true);
    await assert.rejects(client.transactionStatus({}), TypeError);

    const operations = [{ time: '14:07:09', sale_id: 1234, operation: 'transaction', state: 'confirmed', backend: 'delivered' }];
    const today = client.history();
    assert.deepEqual(await peer.next(), { route: '/transaction/history', session_uuid: UUID, type: 'history' });
    peer.reply({ type: 'transaction_history', date: '2026-12-13', operations });
    assert.deepEqual(await today, { date: '2026-12-13', operations });

    const other = client.history({ date: new Date(2026, 0, 5, 23, 59) });
    assert.deepEqual(await peer.next(), { route: '/transaction/history', session_uuid: UUID, type: 'history', date: '2026-01-05' });
    peer.reply({ type: 'error', message: 'O campo "date" deve ser uma data no formato aaaa-mm-dd.' });
    await assert.rejects(other, { code: ErrorCode.INVALID_DATE });
  });
});

describe('time-outs', () => {
  test('a socket that never opens, or fails, rejects connect()', async () => {
    for (const [behaviour, code] of [['hang', 'TIMEOUT'], ['fail', 'CONNECTION_FAILED']]) {
      const { peers, Socket } = fakeSockets([behaviour]);
      await assert.rejects(KestromClient.connect('wss://x/', { WebSocket: Socket, timeouts: { connect: 20 } }), { code }, behaviour);
      assert.equal(peers[0].socket.readyState, 3, `${behaviour}: the socket is closed`);
    }
  });

  test('a request times out on the service\'s silence; every message it sends starts the wait again', async () => {
    const peer = new FakePeer();
    const client = new KestromClient(peer.socket, {}, { sessionUuid: UUID, timeouts: { request: 40, operation: 80 } });
    await assert.rejects(client.pinpadStatus(), { code: ErrorCode.TIMEOUT, idempotencyKey: null });
    await peer.next();

    const paid = client.pay({ operation: 'debit', amount: 1, payerName: 'A' });
    const [, key] = withoutKey(await peer.next());
    for (let i = 0; i < 3; i++) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      peer.reply({ type: 'message', message: 'Aguarde', options: [], can_cancel: false });
    }
    await assert.rejects(paid, { code: ErrorCode.TIMEOUT, outcome: 'unknown', idempotencyKey: key });
    assert.equal(client.interruptedKey, key, 'the operation is left for a look-up');
    assert.equal(client.busy, false);
  });
});

describe('print and version', () => {
  const PDF = new TextEncoder().encode('%PDF-1.4\n\u00ff');
  const printed = { route: '/print', type: 'print', file_type: 'pdf', data: Buffer.from(PDF).toString('base64') };
  const fence = { route: '/version', type: 'version', category: 'service_exe' };
  const versionReply = { type: 'version', category: 'service_exe', version: '1.0.0.0', updating: false };

  test('print settles on the reply that follows it, with the first refusal before it', async () => {
    const cases = [
      // name, what the service sends, the rejection (none: resolves)
      ['accepted', [versionReply], null],
      ['refused', [{ type: 'error', message: 'Impressora não definida.' }, versionReply], ErrorCode.PRINTER_NOT_SET],
      [
        'not Base64',
        ['Erro na conversão do arquivo: bad input', { type: 'error', message: 'Arquivo convertido não localizado.' }, versionReply],
        ErrorCode.PRINT_CONVERSION_FAILED,
      ],
    ];
    for (const [name, replies, code] of cases) {
      const peer = new FakePeer();
      const errors = [];
      const client = new KestromClient(peer.socket, { error: (e) => errors.push(e) });
      for (const document of [PDF, PDF.buffer]) {
        const done = client.print(document);
        assert.deepEqual([await peer.next(), await peer.next()], [printed, fence], name);
        peer.reply(...replies);
        if (code) await assert.rejects(done, { code }, name);
        else assert.equal(await done, undefined, name);
      }
      assert.deepEqual(errors, [], `${name}: nothing is left over for the error handler`);
    }
    await assert.rejects(new KestromClient(new FakePeer().socket).print('text'), TypeError);
  });

  test('version asks for a category and announces an update', async () => {
    const peer = new FakePeer();
    const client = new KestromClient(peer.socket);
    const asked = client.version({ category: 'clisitef_dll', version: '1.0.0.26', downloadUrl: 'https://u/x.zip' });
    assert.deepEqual(await peer.next(), {
      route: '/version',
      type: 'version',
      category: 'clisitef_dll',
      version: '1.0.0.26',
      download_url: 'https://u/x.zip',
    });
    peer.reply({ type: 'version', category: 'clisitef_dll', version: '1.0.0.25', updating: true });
    assert.deepEqual(await asked, { category: 'clisitef_dll', version: '1.0.0.25', updating: true });
  });
});

describe('error codes', () => {
  // The table "Every error text" of the protocol reference: each of its texts has a code of its
  // own. "<reason>" stands for a cause and "X" for a field name.
  test('every error text of the protocol reference has a code other than the generic one', () => {
    const reference = readFileSync(new URL('../../docs/protocol.md', import.meta.url), 'utf8');
    const start = reference.indexOf('## Every error text');
    const table = reference.slice(start, reference.indexOf('\n## ', start + 1));
    const texts = [...table.matchAll(/^\| `([^`]+)`/gm)].map(([, text]) => text).filter((text) => text !== '<reason>');
    assert.ok(texts.length >= 40, `the table was found (${texts.length} texts)`);
    const generic = texts.filter((text) => errorCodeOf(text.replace('<reason>', 'falha qualquer').replace(/ X /, ' route ')) === ErrorCode.SERVICE_ERROR);
    assert.deepEqual(generic, []);
  });

  test('texts whose code depends on more than a prefix', () => {
    const cases = [
      ['Campo type diferente de pinpad.', 'INVALID_TYPE'],
      ['Erro ao verificar pinpad: Campo category nao encontrado.', 'MISSING_FIELD'],
      ['Erro ao verificar pinpad: Valor inválido em download_url: contém um caractere de controle (0x0D).', 'INVALID_VALUE'],
      ['Erro ao verificar pinpad: falha da biblioteca', 'PINPAD_CHECK_FAILED'],
      ['Valor inválido', 'INVALID_AMOUNT'],
      ["'1,5x' is not a valid floating point value", 'INVALID_NUMBER'],
      ['Uma mensagem que ninguém conhece', 'SERVICE_ERROR'],
    ];
    for (const [text, code] of cases) assert.equal(errorCodeOf(text), code, text);
  });
});

test('amounts and dates are written as the service reads them', () => {
  const amounts = [
    [0, '0,00'],
    [10, '10,00'],
    [12.5, '12,50'],
    [0.1 + 0.2, '0,30'],
    [1234.565, '1234,57'],
    [' 7,25 ', '7,25'],
  ];
  for (const [amount, text] of amounts) assert.equal(formatAmount(amount), text, `amount ${amount}`);
  for (const bad of [-1, NaN, Infinity, null]) assert.throws(() => formatAmount(bad), TypeError, `amount ${bad}`);
  assert.equal(formatTransactionDate(new Date(2025, 0, 2, 3, 4, 5)), '2025-01-02 03:04:05');
  assert.equal(formatTransactionDate('2024-12-25'), '2024-12-25');
  // A result's transaction_date_time is UTC; the cancellation needs the local day (UTC-3 here).
  const zone = process.env.TZ;
  process.env.TZ = 'Etc/GMT+3';
  try {
    assert.equal(formatTransactionDate('2025-11-26T02:30:00Z'), '2025-11-25 23:30:00');
    assert.equal(formatTransactionDate(' 2025-11-26T02:30:00-03:00 '), '2025-11-26 02:30:00');
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
  assert.throws(() => formatTransactionDate(new Date('x')), TypeError);
  assert.equal(formatDay(' 2026-12-13 '), '2026-12-13');
  assert.throws(() => formatDay(new Date('x')), TypeError);
});
