// Types of kestrom-client.js, the Kestrom TEF Server client for browsers. See README.md beside
// this file for the guide.

/** CliSiTef function codes for `operation`. */
export declare const Operation: Readonly<{
  DEBIT: 2;
  CREDIT: 3;
  PIX: 122;
  CANCELLATION: 200;
  ADMINISTRATIVE: 110;
  REPRINT_MENU: 112;
  REPRINT_SPECIFIC: 113;
  REPRINT_LAST: 114;
}>;

/** A menu or collect handler returns BACK to go back one step. */
export declare const BACK: unique symbol;
/** A menu or collect handler returns CANCEL (or null) to abandon the operation. */
export declare const CANCEL: unique symbol;
/** The question the service asks after a menu or field was abandoned. */
export declare const CANCEL_QUESTION: 'Deseja realmente cancelar esta operação?';

/** The stable codes of KestromError (see the table in README.md). */
export declare const ErrorCode: Readonly<{
  MISSING_FIELD: 'MISSING_FIELD';
  INVALID_TYPE: 'INVALID_TYPE';
  INVALID_REQUEST: 'INVALID_REQUEST';
  INVALID_NUMBER: 'INVALID_NUMBER';
  INVALID_VALUE: 'INVALID_VALUE';
  INVALID_AMOUNT: 'INVALID_AMOUNT';
  INVALID_INSTALLMENTS: 'INVALID_INSTALLMENTS';
  INVALID_DATE: 'INVALID_DATE';
  INVALID_TOKEN: 'INVALID_TOKEN';
  UNAUTHORIZED: 'UNAUTHORIZED';
  INVALID_CLAIM: 'INVALID_CLAIM';
  SESSION_INVALID: 'SESSION_INVALID';
  SESSION_EXPIRED: 'SESSION_EXPIRED';
  SESSION_FINISH_FAILED: 'SESSION_FINISH_FAILED';
  TEF_CONNECTION_FAILED: 'TEF_CONNECTION_FAILED';
  TEF_NOT_INITIALIZED: 'TEF_NOT_INITIALIZED';
  PINPAD_CHECK_FAILED: 'PINPAD_CHECK_FAILED';
  BUSY: 'BUSY';
  OTHER_SESSION: 'OTHER_SESSION';
  BACKEND_UNREACHABLE: 'BACKEND_UNREACHABLE';
  INVALID_IDEMPOTENCY_KEY: 'INVALID_IDEMPOTENCY_KEY';
  IDEMPOTENCY_KEY_REUSED: 'IDEMPOTENCY_KEY_REUSED';
  IDEMPOTENCY_KEY_FAILED: 'IDEMPOTENCY_KEY_FAILED';
  INVALID_CATEGORY: 'INVALID_CATEGORY';
  INVALID_FILE_TYPE: 'INVALID_FILE_TYPE';
  PRINTER_NOT_SET: 'PRINTER_NOT_SET';
  PRINT_PROGRAM_MISSING: 'PRINT_PROGRAM_MISSING';
  PRINT_CONVERSION_FAILED: 'PRINT_CONVERSION_FAILED';
  PRINT_FAILED: 'PRINT_FAILED';
  SERVICE_ERROR: 'SERVICE_ERROR';
  OUTCOME_UNKNOWN: 'OUTCOME_UNKNOWN';
  TIMEOUT: 'TIMEOUT';
  CONNECTION_FAILED: 'CONNECTION_FAILED';
  CONNECTION_CLOSED: 'CONNECTION_CLOSED';
  NOT_CONNECTED: 'NOT_CONNECTED';
  CLIENT_BUSY: 'CLIENT_BUSY';
  NO_SESSION: 'NO_SESSION';
  OPERATION_NOT_DONE: 'OPERATION_NOT_DONE';
  CANNOT_RECONNECT: 'CANNOT_RECONNECT';
}>;
export type ErrorCode = (typeof ErrorCode)[keyof typeof ErrorCode];

/** The stable code of a text the service sent in an error reply; SERVICE_ERROR when unknown. */
export declare function errorCodeOf(text: string): ErrorCode;

/** The statuses of a "result". */
export type ResultStatus = 'approved' | 'canceled' | 'unauthorized';
/** What is known of an operation's fate. */
export type Outcome = ResultStatus | 'running' | 'unknown';

/** The service's "error" reply. */
export interface ErrorReply {
  type: 'error';
  message: string;
}

/** A failed request: the service's error reply or the client's own failure. */
export declare class KestromError extends Error {
  constructor(
    message: string,
    details?: {
      code?: ErrorCode;
      reply?: ErrorReply | null;
      outcome?: Outcome | null;
      idempotencyKey?: string | null;
      result?: Result | null;
    },
  );
  readonly name: 'KestromError';
  /** Stable: derived from the service's text, or the client's own. */
  code: ErrorCode;
  /** The service's whole error message; null for the client's own failures. */
  reply: ErrorReply | null;
  /**
   * What is known of an operation's fate when it is not plain: "unknown" or "running" (ask
   * `transactionStatus`), or the status of a result that was not an approval (OPERATION_NOT_DONE).
   */
  outcome: Outcome | null;
  /** The operation's key, on the error of an operation. */
  idempotencyKey: string | null;
  /** The result the outcome look-up found, on OPERATION_NOT_DONE. */
  result: Result | null;
}

/** Time-outs in milliseconds. */
export interface Timeouts {
  /** The WebSocket must open within this. */
  connect: number;
  /** Silence of the service allowed while a request waits for its reply. */
  request: number;
  /** The same while a payment, cancellation or reprint runs. */
  operation: number;
}
export declare const DEFAULT_TIMEOUTS: Readonly<Timeouts>;

/** How a dropped connection is opened again. */
export interface ReconnectSettings {
  /** Attempts after a drop before giving up. */
  attempts: number;
  /** Wait before the first attempt in ms, doubled before each next one. */
  initialDelay: number;
  /** The longest wait between attempts in ms. */
  maxDelay: number;
}
export declare const DEFAULT_RECONNECT: Readonly<ReconnectSettings>;

/** A fresh idempotency key for a new operation. */
export declare function newIdempotencyKey(): string;
/** Writes an amount as the service reads `transaction_value` ("1234,50"). */
export declare function formatAmount(amount: number | string): string;
/** Writes a payment's date as "yyyy-mm-dd hh:mm:ss" in local time (a Date, or a result's UTC `transaction_date_time`, gives its local time; other strings stay as written). */
export declare function formatTransactionDate(date: Date | string): string;
/** Writes a day as "yyyy-mm-dd" (a Date gives its local day). */
export declare function formatDay(day: Date | string): string;

/** An item of a result's `transaction_data`; keys absent for some operations are optional. */
export interface TransactionItem {
  sale_id: number;
  operation: 'debit' | 'credit' | 'pix' | 'cancellation' | 'reprint';
  card_number?: string;
  operator?: string;
  canceled_nsu?: string;
  payer_name?: string;
  institution?: string;
  payment_method_code?: string;
  payment_method_description?: string;
  hash?: string;
  nsu_code?: string;
  authorization_code?: string;
  establishment_code?: string;
  number_of_installments?: number;
  transaction_value?: number;
  /** UTC, "2025-11-26T15:48:41Z". */
  transaction_date_time?: string;
  gateway?: string;
  receipt: { copy_number: number; data: string[] }[];
  /** On the first item only. */
  payment_id?: number;
  company_id?: number;
}

/** The service's "result" message. */
export interface ResultReply {
  type: 'result';
  status: ResultStatus;
  message: string;
  transaction_data?: TransactionItem[];
}

/** One receipt copy. */
export interface Receipt {
  copyNumber: number;
  lines: string[];
}

/** The outcome of a payment, cancellation or reprint. */
export interface Result {
  status: ResultStatus;
  approved: boolean;
  message: string;
  transactions: TransactionItem[];
  receipts: Receipt[];
  /** "Erro ao registrar transação: ..." when the sales backend was unreachable, else empty. */
  backendError: string;
  reply: ResultReply;
  /** The operation's key (absent on a result asked for by sale). */
  idempotencyKey?: string;
  /** True on a result the outcome look-up found after a dropped connection. */
  recovered?: boolean;
}

/** One operation of the day list. */
export interface HistoryItem {
  time: string;
  sale_id: number;
  operation: 'transaction' | 'cancellation' | 'reprint' | 'administrative';
  function: number;
  value: number;
  nsu: string;
  state: 'started' | 'approved' | 'confirmed' | 'undone' | 'declined' | 'cancelled' | 'failed';
  backend: 'none' | 'pending' | 'delivered' | 'failed_permanent';
  backend_attempts: number;
}

export interface Session {
  sessionUuid: string;
  /** UTC, 30 minutes after the start. */
  expiration: string;
  storeCode: string;
  terminalNumber: string;
  message: string;
}

type MaybePromise<T> = T | Promise<T>;

export interface MenuPrompt {
  title: string;
  options: string[];
  backMenu: boolean;
  raw: object;
}
export interface CollectPrompt {
  title: string;
  minimumSize: number;
  maximumSize: number;
  fieldType: number;
  fieldOperation: 'string' | 'currency' | 'cmc7' | 'barcode' | 'segurança' | string;
  /** A security code: mask it. */
  secret: boolean;
  backMenu: boolean;
  typed: boolean;
  raw: object;
}
export interface TextPrompt {
  message: string;
  options: string[];
  raw: object;
}

/** The application's handlers; all optional. */
export interface Handlers {
  menu?(prompt: MenuPrompt): MaybePromise<string | number | typeof BACK | typeof CANCEL | null | undefined>;
  collect?(prompt: CollectPrompt): MaybePromise<string | number | typeof BACK | typeof CANCEL | null | undefined>;
  question?(prompt: TextPrompt): MaybePromise<string>;
  confirmation?(prompt: TextPrompt): MaybePromise<unknown>;
  message?(prompt: { message: string; raw: object }): MaybePromise<unknown>;
  qrcode?(prompt: { data: string; raw: object }): MaybePromise<unknown>;
  canCancel?(allowed: boolean): unknown;
  receipt?(receipt: Receipt): MaybePromise<unknown>;
  /** A "result" no operation waited for. */
  result?(result: ResultReply): MaybePromise<unknown>;
  /** An error reply no request waited for, or a handler that threw. */
  error?(error: Error): unknown;
  close?(event: { code: number; reason: string; reconnecting: boolean }): unknown;
  reconnecting?(attempt: { attempt: number; delay: number }): unknown;
  reconnected?(): unknown;
  reconnectFailed?(): unknown;
}

/** A constructor with the browser WebSocket's interface. */
export type WebSocketConstructor = new (url: string) => WebSocket;

export interface ClientOptions {
  handlers?: Handlers;
  WebSocket?: WebSocketConstructor;
  sessionUuid?: string;
  timeouts?: Partial<Timeouts>;
  reconnect?: Partial<ReconnectSettings> | false;
}

export interface PaymentRequest {
  operation: 'debit' | 'credit' | 'pix' | number;
  amount: number | string;
  installments?: number;
  payerName: string;
  saleId?: number;
  idempotencyKey?: string;
}

export interface CancellationRequest {
  nsu: string;
  date: Date | string;
  amount?: number | string;
  installments?: number;
  saleId?: number;
  operation?: number;
  idempotencyKey?: string;
}

export declare class KestromClient {
  static connect(url: string, options?: ClientOptions): Promise<KestromClient>;
  constructor(socket: WebSocket, handlers?: Handlers, options?: Omit<ClientOptions, 'handlers'> & { url?: string });
  readonly sessionUuid: string;
  readonly canCancel: boolean;
  readonly busy: boolean;
  readonly connected: boolean;
  readonly interruptedKey: string | null;
  reconnect(): Promise<Result | null>;
  transactionStatus(query: { idempotencyKey: string } | { saleId: number }): Promise<{ outcome: Outcome; result: Result | null }>;
  history(day?: { date?: Date | string }): Promise<{ date: string; operations: HistoryItem[] }>;
  startSession(token: string): Promise<Session>;
  finish(): Promise<string>;
  initialize(): Promise<string>;
  pinpadStatus(): Promise<{ status: 'connected' | 'disconnected' | 'error' | ''; message: string }>;
  version(request?: {
    category?: 'service_exe' | 'clisitef_dll';
    version?: string;
    downloadUrl?: string;
  }): Promise<{ category: string; version: string; updating: boolean }>;
  print(document: Uint8Array | ArrayBuffer): Promise<void>;
  pay(payment: PaymentRequest): Promise<Result>;
  cancelPayment(cancellation: CancellationRequest): Promise<Result>;
  reprint(reprint?: { operation?: number; idempotencyKey?: string }): Promise<Result>;
  cancel(): boolean;
  close(): void;
}
