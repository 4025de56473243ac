// The data folder's files in the browser build behave as on the desktop: web_files_check
// (platform/files/testing/) replaces a file several times and removes it on a page in
// Debian's chromium, with the page's store; after a reload the file must still be missing.
//   node files_test.js CHECKS_DIR
// Exits 77 (skipped, with a line saying why) when the check, chromium or puppeteer-core is
// not there: scripts/setup --web and scripts/build-web make them.
'use strict';
const fs = require('fs');
const path = require('path');

const [checksDir] = process.argv.slice(2);
const {skip} = require('./needs');
if (!checksDir || !fs.existsSync(path.join(checksDir, 'web_files_check.wasm')))
  skip('browser files test', `no web_files_check in ${checksDir} (scripts/build-web makes it)`);
const h = require('./needs').harnessOrSkip('browser files test', path.join(checksDir, '..', 'web'));

// Loads the check's page for one phase and returns its lines once it says it is done.
async function run(page, url) {
  const lines = [];
  const finished = new Promise((resolve) => page.on('console', (m) => {
    const text = m.text();
    if (!text.startsWith('files_check:')) return;
    lines.push(text);
    if (text === 'files_check: done' || /^files_check: FAILED \d+ checks$/.test(text)) resolve();
  }));
  await page.goto(url);
  await Promise.race([finished, new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`no end from ${url}: ${lines.join(' | ')}`)), 30000))]);
  page.removeAllListeners('console');
  return lines;
}

async function main() {
  const server = await h.serve(checksDir);
  const browser = await h.launch();
  try {
    const page = await browser.newPage();
    const first = await run(page, `${server.url}files_check.html?phase=1`);
    await page.evaluate(() => window.Module.tavrikStore.idle());
    const second = await run(page, `${server.url}files_check.html?phase=2`);
    const lines = [...first, ...second];
    console.log(lines.join('\n'));
    const failed = lines.filter((l) => l.includes('FAILED'));
    if (failed.length) throw new Error(failed.join('; '));
  } finally {
    await browser.close();
    await server.close();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`browser files test FAILED: ${e.message}`);
  process.exit(1);
});
