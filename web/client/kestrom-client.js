// Kestrom TEF Server client for browsers: one WebSocket, one session, one TEF operation at a
// time. Dependency-free ES module; see README.md beside this file for the whole guide.
//
// The service talks in JSON messages, one per WebSocket text message. The client sends a
// request (session start, payment, cancellation, reprint, ...) and the service answers it;
// while a TEF operation runs, the service sends prompts (menus, fields to collect, questions,
// confirmations, messages, the PIX QR code, receipts) and waits for the answers to those that
// ask something. This module turns each prompt into a call of the application's handler for
// that kind, sends the answer the handler gives back, and settles the operation's promise with
// the final "result" message (or rejects it with a KestromError: the "error" reply's text and a
// stable code derived from it).
//
// Every operation carries an idempotency key, so that the same operation sent again (after a
// time-out or a dropped connection) is answered with its first outcome instead of running twice,
// and so that its outcome can be asked for later with `transactionStatus`. No request waits
// forever: each has a time-out on the service's silence, and a connection that drops is opened
// again with back-off; an operation it dropped under is then looked up by its key and settled
// with what the service knows of it.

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

const PAYMENT_CODES = { debit: Operation.DEBIT, credit: Operation.CREDIT, pix: Operation.PIX };

/**
 * The stable codes of KestromError. Those of the service's error replies are derived from their
 * texts (the wire carries only the text); the others are the client's own.
 */
export const ErrorCode = Object.freeze({
  // The service's error replies.
  MISSING_FIELD: 'MISSING_FIELD',
  INVALID_TYPE: 'INVALID_TYPE',
  INVALID_REQUEST: 'INVALID_REQUEST',
  INVALID_NUMBER: 'INVALID_NUMBER',
  INVALID_VALUE: 'INVALID_VALUE',
  INVALID_AMOUNT: 'INVALID_AMOUNT',
  INVALID_INSTALLMENTS: 'INVALID_INSTALLMENTS',
  INVALID_DATE: 'INVALID_DATE',
  INVALID_TOKEN: 'INVALID_TOKEN',
  UNAUTHORIZED: 'UNAUTHORIZED',
  INVALID_CLAIM: 'INVALID_CLAIM',
  SESSION_INVALID: 'SESSION_INVALID',
  SESSION_EXPIRED: 'SESSION_EXPIRED',
  SESSION_FINISH_FAILED: 'SESSION_FINISH_FAILED',
  TEF_CONNECTION_FAILED: 'TEF_CONNECTION_FAILED',
  TEF_NOT_INITIALIZED: 'TEF_NOT_INITIALIZED',
  PINPAD_CHECK_FAILED: 'PINPAD_CHECK_FAILED',
  BUSY: 'BUSY',
  OTHER_SESSION: 'OTHER_SESSION',
  BACKEND_UNREACHABLE: 'BACKEND_UNREACHABLE',
  INVALID_IDEMPOTENCY_KEY: 'INVALID_IDEMPOTENCY_KEY',
  IDEMPOTENCY_KEY_REUSED: 'IDEMPOTENCY_KEY_REUSED',
  IDEMPOTENCY_KEY_FAILED: 'IDEMPOTENCY_KEY_FAILED',
  INVALID_CATEGORY: 'INVALID_CATEGORY',
  INVALID_FILE_TYPE: 'INVALID_FILE_TYPE',
  PRINTER_NOT_SET: 'PRINTER_NOT_SET',
  PRINT_PROGRAM_MISSING: 'PRINT_PROGRAM_MISSING',
  PRINT_CONVERSION_FAILED: 'PRINT_CONVERSION_FAILED',
  PRINT_FAILED: 'PRINT_FAILED',
  SERVICE_ERROR: 'SERVICE_ERROR', // a text this client does not know
  // Both: the service does not know the outcome, or the client could not learn it.
  OUTCOME_UNKNOWN: 'OUTCOME_UNKNOWN',
  // The client's own.
  TIMEOUT: 'TIMEOUT',
  CONNECTION_FAILED: 'CONNECTION_FAILED',
  CONNECTION_CLOSED: 'CONNECTION_CLOSED',
  NOT_CONNECTED: 'NOT_CONNECTED',
  CLIENT_BUSY: 'CLIENT_BUSY',
  NO_SESSION: 'NO_SESSION',
  OPERATION_NOT_DONE: 'OPERATION_NOT_DONE',
  CANNOT_RECONNECT: 'CANNOT_RECONNECT',
});

const C = ErrorCode;

// The service's error texts and their codes, tried in order: a string matches the whole text, a
// RegExp tests it. "<reason>" parts (the cause of a failure) are matched by prefix.
const SERVICE_TEXTS = [
  [C.MISSING_FIELD, /^Campo \S+ nao encontrado\.$/],
  [C.MISSING_FIELD, /^(O c|C)ampo "[^"]+" não foi preenchido\.$/],
  [C.INVALID_TYPE, /^(O c|C)ampo type diferente de /],
  [C.INVALID_REQUEST, /^Configuração de entrada inválida/],
  [C.INVALID_REQUEST, 'Os dados recebidos são inválidos.'],
  [C.INVALID_NUMBER, /' is not a valid (integer|floating point) value$/],
  [C.INVALID_VALUE, /^Valor inválido em /],
  [C.INVALID_AMOUNT, 'Valor inválido'],
  [C.INVALID_AMOUNT, /^Operação TEF permite Troco Máximo/],
  [C.INVALID_AMOUNT, /^Multiplos Cartões Limitado/],
  [C.INVALID_INSTALLMENTS, /^Quantidade de parcelas inválida/],
  [C.INVALID_DATE, 'O campo "transaction_date" não foi preenchido corretamente.'],
  [C.INVALID_DATE, /^O campo "date" deve ser uma data/],
  [C.INVALID_DATE, /^Data ou hora inválida/],
  [C.INVALID_DATE, /^Hora local inexistente no fuso horário/],
  [C.INVALID_TOKEN, 'Dados de sessão inválidos.'],
  [C.INVALID_TOKEN, 'Malformed Compact Serialization'],
  [C.INVALID_TOKEN, /^Compact Serialization appears to be a JWE Token/],
  [C.INVALID_TOKEN, /^token ilegível/],
  [C.INVALID_TOKEN, 'As declarações do token devem ser um objeto JSON.'],
  [C.UNAUTHORIZED, 'Acesso não autorizado.'],
  [C.INVALID_CLAIM, 'ID de venda não informado.'],
  [C.INVALID_CLAIM, 'URL de callback não informada.'],
  [C.SESSION_INVALID, 'Sessão inválida.'],
  [C.SESSION_EXPIRED, 'Sessão expirada.'],
  [C.SESSION_FINISH_FAILED, /^Erro ao finalizar sessão: /],
  [C.TEF_CONNECTION_FAILED, /^Erro ao conectar com servidor TEF/],
  [C.TEF_NOT_INITIALIZED, 'SiTef não inicializado.'],
  [C.TEF_NOT_INITIALIZED, 'Erro ao iniciar "TEF"'],
  [C.BUSY, 'Operação TEF em andamento.'],
  [C.BUSY, /^Requisição anterior não concluida/],
  [C.OTHER_SESSION, 'A operação TEF em andamento pertence a outra sessão.'],
  [C.BACKEND_UNREACHABLE, /^Erro ao registrar transação: /],
  [C.INVALID_IDEMPOTENCY_KEY, /^O campo "idempotency_key" deve ter /],
  [C.IDEMPOTENCY_KEY_REUSED, 'A idempotency_key informada já foi usada em outra operação.'],
  [C.IDEMPOTENCY_KEY_FAILED, /^A operação desta idempotency_key terminou com erro\./],
  [C.OUTCOME_UNKNOWN, /^O resultado da operação desta idempotency_key não é conhecido\./],
  [C.INVALID_CATEGORY, /^Categoria inválida\./],
  [C.INVALID_FILE_TYPE, /^Tipo do arquivo inválido\./],
  [C.PRINTER_NOT_SET, 'Impressora não definida.'],
  [C.PRINT_PROGRAM_MISSING, /^(SumatraPDF|libmupdf\.dll) não localizado\.$/],
  [C.PRINT_CONVERSION_FAILED, 'Arquivo convertido não localizado.'],
  [C.PRINT_CONVERSION_FAILED, /^Erro na conversão do arquivo: /],
  [C.PRINT_FAILED, /^Erro ao imprimir: /],
];

// The PIN-pad check's prefix, which /version also puts before its own failures: the reason after
// it decides the code when it is a text of its own (a missing field, a control character).
const PINPAD_PREFIX = 'Erro ao verificar pinpad: ';

/** The stable code of a text the service sent in an error reply; SERVICE_ERROR when unknown. */
export function errorCodeOf(text) {
  const message = String(text ?? '');
  if (message.startsWith(PINPAD_PREFIX)) {
    const reason = errorCodeOf(message.slice(PINPAD_PREFIX.length));
    return reason === C.SERVICE_ERROR ? C.PINPAD_CHECK_FAILED : reason;
  }
  const found = SERVICE_TEXTS.find(([, text]) => (typeof text === 'string' ? message === text : text.test(message)));
  return found ? found[0] : C.SERVICE_ERROR;
}

/**
 * A failed request: an "error" reply of the service, or the client's own failure (time-out,
 * connection, outcome of an interrupted operation). `code` is stable (ErrorCode); `message` is
 * the service's text as it stands, or the client's, for people. `reply` is the service's whole
 * error message (null for the client's own). On the error of an operation, `idempotencyKey`
 * names it; `outcome` tells what is known of its fate when it is not plain: "unknown" (it may or
 * may not have run: ask `transactionStatus`), "running", or the status of a result that was not
 * an approval ("canceled", "unauthorized", with the `result` itself).
 */
export class KestromError extends Error {
  /**
   * @param {string} message
   * @param {{code?: string, reply?: object|null, outcome?: string|null, idempotencyKey?: string|null,
   *   result?: object|null}} details `code` defaults to the one derived from `message`
   */
  constructor(message, { code, reply = null, outcome = null, idempotencyKey = null, result = null } = {}) {
    super(message);
    this.name = 'KestromError';
    this.code = code ?? errorCodeOf(message);
    this.reply = reply;
    this.outcome = outcome;
    this.idempotencyKey = idempotencyKey;
    this.result = result;
  }
}

// The client's own texts.
const TEXTS = Object.freeze({
  closed: 'A conexão com o serviço foi encerrada.',
  notConnected: 'Sem conexão com o serviço.',
  busy: 'Outra solicitação ainda está em andamento.',
  noSession: 'Nenhuma sessão iniciada.',
  timeout: (seconds) => `O serviço não respondeu em ${seconds} s.`,
  connectTimeout: (url, seconds) => `O serviço em ${url} não aceitou a conexão em ${seconds} s.`,
  connectFailed: (url) => `Não foi possível conectar ao serviço em ${url}.`,
  cannotReconnect: 'Esta conexão não pode ser reaberta.',
  running: 'A operação ainda está em andamento no serviço. Consulte o resultado novamente em instantes.',
  unknown: 'O resultado da operação não é conhecido. Consulte o resultado novamente.',
  droppedUnknown:
    'A conexão com o serviço caiu durante a operação e o resultado não pôde ser consultado: ' +
    'ele não é conhecido. Consulte o resultado antes de repetir a operação.',
  notDone: (status) =>
    `A conexão com o serviço caiu durante a operação; o serviço informa que ela não foi realizada ` +
    `(${status === 'canceled' ? 'cancelada' : 'não autorizada'}). Nada foi cobrado.`,
});

/** Defaults of `timeouts` (milliseconds). */
export const DEFAULT_TIMEOUTS = Object.freeze({
  connect: 10000, // the WebSocket must open within this
  request: 30000, // silence of the service allowed while a request waits for its reply
  operation: 300000, // the same while a payment, cancellation or reprint runs
});

/** Defaults of `reconnect`; `reconnect: false` turns reconnecting off. */
export const DEFAULT_RECONNECT = Object.freeze({
  attempts: 6, // attempts after a drop before giving up
  initialDelay: 500, // wait before the first attempt, doubled before each next one
  maxDelay: 8000, // the longest wait between attempts
});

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

// A moment with its zone, as a result's `transaction_date_time` gives it ("2025-11-26T15:48:41Z")
// or with an offset ("-03:00").
const ZONED_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})$/;

/**
 * Writes a payment's date as `transaction_date` wants it: "yyyy-mm-dd hh:mm:ss" in the local
 * time of the machine (the service's, the till's). A Date gives its local date and time; so does
 * a result's `transaction_date_time` (UTC): only the local date reaches CliSiTef, so a payment
 * made near midnight is found on its own day. Any other string is taken as already written (the
 * service also accepts "yyyy-mm-dd" alone, read as midnight).
 */
export function formatTransactionDate(date) {
  if (typeof date === 'string') {
    const text = date.trim();
    const moment = ZONED_DATE_TIME.test(text) ? new Date(text) : null;
    return moment && !Number.isNaN(moment.getTime()) ? formatTransactionDate(moment) : text;
  }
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


// Opens a WebSocket and resolves with it once open; rejects with CONNECTION_FAILED when it fails
// or closes first, with TIMEOUT (and closes it) when it is not open within `timeout` ms.
function openSocket(url, Socket, timeout) {
  return new Promise((resolve, reject) => {
    let socket;
    try {
      socket = new Socket(url);
    } catch (error) {
      reject(new KestromError(`${TEXTS.connectFailed(url)} ${error.message}`, { code: C.CONNECTION_FAILED }));
      return;
    }
    const done = () => {
      clearTimeout(timer);
      socket.removeEventListener('error', failed);
      socket.removeEventListener('close', failed);
      socket.removeEventListener('open', opened);
    };
    const failed = () => {
      done();
      reject(new KestromError(TEXTS.connectFailed(url), { code: C.CONNECTION_FAILED }));
    };
    const opened = () => {
      done();
      resolve(socket);
    };
    const timer = setTimeout(() => {
      done();
      try {
        socket.close();
      } catch {
        // a socket that cannot even be closed is dropped all the same
      }
      reject(new KestromError(TEXTS.connectTimeout(url, timeout / 1000), { code: C.TIMEOUT }));
    }, timeout);
    socket.addEventListener('error', failed);
    socket.addEventListener('close', failed);
    socket.addEventListener('open', opened);
  });
}

// The Base64 text of a document's bytes (Uint8Array, another typed array or an ArrayBuffer).
function base64Of(document) {
  let bytes;
  if (document instanceof ArrayBuffer) bytes = new Uint8Array(document);
  else if (ArrayBuffer.isView(document)) bytes = new Uint8Array(document.buffer, document.byteOffset, document.byteLength);
  else throw new TypeError('the document must be a Uint8Array or an ArrayBuffer');
  let binary = '';
  const CHUNK = 0x8000; // String.fromCharCode takes its arguments on the stack
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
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

// Settings merged over their defaults; a value that is not a positive finite number is refused.
function settings(defaults, given, name) {
  const merged = { ...defaults, ...given };
  for (const [key, value] of Object.entries(merged)) {
    if (typeof value !== 'number' || !(value > 0) || !Number.isFinite(value)) {
      throw new TypeError(`${name}.${key} must be a positive number, not ${value}`);
    }
  }
  return merged;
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
 * - `close({code, reason, reconnecting})` → nothing; the connection ended; `reconnecting` tells
 *   whether the client opens it again by itself
 * - `reconnecting({attempt, delay})` → nothing; attempt `attempt` starts in `delay` ms
 * - `reconnected()` → nothing; the connection is open again
 * - `reconnectFailed()` → nothing; every attempt failed: `reconnect()` tries again
 * Handlers may be async; messages are handled one at a time, in the order they arrived.
 *
 * Used from the browser's single thread only; a client keeps its session across reconnects.
 */
export class KestromClient {
  #socket;
  #handlers;
  #url;
  #Socket;
  #timeouts;
  #reconnect; // the reconnect settings, or null when the client does not reconnect by itself
  #sessionUuid = '';
  #token = ''; // the token of the last session start: a session lost by the service is started again with it
  #pending = null; // the request waiting for its reply: {expects, resolve, reject, operation, timeout, timer, print}
  #dropped = null; // the operation the connection dropped under, while its outcome is looked up
  #interrupted = null; // the key of an operation whose outcome is not known, until asked for
  #reconnecting = null; // the running reconnect loop (a promise), or null
  #wake = null; // ends the reconnect loop's current wait at once
  #closedByUser = false;
  #sessionUnchecked = false; // reconnected: the service may have lost the session meanwhile
  #canCancel = false;
  #afterBack = false; // the last menu answer was BACK: the cancellation question comes next
  #queue = Promise.resolve();

  /**
   * Opens the WebSocket and resolves once it is open.
   * @param {string} url for example "wss://localhost:8443/"
   * @param {object} options
   *   `handlers`: see the class comment.
   *   `WebSocket`: defaults to the browser's; another constructor with the same interface may be
   *     given (tests, Node).
   *   `sessionUuid`: takes over a session opened earlier (before a page reload, say): the service
   *     accepts a session on any connection until it expires.
   *   `timeouts`: `{connect, request, operation}` in ms, over DEFAULT_TIMEOUTS.
   *   `reconnect`: `{attempts, initialDelay, maxDelay}` over DEFAULT_RECONNECT, or false.
   *   Rejects with CONNECTION_FAILED or TIMEOUT when the socket does not open.
   */
  static async connect(url, { handlers = {}, WebSocket: Socket = globalThis.WebSocket, sessionUuid = '', timeouts = {}, reconnect = {} } = {}) {
    const connectTimeout = settings(DEFAULT_TIMEOUTS, timeouts, 'timeouts').connect;
    const socket = await openSocket(url, Socket, connectTimeout);
    return new KestromClient(socket, handlers, { url, WebSocket: Socket, sessionUuid, timeouts, reconnect });
  }

  /**
   * Use `connect`; this wraps a WebSocket that is already open. `url` and `WebSocket` are what a
   * reconnect opens (without them the client cannot reconnect); the other options as `connect`.
   */
  constructor(socket, handlers = {}, { url = '', WebSocket: Socket = null, sessionUuid = '', timeouts = {}, reconnect = {} } = {}) {
    this.#handlers = handlers;
    this.#url = url;
    this.#Socket = Socket;
    this.#sessionUuid = sessionUuid;
    this.#timeouts = settings(DEFAULT_TIMEOUTS, timeouts, 'timeouts');
    this.#reconnect = reconnect === false || !url || !Socket ? null : settings(DEFAULT_RECONNECT, reconnect, 'reconnect');
    this.#attach(socket);
  }

  #attach(socket) {
    this.#socket = socket;
    // A new connection gets a queue of its own: a prompt of the old one that still waits for its
    // handler does not hold up the new connection's messages.
    this.#queue = Promise.resolve();
    socket.addEventListener('message', (event) => socket === this.#socket && this.#arrived(event.data, socket));
    socket.addEventListener('close', (event) => socket === this.#socket && this.#closed(event));
  }

  /** The session identifier after `startSession`, empty before it and after `finish`. */
  get sessionUuid() {
    return this.#sessionUuid;
  }

  /** True while the running operation may be cancelled with `cancel()`. */
  get canCancel() {
    return this.#canCancel;
  }

  /** True while a request waits for its reply (or a dropped operation for its outcome). */
  get busy() {
    return this.#pending !== null || this.#dropped !== null;
  }

  /** True while the WebSocket is open. */
  get connected() {
    return this.#socket.readyState === 1;
  }

  /**
   * The idempotency key of an operation whose outcome the client could not learn (it timed out,
   * or the connection dropped under it and the look-up failed), until `reconnect()` or
   * `transactionStatus` has told it; null when there is none.
   */
  get interruptedKey() {
    return this.#interrupted;
  }

  /**
   * Opens the connection again after it ended (it keeps the session); waits for a reconnect the
   * client already runs by itself. When an operation's outcome is still unknown, then asks the
   * service what became of it.
   * @returns {Promise<Result|null>} the interrupted operation's result (with `recovered` true),
   *   or null when no operation was interrupted. Rejects with OUTCOME_UNKNOWN (its `outcome`
   *   "running" or "unknown", its `idempotencyKey` the operation's) when the outcome is not known
   *   yet: ask again with `transactionStatus`.
   */
  async reconnect() {
    if (!this.#url || !this.#Socket) throw new KestromError(TEXTS.cannotReconnect, { code: C.CANNOT_RECONNECT });
    this.#closedByUser = false;
    if (this.#reconnecting) await this.#reconnecting;
    if (this.#socket.readyState !== 1) {
      this.#attach(await openSocket(this.#url, this.#Socket, this.#timeouts.connect));
      this.#sessionUnchecked = true;
    }
    const key = this.#interrupted;
    if (!key) return null;
    const { outcome, result } = await this.transactionStatus({ idempotencyKey: key });
    if (result) return { ...result, recovered: true };
    throw new KestromError(TEXTS[outcome] ?? TEXTS.unknown, { code: C.OUTCOME_UNKNOWN, outcome, idempotencyKey: key });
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
    const status = await this.#status({ idempotencyKey, saleId });
    if (idempotencyKey !== undefined && idempotencyKey === this.#interrupted && status.outcome !== 'running') {
      this.#interrupted = null;
    }
    return status;
  }

  async #status({ idempotencyKey, saleId }, internal = false) {
    const query = idempotencyKey !== undefined ? { idempotency_key: idempotencyKey } : { sale_id: saleId };
    const reply = await this.#sessionRequest({ route: '/transaction/status', type: 'status', ...query }, ['result', 'transaction_status'], { internal });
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
   * Opens a session with a token signed by the sales backend. The token is kept to start the
   * session again should the service have lost it while the connection was down.
   * @returns {Promise<{sessionUuid, expiration, storeCode, terminalNumber, message}>}
   */
  async startSession(token) {
    return this.#startSession(token);
  }

  async #startSession(token, internal = false) {
    const reply = await this.#request({ route: '/session/start', type: 'session', token }, 'session', { internal });
    this.#sessionUuid = reply.session_uuid;
    this.#token = token;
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
    this.#token = '';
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
   * Asks the version of the service's program ("service_exe", the default) or of its TEF library
   * ("clisitef_dll"). With `version` and `downloadUrl` it also announces an update, which the
   * service records for its updater when that version is newer. Needs no session.
   * @returns {Promise<{category: string, version: string, updating: boolean}>}
   */
  async version({ category = 'service_exe', version, downloadUrl } = {}) {
    const announce = { ...(version !== undefined && { version }), ...(downloadUrl !== undefined && { download_url: downloadUrl }) };
    const reply = await this.#request({ route: '/version', type: 'version', category, ...announce }, 'version');
    return { category: reply.category, version: reply.version, updating: reply.updating === true || reply.updating === 'true' };
  }

  /**
   * Prints a PDF document on the service's printer. Needs no session. The service answers a
   * print request only when it refuses it; so the client follows it with a version request on
   * the same connection, which the service handles after it: the promise resolves (with
   * undefined) once that reply arrives with no error before it (the document is queued; failures
   * of the printing itself are only logged by the service), and rejects with the first refusal.
   * @param {Uint8Array|ArrayBuffer} document the PDF's bytes
   */
  async print(document) {
    const data = base64Of(document);
    const fence = { route: '/version', type: 'version', category: 'service_exe' };
    await this.#request({ route: '/print', type: 'print', file_type: 'pdf', data }, 'version', { print: true, then: fence });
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
    if (!this.#canCancel || !this.#sessionUuid || this.#socket.readyState !== 1) return false;
    this.#send({ route: '/transaction/cancel', session_uuid: this.#sessionUuid, type: 'cancellation' });
    return true;
  }

  /**
   * Closes the WebSocket for good: no reconnect follows. A request still waiting is rejected (an
   * operation with OUTCOME_UNKNOWN and its key).
   */
  close() {
    this.#closedByUser = true;
    this.#wake?.();
    this.#socket.close();
  }

  #send(message) {
    this.#socket.send(JSON.stringify(message));
  }

  // Sends a request and waits for the reply of type `expects` (one type or a list) or an error
  // reply, at most the request's time-out of silence from the service. `operation` collects what
  // a TEF operation reports before its result; `print` waits for the reply to `then` (sent right
  // after) and rejects with the first error before it. `internal` requests are the client's own
  // look-ups while a dropped operation waits for its outcome.
  #request(message, expects, { operation = null, print = false, then = null, internal = false } = {}) {
    if ((this.#pending || this.#dropped) && !internal) {
      return Promise.reject(new KestromError(TEXTS.busy, { code: C.CLIENT_BUSY }));
    }
    if (this.#socket.readyState !== 1) return Promise.reject(new KestromError(TEXTS.notConnected, { code: C.NOT_CONNECTED }));
    return new Promise((resolve, reject) => {
      const pending = {
        expects: [expects].flat(),
        resolve,
        reject,
        operation,
        timeout: operation ? this.#timeouts.operation : this.#timeouts.request,
        timer: null,
        print: print ? { error: null } : null,
      };
      this.#pending = pending;
      this.#arm(pending);
      try {
        this.#send(message);
        if (then) this.#send(then);
      } catch (error) {
        this.#clear(pending);
        reject(new KestromError(`${TEXTS.notConnected} ${error.message}`, { code: C.NOT_CONNECTED }));
      }
    });
  }

  // A request with the session's identifier. The first one after a reconnect that the service
  // answers "Sessão inválida." (it restarted meanwhile and lost its sessions) starts the session
  // again with the token of startSession and is sent once more; it fails as it was when that
  // start fails.
  async #sessionRequest(message, expects, options) {
    if (!this.#sessionUuid) throw new KestromError(TEXTS.noSession, { code: C.NO_SESSION });
    const send = () => this.#request({ route: message.route, session_uuid: this.#sessionUuid, ...message }, expects, options);
    const unchecked = this.#sessionUnchecked;
    this.#sessionUnchecked = false;
    try {
      return await send();
    } catch (error) {
      if (!unchecked || error.code !== C.SESSION_INVALID || !this.#token) throw error;
      await this.#startSession(this.#token, options?.internal).catch(() => {
        throw error;
      });
      return send();
    }
  }

  // (Re)starts the waiting request's time-out: it counts the service's silence.
  #arm(pending) {
    clearTimeout(pending.timer);
    pending.timer = setTimeout(() => this.#timedOut(pending), pending.timeout);
  }

  #clear(pending) {
    clearTimeout(pending.timer);
    if (this.#pending === pending) this.#pending = null;
  }

  #timedOut(pending) {
    if (this.#pending !== pending) return;
    this.#clear(pending);
    this.#setCanCancel(false);
    const key = pending.operation?.idempotencyKey ?? null;
    // The operation may still run, or even have been approved: its outcome is for a look-up.
    if (key) this.#interrupted = key;
    pending.reject(
      new KestromError(TEXTS.timeout(pending.timeout / 1000), { code: C.TIMEOUT, outcome: key ? 'unknown' : null, idempotencyKey: key }),
    );
  }

  async #operation(idempotencyKey = newIdempotencyKey(), body) {
    if (!this.#sessionUuid) throw new KestromError(TEXTS.noSession, { code: C.NO_SESSION, idempotencyKey });
    const operation = { receipts: [], backendError: '', idempotencyKey };
    const message = { route: '/transaction', ...body, idempotency_key: idempotencyKey };
    try {
      const reply = await this.#sessionRequest(message, 'result', { operation });
      // The outcome look-up after a dropped connection settles the operation with a whole result.
      if (reply.type !== 'result') return reply;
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
    this.#clear(pending);
    if (pending.print?.error) pending.reject(pending.print.error);
    else if (reply.type === 'error') pending.reject(new KestromError(String(reply.message ?? ''), { reply }));
    else pending.resolve(reply);
  }

  #setCanCancel(allowed) {
    if (this.#canCancel === allowed) return;
    this.#canCancel = allowed;
    this.#notify('canCancel', allowed);
  }

  // Calls a handler that only hears of something; one that throws is reported, and the client's
  // own work (settling, reconnecting) goes on.
  #notify(kind, ...args) {
    try {
      this.#handlers[kind]?.(...args);
    } catch (error) {
      this.#report(error);
    }
  }

  #closed(event) {
    this.#setCanCancel(false);
    const reconnecting = this.#reconnect !== null && !this.#closedByUser;
    const pending = this.#pending;
    if (pending) {
      this.#clear(pending);
      const key = pending.operation?.idempotencyKey;
      if (key && reconnecting) {
        // The operation may have gone on, and even been approved, without us: once the
        // connection is back its outcome is looked up and settles it.
        this.#dropped = pending;
      } else if (key) {
        this.#interrupted = key;
        pending.reject(new KestromError(TEXTS.droppedUnknown, { code: C.OUTCOME_UNKNOWN, outcome: 'unknown', idempotencyKey: key }));
      } else {
        pending.reject(new KestromError(TEXTS.closed, { code: C.CONNECTION_CLOSED }));
      }
    }
    this.#notify('close', { code: event.code, reason: event.reason, reconnecting });
    if (reconnecting && !this.#reconnecting) this.#reconnecting = this.#reconnectLoop();
  }

  // Waits `ms`, or less when close() wakes it.
  #sleep(ms) {
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        this.#wake = null;
        resolve();
      };
      const timer = setTimeout(done, ms);
      this.#wake = done;
    });
  }

  // Opens the connection again with growing waits, then settles the operation it dropped under.
  // Gives up after the attempts of the settings, or at close(); whatever ends it, an operation
  // still unsettled then is rejected with OUTCOME_UNKNOWN.
  async #reconnectLoop() {
    try {
      const { attempts, initialDelay, maxDelay } = this.#reconnect;
      for (let attempt = 1; attempt <= attempts && !this.#closedByUser; attempt++) {
        const delay = Math.min(maxDelay, initialDelay * 2 ** (attempt - 1));
        this.#notify('reconnecting', { attempt, delay });
        await this.#sleep(delay);
        if (this.#closedByUser) break;
        let socket;
        try {
          socket = await openSocket(this.#url, this.#Socket, this.#timeouts.connect);
        } catch {
          continue;
        }
        if (this.#closedByUser) {
          socket.close(); // close() came while it opened
          break;
        }
        this.#attach(socket);
        this.#sessionUnchecked = true;
        this.#notify('reconnected');
        // Settled, or nothing to settle: done. Dropped again during the look-up: go on trying.
        if (!this.#dropped || (await this.#settleDropped())) return;
      }
      if (!this.#closedByUser) this.#notify('reconnectFailed');
    } finally {
      this.#reconnecting = null;
      const dropped = this.#dropped;
      if (dropped) {
        this.#dropped = null;
        this.#interrupted = dropped.operation.idempotencyKey;
        dropped.reject(new KestromError(TEXTS.droppedUnknown, { code: C.OUTCOME_UNKNOWN, outcome: 'unknown', idempotencyKey: this.#interrupted }));
      }
    }
  }

  // Asks the service what became of the dropped operation and settles its promise: resolved with
  // an approved result; rejected with OPERATION_NOT_DONE (and the result) when it was not carried
  // out, with OUTCOME_UNKNOWN when the service does not know or still runs it past the operation
  // time-out. A session the service lost is started again with its token. Returns false, leaving
  // the operation unsettled, when the connection dropped again meanwhile.
  async #settleDropped() {
    const dropped = this.#dropped;
    const key = dropped.operation.idempotencyKey;
    const deadline = Date.now() + this.#timeouts.operation;
    let restarted = false;
    let status;
    for (;;) {
      try {
        status = await this.#status({ idempotencyKey: key }, true);
      } catch (error) {
        const lost = error.code === C.SESSION_INVALID || error.code === C.SESSION_EXPIRED;
        if (lost && this.#token && !restarted) {
          restarted = true;
          const started = await this.#startSession(this.#token, true).then(() => null, (failure) => failure);
          if (!started) continue;
          error = started;
        }
        if (error.code === C.CONNECTION_CLOSED || error.code === C.NOT_CONNECTED) return false;
        this.#dropped = null;
        this.#interrupted = key;
        dropped.reject(
          new KestromError(`${TEXTS.droppedUnknown} (${error.message})`, { code: C.OUTCOME_UNKNOWN, outcome: 'unknown', idempotencyKey: key }),
        );
        return true;
      }
      if (status.outcome !== 'running' || Date.now() >= deadline || this.#closedByUser) break;
      await this.#sleep(this.#reconnect.initialDelay);
    }
    this.#dropped = null;
    const { outcome, result } = status;
    if (result?.approved) {
      dropped.resolve({ ...result, recovered: true });
    } else if (result) {
      dropped.reject(
        new KestromError(TEXTS.notDone(outcome), {
          code: C.OPERATION_NOT_DONE,
          outcome,
          idempotencyKey: key,
          result: { ...result, recovered: true },
        }),
      );
    } else {
      this.#interrupted = key;
      dropped.reject(new KestromError(TEXTS[outcome] ?? TEXTS.unknown, { code: C.OUTCOME_UNKNOWN, outcome, idempotencyKey: key }));
    }
    return true;
  }

  #arrived(data, socket) {
    // Any word from the service shows it is alive: the waiting request's time-out starts again.
    if (this.#pending) this.#arm(this.#pending);
    this.#queue = this.#queue.then(() => this.#handle(data, socket)).catch((error) => this.#report(error));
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

  // Answers a prompt on the connection it came from; an answer for a connection that has
  // dropped since is not sent (the service has given up that prompt).
  #answer(socket, body) {
    if (socket !== this.#socket || socket.readyState !== 1) return;
    this.#send({ route: '/transaction', session_uuid: this.#sessionUuid, ...body });
  }

  async #handle(data, socket) {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      // The one text of the service that is not JSON: a print whose document does not decode.
      if (this.#pending?.print && errorCodeOf(data) === C.PRINT_CONVERSION_FAILED) this.#pending.print.error ??= new KestromError(String(data));
      return;
    }
    if (message === null || typeof message !== 'object') return;
    const afterBack = this.#afterBack;
    this.#afterBack = false;
    const handlers = this.#handlers;
    switch (message.type) {
      case 'menu':
        return this.#answerMenu(message, socket);
      case 'collect':
        return this.#answerCollect(message, socket);
      case 'question': {
        const options = message.options ?? [];
        if (afterBack && message.message === CANCEL_QUESTION) {
          // Going back abandons the menu as far as the service is concerned; "Não" withdraws
          // the cancellation and the dialogue returns to the previous step.
          return this.#answer(socket, { type: 'question', response: 'Não' });
        }
        let response = await this.#ask('question', { message: message.message, options, raw: message }, 'Não');
        if (!options.includes(response)) {
          this.#report(new TypeError(`question answer must be one of ${options.join(', ')}`));
          response = 'Não';
        }
        return this.#answer(socket, { type: 'question', response });
      }
      case 'confirmation':
        await this.#ask('confirmation', { message: message.message, options: message.options ?? [], raw: message });
        return this.#answer(socket, { type: 'confirmation' });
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
        if (this.#pending?.operation && errorCodeOf(text) === C.BACKEND_UNREACHABLE) {
          this.#pending.operation.backendError = text;
          return;
        }
        if (this.#pending?.print) {
          this.#pending.print.error ??= new KestromError(text, { reply: message });
          return;
        }
        if (this.#pending) return this.#settle(message);
        return this.#report(new KestromError(text, { reply: message }));
      }
      default:
        if (this.#waitsFor(message.type)) return this.#settle(message);
    }
  }

  async #answerMenu(message, socket) {
    const options = message.options ?? [];
    const prompt = { title: message.title ?? '', options, backMenu: message.back_menu === true, raw: message };
    const choice = await this.#ask('menu', prompt, CANCEL);
    if (choice === BACK) {
      this.#afterBack = true;
      return this.#answer(socket, { type: 'menu', response: '', back_menu: true });
    }
    const text = Number.isInteger(choice) ? options[choice] : choice;
    if (typeof text !== 'string' || !options.includes(text)) {
      if (choice !== CANCEL && choice !== null && choice !== undefined) {
        this.#report(new TypeError(`menu answer must be one of the options, not ${String(choice)}`));
      }
      return this.#answer(socket, { type: 'menu', response: '', back_menu: false });
    }
    return this.#answer(socket, { type: 'menu', response: text, back_menu: false });
  }

  async #answerCollect(message, socket) {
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
    if (value === BACK) return this.#answer(socket, { type: 'collect', typed: false, back_menu: true });
    if (typeof value === 'string') return this.#answer(socket, { type: 'collect', typed: true, response: value });
    if (typeof value === 'number') return this.#answer(socket, { type: 'collect', typed: true, response: String(value) });
    return this.#answer(socket, { type: 'collect', typed: false, back_menu: false });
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
 * @property {boolean} [recovered] true on a result the outcome look-up found after a dropped
 *   connection (by itself, or through `reconnect()`); its receipts are those of the result
 */
