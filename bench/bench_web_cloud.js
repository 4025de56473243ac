// The page served by tavrik-cloud itself (--web, at /play/): for fresh loads in chromium on
// loopback, the time from the navigation to the first frame, and to the name dialog of a new
// player (the cloud's sign-up and configuration answered over fetch).
//   node bench/bench_web_cloud.js CLOUD_BINARY WEB_DIR LOADS
// Prints "cloud_load_ms: M (…)" and "cloud_signed_up_ms: M (…)", medians of LOADS loads.
'use strict';
const h = require('../platform/web/test/harness');

const [cloudBinary, webDir, loadsText] = process.argv.slice(2);
const loads = Number(loadsText || 5);

function startCloud() {
  return h.startCloud(cloudBinary, webDir, ['--no-match']);
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const text = (list) => `${median(list).toFixed(0)} (${list.map((t) => t.toFixed(0)).join(', ')})`;

async function main() {
  const cloud = await startCloud();
  const browser = await h.launch();
  try {
    const first = [], signed = [];
    for (let i = 0; i < loads; ++i) {
      // A fresh context each time: nothing cached, no stored profile.
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({width: 640, height: 1138, deviceScaleFactor: 1});
      await page.goto(`${cloud.url}/play/?test=1`);
      first.push(await page.evaluate(() => window.tavrik.ready));
      await h.waitForState(page, (s) => s.elements.some((e) => e.name === 'edit_box'), 30,
                           'the name dialog');
      signed.push(await page.evaluate(() => performance.now()));
      await context.close();
    }
    console.log(`cloud_load_ms: ${text(first)}`);
    console.log(`cloud_signed_up_ms: ${text(signed)}`);
  } finally {
    await browser.close();
    await cloud.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`bench_web_cloud: ${e.message}`);
  process.exit(1);
});
