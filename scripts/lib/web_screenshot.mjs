// A screenshot of the built page (build-web/site) in headless chromium, at the
// prompt after DIR: node scripts/lib/web_screenshot.mjs OUT.png
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// playwright-core is the web tests' (npm ci in tests/web).
const { chromium } = createRequire(path.join(root, 'tests/web/package.json'))('playwright-core');
const site = path.resolve(process.env.PCBOX_WEB_SITE || path.join(root, 'build-web/site'));
const out = process.argv[2];
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
  const file = path.join(site, name === '/' ? 'index.html' : name);
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 760 } });
  const keys = encodeURIComponent('DIR{Enter}').replace(/%2B/g, '+');
  await page.goto('http://127.0.0.1:' + server.address().port + '/?keys=' + keys);
  await page.waitForSelector('main[data-waiting="keys"]', { timeout: 60000 });
  await page.waitForFunction(() => document.getElementById('text-screen').textContent.includes('bytes free'));
  await page.screenshot({ path: out, fullPage: false });
} finally {
  await browser.close();
  server.close();
}
