// The page's speed, as a visitor meets it: what it downloads, how soon the
// first screen shows, and how long a key takes to reach the screen. Run by
// hand after scripts/web build:  node tests/web/bench.mjs
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.env.PCBOX_WEB_SITE || path.join(here, '../../build-web/site'));
const ROUNDS = 5;
const KEYS = 40;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const found = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' });
  if (found.status !== 0) throw new Error('no chromium on PATH (set CHROMIUM)');
  return found.stdout.trim();
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

let raw = 0;
let gzipped = 0;
for (const name of fs.readdirSync(site)) {
  const data = fs.readFileSync(path.join(site, name));
  raw += data.length;
  gzipped += zlib.gzipSync(data, { level: 9 }).length;
  console.log(`${name.padEnd(12)} ${String(data.length).padStart(9)} bytes`);
}
console.log(`what a visitor downloads: ${(raw / 1024).toFixed(0)} KiB (${(gzipped / 1024).toFixed(0)} KiB gzipped)`);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return response.writeHead(404).end();
  response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

const browser = await chromium.launch({
  executablePath: findChromium(),
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});

const firstScreen = [];
const keyToFrame = [];
for (let round = 0; round < ROUNDS; ++round) {
  const context = await browser.newContext();
  const page = await context.newPage();
  // Each change of the text screen (drawn in the same step as its frame) and each key, on the page's clock.
  await page.addInitScript(() => {
    window.benchTexts = [];
    window.benchKeys = [];
    document.addEventListener('keydown', () => window.benchKeys.push(performance.now()), true);
    document.addEventListener('DOMContentLoaded', () => {
      const screen = document.getElementById('text-screen');
      new MutationObserver(() => window.benchTexts.push({ at: performance.now(), text: screen.textContent }))
        .observe(screen, { childList: true, characterData: true, subtree: true });
    });
  });
  await page.goto(base);
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('C:\\>'));
  firstScreen.push(await page.evaluate(() => window.benchTexts.find((t) => t.text.includes('C:\\>')).at));
  await page.locator('#screen').click();
  for (let i = 0; i < KEYS; ++i) {
    const before = await page.evaluate(() => window.benchTexts.length);
    await page.keyboard.press(i % 10 === 9 ? 'Backspace' : 'KeyA');
    await page.waitForFunction((n) => window.benchTexts.length > n, before);
    await page.waitForTimeout(30);
  }
  // For each key: from the key event to the screen that shows it.
  keyToFrame.push(...(await page.evaluate(() =>
    window.benchKeys.map((at) => (window.benchTexts.find((t) => t.at >= at) || { at: NaN }).at - at)
      .filter((ms) => !Number.isNaN(ms)))));
  await context.close();
}
await browser.close();
server.close();

console.log(`the prompt on the screen: median ${median(firstScreen).toFixed(0)} ms after the page's start (${firstScreen.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`key to the frame that shows it: median ${median(keyToFrame).toFixed(1)} ms, worst ${Math.max(...keyToFrame).toFixed(1)} ms over ${keyToFrame.length} keys (a frame is 16.7 ms)`);
