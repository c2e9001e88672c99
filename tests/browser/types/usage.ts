// A till integration written against the client's declarations: `tsc --noEmit` must accept it
// as it stands, and each line marked @ts-expect-error must be refused, so a declaration that is
// missing, too loose or wrong fails the check.
import {
  BACK,
  CANCEL,
  CANCEL_QUESTION,
  DEFAULT_RECONNECT,
  DEFAULT_TIMEOUTS,
  ErrorCode,
  KestromClient,
  KestromError,
  Operation,
  errorCodeOf,
  formatAmount,
  formatDay,
  formatTransactionDate,
  newIdempotencyKey,
} from '../../../web/client/kestrom-client.js';
import type { Handlers, HistoryItem, Outcome, Result } from '../../../web/client/kestrom-client.js';

const handlers: Handlers = {
  menu: ({ options, backMenu }) => (backMenu ? BACK : (options[0] ?? CANCEL)),
  collect: async ({ secret, maximumSize, fieldOperation }) => (secret || fieldOperation === 'currency' ? '1'.repeat(maximumSize) : null),
  question: ({ options }) => (options.includes('Sim') ? 'Sim' : 'Não'),
  confirmation: ({ message }) => message.length,
  message: ({ message }) => void message.trim(),
  qrcode: ({ data }) => data.toUpperCase(),
  canCancel: (allowed: boolean) => allowed,
  receipt: ({ copyNumber, lines }) => `${copyNumber}: ${lines.join('\n')}`,
  result: (reply) => reply.transaction_data?.map((item) => item.nsu_code),
  error: (error) => console.warn(error.message),
  close: ({ code, reason, reconnecting }) => [code, reason, reconnecting],
  reconnecting: ({ attempt, delay }) => attempt * delay,
  reconnected: () => undefined,
  reconnectFailed: () => undefined,
};

function describeError(error: unknown): string {
  if (!(error instanceof KestromError)) return String(error);
  const code: ErrorCode = error.code;
  switch (code) {
    case ErrorCode.TIMEOUT:
    case ErrorCode.OUTCOME_UNKNOWN:
      return `verifique a operação ${error.idempotencyKey ?? ''} (${error.outcome ?? ''})`;
    case ErrorCode.OPERATION_NOT_DONE:
      return `não cobrado: ${error.result?.status ?? ''}`;
    case ErrorCode.SESSION_EXPIRED:
      return 'inicie outra sessão';
    default:
      return `${code}: ${error.message} ${error.reply?.message ?? ''}`;
  }
}

async function till(token: string, pdf: Uint8Array): Promise<void> {
  const client = await KestromClient.connect('wss://localhost:8443/', {
    handlers,
    timeouts: { request: 20000 },
    reconnect: { attempts: 3, maxDelay: DEFAULT_RECONNECT.maxDelay },
  });
  const offline = await KestromClient.connect('wss://localhost:8443/', { reconnect: false, timeouts: DEFAULT_TIMEOUTS });
  offline.close();
  try {
    const session = await client.startSession(token);
    const expires: string = session.expiration;
    const terminal: string = session.terminalNumber;
    const pinpad = await client.pinpadStatus();
    if (pinpad.status === 'connected') console.log(pinpad.message, expires, terminal, await client.initialize());

    const payment: Result = await client.pay({ operation: 'credit', amount: 129.9, installments: 3, payerName: 'Ana', saleId: 7 });
    const pix = await client.pay({ operation: Operation.PIX, amount: '10,00', payerName: 'Ana', idempotencyKey: newIdempotencyKey() });
    if (payment.approved && pix.recovered !== true) {
      const [item] = payment.transactions;
      const nsu: string | undefined = item?.nsu_code;
      const value: number | undefined = item?.transaction_value;
      if (nsu && item?.transaction_date_time) {
        const undone = await client.cancelPayment({ nsu, date: new Date(item.transaction_date_time), amount: value ?? 0 });
        console.log(undone.status, undone.receipts.map((r) => r.lines.length), undone.backendError, undone.reply.message);
      }
    }
    await client.reprint({ operation: Operation.REPRINT_SPECIFIC });
    const { outcome, result }: { outcome: Outcome; result: Result | null } = await client.transactionStatus({ idempotencyKey: 'k' });
    console.log(outcome, result?.idempotencyKey, (await client.transactionStatus({ saleId: 7 })).outcome);
    const day: HistoryItem[] = (await client.history({ date: new Date() })).operations;
    console.log(day.map((op) => `${op.time} ${op.state} ${op.backend} ${op.value}`), (await client.history()).date);
    const version = await client.version({ category: 'clisitef_dll' });
    const announced = await client.version({ version: '1.0.0.26', downloadUrl: 'https://u/x.zip' });
    console.log(version.version, announced.updating);
    await client.print(pdf);
    await client.print(pdf.buffer as ArrayBuffer);
    if (client.canCancel && client.busy && client.connected) client.cancel();
    const recovered: Result | null = await client.reconnect();
    console.log(recovered?.recovered, client.interruptedKey, client.sessionUuid, await client.finish());
  } catch (error) {
    console.error(describeError(error));
  } finally {
    client.close();
  }
}

console.log(CANCEL_QUESTION, errorCodeOf('Sessão inválida.') === ErrorCode.SESSION_INVALID, formatAmount(1), formatDay('2026-01-01'), formatTransactionDate(new Date()));
void till('a.b.c', new Uint8Array([0x25, 0x50, 0x44, 0x46]));

async function misuse(client: KestromClient): Promise<void> {
  // @ts-expect-error a payment needs its payer
  await client.pay({ operation: 'debit', amount: 1 });
  // @ts-expect-error no such payment kind
  await client.pay({ operation: 'boleto', amount: 1, payerName: 'A' });
  // @ts-expect-error a status look-up names an operation or a sale
  await client.transactionStatus({});
  // @ts-expect-error print takes the document's bytes, not text
  await client.print('%PDF');
  // @ts-expect-error no such version category
  await client.version({ category: 'browser' });
  // @ts-expect-error codes are the listed ones
  const code: ErrorCode = 'NOT_A_CODE';
  // @ts-expect-error a menu answer is an option, its index, BACK or CANCEL
  const wrong: Handlers = { menu: () => true };
  // @ts-expect-error time-outs are numbers
  await KestromClient.connect('wss://x/', { timeouts: { request: '30s' } });
  // @ts-expect-error a result's status is one of three
  const status: Result['status'] = 'pending';
  console.log(code, wrong, status);
}
void misuse;
