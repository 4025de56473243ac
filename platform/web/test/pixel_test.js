// The pixel check of the web build: the full 8-peg board (every row but the last scored, the
// last one full of pegs) played by real clicks in chromium, against the desktop's headless
// frame of the same seed and the same taps. Saves both frames and the two side by side.
//   node pixel_test.js WEB_DIR TAVRIK_EXE OUT_DIR
// Measure: over every pixel outside the clock (the only wall-clock text on the screen), the
// mean absolute difference of the R, G and B channels (0..255), and the share of pixels whose
// largest channel difference is over 64. Passes when the mean is under k_max_mean and the
// share under k_max_share. Exits 77 (skipped, saying why) without the web build or chromium.
'use strict';
const {execFileSync} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [webDir, tavrikExe, outDir] = process.argv.slice(2);
const k_max_mean = 3.0;
const k_max_share = 0.015;
const k_seed = 11;
// The clock's box at the top of the game screen, in view units (its digits tick with time).
const k_clock = {x0: 185, y0: 18, x1: 410, y1: 80};

const needs = require('./needs');
const h = needs.harnessOrSkip('pixel check', webDir);
if (!tavrikExe || !fs.existsSync(tavrikExe)) needs.skip('pixel check', `no desktop program at ${tavrikExe}`);
const png = require('./png');

const k_tray_y = 1003.6;
function trayPegs(state) {
  const pegs = state.elements.filter((e) => e.name === 'peg' && Math.abs(e.y - k_tray_y) < 1);
  return pegs.sort((a, b) => a.x - b.x);
}

// Row r's guess: every colour in turn, never the code (the game must go on to the last row).
function guessFor(r, state) {
  const n = state.colorNum, colours = state.totalColor;
  const g = [];
  for (let j = 0; j < n; ++j) g.push((r + 2 * j) % colours);
  if (g.join(',') === state.puzzleArray.join(',')) g[0] = (g[0] + 1) % colours;
  return g;
}

// Plays the board in the page; returns the taps (view units) and the moments a guess is sent.
async function playBoard(page) {
  let state = await h.waitForState(page, (s) => s.screen === 'game' && trayPegs(s).length > 0,
                                   20, 'the game screen with its tray');
  // The tray takes taps once its opening animation is over, as the headless run's first
  // 150 frames are.
  await h.waitForFrames(page, 160, 60);
  const tray = trayPegs(state).map((p) => ({x: p.x, y: p.y}));
  if (tray.length !== state.totalColor) throw new Error(`${tray.length} pegs in the tray`);
  const steps = [];
  for (let r = 0; r < state.maxGuess; ++r) {
    const guess = guessFor(r, state);
    for (let j = 0; j < guess.length; ++j) {
      const peg = tray[guess[j]];
      steps.push({tap: peg});
      await h.clickView(page, peg.x, peg.y);
      state = await h.waitForState(
          page, (s) => s.guessArray[r][j] === guess[j] && trayPegs(s).length === tray.length, 10,
          `row ${r + 1}, peg ${j + 1}`);
    }
    if (r === state.maxGuess - 1) break;  // the last row stays full, not sent
    steps.push({guess: true});
    const button = state.elements.find((e) => e.name === 'guess_button');
    await h.clickView(page, button.x, button.y);
    state = await h.waitForState(page, (s) => s.guessNum === r + 1 && s.game_clickable === 1,
                                 20, `row ${r + 1} scored`);
  }
  return {steps, state};
}

// The same taps as a headless script, with waits as long as the page's were at least.
function script(steps, shot) {
  const lines = ['wait 150'];
  for (const s of steps) {
    if (s.tap) lines.push(`tap ${s.tap.x.toFixed(2)} ${s.tap.y.toFixed(2)}`, 'wait 3');
    if (s.guess) lines.push('wait 40', 'press guess_button', 'wait 150');
  }
  lines.push('wait 300', `shot ${shot}`);
  return lines.join('\n') + '\n';
}

function compare(a, b) {
  if (a.width !== b.width || a.height !== b.height)
    throw new Error(`sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  const scale = a.width / 640;
  let sum = 0, count = 0, far = 0;
  for (let y = 0; y < a.height; ++y) {
    for (let x = 0; x < a.width; ++x) {
      const vx = x / scale, vy = y / scale;
      if (vx >= k_clock.x0 && vx < k_clock.x1 && vy >= k_clock.y0 && vy < k_clock.y1) continue;
      const o = (y * a.width + x) * 4;
      let most = 0;
      for (let c = 0; c < 3; ++c) {
        const d = Math.abs(a.rgba[o + c] - b.rgba[o + c]);
        sum += d;
        most = Math.max(most, d);
      }
      if (most > 64) ++far;
      ++count;
    }
  }
  return {mean: sum / (count * 3), share: far / count};
}

function sideBySide(a, b) {
  const gap = 16, width = a.width * 2 + gap, height = a.height;
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) rgba.writeUInt32BE(0x0c0a08ff, i * 4);
  for (let y = 0; y < height; ++y) {
    a.rgba.copy(rgba, (y * width) * 4, y * a.width * 4, (y + 1) * a.width * 4);
    b.rgba.copy(rgba, (y * width + a.width + gap) * 4, y * b.width * 4, (y + 1) * b.width * 4);
  }
  return {width, height, rgba};
}

async function main() {
  fs.mkdirSync(outDir, {recursive: true});
  const webShot = path.join(outDir, 'web_full_board.png');
  const desktopShot = path.join(outDir, 'desktop_full_board.png');
  const server = await h.serve(webDir);
  const browser = await h.launch();
  let steps;
  try {
    const page = await browser.newPage();
    await page.setViewport({width: 640, height: 1138, deviceScaleFactor: 1});
    await page.goto(`${server.url}?classic=8&seed=${k_seed}&test=1`);
    await page.evaluate(() => window.tavrik.ready);
    const played = await playBoard(page);
    steps = played.steps;
    // Every flight and scroll has settled after as long as the headless run's last wait.
    await h.waitMoreFrames(page, 300, 60);
    await page.screenshot({path: webShot});
  } finally {
    await browser.close();
    await server.close();
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrik-pixel-'));
  try {
    const scriptFile = path.join(dir, 'board.txt');
    fs.writeFileSync(scriptFile, script(steps, desktopShot));
    execFileSync(tavrikExe, ['--headless', '--offline', '--data-dir', dir, '--classic', '8',
                             '--seed', String(k_seed), '--script', scriptFile],
                 {stdio: ['ignore', 'ignore', 'inherit']});
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
  const web = png.read(fs.readFileSync(webShot));
  const desktop = png.read(fs.readFileSync(desktopShot));
  fs.writeFileSync(path.join(outDir, 'web_vs_desktop.png'), png.write(sideBySide(web, desktop)));
  const d = compare(web, desktop);
  console.log(`full 8-peg board, seed ${k_seed}, ${web.width}x${web.height}: mean channel ` +
              `difference ${d.mean.toFixed(2)} of 255 (limit ${k_max_mean}), ` +
              `${(100 * d.share).toFixed(2)} % of pixels differ by more than 64 ` +
              `(limit ${100 * k_max_share} %); frames in ${outDir}`);
  if (d.mean >= k_max_mean || d.share >= k_max_share)
    throw new Error('the page does not look like the desktop frame');
}

main().then(() => process.exit(0), (e) => {
  console.error(`pixel check FAILED: ${e.message}`);
  process.exit(1);
});
