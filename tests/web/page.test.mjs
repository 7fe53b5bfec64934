// The built page (build-web/site) in Debian's chromium, headless, served by a
// static server on the loopback: key scripts in the address, the text screen,
// the canvas against the headless dump of the same script, drive C:'s panel,
// the files kept across reloads, and keys typed as a person types them.
//
// PCBOX_WEB_SITE: the built site (default build-web/site); PCBOX_BINARY: the
// native pcbox for the headless dumps (default build/app/pcbox);
// CHROMIUM: the browser (default: chromium on PATH).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = process.env.PCBOX_WEB_SITE || path.join(root, 'build-web/site');
const pcbox = process.env.PCBOX_BINARY || path.join(root, 'build/app/pcbox');
const samples = path.join(root, 'samples');

// The samples chosen into six slots of vellora's menu, then the menu.
const VELLORA_MENU = '{Space}' + [2, 3, 4, 5, 6].map((n) => '{Down}'.repeat(n) + '{Space}').join('') + '{Enter}';
const TAMBRIX_CAPTURE = 'TAMBRIX{Enter}{Alt+F7}CAP{Enter}DIR{Enter}';

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    const found = spawnSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' });
    if (found.status === 0 && found.stdout.trim()) return found.stdout.trim();
  }
  throw new Error('no chromium on PATH (set CHROMIUM)');
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

// Any static server does; this one serves the site folder and nothing outside it.
function serve(directory) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(directory, name === '/' ? 'index.html' : name);
    if (!file.startsWith(directory + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let server;
let browser;
let base;

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')), 'no built page in ' + site + ' (run scripts/web build)');
  server = await serve(path.resolve(site));
  base = 'http://127.0.0.1:' + server.address().port + '/';
  const asRoot = process.getuid?.() === 0;
  browser = await chromium.launch({
    executablePath: findChromium(),
    // The sandbox stays on, except as root, where chromium will not start with it.
    chromiumSandbox: !asRoot,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

function query(params) {
  return '?' + Object.entries(params).map(([k, v]) => k + '=' + encodeURIComponent(v)).join('&');
}

// A fresh browser profile each time: its own IndexedDB, so C: starts with the samples.
async function openPage(params = {}, context = null) {
  const ctx = context || (await browser.newContext({ acceptDownloads: true }));
  const page = await ctx.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(base + query(params));
  return { page, context: ctx, problems };
}

async function screenText(page) {
  return page.locator('#text-screen').textContent();
}

// Until the run asks for a key that only the person can give.
async function waitForKeysWanted(page) {
  await page.waitForSelector('main[data-waiting="keys"]', { timeout: 60000 });
}

async function waitForEnd(page) {
  await page.waitForSelector('main[data-state="ended"]', { timeout: 60000 });
}

async function downloadFromPanel(page, dosName) {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.locator(`#drive-files tr[data-name="${dosName}"] button`).click(),
  ]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

// The same key script headless, in a copy of the samples: the files it leaves, its final dump and its tone log.
function headless(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcbox-web-'));
  const drive = path.join(dir, 'c');
  const tones = path.join(dir, 'tones.log');
  fs.cpSync(samples, drive, { recursive: true });
  const run = spawnSync(pcbox,
    ['--display', 'headless', '--dump-dir', path.join(dir, 'dumps'), '--tone-log', tones, ...args],
    { cwd: drive, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 124, 'headless run: ' + run.stderr);
  return { drive, dumps: path.join(dir, 'dumps'), tones, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// The canvas's pixels and a PNG's, decoded by the same browser, as RGBA bytes.
async function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
}

async function pngPixels(page, file) {
  const data = fs.readFileSync(file).toString('base64');
  return page.evaluate(async (b64) => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + b64;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return Array.from(context.getImageData(0, 0, image.width, image.height).data);
  }, data);
}

test('VER at the prompt: the version line in #text-screen', async () => {
  const { page, context, problems } = await openPage({ keys: 'VER{Enter}' });
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('Version'));
  const text = await screenText(page);
  const lines = text.split('\n');
  assert.equal(lines.length, 26, 'the 25 lines, each ended by LF');
  assert.ok(lines.slice(0, 25).every((line) => [...line].length === 80));
  assert.match(text, /C:\\>VER\s*\n/);
  assert.match(text, /pcbox DOS Version 5\.00/);
  assert.deepEqual(problems, []);
  await context.close();
});

test('keys typed on the focused screen reach the PC as its keyboard', async () => {
  const { page, context } = await openPage();
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'));
  await page.locator('#screen').click();
  await page.keyboard.type('ver');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('Version'));
  // Capitals and symbols as a US keyboard sends them, and Backspace.
  await page.keyboard.type('DIR X');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Shift+Digit8');
  await page.keyboard.type('.pcx');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('file(s)'));
  const text = await screenText(page);
  assert.match(text, /C:\\>DIR \*\.pcx/);
  assert.match(text, /GARDEN\s+PCX/);
  assert.doesNotMatch(text, /PIC\s+ART/);
  await context.close();
});

test('text pasted into the screen is typed, as the window types the clipboard', async () => {
  const { page, context } = await openPage();
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'));
  await page.locator('#screen').click();
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'ver\r\ndir *.art\n');
    document.getElementById('keyboard').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
  });
  await page.waitForFunction(() => /PIC\s+ART/.test(document.getElementById('text-screen').textContent));
  const text = await screenText(page);
  assert.match(text, /C:\\>ver\s*\n/);
  assert.match(text, /pcbox DOS Version/);
  assert.match(text, /C:\\>dir \*\.art/);
  // Tab is the PC's; Ctrl+Shift+F1 gives the keyboard back to the page.
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keyboard');
  await page.keyboard.press('Control+Shift+F1');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'text-screen');
  await context.close();
});

test("vellora's menu of the samples: the canvas shows what the headless dump shows", async () => {
  const { page, context, problems } = await openPage({ program: 'vellora', keys: VELLORA_MENU });
  await waitForKeysWanted(page);
  assert.equal(await page.locator('#text-screen').getAttribute('data-mode'), 'graphics');
  assert.equal(await screenText(page), '');
  const native = headless(['--keys', VELLORA_MENU, 'vellora']);
  try {
    const expected = await pngPixels(page, path.join(native.dumps, 'final.png'));
    const shown = await canvasPixels(page);
    assert.equal(shown.length, 640 * 350 * 4);
    assert.equal(expected.length, shown.length);
    let differing = 0;
    for (let i = 0; i < shown.length; ++i) if (shown[i] !== expected[i]) ++differing;
    assert.equal(differing, 0, 'canvas bytes that differ from the dump');
    // A menu of pictures, not a blank screen.
    const colours = new Set();
    for (let i = 0; i < shown.length; i += 4) colours.add((shown[i] << 16) | (shown[i + 1] << 8) | shown[i + 2]);
    assert.ok(colours.size > 4, 'colours on the canvas: ' + colours.size);
  } finally {
    native.remove();
  }
  // MENU.VLR, the menu's cache, is written to C: and listed.
  await page.waitForSelector('#drive-files tr[data-name="MENU.VLR"]');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a tambrix capture: DIR lists it, the panel has it, byte for byte as headless', async () => {
  const { page, context } = await openPage({ keys: TAMBRIX_CAPTURE });
  await waitForKeysWanted(page);
  const text = await screenText(page);
  assert.match(text, /TAMBRIX is Resident in Memory/);
  assert.match(text, /CAP\s+PCX\s+\d+/);
  await page.waitForSelector('#drive-files tr[data-name="CAP.PCX"]');
  const capture = await downloadFromPanel(page, 'CAP.PCX');
  assert.equal(capture.name, 'CAP.PCX');
  const native = headless(['--keys', TAMBRIX_CAPTURE]);
  try {
    assert.deepEqual(capture.bytes, fs.readFileSync(path.join(native.drive, 'CAP.PCX')));
    // The opening tones and the high "written" tone, as the tone log has them.
    const tones = await page.evaluate(() => window.pcboxPage.tones.map((t) => t.frequency + ' ' + t.ticks + '\n'));
    assert.equal(tones.join(''), fs.readFileSync(native.tones, 'utf8'));
    assert.deepEqual(tones.map((t) => Number(t.split(' ')[0])), [800, 600, 800, 600, 2500]);
  } finally {
    native.remove();
  }
  await context.close();
});

test('orvanix with the answer PIC converts the sample; the file stays across reloads until cleared', async () => {
  const { page, context } = await openPage({ program: 'orvanix', keys: 'PIC{Enter}' });
  await waitForEnd(page);
  assert.match(await page.locator('#status').textContent(), /orvanix ended with exit code 0\./);
  // The last screen stays.
  assert.match(await screenText(page), /PIC\.art has 640 pixels per line/);
  await page.waitForSelector('#drive-files tr[data-name="PIC.IMG"]');
  const converted = await downloadFromPanel(page, 'PIC.IMG');
  const native = headless(['--keys', 'PIC{Enter}', 'orvanix']);
  try {
    assert.deepEqual(converted.bytes, fs.readFileSync(path.join(native.drive, 'PIC.IMG')));
  } finally {
    native.remove();
  }

  // Kept in the browser: a new visit to the page in the same profile finds it.
  const again = await context.newPage();
  await again.goto(base);
  await again.waitForSelector('#drive-files tr[data-name="PIC.IMG"]');
  await again.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'));
  await again.locator('#screen').click();
  await again.keyboard.type('dir pic.');
  await again.keyboard.press('Shift+Digit8');
  await again.keyboard.press('Enter');
  await again.waitForFunction(() => /PIC\s+IMG/.test(document.getElementById('text-screen').textContent));

  // Cleared: the samples come back, and only they.
  await page.close();
  again.once('dialog', (dialog) => dialog.accept());
  await Promise.all([again.waitForEvent('load'), again.locator('#clear-drive').click()]);
  await again.waitForSelector('#drive-files tr[data-name="GARDEN.PCX"]');
  assert.equal(await again.locator('#drive-files tr[data-name="PIC.IMG"]').count(), 0);
  assert.equal(await again.locator('#drive-files tbody tr').count(), 10);
  await context.close();
});

test('files added by the picker and by dropping are on C:, kept, and downloadable', async () => {
  const { page, context } = await openPage();
  await page.waitForSelector('#drive-files tr[data-name="GARDEN.PCX"]');
  await page.locator('#add-files').setInputFiles([
    { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello from the host\r\n') },
    // Replaces the sample of the same name in another case, as DOS would.
    { name: 'small.pcx', mimeType: 'application/octet-stream', buffer: Buffer.from([10, 5, 1, 8]) },
  ]);
  await page.waitForSelector('#drive-files tr[data-name="notes.txt"]');
  assert.equal(await page.locator('#drive-files tr[data-name="SMALL.PCX"]').count(), 0);
  assert.deepEqual((await downloadFromPanel(page, 'small.pcx')).bytes, Buffer.from([10, 5, 1, 8]));

  const dropped = await page.evaluateHandle(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File(['dropped'], 'DROP.TXT'));
    return transfer;
  });
  await page.dispatchEvent('#drive-panel', 'drop', { dataTransfer: dropped });
  await page.waitForSelector('#drive-files tr[data-name="DROP.TXT"]');

  await page.locator('#screen').click();
  await page.keyboard.type('dir ');
  await page.keyboard.press('Shift+Digit8');
  await page.keyboard.type('.txt');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => /DROP\s+TXT\s+7/.test(document.getElementById('text-screen').textContent));
  const text = await screenText(page);
  assert.match(text, /NOTES\s+TXT\s+21/);

  // Stored: a later visit still has them.
  await page.waitForTimeout(1500);
  const later = await context.newPage();
  await later.goto(base);
  await later.waitForSelector('#drive-files tr[data-name="notes.txt"]');
  assert.deepEqual((await downloadFromPanel(later, 'DROP.TXT')).bytes, Buffer.from('dropped'));
  await context.close();
});

test('a program started by program= ends with its last screen and a line saying how', async () => {
  const keys = '{F10}x';
  const { page, context } = await openPage({ program: 'vellora', keys });
  await waitForEnd(page);
  assert.match(await page.locator('#status').textContent(), /^vellora ended with exit code 0\./);
  const native = headless(['--keys', keys, 'vellora']);
  try {
    assert.equal(await screenText(page), fs.readFileSync(path.join(native.dumps, 'final.txt'), 'utf8'));
  } finally {
    native.remove();
  }
  await context.close();
});

test('the printer output is offered for download', async () => {
  const keys = 'PIC{Enter}NP';
  const { page, context } = await openPage({ program: 'pcxprint', args: '0 0', keys });
  await waitForEnd(page);
  assert.match(await page.locator('#status').textContent(), /pcxprint ended with exit code 0\./);
  await page.waitForSelector('#printer button');
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#printer button').click()]);
  const bytes = fs.readFileSync(await download.path());
  const native = headless(['--keys', keys, 'pcxprint', '0', '0']);
  try {
    assert.deepEqual(bytes, fs.readFileSync(path.join(native.drive, 'LPT1.PRN')));
  } finally {
    native.remove();
  }
  await context.close();
});

test('a bad address or key script is told, and nothing runs', async () => {
  const cases = [
    [{ keys: 'DIR{Entr}' }, /bad key script.*Entr/],
    [{ lpt1: '/etc/passwd' }, /takes program=.*not 'lpt1='/],
    [{ program: 'edlin' }, /unknown program 'edlin'/],
  ];
  for (const [params, message] of cases) {
    const { page, context } = await openPage(params);
    await waitForEnd(page);
    const status = await page.locator('#status').textContent();
    assert.match(status, /^Nothing ran: /);
    assert.match(status, message);
    await context.close();
  }
});

test('two tabs: a file added in one survives the other, the second tab follows, and a clear stays cleared', async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  const { page: first } = await openPage({}, context);
  await first.waitForSelector('main[data-drive="owner"]');
  const { page: second } = await openPage({ program: 'orvanix', keys: 'PIC{Enter}' }, context);
  await second.waitForSelector('main[data-drive="elsewhere"]');
  await first.locator('#add-files').setInputFiles([{ name: 'FROMA.TXT', mimeType: 'text/plain', buffer: Buffer.from('a') }]);
  // The owner's change reaches the other tab's panel.
  await second.waitForSelector('#drive-files tr[data-name="FROMA.TXT"]');
  await waitForEnd(second);
  await second.locator('#take-drive').click();
  await second.waitForSelector('main[data-drive="owner"]');
  await first.waitForSelector('main[data-drive="elsewhere"]');
  // The second tab keeps what its program wrote without its old copy of the rest.
  await first.waitForSelector('#drive-files tr[data-name="PIC.IMG"]');
  const third = await context.newPage();
  await third.goto(base);
  await third.waitForSelector('#drive-files tr[data-name="PIC.IMG"]');
  await third.waitForSelector('#drive-files tr[data-name="FROMA.TXT"]');
  await third.close();

  second.once('dialog', (dialog) => dialog.accept());
  await Promise.all([second.waitForEvent('load'), second.locator('#clear-drive').click()]);
  await second.waitForSelector('#drive-files tr[data-name="GARDEN.PCX"]');
  await first.waitForFunction(() => !document.querySelector('#drive-files tr[data-name="FROMA.TXT"]'));
  // (The second tab's reload ran orvanix again: PIC.IMG is new.)
  const fourth = await context.newPage();
  await fourth.goto(base);
  await fourth.waitForSelector('#drive-files tr[data-name="GARDEN.PCX"]');
  assert.equal(await fourth.locator('#drive-files tr[data-name="FROMA.TXT"]').count(), 0);
  await context.close();
});

test('a reload straight after a capture keeps it', async () => {
  const context = await browser.newContext();
  const { page } = await openPage({ keys: 'TAMBRIX{Enter}{Alt+F7}CAP{Enter}' }, context);
  // The saved tone: the file was closed before it.
  await page.waitForFunction(() => window.pcboxPage.tones.some((t) => t.frequency === 2500) ||
    document.getElementById('pcbox').dataset.tone === '2500');
  await page.reload();
  await page.waitForSelector('#drive-files tr[data-name="CAP.PCX"]');
  await context.close();
});

test('without IndexedDB the page runs for the visit and says nothing is kept', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => Object.defineProperty(window, 'indexedDB', { value: undefined }));
  const { page, problems } = await openPage({ program: 'orvanix', keys: 'PIC{Enter}' }, context);
  await waitForEnd(page);
  assert.match(await page.locator('#status').textContent(), /orvanix ended with exit code 0\./);
  assert.match(await page.locator('#drive-message').textContent(), /not kept/);
  await page.waitForSelector('#drive-files tr[data-name="PIC.IMG"]');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a phone: a tap raises the keyboard, typed text and the key row reach the PC, nothing scrolls sideways', async () => {
  const context = await browser.newContext({ viewport: { width: 375, height: 667 }, hasTouch: true, isMobile: true });
  const { page } = await openPage({}, context);
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'));
  await page.locator('#screen').tap();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keyboard');
  assert.ok(await page.locator('#key-row').isVisible());
  // A soft keyboard's text comes without key codes.
  await page.keyboard.insertText('VEX');
  await page.evaluate(() => {
    const keys = document.getElementById('keyboard');
    keys.dispatchEvent(new InputEvent('beforeinput', { inputType: 'deleteContentBackward', bubbles: true, cancelable: true }));
    keys.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: '', bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => /C:\\>VE\s*\n/.test(document.getElementById('text-screen').textContent));
  await page.keyboard.insertText('VER');
  await page.evaluate(() => document.getElementById('keyboard').dispatchEvent(
    new InputEvent('beforeinput', { inputType: 'insertLineBreak', bubbles: true, cancelable: true })));
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('Version'));
  assert.match(await screenText(page), /C:\\>VER\s*\n/);
  // The key row's keys go to the PC too: Tab is typed at the prompt.
  await page.locator('#key-row button[data-key="Tab"]').tap();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keyboard');
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(widths[0] <= widths[1], 'page width ' + widths[0] + ' in a ' + widths[1] + ' px viewport');
  await context.close();
});

test('characters beyond ASCII: ?keys=café and typed é arrive by Alt and the keypad', async () => {
  const { page, context } = await openPage({ keys: 'ECHO café' });
  await waitForKeysWanted(page);
  assert.match(await screenText(page), /C:\\>ECHO café/);
  await page.locator('#screen').click();
  await page.keyboard.insertText('ñ£');
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('caféñ£'.slice(0, 0) + 'ECHO caféñ£'));
  await context.close();
});

test('a long key script says how many keys are left and stops on Esc or its button', async () => {
  for (const how of ['button', 'Esc']) {
    const { page, context } = await openPage({ keys: '{tick 999999}VER{Enter}' });
    await page.waitForSelector('#stop-script');
    assert.match(await page.locator('#status').textContent(), /5 keys left/);
    if (how === 'button') {
      await page.locator('#stop-script').click();
    } else {
      await page.locator('#screen').click();
      await page.keyboard.press('Escape');
    }
    await page.waitForFunction(() => document.getElementById('pcbox').dataset.scriptLeft === '0');
    await page.locator('#screen').click();
    await page.keyboard.type('cls');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => /^C:\\>\s*\n/.test(document.getElementById('text-screen').textContent));
    assert.doesNotMatch(await screenText(page), /Version/);
    await context.close();
  }
});

test('bad characters in the address are refused with the page\'s message', async () => {
  const cases = [
    ['?keys=VER%00{Enter}', /a NUL \(%00\) in the address/],
    ['?program=orvanix%00nope', /a NUL \(%00\) in the address/],
    ['?keys=A&keys=B', /'keys=' is given twice/],
    ['?keys=%E2%82%AC', /U\+20AC\) at position 1 is not in code page 437/],
  ];
  for (const [address, message] of cases) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(base + address);
    await waitForEnd(page);
    const status = await page.locator('#status').textContent();
    assert.match(status, /^Nothing ran: /);
    assert.match(status, message);
    await context.close();
  }
});

// The pages of pcxprint's job natively, as PNG and PDF, on the given paper.
function nativePages(keys, args, paper) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcbox-web-print-'));
  const drive = path.join(dir, 'c');
  fs.cpSync(samples, drive, { recursive: true });
  fs.mkdirSync(path.join(dir, 'png'));
  for (const target of ['png:' + path.join(dir, 'png'), 'pdf:' + path.join(dir, 'native.pdf')]) {
    const run = spawnSync(pcbox, ['--display', 'headless', '--paper', paper, '--lpt1', target, '--keys', keys, ...args],
      { cwd: drive, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
  }
  return { dir, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

// The files of a ZIP, unpacked into a folder of `dir` (by Python's zipfile, as the build has Python).
function unzip(zip, dir) {
  const into = fs.mkdtempSync(path.join(dir, 'zip-'));
  const run = spawnSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); ' +
    'print("\\n".join(z.namelist())); z.extractall(sys.argv[2])', zip, into], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const names = run.stdout.trim().split('\n').filter(Boolean);
  return { names, files: names.map((n) => path.join(into, n)) };
}

// Pixels that differ between two PNG files, decoded by the browser (or -1 for other sizes).
async function differingPixels(page, a, b) {
  return page.evaluate(async ([first, second]) => {
    async function decode(b64) {
      const image = new Image();
      image.src = 'data:image/png;base64,' + b64;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return context.getImageData(0, 0, image.width, image.height).data;
    }
    const [x, y] = [await decode(first), await decode(second)];
    if (x.length !== y.length) return -1;
    let differing = 0;
    for (let i = 0; i < x.length; ++i) if (x[i] !== y[i]) ++differing;
    return differing;
  }, [fs.readFileSync(a).toString('base64'), fs.readFileSync(b).toString('base64')]);
}

function pdfToPbm(pdf, out) {
  const run = spawnSync('pdftoppm', ['-r', '300', '-mono', pdf, out], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return fs.readdirSync(path.dirname(out)).filter((f) => f.startsWith(path.basename(out)) && f.endsWith('.pbm')).sort()
    .map((f) => fs.readFileSync(path.join(path.dirname(out), f)));
}

test('the printed pages as PNG and PDF are the native printer\'s pages', async () => {
  const keys = 'PIC{Enter}NP';
  const { page, context } = await openPage({ program: 'pcxprint', args: '0 0', keys });
  await waitForEnd(page);
  await page.waitForSelector('#print-pdf');
  for (const paper of ['letter', 'a4']) {
    const native = nativePages(keys, ['pcxprint', '0', '0'], paper);
    try {
      await page.selectOption('#paper', paper);
      const [zip] = await Promise.all([page.waitForEvent('download'), page.locator('#print-png').click()]);
      assert.equal(zip.suggestedFilename(), 'LPT1.ZIP');
      const png = unzip(await zip.path(), native.dir);
      assert.deepEqual(png.names, ['PAGE001.PNG']);
      assert.equal(await differingPixels(page, png.files[0], path.join(native.dir, 'png', 'PAGE001.PNG')), 0, paper);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'keyboard');

      const [pdf] = await Promise.all([page.waitForEvent('download'), page.locator('#print-pdf').click()]);
      const webPdf = path.join(native.dir, 'web.pdf');
      fs.copyFileSync(await pdf.path(), webPdf);
      const webPages = pdfToPbm(webPdf, path.join(native.dir, 'w'));
      const nativeRendered = pdfToPbm(path.join(native.dir, 'native.pdf'), path.join(native.dir, 'n'));
      assert.equal(webPages.length, nativeRendered.length);
      webPages.forEach((bytes, i) => assert.ok(bytes.equals(nativeRendered[i]), 'PDF page ' + (i + 1) + ' on ' + paper));
    } finally {
      native.remove();
    }
  }
  await context.close();
});

// ---- the embedding module, pcbox.mjs

// The ART picture that embed.html gives its orvanix: 64 x 16 pixels of stripes.
function stripesArt() {
  const art = Buffer.alloc(8 + 16 * 8);
  art.set([17, 0, 63, 0, 0, 0, 16, 0]);
  for (let i = 8; i < art.length; ++i) art[i] = (i >> 3) & 1 ? 0xF0 : 0x0F;
  return art;
}

// A native run in an empty drive holding `files`: its files afterwards and its final dump.
function headlessWith(files, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pcbox-web-embed-'));
  const drive = path.join(dir, 'c');
  fs.mkdirSync(drive);
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(drive, name), bytes);
  const run = spawnSync(pcbox, ['--display', 'headless', '--dump-dir', path.join(dir, 'dumps'), ...args],
    { cwd: drive, encoding: 'utf8' });
  return { drive, dumps: path.join(dir, 'dumps'), status: run.status, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

test('embed.html: two PCs side by side, files in and out as natively, the exit status, a screenshot as the dump', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(base + 'embed.html');
  await page.waitForFunction(() => document.getElementById('orvanix-result').dataset.status !== undefined, null,
    { timeout: 60000 });
  assert.equal(await page.locator('#orvanix-result').getAttribute('data-status'), '0');
  assert.match(await page.locator('#orvanix-pc').textContent(), /STRIPES\.art has 64 pixels per line and 16 lines/);
  const native = headlessWith({ 'STRIPES.ART': stripesArt() }, ['--keys', 'STRIPES{Enter}', 'orvanix']);
  try {
    const img = Buffer.from(await page.evaluate(() => Array.from(window.pcs.orvanix.readFile('c:\\stripes.img'))));
    const expected = fs.readFileSync(path.join(native.drive, 'STRIPES.IMG'));
    assert.deepEqual(img, expected);
    assert.match(await page.locator('#orvanix-result').textContent(),
      new RegExp('exit code 0; STRIPES\\.IMG has ' + expected.length + ' bytes'));
    // Each PC has its own drive: the samples are on vellora's, not on orvanix's.
    const [left, right] = await page.evaluate(() => [window.pcs.orvanix, window.pcs.vellora].map((pc) =>
      pc.listFiles().map((f) => f.path)));
    assert.deepEqual(left, ['C:\\STRIPES.ART', 'C:\\STRIPES.IMG']);
    assert.ok(right.includes('C:\\GARDEN.PCX') && !right.includes('C:\\STRIPES.ART'));
  } finally {
    native.remove();
  }
  // vellora's menu, screenshot() against the native dump of the same keys.
  await page.waitForFunction(() => window.pcs.vellora.waitingForKeys, null, { timeout: 60000 });
  const shot = await page.evaluate(async () => btoa(String.fromCharCode(...await window.pcs.vellora.screenshot())));
  const nativeMenu = headless(['--keys', VELLORA_MENU, 'vellora']);
  try {
    const shotFile = path.join(nativeMenu.drive, 'shot.png');
    fs.writeFileSync(shotFile, Buffer.from(shot, 'base64'));
    assert.equal(await differingPixels(page, shotFile, path.join(nativeMenu.dumps, 'final.png')), 0);
  } finally {
    nativeMenu.remove();
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('the module\'s API: writeFile, type and press drive a PC; exit, screen and print events; stop', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + 'embed.html');
  await page.waitForFunction(() => window.pcs && window.pcs.vellora.waitingForKeys, null, { timeout: 60000 });
  const result = await page.evaluate(async () => {
    const { createPcbox } = await import('./pcbox.mjs');
    const holder = document.createElement('div');
    document.body.appendChild(holder);
    const events = [];
    const pc = await createPcbox(holder, { samples: false, files: { 'C:\\DATA\\IN.TXT': new TextEncoder().encode('hi') } });
    for (const type of ['exit', 'screen', 'print']) pc.addEventListener(type, (e) => events.push(type));
    const ended = new Promise((resolve) => pc.addEventListener('exit', (e) => resolve(e.detail.status)));
    pc.writeFile('c:\\new.txt', new Uint8Array([1, 2, 3]));
    const refused = pc.type('ECHO €');
    pc.type('DIR DATA');
    pc.press('Enter');
    pc.type('EXIT');
    pc.press('Enter');
    const status = await ended;
    const files = pc.listFiles();
    const text = pc.text();
    pc.stop();
    return { refused, status, files, text, events: [...new Set(events)], state: pc.state };
  });
  assert.equal(result.refused, false);
  assert.equal(result.status, 0);
  assert.deepEqual(result.files, [{ path: 'C:\\DATA\\IN.TXT', size: 2 }, { path: 'C:\\new.txt', size: 3 }]);
  assert.match(result.text, /C:\\>DIR DATA[^]*IN\s+TXT\s+2/);
  assert.deepEqual(result.events.sort(), ['exit', 'screen']);
  assert.equal(result.state, 'stopped');
  await context.close();
});

// ---- offline, installable, and a new build replacing the cached one

// Until `check` (async) gives true, for at most 30 s.
async function until(check) {
  for (const end = Date.now() + 30000; Date.now() < end; await new Promise((r) => setTimeout(r, 100)))
    if (await check()) return;
  throw new Error('timed out waiting for ' + check);
}

test('after one visit the page starts offline; the manifest offers install; a new build replaces the old whole', async () => {
  // A copy of the site of its own, so that a "new build" can be made of it.
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'pcbox-web-site-'));
  fs.cpSync(site, copy, { recursive: true });
  const own = await serve(path.resolve(copy));
  const origin = 'http://127.0.0.1:' + own.address().port + '/';
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(origin);
    await page.evaluate(() => navigator.serviceWorker.ready);
    // The manifest: a name, icons the browser can fetch, start_url and display.
    const manifest = JSON.parse(fs.readFileSync(path.join(copy, 'manifest.webmanifest'), 'utf8'));
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.start_url, './');
    assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512'));
    assert.ok(manifest.icons.some((icon) => icon.sizes === '192x192'));
    for (const icon of manifest.icons) assert.ok(fs.existsSync(path.join(copy, icon.src)), icon.src);
    assert.equal(await page.locator('link[rel="manifest"]').getAttribute('href'), 'manifest.webmanifest');
    // What chromium checks before it offers to install the page.
    const cdp = await context.newCDPSession(page);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    // (A test's browser context is a private one, where chromium never installs.)
    assert.deepEqual(installabilityErrors.filter((e) => e.errorId !== 'in-incognito'), []);

    // The network gone: a new visit still starts the PC, the prompt and the samples.
    await context.setOffline(true);
    const offline = await context.newPage();
    await offline.goto(origin + '?keys=VER%7BEnter%7D');
    await offline.waitForFunction(() => document.getElementById('text-screen').textContent.includes('Version'),
      null, { timeout: 60000 });
    await offline.waitForSelector('#drive-files tr[data-name="GARDEN.PCX"]');
    await offline.screenshot({ path: process.env.PCBOX_WEB_SHOTS ? path.join(process.env.PCBOX_WEB_SHOTS, 'offline.png') : path.join(copy, 'offline.png') });
    await offline.close();
    await context.setOffline(false);

    // A new build: another page and another worker version. The next visit after the
    // worker has taken it in has all of the new build.
    fs.writeFileSync(path.join(copy, 'index.html'),
      fs.readFileSync(path.join(copy, 'index.html'), 'utf8').replace('<main id="pcbox"', '<main data-build="new" id="pcbox"'));
    fs.writeFileSync(path.join(copy, 'sw.js'),
      fs.readFileSync(path.join(copy, 'sw.js'), 'utf8').replace(/const VERSION = '[0-9a-f]+'/, "const VERSION = 'new'"));
    fs.appendFileSync(path.join(copy, 'fflate.mjs'), '\n// the new build\n');
    const files = JSON.parse(/const FILES = (\[.*\]);/.exec(fs.readFileSync(path.join(copy, 'sw.js'), 'utf8'))[1]
      .replace(/'/g, '"'));
    await page.reload();
    await until(() => page.evaluate(async (count) => {
      const registration = await navigator.serviceWorker.getRegistration();
      return (await caches.keys()).includes('pcbox-site-new') &&
        (await (await caches.open('pcbox-site-new')).keys()).length === count &&
        registration && registration.active && !registration.installing && !registration.waiting;
    }, files.length));
    await context.setOffline(true);
    const later = await context.newPage();
    await later.goto(origin);
    await later.waitForSelector('main[data-build="new"]', { timeout: 30000 });
    await later.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'),
      null, { timeout: 60000 });
    // Never a mix: the page that started with the old build still gets the old build's files, the new one the new.
    const lateFile = (p) => p.evaluate(async () => (await (await fetch('fflate.mjs')).text()).includes('the new build'));
    assert.equal(await lateFile(later), true);
    assert.equal(await lateFile(page), false);
  } finally {
    await context.close();
    own.close();
    fs.rmSync(copy, { recursive: true, force: true });
  }
});

// ---- the printer's jobs

test('two prints in one visit are two jobs, each with its page, as the native printer gives them', async () => {
  const keys = 'PCXPRINT 0 0{Enter}PIC{Enter}NPPCXPRINT 0 0{Enter}PIC{Enter}NP';
  const { page, context } = await openPage({ keys });
  // Nothing printed yet: the printer's buttons are not there to be found.
  await page.waitForSelector('#printer');
  assert.equal(await page.locator('#print-pdf').isVisible(), false);
  assert.equal(await page.locator('#print-png').isVisible(), false);
  await page.waitForSelector('#printer-jobs li[data-job="2"]', { timeout: 60000 });
  await waitForKeysWanted(page);
  assert.deepEqual(await page.locator('#printer-jobs li').allTextContents(),
    ['Job 1, 1 page: PDF PNG (ZIP)', 'Job 2, 1 page: PDF PNG (ZIP)']);
  const native = nativePages(keys + 'EXIT{Enter}', [], 'letter');
  try {
    const nativePngs = fs.readdirSync(path.join(native.dir, 'png')).sort();
    assert.deepEqual(nativePngs, ['PAGE001.PNG', 'PAGE002.PNG']);
    const [zip] = await Promise.all([page.waitForEvent('download'), page.locator('#print-png').click()]);
    const pages = unzip(await zip.path(), native.dir);
    assert.deepEqual(pages.names, nativePngs);
    for (let i = 0; i < nativePngs.length; ++i)
      assert.equal(await differingPixels(page, pages.files[i], path.join(native.dir, 'png', nativePngs[i])), 0);
    // One job's pages on their own: the second job's page is the native second page.
    const [second] = await Promise.all([page.waitForEvent('download'),
      page.locator('#printer-jobs li[data-job="2"] button', { hasText: 'PNG' }).click()]);
    assert.equal(second.suggestedFilename(), 'LPT1-2.ZIP');
    const only = unzip(await second.path(), native.dir);
    assert.deepEqual(only.names, ['PAGE001.PNG']);
    assert.equal(await differingPixels(page, only.files[0], path.join(native.dir, 'png', 'PAGE002.PNG')), 0);
    if (process.env.PCBOX_WEB_SHOTS) await page.screenshot({ path: path.join(process.env.PCBOX_WEB_SHOTS, 'jobs.png'), fullPage: true });
  } finally {
    native.remove();
  }
  // The jobs are kept with the file: a later visit offers the same two.
  const later = await context.newPage();
  await later.goto(base);
  await later.waitForSelector('#printer-jobs li[data-job="2"]');
  await context.close();
});

// ---- storage edges

test('an IndexedDB that never answers: the PC starts within seconds, its files in memory, and says so', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => { indexedDB.open = () => ({}); });
  const { page } = await openPage({ program: 'orvanix', keys: 'PIC{Enter}' }, context);
  await waitForEnd(page);
  assert.match(await page.locator('#status').textContent(), /orvanix ended with exit code 0\./);
  assert.match(await page.locator('#drive-message').textContent(), /not kept/);
  assert.match(await page.locator('#drive-note').textContent(), /not kept/);
  await page.waitForSelector('#drive-files tr[data-name="PIC.IMG"]');
  await context.close();
});

test('a save the browser refuses (its quota): every tab shows one "not kept" state', async () => {
  const context = await browser.newContext();
  // The storage refuses puts once a tab says so, as a full quota does.
  await context.addInitScript(() => {
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function () {
      if (localStorage.getItem('quota-full')) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      return put.apply(this, arguments);
    };
  });
  const { page: first } = await openPage({}, context);
  await first.waitForSelector('main[data-drive="owner"]');
  const { page: second } = await openPage({}, context);
  await second.waitForSelector('main[data-drive="elsewhere"]');
  await first.evaluate(() => localStorage.setItem('quota-full', '1'));
  await first.locator('#add-files').setInputFiles([{ name: 'BIG.TXT', mimeType: 'text/plain', buffer: Buffer.from('x') }]);
  for (const page of [first, second]) {
    await page.waitForSelector('main[data-kept="no"]');
    assert.match(await page.locator('#drive-note').textContent(), /full: the files are in memory for this visit and are not kept/);
    assert.match(await page.locator('#drive-message').textContent(), /not kept/);
    assert.doesNotMatch(await page.locator('#drive-note').textContent(), /kept in this browser until you clear/);
  }
  await context.close();
});

test('without Web Locks (plain HTTP under another name) one tab still keeps the drive', async () => {
  const context = await browser.newContext();
  await context.addInitScript(() => Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined }));
  const { page: first } = await openPage({}, context);
  await first.waitForSelector('main[data-drive="owner"]');
  const { page: second } = await openPage({}, context);
  await second.waitForSelector('main[data-drive="elsewhere"]');
  assert.equal(await first.getAttribute('main', 'data-drive'), 'owner');
  // Taken over, and back to the first when the second closes.
  await second.locator('#take-drive').click();
  await second.waitForSelector('main[data-drive="owner"]');
  await first.waitForSelector('main[data-drive="elsewhere"]');
  await second.close();
  await first.waitForSelector('main[data-drive="owner"]');
  await context.close();
});

// ---- accessible, and starting again

test('axe-core finds no violation on the page, and every button is a 44 px touch target', async () => {
  const { page, context } = await openPage({ program: 'pcxprint', args: '0 0', keys: 'PIC{Enter}NP' });
  await waitForEnd(page);
  await page.waitForSelector('#printer-jobs li');
  await page.addScriptTag({ path: path.join(here, 'node_modules/axe-core/axe.min.js') });
  const violations = await page.evaluate(async () => (await window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
    rules: { 'target-size': { enabled: true }, 'label-content-name-mismatch': { enabled: true } },
  })).violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', ')));
  assert.deepEqual(violations, []);
  const small = await page.evaluate(() => Array.from(document.querySelectorAll('button, select, label.button'))
    .filter((b) => b.offsetParent !== null).map((b) => [b.textContent, b.getBoundingClientRect()])
    .filter(([, r]) => r.width < 44 || r.height < 44).map(([t, r]) => t + ' ' + r.width + 'x' + r.height));
  assert.deepEqual(small, []);
  assert.equal(await page.locator('h1').count(), 1);
  // The demo of two embedded PCs too.
  const demo = await context.newPage();
  await demo.goto(base + 'embed.html');
  await demo.waitForFunction(() => window.pcs && window.pcs.vellora.waitingForKeys, null, { timeout: 60000 });
  await demo.addScriptTag({ path: path.join(here, 'node_modules/axe-core/axe.min.js') });
  assert.deepEqual(await demo.evaluate(async () => (await window.axe.run(document, {
    runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'] },
  })).violations.map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '))), []);
  await context.close();
});

test('"Start again" after a bad address starts without the bad part', async () => {
  const { page, context } = await openPage({ program: 'edlin' });
  await waitForEnd(page);
  assert.match(await page.locator('#status').textContent(), /^Nothing ran: .*unknown program 'edlin'/);
  await Promise.all([page.waitForEvent('load'), page.locator('#start-again').click()]);
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'));
  assert.equal(new URL(page.url()).search, '');
  assert.notEqual(await page.getAttribute('main', 'data-state'), 'ended');
  await context.close();
});

// ---- files open for writing are never stored half

// A one-plane 1-bit PCX of 2400 x 30000 pixels (each row one RLE-packed pattern): 9 MB of printer data.
function bigPcx() {
  const header = Buffer.alloc(128);
  header[0] = 10;
  header[1] = 5;
  header[2] = 1;
  header[3] = 1;
  header.writeUInt16LE(2399, 8);
  header.writeUInt16LE(29999, 10);
  header.writeUInt16LE(300, 12);
  header.writeUInt16LE(300, 14);
  header[65] = 1;
  header.writeUInt16LE(300, 66);
  header.writeUInt16LE(1, 68);
  const row = Buffer.from([0xFF, 0x55, 0xFF, 0xAA, 0xFF, 0x55, 0xFF, 0xAA, 0xF0, 0x0F]);
  return Buffer.concat([header, Buffer.concat(Array(30000).fill(row))]);
}

// The stored copy of a file of C: (its size), or -1 when none is stored.
function storedSize(page, name) {
  return page.evaluate((key) => new Promise((resolve, reject) => {
    const opening = indexedDB.open('pcbox-drive', 1);
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const get = opening.result.transaction('files').objectStore('files').get(key);
      get.onsuccess = () => { opening.result.close(); resolve(get.result ? get.result.data.length : -1); };
      get.onerror = () => reject(get.error);
    };
  }), name);
}

test('a reload 0-1000 ms after a 9 MB print keeps the printer file whole or as it was, never half', async () => {
  const picture = bigPcx();
  const native = headlessWith({ 'BIG.PCX': picture }, ['--keys', '\\BIG{Enter}P', 'pcxprint', '0', '0']);
  const whole = fs.statSync(path.join(native.drive, 'LPT1.PRN')).size;
  native.remove();
  assert.ok(whole > 9e6, 'the native print: ' + whole + ' bytes');
  const seen = [];
  for (let attempt = 0; attempt < 10; ++attempt) {
    const delay = Math.round(attempt * 1000 / 9);
    const { page, context } = await openPage();
    await page.waitForSelector('main[data-drive="owner"]');
    await page.locator('#add-files').setInputFiles([{ name: 'BIG.PCX', mimeType: 'image/x-pcx', buffer: picture }]);
    await until(async () => (await storedSize(page, 'BIG.PCX')) === picture.length);
    await page.locator('#screen').click();
    for (const line of ['PCXPRINT 0 0', '\\BIG']) {
      await page.keyboard.type(line);
      await page.keyboard.press('Enter');
    }
    await page.keyboard.type('P');
    await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes(',...ALL DONE') ||
      (typeof window.pcboxPage.text === 'function' && window.pcboxPage.text().includes(',...ALL DONE')), null,
    { polling: 'raf', timeout: 60000 });
    await page.waitForTimeout(delay);
    await page.goto(base);
    const size = await storedSize(page, 'LPT1.PRN');
    seen.push(delay + ' ms: ' + size);
    assert.ok(size === -1 || size === whole, 'stored LPT1.PRN after a reload ' + delay + ' ms after the print: ' + size +
      ' bytes of ' + whole);
    await context.close();
  }
  console.log('# reloads after the print (delay: stored bytes): ' + seen.join(', '));
});

// The samples' mark in the stored drive (true once they were laid out and kept).
function samplesMark(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const opening = indexedDB.open('pcbox-drive', 1);
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const get = opening.result.transaction('meta').objectStore('meta').get('samples');
      get.onsuccess = () => { opening.result.close(); resolve(get.result === true); };
      get.onerror = () => reject(get.error);
    };
  }));
}

test('"Clear stored files" with two tabs, in either: that tab keeps the drive, the mark is written, later files stay', async () => {
  for (const clearing of ['owner', 'other']) {
    const context = await browser.newContext();
    const { page: first } = await openPage({}, context);
    await first.waitForSelector('main[data-drive="owner"]');
    const { page: second } = await openPage({}, context);
    await second.waitForSelector('main[data-drive="elsewhere"]');
    await first.locator('#add-files').setInputFiles([{ name: 'OLD.TXT', mimeType: 'text/plain', buffer: Buffer.from('o') }]);
    await second.waitForSelector('#drive-files tr[data-name="OLD.TXT"]');
    const [clearer, other] = clearing === 'owner' ? [first, second] : [second, first];
    clearer.once('dialog', (dialog) => dialog.accept());
    await Promise.all([clearer.waitForEvent('load'), clearer.locator('#clear-drive').click()]);
    await clearer.waitForSelector('main[data-drive="owner"]');
    await other.waitForSelector('main[data-drive="elsewhere"]');
    await clearer.waitForSelector('#drive-files tr[data-name="GARDEN.PCX"]');
    assert.equal(await clearer.locator('#drive-files tr[data-name="OLD.TXT"]').count(), 0, clearing);
    await other.waitForFunction(() => !document.querySelector('#drive-files tr[data-name="OLD.TXT"]'));
    assert.equal(await samplesMark(clearer), true, clearing);
    // A file added after the clear is there on the next visit.
    await clearer.locator('#add-files').setInputFiles([{ name: 'NEW.TXT', mimeType: 'text/plain', buffer: Buffer.from('n') }]);
    await other.waitForSelector('#drive-files tr[data-name="NEW.TXT"]');
    await first.close();
    await second.close();
    const next = await context.newPage();
    await next.goto(base);
    await next.waitForSelector('#drive-files tr[data-name="NEW.TXT"]');
    await next.waitForSelector('#drive-files tr[data-name="GARDEN.PCX"]');
    assert.equal(await next.locator('#drive-files tr[data-name="OLD.TXT"]').count(), 0, clearing);
    await context.close();
  }
});

// ---- keys by the visitor's layout

// Key events as a browser sends them for a keyboard layout: [key, code, extra event fields].
async function sendKeys(page, events) {
  await page.evaluate((list) => {
    const target = document.getElementById('keyboard');
    for (const [key, code, extra] of list) {
      const init = Object.assign({ key, code, bubbles: true, cancelable: true }, extra || {});
      target.dispatchEvent(new KeyboardEvent('keydown', init));
      target.dispatchEvent(new KeyboardEvent('keyup', init));
    }
  }, events);
}

test('keys by the visitor\'s layout: French and German keys type their characters; Caps Lock follows the host', async () => {
  const { page, context } = await openPage();
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'));
  await page.locator('#screen').click();
  const bells = await page.evaluateHandle(() => {
    const heard = [];
    window.pcboxPage.addEventListener('bell', () => heard.push(1));
    return heard;
  });
  // AZERTY: "vellora" (a is the US Q key), a space, Shift with the & key gives 1.
  await sendKeys(page, [['v', 'KeyV'], ['e', 'KeyE'], ['l', 'KeyL'], ['l', 'KeyL'], ['o', 'KeyO'], ['r', 'KeyR'],
    ['a', 'KeyQ'], [' ', 'Space']]);
  await page.evaluate(() => document.getElementById('keyboard').dispatchEvent(
    new KeyboardEvent('keydown', { key: 'Shift', code: 'ShiftLeft', shiftKey: true, bubbles: true, cancelable: true })));
  await sendKeys(page, [['1', 'Digit1', { shiftKey: true }], ['A', 'KeyQ', { shiftKey: true }]]);
  await page.evaluate(() => document.getElementById('keyboard').dispatchEvent(
    new KeyboardEvent('keyup', { key: 'Shift', code: 'ShiftLeft', bubbles: true, cancelable: true })));
  // QWERTZ: z is the US Y key, ü the US [ key; the host's Caps Lock on gives capitals, and the PC's is on too.
  await sendKeys(page, [['z', 'KeyY'], ['ü', 'BracketLeft'], ['Z', 'KeyY', { modifierCapsLock: true }],
    ['M', 'KeyM', { modifierCapsLock: true }], ['m', 'KeyM', { modifierCapsLock: true, shiftKey: true }]]);
  await page.waitForFunction(() => /C:\\>vellora 1AzüZMm/.test(window.pcboxPage.text()));
  // Caps Lock off on the host: off on the PC.
  await sendKeys(page, [['q', 'KeyA']]);
  await page.waitForFunction(() => /C:\\>vellora 1AzüZMmq/.test(window.pcboxPage.text()));
  // € (AltGr+E on both): code page 437 lacks it, so it is refused with a notice and the bell.
  await sendKeys(page, [['€', 'KeyE', { modifierAltGraph: true, ctrlKey: true, altKey: true }]]);
  await page.waitForFunction(() => /'€' \(U\+20AC\) is not in code page 437/.test(document.getElementById('status').textContent));
  assert.equal(await bells.evaluate((heard) => heard.length), 1);
  // Keys without a character (Backspace, the arrows, F-keys) go by their place.
  await sendKeys(page, [['Backspace', 'Backspace']]);
  await page.waitForFunction(() => /C:\\>vellora 1AzüZMm\s*\n/.test(window.pcboxPage.text()));
  await context.close();
});

test('several PCs on one page with named stores: each store has one owner, and each keeps its own files', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(base + 'embed.html');
  await page.waitForFunction(() => window.pcs && window.pcs.vellora.waitingForKeys, null, { timeout: 60000 });
  const states = await page.evaluate(async () => {
    const { createPcbox } = await import('./pcbox.mjs');
    const make = (storage) => {
      const holder = document.createElement('div');
      document.body.appendChild(holder);
      return createPcbox(holder, { storage, samples: false });
    };
    const a = await make('store-a');
    const b = await make('store-b');
    const again = await make('store-a');
    a.writeFile('C:\\A.TXT', new Uint8Array([65]));
    await new Promise((resolve) => setTimeout(resolve, 500));
    const result = [a.drive.state, b.drive.state, again.drive.state, again.listFiles().map((f) => f.path),
      b.listFiles().map((f) => f.path)];
    for (const pc of [a, b, again]) pc.stop();
    return result;
  });
  assert.deepEqual(states, ['owner', 'owner', 'elsewhere', ['C:\\A.TXT'], []]);
  // Kept: a PC of the same store on a later page finds the file.
  const later = await context.newPage();
  await later.goto(base + 'embed.html');
  const files = await later.evaluate(async () => {
    const { createPcbox } = await import('./pcbox.mjs');
    const pc = await createPcbox(document.body.appendChild(document.createElement('div')), { storage: 'store-a', samples: false });
    return pc.listFiles().map((f) => f.path);
  });
  assert.deepEqual(files, ['C:\\A.TXT']);
  await context.close();
});
