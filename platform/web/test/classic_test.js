// The browser test of the web build: a Classic game won on the page in Debian's chromium, at a
// phone's size and device pixel ratio, by real input: the pegs by touches and mouse clicks in
// turn, the guess by a click. Then the won game must stay gone: back at the menu the list is
// empty, and another game started from the menu (which stores the list again) and a reload
// leave it so, with the prize paid once. Screenshots saved.
//   node classic_test.js WEB_DIR SHOTS_DIR
// Exits 77 (skipped, with a line saying why) when the web build, chromium or puppeteer-core is
// not there: scripts/setup --web and scripts/build-web make them.
'use strict';
const fs = require('fs');
const path = require('path');

const [webDir, shotsDir] = process.argv.slice(2);

const h = require('./needs').harnessOrSkip('browser test', webDir);

// The tray's pegs, colour by colour, and where the colour of code position i sits.
const k_tray_y = 1003.6;
function trayPeg(state, colour) {
  const pegs = state.elements.filter((e) => e.name === 'peg' && Math.abs(e.y - k_tray_y) < 1);
  pegs.sort((a, b) => a.x - b.x);
  return pegs[colour];
}

async function main() {
  fs.mkdirSync(shotsDir, {recursive: true});
  const server = await h.serve(webDir);
  const browser = await h.launch();
  const errors = [];
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    // A phone held upright: 390 x 844 CSS pixels at 3 device pixels each.
    await page.setViewport({width: 390, height: 844, deviceScaleFactor: 3, isMobile: true,
                            hasTouch: true});
    const seed = 7;
    await page.goto(`${server.url}?classic=4&seed=${seed}&test=1`);
    await page.evaluate(() => window.tavrik.ready);
    let state = await h.waitForState(page, (s) => s.screen === 'game' && trayPeg(s, 5),
                                     20, 'the game screen with its tray');
    const size = await page.evaluate(() => [window.tavrik.canvas.width, window.tavrik.canvas.height]);
    if (size[0] !== 390 * 3 || size[1] !== 844 * 3)
      throw new Error(`the canvas is ${size} device pixels, not the page's size at ratio 3`);
    // The tray takes taps once its opening animation (150 frames) is over.
    await h.waitForFrames(page, 160, 60);
    await page.screenshot({path: path.join(shotsDir, 'web_classic_start.png')});

    // Two wrong rows from the keyboard: a digit key places its colour, Backspace takes the
    // last peg out again, Enter submits. Each row stored makes a new version of the game's
    // file, all of which must go with it once the game is won.
    const code = state.puzzleArray;
    console.log(`classic game, seed ${seed}, code ${code.join(',')}`);
    for (let row = 0; row < 2; ++row) {
      const wrong = code.map((c) => (c + 1 + row) % 6);
      for (const c of [...wrong, wrong[0]]) {
        await page.keyboard.press(String(c + 1));
        await h.waitMoreFrames(page, 25, 10);
      }
      await page.keyboard.press('Backspace');
      await h.waitMoreFrames(page, 40, 10);
      for (const c of wrong.slice(-1)) await page.keyboard.press(String(c + 1));
      state = await h.waitForState(page, (s) => s.guessArray[row].join() === wrong.join() &&
                                   s.submitReady === 1, 10, `the keyboard's row ${row + 1}`);
      await page.keyboard.press('Enter');
      state = await h.waitForState(page, (s) => s.guessNum === row + 1 && trayPeg(s, 5), 20,
                                   `row ${row + 1} scored`);
      const said = await page.evaluate(() => document.getElementById('live').textContent);
      if (!new RegExp(`^Guess ${row + 1}: \\d black, \\d white$`).test(said))
        throw new Error(`the live region says "${said}" after row ${row + 1}`);
    }
    // The code placed peg by peg with touches and clicks on the tray.
    for (let i = 0; i < code.length; ++i) {
      const peg = trayPeg(state, code[i]);
      if (i % 2 === 0) await h.tapView(page, peg.x, peg.y); else await h.clickView(page, peg.x, peg.y);
      state = await h.waitForState(page, (s) => s.guessArray[2][i] === code[i] && trayPeg(s, 5),
                                   10, `peg ${i + 1} in the third row`);
    }
    await page.screenshot({path: path.join(shotsDir, 'web_classic_row.png')});
    const guess = state.elements.find((e) => e.name === 'guess_button');
    await h.clickView(page, guess.x, guess.y);
    state = await h.waitForState(
        page, (s) => s.blackHint[2] === code.length && s.totalWin.split(',')[0] === '1' &&
                     s.elements.some((e) => e.name === 'game_complete_dialog'),
        20, 'the game won, its dialog shown');
    // The end of the game's dialog has counted its prize by then.
    await h.waitMoreFrames(page, 150, 60);
    await page.screenshot({path: path.join(shotsDir, 'web_classic_won.png')});
    console.log(`won in ${state.guessNum} guesses; screen ${state.screen}; ` +
                `screenshots in ${shotsDir}`);

    // The won game leaves the list for good: its file is removed, and nothing brings an
    // older copy back, not the next game's store nor the page's store after a reload.
    const wonId = state.gameId;
    const wins = state.totalWin;
    state = await h.clickUntil(page, 'close_button', (s) => !h.has('game_complete_dialog')(s), 10,
                               'the dialog closed');
    state = await h.clickUntil(page, 'back_button', (s) => s.screen === 'menu', 20, 'the menu');
    const coins = state.coin;
    const ids = (s) => s.gameList.map((g) => g.id).join(',');
    if (state.gameList.length !== 0)
      throw new Error(`the list after the win is not empty: ${ids(state)}`);
    state = await h.clickUntil(page, 'play_button', (s) => s.screen === 'select_game', 20,
                               'the game types');
    state = await h.clickUntil(page, 'game_type_options', h.has('dialog_play_button'), 20,
                               'the Classic challenges');
    state = await h.clickUntil(page, 'dialog_play_button', (s) => s.screen === 'game' &&
                               s.gameId !== '' && s.gameId !== wonId, 20, 'another game');
    const next = state.gameId;
    state = await h.waitForState(page, (s) => s.gameList.length > 0, 20, 'the list with the new game');
    const listed = (s) => s.gameList.length === 1 && s.gameList[0].id === next;
    if (!listed(state))
      throw new Error(`the list after another game: ${ids(state)} (won game ${wonId})`);
    await page.evaluate(() => window.Module.tavrikStore.idle());
    // Loaded again, straight into a game of another link: the same stores, as the page's
    // store kept them.
    await page.goto(`${server.url}?classic=5&seed=9&test=1`);
    await page.evaluate(() => window.tavrik.ready);
    state = await h.waitForState(page, (s) => s.screen === 'game' && s.gameList.length > 1, 30,
                                 'the next game after the reload');
    const kept = state.gameList.filter((g) => g.id !== state.gameId);
    if (kept.length !== 1 || kept[0].id !== next || state.totalWin !== wins || state.coin !== coins)
      throw new Error(`after the reload: list ${ids(state)}, wins ${state.totalWin} (were ` +
                      `${wins}), coins ${state.coin} (were ${coins}); won game ${wonId}`);
    console.log(`the won game ${wonId} stayed gone; listed: ${ids(state)}`);
    if (errors.length) throw new Error(`errors on the page: ${errors.join('; ')}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`browser test FAILED: ${e.message}`);
  process.exit(1);
});
