// The demo page in a real browser (Debian's Chromium, headless, driven by playwright-core) against
// a deployment of the service with the CliSiTef simulator, answered the way a person would:
// buttons, inputs, the Cancel button.
//
// The page is served by the demo's own server (web/demo/serve.mjs) over HTTPS with the
// deployment's certificate; the same server stands in for the sales backend's callback. Chromium
// accepts the deployment's keys through --ignore-certificate-errors-spki-list, for this test only.
//
// Environment: KESTROM_SERVICE and KESTROM_SIMULATOR (default build/SvcKestromSiTef and
// build/dll/CliSiTef32I.dll), KESTROM_CHROMIUM (default /usr/bin/chromium),
// KESTROM_BROWSER_ARTIFACTS (screenshots of failed tests; default build/browser-artifacts),
// KESTROM_DOCS_SCREENSHOTS (a folder: the debit test saves the README screenshots there).
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { startDemoServer } from '../../web/demo/serve.mjs';
import { deploymentTokenKey } from '../../web/demo/token.js';
import { acceptedKeys, freePort, startDeployment } from './deployment.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '../..');
const PROGRAM = process.env.KESTROM_SERVICE ?? path.join(ROOT, 'build', 'SvcKestromSiTef');
const SIMULATOR = process.env.KESTROM_SIMULATOR ?? path.join(ROOT, 'build', 'dll', 'CliSiTef32I.dll');
const CHROMIUM = process.env.KESTROM_CHROMIUM ?? '/usr/bin/chromium';
const ARTIFACTS = process.env.KESTROM_BROWSER_ARTIFACTS ?? path.join(ROOT, 'build', 'browser-artifacts');
const DOCS = process.env.KESTROM_DOCS_SCREENSHOTS;
const PIX_CODE = JSON.parse(readFileSync(path.join(HERE, 'scenario.json'), 'utf8')).functions['122'].steps[1].text;

const notBuilt = [PROGRAM, SIMULATOR].filter((file) => !existsSync(file));

describe('demo page against a deployment', { skip: notBuilt.length ? `not built: ${notBuilt.join(', ')}` : false }, () => {
  let deployment;
  let web;
  let context;
  let profile;
  let debit; // the approved debit of the first test, cancelled by the second

  before(async () => {
    assert.ok(existsSync(CHROMIUM), `${CHROMIUM} is missing: scripts/setup installs Debian's chromium`);
    // The page's origin must be known to the deployment before the service starts.
    const webPort = await freePort();
    deployment = await startDeployment({
      program: PROGRAM,
      simulator: SIMULATOR,
      scenario: JSON.parse(readFileSync(path.join(HERE, 'scenario.json'), 'utf8')),
      allowedOrigins: [`https://localhost:${webPort}`],
    });
    web = await startDemoServer({
      port: webPort,
      cert: readFileSync(path.join(deployment.certificates, 'server_cert.pem')),
      key: readFileSync(path.join(deployment.certificates, 'server_key.pem')),
      tokenKey: deploymentTokenKey(deployment.dir),
    });
    profile = mkdtempSync(path.join(os.tmpdir(), 'kestrom-chromium-'));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 1280, height: 800 },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        `--ignore-certificate-errors-spki-list=${acceptedKeys(deployment.certificates).join(',')}`,
      ],
    });
    // Keeps the page's WebSockets within reach, so that a test can drop the connection.
    await context.addInitScript(() => {
      const Native = window.WebSocket;
      window.openedSockets = [];
      window.WebSocket = class extends Native {
        constructor(...args) {
          super(...args);
          window.openedSockets.push(this);
        }
      };
    });
  });

  after(async () => {
    await context?.close();
    await web?.close();
    await deployment?.stop();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  // Runs `body` on a fresh page; on failure saves a screenshot and the service's output. Console
  // errors and uncaught page errors fail the test.
  async function onPage(t, body) {
    const page = await context.newPage();
    page.setDefaultTimeout(30000);
    const problems = [];
    page.on('console', (message) => message.type() === 'error' && problems.push(`console: ${message.text()}`));
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    try {
      await body(page);
      assert.deepEqual(problems, [], 'the page logged errors');
    } catch (error) {
      mkdirSync(ARTIFACTS, { recursive: true });
      const file = path.join(ARTIFACTS, `${t.name.replace(/[^\w-]+/g, '_')}.png`);
      await page.screenshot({ path: file, fullPage: true }).catch(() => {});
      error.message +=
        `\nscreenshot: ${file}\npage problems: ${problems.join('\n')}` +
        `\nservice output:\n${deployment.output()}\nservice logs:\n${deployment.logs()}`;
      throw error;
    } finally {
      await page.close();
    }
  }

  async function openPage(page, server = web) {
    await page.goto(`${server.url}/demo/?service=${encodeURIComponent(deployment.url)}`);
  }

  // Opens a session with a token minted by the page's demo shortcut.
  async function openSession(page) {
    await openPage(page);
    await page.getByText('Atalho de demonstração').click();
    await page.getByRole('button', { name: 'Gerar token de demonstração' }).click();
    await page.waitForFunction(() => document.getElementById('token').value.split('.').length === 3);
    await page.getByRole('button', { name: 'Iniciar sessão' }).click();
    await page.locator('#session-info', { hasText: 'Sessão ativa' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.name), 'operation', 'the operation takes the focus');
  }

  async function chooseOperation(page, label) {
    await page.getByRole('radio', { name: label }).check();
  }

  // Starts a PIX payment of `amount` (of sale `saleId` when given) and waits for its QR code.
  async function startPix(page, amount, saleId) {
    await chooseOperation(page, 'PIX');
    await page.fill('#amount', amount);
    if (saleId) await page.fill('#sale-id', saleId);
    await page.getByRole('button', { name: 'Iniciar operação' }).click();
    await page.locator('#qr-image').waitFor({ state: 'visible' });
  }

  // Waits for the operation's result. A prompt that shows up instead (the service reporting a
  // failure and waiting for its acknowledgement, say) fails the test at once with its text.
  async function waitForResult(page) {
    const result = page.locator('#result-status');
    const prompt = page.locator('#prompt:not([hidden])');
    await result.or(prompt).first().waitFor();
    if (!(await result.isVisible())) assert.fail(`a prompt instead of the result: ${await prompt.innerText()}`);
  }

  async function resultStatus(page) {
    return page.locator('#result-status').getAttribute('data-status');
  }

  const field = (page, key) => page.locator(`#result dd[data-key="${key}"]`);

  test('a debit payment answered with buttons and inputs shows both receipts and the approval', (t) =>
    onPage(t, async (page) => {
      await openSession(page);
      await chooseOperation(page, 'Débito');
      await page.fill('#amount', '25,90');
      await page.fill('#payer-name', 'Maria da Silva');
      await page.getByRole('button', { name: 'Iniciar operação' }).click();

      const account = page.getByRole('button', { name: /Conta Poupanca/ });
      await account.waitFor();
      // The page's own "sending" text gives way to the prompt; an empty status line is hidden.
      const statusLine = page.locator('#status-line');
      const shown = await statusLine.innerText();
      assert.notEqual(shown, 'Enviando solicitação...');
      if (!shown) assert.equal(await statusLine.isVisible(), false, 'an empty status line is hidden');
      if (DOCS) {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: path.join(DOCS, 'demo-menu.png') });
      }
      await account.click();

      const code = page.locator('#collect-input');
      await code.waitFor();
      assert.equal(await code.getAttribute('type'), 'password', 'a security code is masked');
      await code.fill('123');
      await code.press('Enter');

      // The question is answered with the keyboard alone: the prompt takes the focus.
      await page.locator('#prompt h3', { hasText: 'Confirma o valor de R$ 25,90?' }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Sim');
      await page.keyboard.press('Enter');

      await waitForResult(page);
      assert.equal(await resultStatus(page), 'approved', await page.locator('#result').innerText());
      assert.equal(await page.evaluate(() => document.activeElement.id), 'result-status', 'the result takes the focus');
      assert.equal(await page.locator('#result-message').innerText(), 'Transação TEF concluída com sucesso.');
      assert.equal(await field(page, 'operation').innerText(), 'Débito');
      assert.equal(await field(page, 'card_number').innerText(), '546870******1234');
      assert.equal(await field(page, 'payer_name').innerText(), 'Maria da Silva');
      assert.equal(await field(page, 'payment_id').innerText(), String(web.callbacks.length));
      assert.equal(web.callbacks.at(-1).status, 'approved', 'the backend stand-in received the result');

      const slips = page.locator('#receipts .slip pre');
      assert.equal(await slips.count(), 2);
      assert.match(await slips.nth(0).innerText(), /VIA CLIENTE[\s\S]*VALOR APROVADO: R\$ 25,90/);
      assert.match(await slips.nth(1).innerText(), /VIA ESTABELECIMENTO[\s\S]*OPERADOR: Operador 1/);
      assert.equal(await page.locator('#cancel-operation').isDisabled(), true);
      if (DOCS) await page.screenshot({ path: path.join(DOCS, 'demo-approved.png'), fullPage: true });

      debit = web.callbacks.at(-1).transaction_data[0];
    }));

  test('the debit is cancelled by NSU and date, then its receipt reprinted', (t) =>
    onPage(t, async (page) => {
      assert.ok(debit, 'needs the approved debit of the previous test');
      await openSession(page);
      await chooseOperation(page, 'Cancelamento');
      // The amount of the payment to cancel is asked for, not taken from the payment form.
      assert.equal(await page.locator('#cancel-amount').inputValue(), '');
      assert.equal(await page.locator('#amount').isVisible(), false);
      await page.getByRole('button', { name: 'Iniciar operação' }).click();
      assert.equal(await page.locator('#sale-error').innerText(), 'Informe o valor da venda a cancelar.');
      await page.fill('#cancel-amount', '25,90');
      await page.fill('#cancel-nsu', debit.nsu_code);
      const when = new Date(debit.transaction_date_time);
      const two = (n) => String(n).padStart(2, '0');
      const local = `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())}`;
      await page.fill('#cancel-date', `${local}T${two(when.getHours())}:${two(when.getMinutes())}:${two(when.getSeconds())}`);
      await page.getByRole('button', { name: 'Iniciar operação' }).click();
      await page.getByRole('button', { name: /Cancelamento de Cartao de Debito/ }).click();

      await waitForResult(page);
      assert.equal(await resultStatus(page), 'approved', await page.locator('#result').innerText());
      assert.equal(await field(page, 'operation').innerText(), 'Cancelamento');
      assert.equal(await field(page, 'canceled_nsu').innerText(), debit.nsu_code);
      const ddmmyyyy = `${two(when.getDate())}${two(when.getMonth() + 1)}${when.getFullYear()}`;
      assert.match(await page.locator('#receipts .slip pre').first().innerText(), new RegExp(`DATA ORIGINAL: ${ddmmyyyy}`));

      await chooseOperation(page, 'Reimpressão');
      await page.selectOption('#reprint-kind', '114');
      await page.getByRole('button', { name: 'Iniciar operação' }).click();
      await waitForResult(page);
      assert.equal(await field(page, 'operation').innerText(), 'Reimpressão', await page.locator('#result').innerText());
      assert.match(await page.locator('#receipts .slip pre').first().innerText(), /\*\*\* REIMPRESSAO \*\*\*\nCANCELAMENTO/);
    }));

  test('a PIX payment shows its QR code as an image', (t) =>
    onPage(t, async (page) => {
      await openSession(page);
      await startPix(page, '42,00');
      const image = page.locator('#qr-image');
      assert.match(await image.getAttribute('src'), /^data:image\//);
      assert.ok(await image.evaluate((img) => img.complete && img.naturalWidth > 100), 'the QR image is drawn');
      assert.equal(await page.locator('#qr-text').inputValue(), PIX_CODE);

      // A 768-pixel tablet gets one column without sideways scrolling, the QR code included.
      await page.setViewportSize({ width: 768, height: 1024 });
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 768);
      assert.ok(await image.evaluate((img) => img.getBoundingClientRect().right <= 768));

      await waitForResult(page);
      assert.equal(await resultStatus(page), 'approved', await page.locator('#result').innerText());
      assert.equal(await field(page, 'operation').innerText(), 'PIX');
      assert.equal(await image.isVisible(), false, 'the QR code goes away when the payment ends');
    }));

  test('the Cancel button stops a payment while the card is awaited', (t) =>
    onPage(t, async (page) => {
      const sent = [];
      page.on('websocket', (socket) => socket.on('framesent', ({ payload }) => sent.push(JSON.parse(payload))));
      await openSession(page);
      await chooseOperation(page, 'Crédito');
      // Blank instalments let the service ask for the number.
      await page.fill('#installments', '');
      const cancel = page.getByRole('button', { name: 'Cancelar operação' });
      assert.equal(await cancel.isDisabled(), true, 'no cancelling before the service allows it');
      await page.getByRole('button', { name: 'Iniciar operação' }).click();

      await page.locator('#cancel-operation:enabled').waitFor();
      await cancel.click();
      // The service shows why the payment stopped and waits for the acknowledgement.
      await page.getByRole('button', { name: 'OK', exact: true }).click();

      await waitForResult(page);
      assert.equal(await resultStatus(page), 'canceled', await page.locator('#result').innerText());
      assert.equal(await page.locator('#result-message').innerText(), 'Transação TEF não realizada.');
      assert.equal(await cancel.isDisabled(), true);
      const payment = sent.find((message) => message.type === 'transaction');
      assert.equal(payment.number_of_installments, 0);
    }));

  test('a connection dropped during a payment: the page reconnects and shows what became of it', (t) =>
    onPage(t, async (page) => {
      await openSession(page);
      await startPix(page, '12,34');
      await page.evaluate(() => window.openedSockets.at(-1).close());

      await waitForResult(page);
      assert.notEqual(await resultStatus(page), 'approved', await page.locator('#result').innerText());
      assert.match(await page.locator('#result-note').innerText(), /^Pagamento não realizado/);
      assert.equal(await page.locator('#connection-state').innerText(), 'Conectado');
      assert.match(await page.locator('#session-info').innerText(), /^Sessão ativa/, 'the session goes on');
    }));

  test('changing the service address connects to the new address', (t) =>
    onPage(t, async (page) => {
      await openSession(page);
      const unused = await freePort();
      await page.fill('#service-url', `wss://localhost:${unused}/`);
      // Chromium reports the refused connection on the console; it is expected here.
      page.removeAllListeners('console');
      await page.getByRole('button', { name: 'Iniciar sessão' }).click();
      const error = page.locator('#session-error');
      await error.waitFor({ state: 'visible' });
      assert.match(await error.innerText(), new RegExp(`Não foi possível conectar ao serviço em wss://localhost:${unused}/`));
      assert.equal(await page.locator('#connection-state').innerText(), 'Desconectado');
      assert.equal(await page.getByRole('button', { name: 'Iniciar operação' }).isDisabled(), true);
    }));

  test('after a reload the page asks what became of the running payment; the day list shows it', (t) =>
    onPage(t, async (page) => {
      const PENDING = 'kestrom-demo-pending-operation';
      const remembered = () => page.evaluate((name) => JSON.parse(sessionStorage.getItem(name)), PENDING);
      const status = page.locator('#result-status');
      // Starts a PIX payment of sale 4242 and returns the operation the page remembered.
      async function startSalePix() {
        await startPix(page, '31,40', '4242');
        return remembered();
      }
      // Waits, asking again, while the service says the operation still runs.
      async function settled() {
        const deadline = Date.now() + 30000;
        while ((await status.getAttribute('data-status')) === 'running') {
          assert.ok(Date.now() < deadline, 'the payment still runs after 30 s');
          await page.waitForTimeout(300);
          await page.getByRole('button', { name: 'Consultar novamente' }).click();
        }
        return status.getAttribute('data-status');
      }

      // Reloaded while the QR code waits: the service stops the payment, and the page says so.
      await openSession(page);
      const interrupted = await startSalePix();
      await page.reload();
      assert.notEqual(await settled(), 'approved', await page.locator('#result').innerText());
      assert.match(await page.locator('#result-note').innerText(), /^Pagamento não realizado/);
      assert.equal(await remembered(), null, 'the outcome is known');

      // Reloaded once the payment was approved but before the page saw it: the page still
      // remembers the operation, and finds it approved.
      const approvedPix = await startSalePix();
      assert.notEqual(approvedPix.key, interrupted.key, 'each operation has its own key');
      await waitForResult(page);
      assert.equal(await resultStatus(page), 'approved', await page.locator('#result').innerText());
      await page.evaluate(([name, entry]) => sessionStorage.setItem(name, JSON.stringify(entry)), [PENDING, approvedPix]);
      await page.reload();
      assert.equal(await settled(), 'approved', await page.locator('#result').innerText());
      assert.match(await page.locator('#result-note').innerText(), /^Pagamento aprovado/);
      assert.equal(await field(page, 'operation').innerText(), 'PIX');
      assert.match(await page.locator('#receipts .slip pre').first().innerText(), /PIX/, 'the receipts come with the result');

      await page.getByRole('button', { name: 'Consultar movimento' }).click();
      const rows = page.locator('#history tbody tr', { has: page.locator('td[data-key="sale"]', { hasText: /^4242$/ }) });
      await rows.first().waitFor();
      const listed = await rows.evaluateAll((list) =>
        list.map((row) => ['operation', 'value', 'state', 'backend'].map((key) => row.querySelector(`[data-key="${key}"]`).textContent)),
      );
      assert.equal(listed.length, 2, 'both payments of the sale are listed');
      assert.deepEqual(listed[1], ['PIX', 'R$\u00a031,40', 'Confirmada', 'Entregue (1 envio)']);
      assert.notEqual(listed[0][2], 'Confirmada', 'the interrupted payment is not confirmed');

      // An operation the service does not know is told as such, and may be dropped.
      await page.evaluate(([name, entry]) => sessionStorage.setItem(name, JSON.stringify(entry)), [
        PENDING,
        { ...approvedPix, key: 'not-a-key-the-service-knows' },
      ]);
      await page.reload();
      await page.locator('#result-status[data-status="unknown"]').waitFor();
      assert.match(await page.locator('#result-message').innerText(), /O serviço não tem resultado para esta operação/);
      await page.getByRole('button', { name: 'Dispensar' }).click();
      assert.equal(await remembered(), null);
    }));

  test('a page of an origin the deployment does not list cannot connect', (t) =>
    onPage(t, async (page) => {
      const other = await startDemoServer({
        port: 0,
        cert: readFileSync(path.join(deployment.certificates, 'server_cert.pem')),
        key: readFileSync(path.join(deployment.certificates, 'server_key.pem')),
        tokenKey: deployment.tokenKey,
      });
      try {
        await openPage(page, other);
        // Chromium reports the refused upgrade on the console; it is expected here.
        page.removeAllListeners('console');
        await page.getByText('Atalho de demonstração').click();
        await page.getByRole('button', { name: 'Gerar token de demonstração' }).click();
        await page.waitForFunction(() => document.getElementById('token').value.split('.').length === 3);
        await page.getByRole('button', { name: 'Iniciar sessão' }).click();
        const error = page.locator('#session-error');
        await error.waitFor({ state: 'visible' });
        assert.match(await error.innerText(), /Não foi possível conectar ao serviço/);
        assert.match(deployment.logs(), new RegExp(`origem n.o permitida: ${other.url}`));
      } finally {
        await other.close();
      }
    }));

  test('a session refused for a bad token is shown to the person, and the open one stays', (t) =>
    onPage(t, async (page) => {
      await openSession(page);
      const b64 = (text) => Buffer.from(text).toString('base64url');
      const unsigned = `${b64('{"alg":"HS256","typ":"JWT"}')}.${b64('{"sale_id":1}')}`;
      const signature = createHmac('sha256', 'not the service key').update(unsigned).digest('base64url');
      await page.fill('#token', `${unsigned}.${signature}`);
      await page.getByRole('button', { name: 'Iniciar sessão' }).click();

      const error = page.locator('#session-error');
      await error.waitFor({ state: 'visible' });
      assert.equal(await error.innerText(), 'Acesso não autorizado.');
      assert.match(await page.locator('#session-info').innerText(), /^Sessão ativa/);
      assert.equal(await page.getByRole('button', { name: 'Iniciar operação' }).isDisabled(), false);
    }));
});
