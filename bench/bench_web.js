// The browser half of bench/bench_web.sh: the page's load to its first frame on loopback, the
// whole frame of the full board on the page with its WebGL drawing, and the full board's frame
// program (bench_web_frame) run as WebAssembly in chromium.
//   node bench/bench_web.js WEB_DIR BENCH_DIR LOADS
// Prints "load_ms: M" (the median of LOADS fresh loads), "webgl_frame_ms: M" and the
// program's "web_frame:" line.
'use strict';
const fs = require('fs');
const path = require('path');
const h = require('../platform/web/test/harness');

const [webDir, benchDir, loadsText] = process.argv.slice(2);
const loads = Number(loadsText || 5);

async function main() {
  const page_server = await h.serve(webDir);
  // The frame program in a blank page of its own folder.
  fs.writeFileSync(path.join(benchDir, 'web_frame.html'),
                   '<!doctype html><meta charset="utf-8"><script src="bench_web_frame.js"></script>\n');
  const bench_server = await h.serve(benchDir);
  const browser = await h.launch();
  try {
    const times = [];
    for (let i = 0; i < loads; ++i) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({width: 640, height: 1138, deviceScaleFactor: 1});
      await page.goto(`${page_server.url}?classic=8&seed=1&test=1`);
      // From the start of the navigation (the page's time origin) to the first frame drawn.
      times.push(await page.evaluate(() => window.tavrik.ready));
      await context.close();
    }
    times.sort((a, b) => a - b);
    console.log(`load_ms: ${times[Math.floor(times.length / 2)].toFixed(0)} ` +
                `(${times.map((t) => t.toFixed(0)).join(', ')})`);
    // The whole frame on the page: the full 8-peg board stepped, drawn and presented with
    // WebGL (SwiftShader here), the fastest of five rounds of 300.
    const game = await browser.newPage();
    await game.setViewport({width: 640, height: 1138, deviceScaleFactor: 1});
    await game.goto(`${page_server.url}?classic=8&seed=1&test=1`);
    await game.evaluate(() => window.tavrik.ready);
    await h.waitForFrames(game, 200, 60);
    let best = Infinity;
    for (let round = 0; round < 5; ++round)
      best = Math.min(best, await game.evaluate(() => window.tavrik.timeFrames(300)));
    console.log(`webgl_frame_ms: ${best.toFixed(3)}`);
    await game.close();

    const page = await browser.newPage();
    const line = new Promise((resolve) => page.on('console', (m) => {
      if (m.text().startsWith('web_frame:')) resolve(m.text());
    }));
    await page.goto(`${bench_server.url}web_frame.html`);
    console.log(await Promise.race([line, new Promise((_, reject) =>
      setTimeout(() => reject(new Error('no web_frame line in 120 s')), 120000))]));
  } finally {
    await browser.close();
    await page_server.close();
    await bench_server.close();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`bench_web: ${e.message}`);
  process.exit(1);
});
