// One program's run in the page, timed, for scripts/bench's row of the page
// against the native build: the files of a folder put on drive C: through the
// page's picker (kept in the browser's storage), then the page opened with the
// program and its key script in the address, RUNS times. Each run's time is
// from the script's last key to the end of the run (or, for a program that
// waits for the person after its key script, to that wait), on the page's
// clock: the page types a script's keys one a timer tick, in real time, where
// the native headless run's virtual time gives them at once. One line of
// milliseconds a run on standard output.
//
//   node tests/web/bench_run.mjs --files DIR --program P [--args A] --keys K [--runs N]
//        [--printed FILE] [--screen NATIVE_PNG]
// --printed: LPT1.PRN of the last run must be FILE's bytes; --screen: the
// canvas at the end must be this PNG's pixels. A difference fails the run.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.env.PCBOX_WEB_SITE || path.join(here, '../../build-web/site'));

const options = { args: null, runs: '1' };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const needed of ['files', 'program', 'keys']) {
  if (options[needed] === undefined) {
    console.error('usage: bench_run.mjs --files DIR --program P [--args A] --keys K [--runs N] [--printed FILE] [--screen PNG]');
    process.exit(2);
  }
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  const found = spawnSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' });
  if (found.status !== 0) throw new Error('no chromium on PATH (set CHROMIUM)');
  return found.stdout.trim();
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm' };
const server = http.createServer((request, response) => {
  const name = new URL(request.url, 'http://x').pathname;
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory())
    return response.writeHead(404).end();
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
let failed = false;
try {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('page error: ' + error.message));
  // The run's start and end on the page's clock, from the page's own state on its main element.
  await page.addInitScript(() => {
    window.benchRun = {};
    document.addEventListener('DOMContentLoaded', () => {
      const main = document.querySelector('main[data-state]');
      const look = () => {
        const now = performance.now();
        if (main.dataset.scriptLeft === '0' && window.benchRun.start === undefined) window.benchRun.start = now;
        if (window.benchRun.end === undefined && (main.dataset.state === 'ended' || main.dataset.waiting === 'keys'))
          window.benchRun.end = now;
      };
      new MutationObserver(look).observe(main, { attributes: true });
      look();
    });
  });

  // The files onto C:, and kept, before the program starts.
  await page.goto(base);
  await page.waitForSelector('main[data-state="running"]', { timeout: 120000 });
  const names = fs.readdirSync(options.files).sort();
  await page.setInputFiles('#add-files', names.map((n) => path.join(options.files, n)));
  const stored = (wanted) => new Promise((resolve) => {
    const opening = indexedDB.open('pcbox-drive');
    opening.onsuccess = () => {
      const keys = opening.result.transaction('files').objectStore('files').getAllKeys();
      keys.onsuccess = () => {
        opening.result.close();
        resolve(wanted.every((n) => keys.result.includes(n)));
      };
      keys.onerror = () => resolve(false);
    };
    opening.onerror = () => resolve(false);
  });
  for (let waited = 0; !(await page.evaluate(stored, names)); waited += 500) {
    if (waited > 300000) throw new Error('the files were not kept on C: in 5 minutes');
    await page.waitForTimeout(500);
  }

  let address = base + '?program=' + encodeURIComponent(options.program);
  if (options.args !== null) address += '&args=' + encodeURIComponent(options.args);
  address += '&keys=' + encodeURIComponent(options.keys);
  for (let run = 0; run < Number(options.runs); ++run) {
    await page.goto(address);
    await page.waitForFunction(() => window.benchRun.end !== undefined, null, { timeout: 600000, polling: 50 });
    const { start, end } = await page.evaluate(() => window.benchRun);
    console.log((end - start).toFixed(1));
  }

  if (options.printed) {
    await page.waitForSelector('#printer button');
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('#printer button').click()]);
    if (!fs.readFileSync(await download.path()).equals(fs.readFileSync(options.printed))) {
      console.error('bench_run: the page printed other bytes than ' + options.printed);
      failed = true;
    }
  }
  if (options.screen) {
    const differing = await page.evaluate(async (png) => {
      const image = new Image();
      image.src = 'data:image/png;base64,' + png;
      await image.decode();
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const native = context.getImageData(0, 0, image.width, image.height).data;
      const screen = document.getElementById('screen');
      if (screen.width !== image.width || screen.height !== image.height) return -1;
      const shown = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
      let n = 0;
      for (let i = 0; i < shown.length; ++i) if (shown[i] !== native[i]) ++n;
      return n;
    }, fs.readFileSync(options.screen).toString('base64'));
    if (differing !== 0) {
      console.error('bench_run: the screen differs from ' + options.screen + ' (' + differing + ' values)');
      failed = true;
    }
  }
  await context.close();
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
