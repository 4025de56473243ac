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

// The page's input is taken at the start of each frame: two frames later it has been handled.
const frames = (page) => page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// A finger drawn leftwards across a pager, as a player flicks to the next card.
async function swipeLeft(page, y) {
  const a = await page.evaluate((vy) => window.tavrik.viewToPage(430, vy), y);
  const b = await page.evaluate((vy) => window.tavrik.viewToPage(230, vy), y);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move(b.x, b.y, {steps: 12});
  await page.mouse.up();
}

const centred = (e) => Math.abs(e.x - 320) < 1;

// A new player's start-up against a cloud: signed up by the cloud, asked for a name, typed on
// the keyboard, another avatar than the first chosen by a flick of the pager; resolves to the
// menu's state. `shot(name)`, when given, saves the avatar choice.
async function newPlayer(page, name, shot) {
  let state = await waitForState(page, has('edit_box'), 30, 'the name dialog');
  // The edit box takes text once its dialog has settled: the page then focuses its field.
  const until = Date.now() + 10000;
  while (!(await page.evaluate(() => document.activeElement === window.tavrik.textField))) {
    if (Date.now() > until) throw new Error('the name field never took the focus');
    await click(page, 'edit_box');
    await frames(page);
  }
  await page.keyboard.type(name);
  await frames(page);
  state = await clickUntil(page, 'save_button',
                           (s) => s.nickname === name && has('ok_button')(s), 20,
                           'the avatar choice after the name');
  await swipeLeft(page, byName(state, 'avatar_options')[0].y);
  state = await waitForState(
      page, (s) => byName(s, 'avatar_options').some((e, i) => i > 0 && centred(e)), 10,
      'the pager at another avatar');
  if (shot) await shot('web_online_avatar.png');
  return clickUntil(page, 'ok_button', (s) => s.screen === 'menu' &&
                    s.imageUrl !== '0' && s.imageUrl !== '', 20, 'the menu');
}

// From the game types to the search for a match: the second game type (against another
// player), its first challenge.
async function askForMatch(page) {
  let state = await waitForState(page, has('game_type_options'), 10, 'the game types');
  await swipeLeft(page, byName(state, 'game_type_options')[0].y);
  state = await waitForState(page, (s) => centred(byName(s, 'game_type_options')[1] || {}),
                             10, 'the pager at the game against another player');
  await click(page, 'game_type_options', 1);
  state = await waitForState(page, has('dialog_play_button'), 10, 'the challenges');
  return clickUntil(page, 'dialog_play_button', (s) => s.screen === 'game_matching', 10,
                    'the search for a match');
}

// A tree node read as the cloud's administrator.
async function adminGet(cloud, treePath) {
  const r = await fetch(`${cloud.url}/${treePath}.json?auth=${encodeURIComponent(cloud.admin)}`);
  return r.json();
}

module.exports = {CHROMIUM, serve, launch, startCloud, waitForState, waitForFrames, waitMoreFrames,
                  clickView, tapView, byName, has, click, clickUntil, frames, swipeLeft, centred,
                  newPlayer, askForMatch, adminGet};
