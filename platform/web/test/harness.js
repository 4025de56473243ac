// What the browser tests share: a static server for the built page on loopback, started and
// stopped by the test, and Debian's chromium driven by puppeteer-core (never a downloaded
// browser), with a fresh profile each run.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const CHROMIUM = process.env.TAVRIK_CHROMIUM || '/usr/bin/chromium';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.ttf': 'font/ttf', '.woff2': 'font/woff2', '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// Serves `root` on 127.0.0.1 at a free port; resolves to {url, close()}. Only files inside
// `root` are served.
function serve(root) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let file = path.resolve(base, '.' + decodeURIComponent(url.pathname));
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    if (file === base) file = path.join(base, 'index.html');
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                          'Cache-Control': 'no-store'});
      res.end(data);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}/`,
      close: () => new Promise((done) => server.close(done)),
    }));
  });
}

// Chromium headless with nothing of its own going to the network; --no-sandbox only where
// the sandbox cannot work, as root.
async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrik-chromium-'));
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    `--user-data-dir=${profile}`, '--autoplay-policy=no-user-gesture-required',
    // WebGL without a GPU: chromium's own software renderer, for our page on loopback only.
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  ];
  if (typeof process.getuid === 'function' && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: CHROMIUM, headless: true, args,
                                          pipe: true});
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// Waits for `predicate(state)` on window.tavrik.state(), polling; the state last seen is in the
// error when it never holds within `seconds`.
async function waitForState(page, predicate, seconds, what) {
  const until = Date.now() + seconds * 1000;
  let state = null;
  while (Date.now() < until) {
    state = await page.evaluate(() => window.tavrik.state());
    if (state && predicate(state)) return state;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what}: not reached in ${seconds} s; last state ${JSON.stringify(state)}`);
}

// Waits until the game has run `frames` frames since it started: a wait in game time, which
// a page slowed by a busy machine keeps as the headless runner's `wait` does.
async function waitForFrames(page, frames, seconds) {
  await page.waitForFunction((n) => window.tavrik.frames >= n, {timeout: seconds * 1000}, frames);
}

// A real pointer click at a point of the view (view units).
async function clickView(page, x, y) {
  const p = await page.evaluate((vx, vy) => window.tavrik.viewToPage(vx, vy), x, y);
  await page.mouse.click(p.x, p.y);
}

// Waits `frames` more game frames from now.
async function waitMoreFrames(page, frames, seconds) {
  const now = await page.evaluate(() => window.tavrik.frames);
  await waitForFrames(page, now + frames, seconds);
}

// A real touch (touchstart, touchend: pointer events of the touch kind) at a point of the view.
async function tapView(page, x, y) {
  const p = await page.evaluate((vx, vy) => window.tavrik.viewToPage(vx, vy), x, y);
  await page.touchscreen.tap(p.x, p.y);
}

const byName = (state, name) => state.elements.filter((e) => e.name === name);
const has = (name) => (s) => byName(s, name).length > 0;

// A click on the element as it is now (dialogs move while they pop in).
async function click(page, name, index = 0) {
  const state = await page.evaluate(() => window.tavrik.state());
  const e = byName(state, name)[index];
  if (!e) throw new Error(`no ${name} on ${state.screen}`);
  await clickView(page, e.x, e.y);
}

// Clicks the element until `predicate` holds on the state, as a player taps again when a
// button was not ready yet (a screen still sliding in takes no touches); each tap gets a second
// to show its effect.
async function clickUntil(page, name, predicate, seconds, what) {
  const until = Date.now() + seconds * 1000;
  for (;;) {
    // Once the element is gone the tap was taken: only its effect is awaited.
    const state = await page.evaluate(() => window.tavrik.state());
    const e = byName(state, name)[0];
    if (e) await clickView(page, e.x, e.y);
    try {
      return await waitForState(page, predicate, 1, what);
    } catch (e) {
      if (Date.now() > until) throw e;
    }
  }
}

// A tavrik-cloud of `binary` in a fresh folder on loopback, serving the page of `webDir` at
// /play/, with `args` added. Resolves to {url, admin, stop}: its address, its administrator
// token and a function that stops it and removes the folder.
function startCloud(binary, webDir, args = []) {
  const {spawn} = require('child_process');
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrik-web-cloud-'));
  const proc = spawn(binary, ['--port', '0', '--data', path.join(folder, 'cloud'), '--web', webDir,
                              ...args],
                     {stdio: ['ignore', 'pipe', 'inherit']});
  const stop = () => new Promise((done) => {
    if (proc.exitCode !== null) return done();
    proc.once('exit', () => {
      fs.rmSync(folder, {recursive: true, force: true});
      done();
    });
    proc.kill('SIGTERM');
  });
  return new Promise((resolve, reject) => {
    let seen = '';
    proc.stdout.on('data', (bytes) => {
      seen += bytes;
      const found = /listening on (http:\/\/\S+)/.exec(seen);
      if (found) {
        const admin = fs.readFileSync(path.join(folder, 'cloud', 'admin-token'), 'utf8').trim();
        resolve({url: found[1], admin, stop});
      }
    });
    proc.once('exit', (code) => reject(new Error(`tavrik-cloud ended with ${code}`)));
  });
}

module.exports = {CHROMIUM, serve, launch, startCloud, waitForState, waitForFrames, waitMoreFrames,
                  clickView, tapView, byName, has, click, clickUntil};
