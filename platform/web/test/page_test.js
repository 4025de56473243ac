// The page's own faults, in Debian's chromium: links with bad values are answered with a
// message; a browser without WebGL gets a message, not an error; a lost WebGL context is
// restored and the game drawn again; the browser's Back goes back a screen; two tabs of one player never play at once (the second
// says the game is open elsewhere and can take it over, with the first's win kept); clearing
// the site's data while the game runs is noticed, said, and nothing is lost.
//   node page_test.js CLOUD_BINARY WEB_DIR SHOTS_DIR
// Exits 77 (skipped, with a line saying why) when the web build, chromium or puppeteer-core is
// not there: scripts/setup --web and scripts/build-web make them.
'use strict';
const fs = require('fs');
const path = require('path');

const [, webDir, shotsDir] = process.argv.slice(2);
const h = require('./needs').harnessOrSkip('browser page test', webDir);
const png = require('./png');

const notice = (page) => page.evaluate(() => {
  const n = document.getElementById('notice');
  return n.hidden ? null : n.textContent;
});
async function waitForNotice(page, pattern, seconds, what) {
  const until = Date.now() + seconds * 1000;
  let text = null;
  while (Date.now() < until) {
    text = await notice(page);
    if (text !== null && pattern.test(text)) return text;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what}: no message like ${pattern} in ${seconds} s (shown: ${text})`);
}

// How bright the page's picture is on average (0 to 255): the game's board is wood, a canvas
// that lost its drawing is its dark background.
async function brightness(page) {
  const shot = png.read(Buffer.from(await page.screenshot({type: 'png'})));
  let sum = 0;
  for (let i = 0; i < shot.rgba.length; i += 4) sum += shot.rgba[i] + shot.rgba[i + 1] + shot.rgba[i + 2];
  return sum / (shot.rgba.length / 4) / 3;
}

// The tray's pegs, colour by colour (as in classic_test.js).
const tray = (s) => h.byName(s, 'peg').filter((e) => Math.abs(e.y - 1003.6) < 1)
                        .sort((a, b) => a.x - b.x);

// Wins the Classic game on the page from the keyboard: the code's digits, then Enter.
async function win(page) {
  let state = await h.waitForState(page, (s) => s.screen === 'game' && tray(s).length === 6, 20,
                                   'the game with its tray');
  await h.waitForFrames(page, 160, 60);
  const wins = Number(state.totalWin.split(',')[0]);
  for (const c of state.puzzleArray) {
    await page.keyboard.press(String(c + 1));
    await h.waitMoreFrames(page, 25, 10);
  }
  await h.waitForState(page, (s) => s.submitReady === 1, 10, 'the row full');
  await page.keyboard.press('Enter');
  state = await h.waitForState(page, (s) => Number(s.totalWin.split(',')[0]) === wins + 1 &&
                               h.has('game_complete_dialog')(s), 20, 'the game won');
  await h.waitMoreFrames(page, 150, 60);
  return page.evaluate(() => window.tavrik.state());
}

async function badLinks(browser, server) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const bad = [['classic', '12'], ['classic', '3'], ['classic', '0'], ['classic', '-1'],
               ['classic', '4.5'], ['classic', 'x'], ['seed', '-1'], ['seed', 'x'],
               ['seed', '18446744073709551616'], ['seed', '99999999999999999999999']];
  for (const [name, value] of bad) {
    await page.goto(`${server.url}?${name}=${encodeURIComponent(value)}&test=1`);
    const text = await waitForNotice(page, /can.t be opened/, 10, `?${name}=${value}`);
    if (!text.includes(`${name}=${value}`)) throw new Error(`the message for ${name}=${value}: ${text}`);
  }
  // A good link still plays, the largest seed included.
  await page.goto(`${server.url}?classic=8&seed=18446744073709551615&test=1`);
  await page.evaluate(() => window.tavrik.ready);
  await h.waitForState(page, (s) => s.screen === 'game' && s.colorNum === 8, 20, 'the good link');
  if (errors.length) throw new Error(`errors on the page: ${errors.join('; ')}`);
  await page.close();
  console.log(`bad links: ${bad.length} answered with a message; a good one plays`);
}

async function noWebGL(browser, server) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.evaluateOnNewDocument(() => {
    const get = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return /webgl/.test(kind) ? null : get.call(this, kind, ...rest);
    };
  });
  await page.goto(`${server.url}?test=1`);
  await waitForNotice(page, /WebGL/, 10, 'a browser without WebGL');
  await new Promise((r) => setTimeout(r, 500));
  if (errors.length) throw new Error(`errors on the page without WebGL: ${errors.join('; ')}`);
  await page.close();
  console.log('no WebGL: said, no error');
}

async function lostContext(browser, server) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({width: 390, height: 844, deviceScaleFactor: 1});
  await page.goto(`${server.url}?classic=4&seed=3&test=1`);
  await page.evaluate(() => window.tavrik.ready);
  await h.waitForState(page, (s) => s.screen === 'game' && tray(s).length === 6, 20, 'the game');
  await h.waitForFrames(page, 160, 60);
  const before = await brightness(page);
  await page.evaluate(() => {
    const gl = window.tavrik.canvas.getContext('webgl');
    window.tavrikLoseContext = gl.getExtension('WEBGL_lose_context');
    window.tavrikLoseContext.loseContext();
  });
  await h.waitMoreFrames(page, 10, 10);
  await page.evaluate(() => window.tavrikLoseContext.restoreContext());
  // The game goes on after the restore: a peg placed from the keyboard is drawn too.
  await h.waitMoreFrames(page, 20, 10);
  await page.keyboard.press('1');
  await h.waitForState(page, (s) => s.guessArray[0][0] === 0, 10, 'a peg after the restore');
  await h.waitMoreFrames(page, 30, 10);
  const after = await brightness(page);
  await page.screenshot({path: path.join(shotsDir, 'web_context_restored.png')});
  if (after < before * 0.8)
    throw new Error(`the canvas after the lost context is dark: brightness ${after.toFixed(1)}, ` +
                    `${before.toFixed(1)} before`);
  if (errors.length) throw new Error(`errors on the page: ${errors.join('; ')}`);
  await page.close();
  console.log(`lost WebGL context: restored, brightness ${before.toFixed(1)} before, ` +
              `${after.toFixed(1)} after`);
}

// The browser's Back is the game's back key on its screens and never leaves the page there;
// pinch zoom is the browser's; the canvas and the name field have names.
async function backAndNames(browser, server) {
  const page = await browser.newPage();
  await page.goto(`${server.url}?classic=4&seed=5&test=1`);
  await page.evaluate(() => window.tavrik.ready);
  await h.waitForState(page, (s) => s.screen === 'game' && tray(s).length === 6, 20, 'the game');
  await h.waitForFrames(page, 160, 60);
  const url = page.url();
  await page.goBack();
  await h.waitForState(page, (s) => s.screen === 'menu', 20, 'the menu after Back');
  if (page.url() !== url) throw new Error(`Back left the page for ${page.url()}`);
  const names = await page.evaluate(() => ({
    canvas: document.getElementById('game').getAttribute('aria-label'),
    field: document.getElementById('text').getAttribute('aria-label'),
    live: document.getElementById('live').getAttribute('aria-live'),
    viewport: document.querySelector('meta[name=viewport]').content,
    touch: getComputedStyle(document.getElementById('game')).touchAction,
  }));
  if (!names.canvas || !names.field || names.live !== 'polite' ||
      /user-scalable=no|maximum-scale/.test(names.viewport) || names.touch !== 'pinch-zoom')
    throw new Error(`the page's names and zoom: ${JSON.stringify(names)}`);
  await page.close();
  console.log('Back: the game screen to the menu, the page kept; canvas and field named');
}

async function twoTabs(browser, server) {
  const context = await browser.createBrowserContext();
  const first = await context.newPage();
  await first.goto(`${server.url}?classic=4&seed=7&test=1`);
  await first.evaluate(() => window.tavrik.ready);
  const won = await win(first);
  await first.evaluate(() => window.Module.tavrikStore.idle());

  // The second tab waits, says so, and starts nothing until it takes the game over.
  // A tab in the background draws no frames: the one played is brought to the front.
  const second = await context.newPage();
  await second.bringToFront();
  await second.goto(`${server.url}?classic=4&seed=8&test=1`);
  await waitForNotice(second, /open in another tab/, 10, 'the second tab');
  if (await second.evaluate(() => window.tavrik.frames) !== 0)
    throw new Error('the second tab runs the game beside the first');
  await second.click('#notice button');
  await second.evaluate(() => window.tavrik.ready);
  await waitForNotice(first, /open in another tab/, 10, 'the first tab after the take-over');
  const stopped = await first.evaluate(() => window.tavrik.frames);
  const taken = await win(second);
  // The first tab ran nothing more, and the second began from the first's win.
  if (await first.evaluate(() => window.tavrik.frames) !== stopped)
    throw new Error('the first tab went on running after it handed the game over');
  const wins = (s) => Number(s.totalWin.split(',')[0]);
  if (wins(taken) !== wins(won) + 1 || taken.coin !== won.coin + (taken.coin - won.coin) ||
      taken.coin <= won.coin)
    throw new Error(`the second tab's win: ${wins(taken)} wins, ${taken.coin} coins; the first ` +
                    `had ${wins(won)} and ${won.coin}`);
  await second.evaluate(() => window.Module.tavrikStore.idle());
  // And back: the first tab takes the game over again, and finds both wins.
  await first.bringToFront();
  // Its program stopped for good when it handed the game over: the page loads afresh.
  await Promise.all([first.waitForNavigation(), first.click('#notice button')]);
  await first.evaluate(() => window.tavrik.ready);
  const back = await h.waitForState(first, (s) => s.screen === 'game', 20, 'the first tab again');
  await waitForNotice(second, /open in another tab/, 10, 'the second tab after handing back');
  if (wins(back) !== wins(taken) || back.coin !== taken.coin)
    throw new Error(`the first tab again: ${wins(back)} wins, ${back.coin} coins; the second ` +
                    `left ${wins(taken)} and ${taken.coin}`);
  await context.close();
  console.log(`two tabs: one plays at a time; wins ${wins(won)} then ${wins(taken)}, coins ` +
              `${won.coin} then ${taken.coin}, both kept`);
}

async function clearedStorage(browser, server) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  page.on('console', (m) => { if (/SAVE/.test(m.text())) console.log(m.text()); });
  await page.goto(`${server.url}?classic=5&seed=4&test=1`);
  await page.evaluate(() => window.tavrik.ready);
  const state = await h.waitForState(page, (s) => s.screen === 'game' && s.gameList.length === 1,
                                     20, 'the game');
  await page.evaluate(() => window.Module.tavrikStore.idle());
  const cdp = await page.createCDPSession();
  await cdp.send('Storage.clearDataForOrigin', {origin: new URL(server.url).origin,
                                                storageTypes: 'indexeddb'});
  console.log(await waitForNotice(page, /cleared/, 10, 'the cleared storage'));
  await page.click('#notice button');
  await page.evaluate(() => window.Module.tavrikStore.idle());
  // Opened again, the game finds its files: the same game in the list, not a new player's.
  await page.goto(`${server.url}?classic=5&seed=4&test=1`);
  await page.evaluate(() => window.tavrik.ready);
  const again = await h.waitForState(page, (s) => s.screen === 'game' && s.gameList.length > 0,
                                     20, 'the game after the reload');
  if (!again.gameList.some((g) => g.id === state.gameId))
    throw new Error(`the cleared storage lost the game ${state.gameId}: ` +
                    `${again.gameList.map((g) => g.id)}`);
  await context.close();
  console.log(`cleared storage: said, and the game ${state.gameId} kept`);
}

async function main() {
  fs.mkdirSync(shotsDir, {recursive: true});
  const server = await h.serve(webDir);
  const browser = await h.launch();
  try {
    const only = process.env.PAGE_TEST_ONLY;
    for (const [name, run] of [['links', badLinks], ['webgl', noWebGL], ['context', lostContext],
                               ['back', backAndNames], ['tabs', twoTabs],
                               ['storage', clearedStorage]])
      if (!only || only === name) await run(browser, server);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`browser page test FAILED: ${e.message}`);
  process.exit(1);
});
