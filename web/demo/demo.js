// Demo point-of-sale page: every prompt of the service becomes a part of the page a person can
// answer with the mouse or the keyboard. Built on the client module, which does the protocol.
import { BACK, CANCEL, ErrorCode, KestromClient, Operation, formatDay, newIdempotencyKey } from '../client/kestrom-client.js';
import qrcode from './node_modules/qrcode-generator/dist/qrcode.mjs';

const $ = (id) => document.getElementById(id);

/** Creates an element with properties (attributes for names containing "-") and children. */
function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props)) {
    if (name.includes('-')) node.setAttribute(name, value);
    else node[name] = value;
  }
  node.append(...children.filter((child) => child !== null && child !== undefined));
  return node;
}

let client = null;
let clientUrl = ''; // the service address `client` is connected to
let sessionOpen = false;
let operationRunning = false;

// The status line shows the service's messages, and the page's own ("Enviando solicitação...")
// until the service says something; a prompt replaces the page's own text. Empty, it is hidden.
const statusLine = $('status-line');

function setStatus(text, fromService = false) {
  statusLine.textContent = text;
  statusLine.dataset.source = fromService ? 'service' : 'page';
}

// ---------------------------------------------------------------- prompts

const promptBox = $('prompt');

// Shows one prompt and resolves with the answer that `build(answer)` hands to `answer`.
function ask(build) {
  return new Promise((resolve) => {
    const answer = (value) => {
      promptBox.replaceChildren();
      promptBox.hidden = true;
      resolve(value);
    };
    promptBox.replaceChildren(...build(answer));
    promptBox.hidden = false;
    if (statusLine.dataset.source === 'page') setStatus('');
    promptBox.querySelector('input, button')?.focus();
  });
}

// "1:Magnetico/Chip" is shown as the key 1 and the text.
function optionLabel(option) {
  const colon = option.indexOf(':');
  if (colon < 0) return [option];
  return [el('span', { className: 'key' }, option.slice(0, colon)), option.slice(colon + 1)];
}

function navigationButtons(answer) {
  return el(
    'div',
    { className: 'actions' },
    el('button', { type: 'button', className: 'secondary', onclick: () => answer(BACK) }, 'Voltar'),
    el('button', { type: 'button', className: 'secondary', onclick: () => answer(CANCEL) }, 'Cancelar'),
  );
}

const handlers = {
  menu: ({ title, options }) =>
    ask((answer) => [
      el('h3', {}, title || 'Escolha uma opção'),
      el(
        'div',
        { className: 'options', role: 'group', 'aria-label': title || 'Opções' },
        ...options.map((option) => el('button', { type: 'button', onclick: () => answer(option) }, ...optionLabel(option))),
      ),
      navigationButtons(answer),
    ]),

  collect: ({ title, minimumSize, maximumSize, fieldOperation, secret }) =>
    ask((answer) => {
      const input = el('input', {
        id: 'collect-input',
        type: secret ? 'password' : 'text',
        autocomplete: 'off',
        inputMode: fieldOperation === 'currency' ? 'decimal' : 'text',
        spellcheck: false,
      });
      if (maximumSize > 0) input.maxLength = maximumSize;
      const hint = el('p', { className: 'hint', id: 'collect-hint' });
      input.setAttribute('aria-describedby', 'collect-hint');
      if (minimumSize > 0 && maximumSize > 0) hint.textContent = `De ${minimumSize} a ${maximumSize} caracteres.`;
      const form = el(
        'form',
        {
          noValidate: true,
          onsubmit: (event) => {
            event.preventDefault();
            if (fieldOperation !== 'currency' && input.value.length < minimumSize) {
              hint.textContent = `Informe ao menos ${minimumSize} caracteres.`;
              input.focus();
              return;
            }
            answer(input.value);
          },
        },
        el('label', { htmlFor: 'collect-input' }, el('h3', {}, title || 'Informe o valor')),
        input,
        hint,
        el(
          'div',
          { className: 'actions' },
          el('button', { type: 'submit' }, 'Confirmar'),
          el('button', { type: 'button', className: 'secondary', onclick: () => answer(BACK) }, 'Voltar'),
          el('button', { type: 'button', className: 'secondary', onclick: () => answer(CANCEL) }, 'Cancelar'),
        ),
      );
      return [form];
    }),

  question: ({ message, options }) =>
    ask((answer) => [
      el('h3', {}, message),
      el(
        'div',
        { className: 'actions', role: 'group', 'aria-label': message },
        ...options.map((option, index) =>
          el('button', { type: 'button', className: index === 0 ? '' : 'secondary', onclick: () => answer(option) }, option),
        ),
      ),
    ]),

  confirmation: ({ message }) =>
    ask((answer) => [
      el('h3', {}, message),
      el('div', { className: 'actions' }, el('button', { type: 'button', onclick: () => answer() }, 'OK')),
    ]),

  message: ({ message }) => setStatus(message, true),

  qrcode: ({ data }) => {
    const code = qrcode(0, 'M');
    code.addData(data);
    code.make();
    $('qr-image').src = code.createDataURL(4, 4);
    $('qr-text').value = data;
    $('qr').hidden = false;
  },

  canCancel: (allowed) => {
    $('cancel-operation').disabled = !allowed;
  },

  receipt: ({ copyNumber, lines }) => {
    const list = $('receipts');
    list.querySelector('.muted')?.remove();
    list.append(
      el(
        'figure',
        { className: 'slip', 'data-copy': String(copyNumber) },
        el('figcaption', {}, `${copyNumber}ª via`),
        el('pre', {}, lines.join('\n')),
      ),
    );
  },

  // A result no operation waited for: one recovered from an interrupted earlier run.
  result: (result) => {
    showResult({
      status: result.status,
      message: `${result.message} (resultado de uma operação anterior, recuperado pelo serviço)`,
      transactions: result.transaction_data ?? [],
      backendError: '',
    });
  },

  error: (error) => setStatus(error.message),
};

// The handlers of one connection: those above, and what its state changes show. Events of a
// connection the page has left (after the address changed) are ignored.
function connectionHandlers() {
  let own = null;
  const current = (event) => (...args) => own === client && event(...args);
  return {
    handlers: {
      ...handlers,
      close: current(({ reconnecting }) => {
        setConnection(false);
        // A prompt of the lost connection can no longer be answered.
        promptBox.replaceChildren();
        promptBox.hidden = true;
        $('qr').hidden = true;
        if (reconnecting) return setStatus('Conexão com o serviço perdida. Reconectando...');
        client = null;
        setSession(false);
        setStatus('Conexão com o serviço encerrada.');
      }),
      reconnected: current(() => {
        setConnection(true);
        setStatus(operationRunning ? 'Conexão restabelecida. Consultando o resultado da operação...' : 'Conexão restabelecida.');
      }),
      reconnectFailed: current(() => {
        client = null;
        setSession(false);
        setStatus('Não foi possível reconectar ao serviço. Inicie uma sessão novamente.');
      }),
    },
    adopt: (opened) => (own = opened),
  };
}

// Connects to the service at `url` (leaving the connection to another address, if any).
async function connectTo(url, options = {}) {
  if (client && clientUrl !== url) {
    const old = client;
    client = null;
    old.close();
    setSession(false);
    setConnection(false);
  }
  const { handlers: own, adopt } = connectionHandlers();
  client = adopt(await KestromClient.connect(url, { handlers: own, ...options }));
  clientUrl = url;
  setConnection(true);
  return client;
}

// ---------------------------------------------------------------- results

const STATUS_LABELS = {
  approved: 'Aprovada',
  canceled: 'Cancelada',
  unauthorized: 'Não autorizada',
  error: 'Erro',
  running: 'Em andamento',
  unknown: 'Resultado desconhecido',
};
const OPERATION_LABELS = {
  debit: 'Débito',
  credit: 'Crédito',
  pix: 'PIX',
  cancellation: 'Cancelamento',
  reprint: 'Reimpressão',
};
const money = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL' });
const dateTime = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'medium' });

const TRANSACTION_FIELDS = [
  ['operation', 'Operação', (v) => OPERATION_LABELS[v] ?? v],
  ['sale_id', 'Venda'],
  ['transaction_value', 'Valor', (v) => money.format(Number(v))],
  ['number_of_installments', 'Parcelas'],
  ['payment_method_description', 'Modalidade'],
  ['card_number', 'Cartão'],
  ['operator', 'Rede'],
  ['institution', 'Instituição'],
  ['nsu_code', 'NSU'],
  ['canceled_nsu', 'NSU cancelado'],
  ['authorization_code', 'Autorização'],
  ['transaction_date_time', 'Data e hora', (v) => dateTime.format(new Date(v))],
  ['payer_name', 'Pagador'],
  ['payment_id', 'Pagamento no backend'],
];

function transactionDetails(item) {
  const shown = ([key]) => item[key] !== undefined && item[key] !== '' && !(key === 'number_of_installments' && !item[key]);
  const rows = TRANSACTION_FIELDS.filter(shown).flatMap(
    ([key, label, format = String]) => [el('dt', {}, label), el('dd', { 'data-key': key }, format(item[key]))],
  );
  return el('dl', { className: 'transaction' }, ...rows);
}

// Fills the cancellation form with an approved payment, so it can be undone with two clicks.
function useForCancellation(item) {
  $('cancel-nsu').value = item.nsu_code;
  const when = new Date(item.transaction_date_time);
  const two = (n) => String(n).padStart(2, '0');
  $('cancel-date').value =
    `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())}T` +
    `${two(when.getHours())}:${two(when.getMinutes())}:${two(when.getSeconds())}`;
  $('cancel-amount').value = String(item.transaction_value.toFixed(2)).replace('.', ',');
  document.querySelector('input[name="operation"][value="cancellation"]').checked = true;
  showOperationFields();
  $('cancel-nsu').focus();
}

// Shows a result; `note` (optional) says where it came from.
function showResult({ status, message, transactions, backendError }, note = '') {
  const body = [
    el(
      'p',
      { className: `result-badge ${status}`, id: 'result-status', 'data-status': status, tabIndex: -1 },
      STATUS_LABELS[status] ?? status,
    ),
    note ? el('p', { className: 'warning', id: 'result-note' }, note) : null,
    el('p', { className: 'result-message', id: 'result-message' }, message),
  ].filter(Boolean);
  if (backendError) body.push(el('p', { className: 'warning', id: 'backend-error' }, backendError));
  for (const item of transactions) {
    body.push(transactionDetails(item));
    if (status === 'approved' && ['debit', 'credit', 'pix'].includes(item.operation) && item.nsu_code) {
      body.push(
        el('button', { type: 'button', className: 'secondary', onclick: () => useForCancellation(item) }, 'Usar no cancelamento'),
      );
    }
  }
  $('result').replaceChildren(...body);
}

function showReceipts(receipts) {
  $('receipts').replaceChildren(el('p', { className: 'muted' }, 'Nenhum comprovante.'));
  for (const receipt of receipts) handlers.receipt(receipt);
}

// ---------------------------------------------------------------- outcome of an interrupted operation

// The running operation's idempotency key, session and service, kept in sessionStorage from its
// start until its outcome is known, so that after a reload (or a dropped connection) the page
// asks the service what became of it instead of leaving the person to guess, or charge twice.
const PENDING_KEY = 'kestrom-demo-pending-operation';

function rememberOperation(entry) {
  sessionStorage.setItem(PENDING_KEY, JSON.stringify(entry));
}

function rememberedOperation() {
  try {
    return JSON.parse(sessionStorage.getItem(PENDING_KEY));
  } catch {
    return null;
  }
}

function forgetOperation() {
  sessionStorage.removeItem(PENDING_KEY);
}

const UNKNOWN_TEXTS = {
  dropped:
    'A conexão com o serviço caiu durante a operação e o resultado não pôde ser consultado. ' +
    'Consulte novamente antes de repetir a cobrança.',
  timeout:
    'O serviço deixou de responder durante a operação: o resultado ainda não é conhecido. ' +
    'Consulte novamente antes de repetir a cobrança.',
  running: 'A operação ainda está em andamento no serviço. Consulte novamente em instantes.',
  unknown:
    'O serviço não tem resultado para esta operação. Consulte novamente; se continuar desconhecido, ' +
    'confira o movimento do dia antes de repetir a cobrança.',
};

// Says the outcome is not known yet and offers to ask again (or to drop the question).
function showOutcomeUnknown(outcome, message) {
  showResult({ status: outcome, message, transactions: [], backendError: '' });
  $('result').append(
    el(
      'div',
      { className: 'actions' },
      el('button', { type: 'button', id: 'ask-again', onclick: recoverOperation }, 'Consultar novamente'),
      el(
        'button',
        {
          type: 'button',
          className: 'secondary',
          onclick: () => {
            forgetOperation();
            $('result').replaceChildren(el('p', { className: 'muted' }, 'Nenhuma operação concluída.'));
          },
        },
        'Dispensar',
      ),
    ),
  );
}

function recoveredNote(kind, approved) {
  const outcome =
    kind === 'payment'
      ? approved ? 'Pagamento aprovado' : 'Pagamento não realizado'
      : approved ? 'Operação aprovada' : 'Operação não realizada';
  return `${outcome} — resultado da operação interrompida, consultado no serviço.`;
}

// Asks the service what became of the remembered operation, on the open connection or on a new
// one with the remembered session, and shows it.
async function recoverOperation() {
  const pending = rememberedOperation();
  if (!pending) return;
  $('result').replaceChildren(el('p', { className: 'muted' }, 'Consultando o resultado da operação interrompida...'));
  try {
    if (!client) await connectTo(pending.service, { sessionUuid: pending.sessionUuid });
    const { outcome, result } = await client.transactionStatus({ idempotencyKey: pending.key });
    if (!sessionOpen) setSession(true, 'Sessão retomada após recarregar a página.');
    if (!result) return showOutcomeUnknown(outcome, UNKNOWN_TEXTS[outcome] ?? UNKNOWN_TEXTS.unknown);
    forgetOperation();
    showResult(result, recoveredNote(pending.kind, result.approved));
    showReceipts(result.receipts);
    setStatus(result.message);
  } catch (error) {
    showOutcomeUnknown(
      'unknown',
      `Não foi possível consultar o resultado da operação interrompida: ${error.message}\n` +
        'Inicie uma sessão e consulte novamente.',
    );
  }
}

// ---------------------------------------------------------------- the day's operations

const HISTORY_OPERATIONS = { transaction: 'Pagamento', cancellation: 'Cancelamento', reprint: 'Reimpressão', administrative: 'Administrativa' };
const PAYMENT_FUNCTIONS = { [Operation.DEBIT]: 'Débito', [Operation.CREDIT]: 'Crédito', [Operation.PIX]: 'PIX' };
const HISTORY_STATES = {
  started: 'Iniciada',
  approved: 'Aprovada (não confirmada)',
  confirmed: 'Confirmada',
  undone: 'Desfeita',
  declined: 'Negada',
  cancelled: 'Cancelada',
  failed: 'Falhou',
};
const BACKEND_STATES = { none: '—', pending: 'Pendente', delivered: 'Entregue', failed_permanent: 'Recusado' };

function historyRow(item) {
  const operation =
    item.operation === 'transaction' ? (PAYMENT_FUNCTIONS[item.function] ?? 'Pagamento') : (HISTORY_OPERATIONS[item.operation] ?? item.operation);
  const attempts = Number(item.backend_attempts ?? 0);
  const backend = `${BACKEND_STATES[item.backend] ?? item.backend}${attempts ? ` (${attempts} ${attempts === 1 ? 'envio' : 'envios'})` : ''}`;
  const cells = [
    [item.time, 'time'],
    [String(item.sale_id), 'sale'],
    [operation, 'operation'],
    [money.format(Number(item.value)), 'value', 'number'],
    [item.nsu || '—', 'nsu'],
    [HISTORY_STATES[item.state] ?? item.state, 'state'],
    [backend, 'backend'],
  ];
  return el('tr', {}, ...cells.map(([text, key, className = '']) => el('td', { className, 'data-key': key }, text)));
}

function showHistory({ date, operations }) {
  const day = date.split('-').reverse().join('/');
  if (!operations.length) {
    return $('history').replaceChildren(el('p', { className: 'muted' }, `Nenhuma operação em ${day}.`));
  }
  const header = ['Hora', 'Venda', 'Operação', 'Valor', 'NSU', 'Situação', 'Backend'];
  $('history').replaceChildren(
    el(
      'table',
      {},
      el('caption', { className: 'muted' }, `${operations.length} ${operations.length === 1 ? 'operação' : 'operações'} em ${day}`),
      el('thead', {}, el('tr', {}, ...header.map((text) => el('th', { scope: 'col' }, text)))),
      el('tbody', {}, ...operations.map(historyRow)),
    ),
  );
}

$('history-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  showError('history-error', '');
  const date = $('history-date').value;
  try {
    showHistory(await client.history(date ? { date } : {}));
  } catch (error) {
    showError('history-error', error.message);
  }
});

// ---------------------------------------------------------------- session

function setConnection(online) {
  const state = $('connection-state');
  state.textContent = online ? 'Conectado' : 'Desconectado';
  state.classList.toggle('online', online);
}

function setSession(open, info = '') {
  sessionOpen = open;
  $('session-info').textContent = info;
  $('finish-session').disabled = !open;
  $('start-operation').disabled = !open || operationRunning;
  $('history-button').disabled = !open || operationRunning;
}

function showError(id, text) {
  $(id).textContent = text;
  $(id).hidden = !text;
}

// The connection to the address in the form: the open one when it is that address's.
async function connect() {
  const url = $('service-url').value.trim();
  if (client && clientUrl === url) return client;
  try {
    return await connectTo(url);
  } catch {
    throw new Error(
      `Não foi possível conectar ao serviço em ${url}.\n` +
        'Verifique se o serviço está em execução e se este navegador confia na CA local da instalação.',
    );
  }
}

$('session-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  showError('session-error', '');
  const token = $('token').value.trim();
  if (!token) {
    showError('session-error', 'Informe o token de sessão (ou gere um token de demonstração).');
    return $('token').focus();
  }
  const button = $('start-session');
  button.disabled = true;
  setStatus('Iniciando sessão...');
  try {
    const session = await (await connect()).startSession(token);
    const expires = dateTime.format(new Date(session.expiration));
    setSession(true, `Sessão ativa — terminal ${session.terminalNumber}, loja ${session.storeCode}, válida até ${expires}.`);
    setStatus(session.message);
    button.disabled = false;
    // The button lost the focus while disabled; the next step is choosing the operation.
    document.querySelector('input[name="operation"]:checked').focus();
  } catch (error) {
    // A refused start leaves a session that is still open as it was (the client keeps it).
    showError('session-error', error.message);
    setStatus(sessionOpen ? 'Sessão não iniciada; a sessão anterior continua ativa.' : 'Sessão não iniciada.');
    button.disabled = false;
    button.focus();
  }
});

$('finish-session').addEventListener('click', async () => {
  showError('session-error', '');
  try {
    const message = await client.finish();
    setSession(false);
    setStatus(message);
  } catch (error) {
    showError('session-error', error.message);
  }
});

$('mint-button').addEventListener('click', async () => {
  const number = (id) => Number.parseInt($(id).value, 10);
  const claims = {
    secctional_code: $('claim-secctional').value.trim(),
    ip_address: $('claim-ip').value.trim(),
    store_code: $('claim-store').value.trim(),
    additional_parameters: '',
    operator: $('claim-operator').value.trim(),
    sale_id: number('claim-sale'),
    company_id: number('claim-company'),
    callback_url: $('claim-callback').value.trim(),
  };
  try {
    // The demo's server plays the sales backend, which holds the key and issues the token.
    const response = await fetch('/demo/token', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(claims),
    });
    if (!response.ok) throw new Error((await response.text()).trim() || `HTTP ${response.status}`);
    $('token').value = (await response.json()).token;
    showError('session-error', '');
    $('mint').open = false;
    $('start-session').focus();
  } catch (error) {
    showError('session-error', `Não foi possível gerar o token: ${error.message}`);
  }
});

// ---------------------------------------------------------------- operations

function selectedOperation() {
  return document.querySelector('input[name="operation"]:checked').value;
}

function showOperationFields() {
  const operation = selectedOperation();
  for (const node of document.querySelectorAll('#sale-form [data-for]')) {
    node.hidden = !node.dataset.for.split(' ').includes(operation);
  }
}

function parseAmount(text) {
  const value = Number(text.trim().replace(/\./g, '').replace(',', '.'));
  if (!text.trim() || !Number.isFinite(value) || value < 0) throw new Error('Informe um valor válido, por exemplo 10,50.');
  return value;
}

// Blank or 0 sends 0, which lets the service ask the number of instalments.
function parseInstallments() {
  const text = $('installments').value.trim();
  if (!text) return 0;
  if (!/^\d{1,2}$/.test(text)) throw new Error('O número de parcelas deve ser um número inteiro de 0 a 99.');
  return Number(text);
}

function parseSaleId() {
  const text = $('sale-id').value.trim();
  if (!text) return undefined;
  if (!/^\d+$/.test(text)) throw new Error('O número da venda deve ser um número inteiro.');
  return Number(text);
}

// The request for the form's operation: its kind ("payment", "cancellation" or "reprint") and a
// call on the client that sends it with the idempotency key it is given.
function operationCall() {
  const operation = selectedOperation();
  if (operation === 'reprint') {
    const code = Number($('reprint-kind').value);
    return { kind: 'reprint', run: (idempotencyKey) => client.reprint({ operation: code, idempotencyKey }) };
  }
  const saleId = parseSaleId();
  if (operation === 'cancellation') {
    const nsu = $('cancel-nsu').value.trim();
    const date = $('cancel-date').value;
    if (!$('cancel-amount').value.trim()) throw new Error('Informe o valor da venda a cancelar.');
    const amount = parseAmount($('cancel-amount').value);
    if (!nsu) throw new Error('Informe o NSU da venda a cancelar.');
    if (!date) throw new Error('Informe a data e a hora da venda a cancelar.');
    // datetime-local gives "yyyy-mm-ddThh:mm[:ss]"; the service wants "yyyy-mm-dd hh:mm:ss".
    const [day, time = '00:00'] = date.split('T');
    const transactionDate = `${day} ${time.length === 5 ? `${time}:00` : time}`;
    return {
      kind: 'cancellation',
      run: (idempotencyKey) =>
        client.cancelPayment({ nsu, date: transactionDate, amount, saleId, operation: Operation.CANCELLATION, idempotencyKey }),
    };
  }
  const amount = parseAmount($('amount').value);
  if (amount <= 0) throw new Error('Informe um valor maior que zero.');
  const installments = operation === 'credit' ? parseInstallments() : 0;
  const payerName = $('payer-name').value.trim();
  if (!payerName) throw new Error('Informe o nome do pagador.');
  return {
    kind: 'payment',
    run: (idempotencyKey) => client.pay({ operation, amount, installments, payerName, saleId, idempotencyKey }),
  };
}

function setRunning(running) {
  operationRunning = running;
  $('start-operation').disabled = running || !sessionOpen;
  $('finish-session').disabled = running || !sessionOpen;
  $('history-button').disabled = running || !sessionOpen;
  for (const input of document.querySelectorAll('#sale-form fieldset input')) input.disabled = running;
}

$('sale-form').addEventListener('change', showOperationFields);

$('sale-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  showError('sale-error', '');
  let call;
  try {
    call = operationCall();
  } catch (error) {
    return showError('sale-error', error.message);
  }
  $('receipts').replaceChildren(el('p', { className: 'muted' }, 'Nenhum comprovante.'));
  $('result').replaceChildren(el('p', { className: 'muted' }, 'Operação em andamento...'));
  $('qr').hidden = true;
  setStatus('Enviando solicitação...');
  setRunning(true);
  // On a one-column layout the dialogue is below the forms: bring it into view.
  if (matchMedia('(max-width: 1023px)').matches) $('attendance-title').scrollIntoView({ block: 'start' });
  const idempotencyKey = newIdempotencyKey();
  rememberOperation({ key: idempotencyKey, sessionUuid: client.sessionUuid, service: clientUrl, kind: call.kind });
  try {
    // After a dropped connection the client looks the operation up once it is back: a result
    // it found is marked `recovered`, and shown as such.
    const result = await call.run(idempotencyKey);
    forgetOperation();
    showResult(result, result.recovered ? recoveredNote(call.kind, result.approved) : '');
    if (result.recovered) showReceipts(result.receipts);
    setStatus(result.message);
  } catch (error) {
    if (error.code === ErrorCode.OPERATION_NOT_DONE) {
      forgetOperation();
      showResult(error.result, recoveredNote(call.kind, false));
      setStatus(error.result.message);
    } else if (error.outcome) {
      // It may have gone on without the page (a time-out, or a look-up that found nothing).
      showOutcomeUnknown(error.outcome, UNKNOWN_TEXTS[error.code === ErrorCode.TIMEOUT ? 'timeout' : error.outcome] ?? UNKNOWN_TEXTS.dropped);
      setStatus('Operação não concluída.');
    } else {
      forgetOperation();
      showResult({ status: 'error', message: error.message, transactions: [], backendError: '' });
      setStatus('Operação não concluída.');
    }
  } finally {
    setRunning(false);
    $('qr').hidden = true;
    $('cancel-operation').disabled = true;
    promptBox.hidden = true;
    $('result-status')?.focus();
  }
});

$('cancel-operation').addEventListener('click', () => {
  if (client?.cancel()) {
    $('cancel-operation').disabled = true;
    setStatus('Cancelamento solicitado...');
  }
});

// ---------------------------------------------------------------- start

const params = new URLSearchParams(location.search);
$('service-url').value = params.get('service') ?? 'wss://localhost:8443/';
$('claim-callback').value = `${location.origin}/`;
$('history-date').value = formatDay(new Date());
showOperationFields();
recoverOperation();
