// Kestrom TEF Server client for browsers: one WebSocket, one session, one TEF operation at a
// time. Dependency-free ES module; see README.md beside this file for the whole guide.
//
// The service talks in JSON messages, one per WebSocket text message. The client sends a
// request (session start, payment, cancellation, reprint, ...) and the service answers it;
// while a TEF operation runs, the service sends prompts (menus, fields to collect, questions,
// confirmations, messages, the PIX QR code, receipts) and waits for the answers to those that
// ask something. This module turns each prompt into a call of the application's handler for
// that kind, sends the answer the handler gives back, and settles the operation's promise with
// the final "result" message (or rejects it with the text of an "error" reply).
//
// Every operation carries an idempotency key, so that the same operation sent again (after a
// time-out or a dropped connection) is answered with its first outcome instead of running twice,
// and so that its outcome can be asked for later with `transactionStatus`.

/** CliSiTef function codes for `operation`. */
export const Operation = Object.freeze({
  DEBIT: 2,
  CREDIT: 3,
  PIX: 122,
  CANCELLATION: 200,
  ADMINISTRATIVE: 110,
  REPRINT_MENU: 112,
  REPRINT_SPECIFIC: 113,
  REPRINT_LAST: 114,
});

/** A menu or collect handler returns BACK to go back one step. */
export const BACK = Symbol('back');
/** A menu or collect handler returns CANCEL (or null) to abandon the operation. */
export const CANCEL = Symbol('cancel');

/** The question the service asks after a menu or field was abandoned. */
export const CANCEL_QUESTION = 'Deseja realmente cancelar esta operação?';

// The error reply the service sends when the sales backend could not be reached with an approved
// result; the result itself follows, so it does not end the operation.
const BACKEND_ERROR_PREFIX = 'Erro ao registrar transação: ';

const PAYMENT_CODES = { debit: Operation.DEBIT, credit: Operation.CREDIT, pix: Operation.PIX };

/**
 * An "error" reply of the service, or a failure of the connection, while a request waited.
 * `outcome` is null unless the fate of an operation is not known: "unknown" (the connection
 * dropped while it ran, or the service does not know it) or "running" (it still runs). Then
 * `idempotencyKey` names the operation: ask for it again with `transactionStatus`, or send the
 * same operation again with that key. The error of any operation carries its key.
 */
export class KestromError extends Error {
  /**
   * @param {string} message the reply's `message`, shown to people as it stands
   * @param {object|null} reply the whole reply, or null when the connection failed
   * @param {{outcome?: 'unknown'|'running', idempotencyKey?: string}} fate
   */
  constructor(message, reply = null, { outcome = null, idempotencyKey = null } = {}) {
    super(message);
    this.name = 'KestromError';
    this.reply = reply;
    this.outcome = outcome;
    this.idempotencyKey = idempotencyKey;
  }
}

// The text of the error whose outcome is "running" or "unknown".
const OUTCOME_MESSAGES = Object.freeze({
  running: 'A operação ainda está em andamento no serviço. Consulte o resultado novamente em instantes.',
  unknown: 'O resultado da operação não é conhecido. Consulte o resultado novamente.',
});

const CONNECTION_CLOSED = 'A conexão com o serviço foi encerrada.';

/** A fresh idempotency key for a new operation. */
export function newIdempotencyKey() {
  return globalThis.crypto.randomUUID();
}

/**
 * Writes an amount the way the service reads `transaction_value`: whole reais, a comma and two
 * decimals, no thousands separator ("1234,50"). A number is rounded to whole cents; a string is
 * taken as already written and only trimmed.
 */
export function formatAmount(amount) {
  if (typeof amount === 'string') return amount.trim();
  if (typeof amount !== 'number' || !Number.isFinite(amount) || amount < 0) {
    throw new TypeError(`amount must be a non-negative number or a string, not ${amount}`);
  }
  const cents = Math.round(amount * 100);
  return `${Math.trunc(cents / 100)},${String(cents % 100).padStart(2, '0')}`;
}

/**
 * Writes a payment's date as `transaction_date` wants it: "yyyy-mm-dd hh:mm:ss". A Date gives
 * its local date and time; a string is taken as already written (the service also accepts
 * "yyyy-mm-dd" alone, read as midnight).
 */
export function formatTransactionDate(date) {
  if (typeof date === 'string') return date.trim();
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) {
    throw new TypeError(`date must be a Date or a string, not ${date}`);
  }
  const two = (n) => String(n).padStart(2, '0');
  return (
    `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ` +
    `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`
  );
}

/** Writes a day as the service reads `date`: "yyyy-mm-dd" (a Date gives its local day). */
export function formatDay(day) {
  if (typeof day === 'string') return day.trim();
  if (!(day instanceof Date) || Number.isNaN(day.getTime())) {
    throw new TypeError(`date must be a Date or a string, not ${day}`);
  }
  return formatTransactionDate(day).slice(0, 10);
}

// Opens a WebSocket and resolves with it once open.
function openSocket(url, Socket) {
  return new Promise((resolve, reject) => {
    const socket = new Socket(url);
    const failed = () => reject(new KestromError(`Não foi possível conectar ao serviço em ${url}.`));
    socket.addEventListener('error', failed);
    socket.addEventListener('close', failed);
    socket.addEventListener('open', () => {
      socket.removeEventListener('error', failed);
      socket.removeEventListener('close', failed);
      resolve(socket);
    });
  });
}

// The receipt copies a "result" message carries in its transaction items.
function receiptsOf(reply) {
  return (reply.transaction_data ?? []).flatMap((item) =>
    (item.receipt ?? []).map((copy) => ({ copyNumber: Number(copy.copy_number), lines: copy.data ?? [] })),
  );
}

function operationCode(operation, names) {
  const code = typeof operation === 'string' && operation in names ? names[operation] : operation;
  if (!Number.isInteger(code)) throw new TypeError(`unknown operation ${operation}`);
  return code;
}

/**
 * One connection to the service. Create it with `KestromClient.connect(url, options)`.
 *
 * Handlers (all optional; a missing prompt handler gets the cautious answer: CANCEL for menus and
 * fields, "Não" for questions, an acknowledgement for confirmations):
 * - `menu({title, options, backMenu})` → one of `options` (or its index), BACK or CANCEL/null
 * - `collect({title, minimumSize, maximumSize, fieldType, fieldOperation, secret, backMenu, typed})`
 *   → the typed text, BACK or CANCEL/null
 * - `question({message, options})` → one of `options` ("Sim", "Não", "Reimprimir")
 * - `confirmation({message, options})` → anything once the person has seen it
 * - `message({message})` → nothing; an empty message clears the status text
 * - `qrcode({data})` → nothing; `data` is the QR code's content (the PIX code)
 * - `canCancel(allowed)` → nothing; `cancel()` works only while the last call said true
 * - `receipt({copyNumber, lines})` → nothing
 * - `result(result)` → nothing; a "result" that no operation waited for (one recovered from an
 *   interrupted earlier run, for example)
 * - `error(error)` → nothing; an "error" reply no request waited for, or a handler that threw
 * - `close({code, reason})` → nothing; the connection ended (`reconnect()` opens it again)
 * Handlers may be async; messages are handled one at a time, in the order they arrived.
 *
 * Used from the browser's single thread only; a client keeps its session across `reconnect()`.
 */
export class KestromClient {
  #socket;
  #handlers;
  #url;
  #Socket;
  #sessionUuid = '';
  #pending = null; // the request waiting for its reply: {expects, resolve, reject, operation}
  #interrupted = null; // the key of the operation the connection dropped under, until asked for
  #canCancel = false;
  #afterBack = false; // the last menu answer was BACK: the cancellation question comes next
  #queue = Promise.resolve();

  /**
   * Opens the WebSocket and resolves once it is open.
   * @param {string} url for example "wss://localhost:8443/"
   * @param {{handlers?: object, WebSocket?: Function, sessionUuid?: string}} options `WebSocket`
   *   defaults to the browser's; another constructor with the same interface may be given
   *   (tests, Node). `sessionUuid` takes over a session opened earlier (before a page reload,
   *   say): the service accepts a session on any connection until it expires.
   */
  static async connect(url, { handlers = {}, WebSocket: Socket = globalThis.WebSocket, sessionUuid = '' } = {}) {
    const socket = await openSocket(url, Socket);
    return new KestromClient(socket, handlers, { url, WebSocket: Socket, sessionUuid });
  }

  /**
   * Use `connect`; this wraps a WebSocket that is already open. `url` and `WebSocket` are what
   * `reconnect()` opens again (without them it cannot).
   */
  constructor(socket, handlers = {}, { url = '', WebSocket: Socket = null, sessionUuid = '' } = {}) {
    this.#handlers = handlers;
    this.#url = url;
    this.#Socket = Socket;
    this.#sessionUuid = sessionUuid;
    this.#attach(socket);
  }

  #attach(socket) {
    this.#socket = socket;
    socket.addEventListener('message', (event) => this.#enqueue(event.data));
    socket.addEventListener('close', (event) => this.#closed(event));
  }

  /** The session identifier after `startSession`, empty before it and after `finish`. */
  get sessionUuid() {
    return this.#sessionUuid;
  }

  /** True while the running operation may be cancelled with `cancel()`. */
  get canCancel() {
    return this.#canCancel;
  }

  /** True while a request waits for its reply. */
  get busy() {
    return this.#pending !== null;
  }

  /**
   * The idempotency key of the operation the connection dropped under, until `reconnect()` or
   * `transactionStatus` has told its outcome; null when there is none.
   */
  get interruptedKey() {
    return this.#interrupted;
  }

  /**
   * Opens the connection again after it ended (it keeps the session). When it ended while an
   * operation ran, it then asks the service what became of that operation.
   * @returns {Promise<Result|null>} the interrupted operation's result (with `recovered`
   *   true), or null when no operation was interrupted. Rejects with a KestromError whose
   *   `outcome` is "running" or "unknown" and whose `idempotencyKey` names the operation when
   *   its outcome is not known yet: ask again with `transactionStatus`.
   */
  async reconnect() {
    if (!this.#url || !this.#Socket) throw new KestromError('Esta conexão não pode ser reaberta.');
    if (this.#socket.readyState !== 1) this.#attach(await openSocket(this.#url, this.#Socket));
    const key = this.#interrupted;
    if (!key) return null;
    const { outcome, result } = await this.transactionStatus({ idempotencyKey: key });
    if (result) return { ...result, recovered: true };
    throw new KestromError(OUTCOME_MESSAGES[outcome], null, { outcome, idempotencyKey: key });
  }

  /**
   * Asks what became of an operation: the one of `idempotencyKey`, or else the latest of sale
   * `saleId` (of the session's company).
   * @returns {Promise<{outcome: 'approved'|'canceled'|'unauthorized'|'running'|'unknown',
   *   result: Result|null}>} `result` is the operation's result as it was sent (null while it
   *   runs or when it is unknown)
   */
  async transactionStatus({ idempotencyKey, saleId } = {}) {
    if (idempotencyKey === undefined && saleId === undefined) throw new TypeError('idempotencyKey or saleId is required');
    const query = idempotencyKey !== undefined ? { idempotency_key: idempotencyKey } : { sale_id: saleId };
    const reply = await this.#sessionRequest({ route: '/transaction/status', type: 'status', ...query }, [
      'result',
      'transaction_status',
    ]);
    if (idempotencyKey !== undefined && idempotencyKey === this.#interrupted && reply.status !== 'running') {
      this.#interrupted = null;
    }
    if (reply.type !== 'result') return { outcome: reply.status, result: null };
    const result = this.#result(reply, { receipts: receiptsOf(reply), backendError: '' });
    return { outcome: reply.status, result: { ...result, ...(idempotencyKey !== undefined && { idempotencyKey }) } };
  }

  /**
   * The day's operations of the session's company, for the end-of-day check.
   * @param {{date?: Date|string}} day the day ("yyyy-mm-dd"); the service's today when absent
   * @returns {Promise<{date: string, operations: {time, sale_id, operation, function, value, nsu,
   *   state, backend, backend_attempts}[]}>} as the service sends them
   */
  async history({ date } = {}) {
    const day = date === undefined ? {} : { date: formatDay(date) };
    const reply = await this.#sessionRequest({ route: '/transaction/history', type: 'history', ...day }, 'transaction_history');
    return { date: reply.date, operations: reply.operations ?? [] };
  }

  /**
   * Opens a session with a token signed by the sales backend.
   * @returns {Promise<{sessionUuid, expiration, storeCode, terminalNumber, message}>}
   */
  async startSession(token) {
    const reply = await this.#request({ route: '/session/start', type: 'session', token }, 'session');
    this.#sessionUuid = reply.session_uuid;
    return {
      sessionUuid: reply.session_uuid,
      expiration: reply.expiration,
      storeCode: reply.store_code,
      terminalNumber: reply.terminal_number,
      message: reply.message,
    };
  }

  /** Closes the session; resolves with the service's message. */
  async finish() {
    const reply = await this.#sessionRequest({ route: '/session/finish', type: 'session' }, 'session');
    this.#sessionUuid = '';
    return reply.message;
  }

  /** Makes sure the TEF library is initialised; resolves with the service's message. */
  async initialize() {
    const reply = await this.#sessionRequest({ route: '/initialize', type: 'initialize' }, 'initialize');
    return reply.message;
  }

  /**
   * Asks whether a PIN pad is attached.
   * @returns {Promise<{status: string, message: string}>} status "connected", "disconnected",
   *   "error" or ""
   */
  async pinpadStatus() {
    const reply = await this.#sessionRequest({ route: '/pinpad/status', type: 'status' }, 'status');
    return { status: reply.status, message: reply.message };
  }

  /**
   * Runs a payment.
   * @param {{operation: 'debit'|'credit'|'pix'|number, amount: number|string, installments?:
   *   number, payerName: string, saleId?: number, idempotencyKey?: string}} payment
   *   `idempotencyKey` only to retry an earlier payment (the key of its result or error); a new
   *   one is made otherwise
   * @returns {Promise<Result>}
   */
  async pay({ operation, amount, installments = 0, payerName, saleId, idempotencyKey }) {
    if (typeof payerName !== 'string') throw new TypeError('payerName is required');
    return this.#operation(idempotencyKey, {
      type: 'transaction',
      operation: operationCode(operation, PAYMENT_CODES),
      payer_name: payerName,
      ...(saleId !== undefined && { sale_id: saleId }),
      transaction_value: formatAmount(amount),
      number_of_installments: installments,
    });
  }

  /**
   * Cancels an earlier payment, named by its NSU and date.
   * @param {{nsu: string, date: Date|string, amount?: number|string, installments?: number,
   *   saleId?: number, operation?: number, idempotencyKey?: string}} cancellation `operation`
   *   defaults to 200; `idempotencyKey` as for `pay`
   * @returns {Promise<Result>}
   */
  async cancelPayment({ nsu, date, amount = 0, installments = 0, saleId, operation = Operation.CANCELLATION, idempotencyKey }) {
    if (typeof nsu !== 'string') throw new TypeError('nsu is required');
    return this.#operation(idempotencyKey, {
      type: 'cancellation',
      operation: operationCode(operation, {}),
      cancellation_nsu: nsu,
      transaction_date: formatTransactionDate(date),
      ...(saleId !== undefined && { sale_id: saleId }),
      transaction_value: formatAmount(amount),
      number_of_installments: installments,
    });
  }

  /**
   * Prints receipts again.
   * @param {{operation?: number, idempotencyKey?: string}} reprint 114 the last receipt
   *   (default), 113 a given one (the service asks for its document and date), 112 the reprint
   *   menu; `idempotencyKey` as for `pay`
   * @returns {Promise<Result>}
   */
  async reprint({ operation = Operation.REPRINT_LAST, idempotencyKey } = {}) {
    return this.#operation(idempotencyKey, { type: 'reprint', operation: operationCode(operation, {}) });
  }

  /**
   * Asks the service to stop the running operation. Only while `canCancel` is true; returns
   * whether the request was sent. The operation then ends with a "canceled" result.
   */
  cancel() {
    if (!this.#canCancel || !this.#sessionUuid) return false;
    this.#send({ route: '/transaction/cancel', session_uuid: this.#sessionUuid, type: 'cancellation' });
    return true;
  }

  /** Closes the WebSocket. A request still waiting is rejected. */
  close() {
    this.#socket.close();
  }

  #send(message) {
    this.#socket.send(JSON.stringify(message));
  }

  // Sends a request and waits for the reply of type `expects` (one type or a list) or an error
  // reply. `operation` collects what a TEF operation reports before its result.
  #request(message, expects, operation = null) {
    if (this.#pending) return Promise.reject(new KestromError('Outra solicitação ainda está em andamento.'));
    return new Promise((resolve, reject) => {
      this.#pending = { expects: [expects].flat(), resolve, reject, operation };
      try {
        this.#send(message);
      } catch (error) {
        this.#pending = null;
        reject(new KestromError(`Falha ao enviar a solicitação: ${error.message}`));
      }
    });
  }

  #sessionRequest(message, expects) {
    if (!this.#sessionUuid) return Promise.reject(new KestromError('Nenhuma sessão iniciada.'));
    return this.#request({ route: message.route, session_uuid: this.#sessionUuid, ...message }, expects);
  }

  async #operation(idempotencyKey = newIdempotencyKey(), body) {
    if (!this.#sessionUuid) throw new KestromError('Nenhuma sessão iniciada.', null, { idempotencyKey });
    const operation = { receipts: [], backendError: '', idempotencyKey };
    const message = { route: '/transaction', session_uuid: this.#sessionUuid, ...body, idempotency_key: idempotencyKey };
    try {
      const reply = await this.#request(message, 'result', operation);
      return { ...this.#result(reply, operation), idempotencyKey };
    } catch (error) {
      if (error instanceof KestromError) error.idempotencyKey = idempotencyKey;
      throw error;
    } finally {
      this.#setCanCancel(false);
    }
  }

  #result(reply, { receipts, backendError }) {
    return {
      status: reply.status,
      approved: reply.status === 'approved',
      message: reply.message,
      transactions: reply.transaction_data ?? [],
      receipts,
      backendError,
      reply,
    };
  }

  #waitsFor(type) {
    return this.#pending?.expects.includes(type) ?? false;
  }

  #settle(reply) {
    const pending = this.#pending;
    this.#pending = null;
    if (reply.type === 'error') pending.reject(new KestromError(String(reply.message ?? ''), reply));
    else pending.resolve(reply);
  }

  #setCanCancel(allowed) {
    if (this.#canCancel === allowed) return;
    this.#canCancel = allowed;
    this.#handlers.canCancel?.(allowed);
  }

  #closed(event) {
    this.#setCanCancel(false);
    if (this.#pending) {
      const pending = this.#pending;
      this.#pending = null;
      // An operation may have gone on, and even been approved, after the connection dropped.
      const key = pending.operation?.idempotencyKey;
      if (key) this.#interrupted = key;
      pending.reject(new KestromError(CONNECTION_CLOSED, null, key ? { outcome: 'unknown', idempotencyKey: key } : {}));
    }
    this.#handlers.close?.({ code: event.code, reason: event.reason });
  }

  #enqueue(data) {
    this.#queue = this.#queue.then(() => this.#handle(data)).catch((error) => this.#report(error));
  }

  #report(error) {
    if (this.#handlers.error) this.#handlers.error(error);
  }

  // Calls a prompt handler; a handler that throws gets the cautious answer, and its error is
  // reported through the error handler.
  async #ask(kind, prompt, cautious) {
    const handler = this.#handlers[kind];
    if (!handler) return cautious;
    try {
      return await handler(prompt);
    } catch (error) {
      this.#report(error);
      return cautious;
    }
  }

  #answer(body) {
    if (this.#socket.readyState !== 1) return;
    this.#send({ route: '/transaction', session_uuid: this.#sessionUuid, ...body });
  }

  async #handle(data) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return; // every message of the service is JSON; anything else is not for us
    }
    if (message === null || typeof message !== 'object') return;
    const afterBack = this.#afterBack;
    this.#afterBack = false;
    const handlers = this.#handlers;
    switch (message.type) {
      case 'menu':
        return this.#answerMenu(message);
      case 'collect':
        return this.#answerCollect(message);
      case 'question': {
        const options = message.options ?? [];
        if (afterBack && message.message === CANCEL_QUESTION) {
          // Going back abandons the menu as far as the service is concerned; "Não" withdraws
          // the cancellation and the dialogue returns to the previous step.
          return this.#answer({ type: 'question', response: 'Não' });
        }
        let response = await this.#ask('question', { message: message.message, options, raw: message }, 'Não');
        if (!options.includes(response)) {
          this.#report(new TypeError(`question answer must be one of ${options.join(', ')}`));
          response = 'Não';
        }
        return this.#answer({ type: 'question', response });
      }
      case 'confirmation':
        await this.#ask('confirmation', { message: message.message, options: message.options ?? [], raw: message });
        return this.#answer({ type: 'confirmation' });
      case 'message':
        return handlers.message?.({ message: message.message ?? '', raw: message });
      case 'qrcode':
        return handlers.qrcode?.({ data: message.data ?? '', raw: message });
      case 'can_cancel':
        return this.#setCanCancel(message.can_cancel === true || message.can_cancel === 'true');
      case 'receipt': {
        const receipt = { copyNumber: Number(message.copy_number), lines: message.data ?? [] };
        this.#pending?.operation?.receipts.push(receipt);
        return handlers.receipt?.(receipt);
      }
      case 'result':
        if (this.#waitsFor('result')) return this.#settle(message);
        return handlers.result?.(message);
      case 'error': {
        const text = String(message.message ?? '');
        if (this.#pending?.operation && text.startsWith(BACKEND_ERROR_PREFIX)) {
          this.#pending.operation.backendError = text;
          return;
        }
        if (this.#pending) return this.#settle(message);
        return this.#report(new KestromError(text, message));
      }
      default:
        if (this.#waitsFor(message.type)) return this.#settle(message);
    }
  }

  async #answerMenu(message) {
    const options = message.options ?? [];
    const prompt = { title: message.title ?? '', options, backMenu: message.back_menu === true, raw: message };
    const choice = await this.#ask('menu', prompt, CANCEL);
    if (choice === BACK) {
      this.#afterBack = true;
      return this.#answer({ type: 'menu', response: '', back_menu: true });
    }
    const text = Number.isInteger(choice) ? options[choice] : choice;
    if (typeof text !== 'string' || !options.includes(text)) {
      if (choice !== CANCEL && choice !== null && choice !== undefined) {
        this.#report(new TypeError(`menu answer must be one of the options, not ${String(choice)}`));
      }
      return this.#answer({ type: 'menu', response: '', back_menu: false });
    }
    return this.#answer({ type: 'menu', response: text, back_menu: false });
  }

  async #answerCollect(message) {
    const fieldOperation = message.field_operation ?? '';
    const prompt = {
      title: message.title ?? '',
      minimumSize: Number(message.minimum_size ?? 0),
      maximumSize: Number(message.maximum_size ?? 0),
      fieldType: Number(message.field_type ?? 0),
      fieldOperation,
      secret: fieldOperation === 'segurança',
      backMenu: message.back_menu === true,
      typed: message.typed === true,
      raw: message,
    };
    const value = await this.#ask('collect', prompt, CANCEL);
    if (value === BACK) return this.#answer({ type: 'collect', typed: false, back_menu: true });
    if (typeof value === 'string') return this.#answer({ type: 'collect', typed: true, response: value });
    if (typeof value === 'number') return this.#answer({ type: 'collect', typed: true, response: String(value) });
    return this.#answer({ type: 'collect', typed: false, back_menu: false });
  }
}

/**
 * @typedef {object} Result
 * @property {'approved'|'canceled'|'unauthorized'} status
 * @property {boolean} approved
 * @property {string} message the service's text ("Transação TEF concluída com sucesso.", ...)
 * @property {object[]} transactions the `transaction_data` items (empty unless approved)
 * @property {{copyNumber: number, lines: string[]}[]} receipts the receipt copies sent during
 *   the operation
 * @property {string} backendError the service's error text when it could not register the
 *   approved result with the sales backend ("Erro ao registrar transação: ..."), else empty
 * @property {object} reply the whole "result" message
 * @property {string} idempotencyKey the operation's key (absent on a result asked for by sale)
 * @property {boolean} [recovered] true on a result `reconnect()` asked for after a dropped
 *   connection
 */
