// The page as an installed app, in Debian's chromium against a real tavrik-cloud serving it:
// chromium finds it installable (manifest, icons, service worker), the cloud sends its files
// compressed and validated, and with the cloud stopped the page still opens from the service
// worker and plays a Classic game to its end.
//   node offline_test.js CLOUD_BINARY WEB_DIR
// Exits 77 (skipped, with a line saying why) when the web build, chromium or puppeteer-core is
// not there: scripts/setup --web and scripts/build-web make them.
'use strict';
const fs = require('fs');

const [cloudBinary, webDir] = process.argv.slice(2);
const {skip} = require('./needs');
const h = require('./needs').harnessOrSkip('browser offline test', webDir);
if (!cloudBinary || !fs.existsSync(cloudBinary)) skip('browser offline test', `no tavrik-cloud at ${cloudBinary}`);

const tray = (s) => h.byName(s, 'peg').filter((e) => Math.abs(e.y - 1003.6) < 1);

async function main() {
  const cloud = await h.startCloud(cloudBinary, webDir, ['--no-match']);
  let running = true;
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    const answers = [];
    page.on('response', (r) => answers.push({url: r.url(), status: r.status(),
                                             coding: r.headers()['content-encoding'] || ''}));
    await page.goto(`${cloud.url}/play/?test=1`);
    await page.evaluate(() => window.tavrik.ready);
    // The worker has taken the page's files once it controls the page.
    await page.evaluate(() => navigator.serviceWorker.ready);
    const cdp = await page.createCDPSession();
    const installable = await cdp.send('Page.getInstallabilityErrors');
    if (installable.installabilityErrors.length)
      throw new Error(`not installable: ${JSON.stringify(installable.installabilityErrors)}`);
    const wasm = answers.find((a) => /tavrik-wasm\.[0-9a-f]{16}\.wasm$/.test(a.url));
    if (!wasm || wasm.coding !== 'br') throw new Error(`the wasm came as ${JSON.stringify(wasm)}`);
    const missing = answers.filter((a) => a.status === 404);
    if (missing.length) throw new Error(`answered 404: ${missing.map((a) => a.url)}`);
    console.log(`installable; ${answers.length} answers, the wasm in brotli`);

    // The cloud gone: the page comes from the worker and a Classic game plays to its end.
    await cloud.stop();
    running = false;
    await page.goto(`${cloud.url}/play/?classic=4&seed=11&test=1`);
    await page.evaluate(() => window.tavrik.ready);
    let state = await h.waitForState(page, (s) => s.screen === 'game' && tray(s).length === 6, 20,
                                     'the game offline');
    await h.waitForFrames(page, 160, 60);
    for (const c of state.puzzleArray) {
      await page.keyboard.press(String(c + 1));
      await h.waitMoreFrames(page, 25, 10);
    }
    await h.waitForState(page, (s) => s.submitReady === 1, 10, 'the row full');
    await page.keyboard.press('Enter');
    state = await h.waitForState(page, (s) => h.has('game_complete_dialog')(s), 20,
                                 'the game won offline');
    console.log(`offline: the page from its service worker, Classic won in ${state.guessNum} guess`);
  } finally {
    await browser.close();
    if (running) await cloud.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`browser offline test FAILED: ${e.message}`);
  process.exit(1);
});
