// What every browser test needs before it starts, or a skip (exit 77) with a line saying
// what is missing: the built page, puppeteer-core and Debian's chromium.
'use strict';
const fs = require('fs');
const path = require('path');

function skip(label, why) {
  console.log(`${label} skipped: ${why}`);
  process.exit(77);
}

// The harness (harness.js), once the page in `webDir`, puppeteer-core and chromium are there.
function harnessOrSkip(label, webDir) {
  if (!webDir || !fs.existsSync(path.join(webDir, 'tavrik-wasm.wasm')))
    skip(label, `no web build in ${webDir} (scripts/build-web makes it)`);
  let h;
  try {
    h = require('./harness');
  } catch (e) {
    skip(label, 'puppeteer-core is not installed (scripts/setup --web installs it)');
  }
  if (!fs.existsSync(h.CHROMIUM)) skip(label, `no chromium at ${h.CHROMIUM} (scripts/setup --web)`);
  return h;
}

module.exports = {skip, harnessOrSkip};
