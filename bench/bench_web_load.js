// The page's load as a player meets it: served by tavrik-cloud --web at /play/ on loopback to
// Debian's chromium with its network throttled to a good connection (10 Mbit/s down, 40 ms)
// and a poor one (1.6 Mbit/s, 150 ms). For each, cold loads (a fresh browser context: nothing
// cached, no stored profile) and warm ones (the same context loaded again), the time from the
// navigation to the first frame on the canvas and the bytes that crossed the network.
//   node bench/bench_web_load.js CLOUD_BINARY WEB_DIR LOADS
// Prints one "load:" line per connection and kind, then the "goal:" lines.
'use strict';
const h = require('../platform/web/test/harness');

const [cloudBinary, webDir, loadsText] = process.argv.slice(2);
const loads = Number(loadsText || 3);

const k_connections = [
  {name: '10 Mbit/s, 40 ms', download: 10e6 / 8, upload: 5e6 / 8, latency: 40,
   cold_goal_ms: 1500},
  {name: '1.6 Mbit/s, 150 ms', download: 1.6e6 / 8, upload: 0.75e6 / 8, latency: 150,
   cold_goal_ms: 5000},
];
const k_warm_goal_ms = 500;
const k_cold_bytes_goal = 800e3;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

// The page marks its first frame (performance mark "tavrik-first-frame"); a page built before
// it did so resolves window.tavrik.ready instead. Both count from the navigation's start.
async function firstFrameMs(page) {
  return page.evaluate(() => new Promise((resolve) => {
    const poll = () => {
      const mark = performance.getEntriesByName('tavrik-first-frame')[0];
      if (mark) return resolve(mark.startTime);
      if (window.tavrik && window.tavrik.ready) return window.tavrik.ready.then(resolve);
      setTimeout(poll, 5);
    };
    poll();
  }));
}

// One navigation of `page` to `url` under `conn`: its first frame and the bytes received
// (every response's encoded size with its head, as the network inspector counts them).
async function load(page, url, conn) {
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency: conn.latency, downloadThroughput: conn.download,
    uploadThroughput: conn.upload});
  let bytes = 0;
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
  await page.goto(url, {waitUntil: 'domcontentloaded', timeout: 60000});
  const ms = await firstFrameMs(page);
  // What the first frame waited for has arrived; answers still on their way (the page's own
  // cloud calls) are counted too, up to a quiet moment.
  await new Promise((r) => setTimeout(r, 300));
  await cdp.detach();
  return {ms, bytes};
}

async function main() {
  const cloud = await h.startCloud(cloudBinary, webDir, ['--no-match']);
  const browser = await h.launch();
  const goals = [];
  try {
    const url = `${cloud.url}/play/`;
    for (const conn of k_connections) {
      const cold = [], warm = [];
      for (let i = 0; i < loads; ++i) {
        const context = await browser.createBrowserContext();
        const page = await context.newPage();
        await page.setViewport({width: 640, height: 1138, deviceScaleFactor: 1});
        cold.push(await load(page, url, conn));
        warm.push(await load(page, url, conn));
        await context.close();
      }
      for (const [kind, list] of [['cold', cold], ['warm', warm]]) {
        console.log(`load: ${conn.name}, ${kind}: first frame ${median(list.map((l) => l.ms)).toFixed(0)} ms ` +
                    `(${list.map((l) => l.ms.toFixed(0)).join(', ')}), ` +
                    `${median(list.map((l) => l.bytes))} bytes received`);
      }
      const coldMs = median(cold.map((l) => l.ms)), warmMs = median(warm.map((l) => l.ms));
      goals.push([`first frame, cold, ${conn.name}`, coldMs, conn.cold_goal_ms, 'ms']);
      goals.push([`first frame, warm, ${conn.name}`, warmMs, k_warm_goal_ms, 'ms']);
      if (conn === k_connections[0])
        goals.push(['bytes per cold load', median(cold.map((l) => l.bytes)), k_cold_bytes_goal, 'bytes']);
    }
  } finally {
    await browser.close();
    await cloud.stop();
  }
  for (const [what, value, limit, unit] of goals) {
    console.log(`goal: bench_web_load | ${what} | ${value.toFixed(0)} ${unit} | under ${limit} ${unit} | ` +
                `${(limit / value).toFixed(2)} | ${value < limit ? 'met' : 'NOT met'}`);
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`bench_web_load: ${e.message}`);
  process.exit(1);
});
