// The browser test of the web build: a Classic game won on the page in Debian's chromium, at a
// phone's size and device pixel ratio, by real input: the pegs by touches and mouse clicks in
// turn, the guess by a click. Screenshots saved.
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
    await page.goto(`${server.url}?classic=4&seed=${seed}`);
    await page.evaluate(() => window.tavrik.ready);
    let state = await h.waitForState(page, (s) => s.screen === 'game' && trayPeg(s, 5),
                                     20, 'the game screen with its tray');
    const size = await page.evaluate(() => [window.tavrik.canvas.width, window.tavrik.canvas.height]);
    if (size[0] !== 390 * 3 || size[1] !== 844 * 3)
      throw new Error(`the canvas is ${size} device pixels, not the page's size at ratio 3`);
    // The tray takes taps once its opening animation (150 frames) is over.
    await h.waitForFrames(page, 160, 60);
    await page.screenshot({path: path.join(shotsDir, 'web_classic_start.png')});

    // The code, as the state line shows it, placed peg by peg with clicks on the tray.
    const code = state.puzzleArray;
    console.log(`classic game, seed ${seed}, code ${code.join(',')}`);
    for (let i = 0; i < code.length; ++i) {
      const peg = trayPeg(state, code[i]);
      if (i % 2 === 0) await h.tapView(page, peg.x, peg.y); else await h.clickView(page, peg.x, peg.y);
      state = await h.waitForState(page, (s) => s.guessArray[0][i] === code[i] && trayPeg(s, 5),
                                   10, `peg ${i + 1} in the first row`);
    }
    await page.screenshot({path: path.join(shotsDir, 'web_classic_row.png')});
    const guess = state.elements.find((e) => e.name === 'guess_button');
    await h.clickView(page, guess.x, guess.y);
    state = await h.waitForState(
        page, (s) => s.blackHint[0] === code.length && s.totalWin.split(',')[0] === '1' &&
                     s.elements.some((e) => e.name === 'game_complete_dialog'),
        20, 'the game won, its dialog shown');
    // The end of the game's dialog has counted its prize by then.
    await h.waitMoreFrames(page, 150, 60);
    await page.screenshot({path: path.join(shotsDir, 'web_classic_won.png')});
    console.log(`won in ${state.guessNum} guess; screen ${state.screen}; ` +
                `screenshots in ${shotsDir}`);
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
