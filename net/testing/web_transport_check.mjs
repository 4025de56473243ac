// Runs web_transport_check (the browser transport built for node) against a tavrik-cloud it
// starts on loopback in a fresh data folder, and stops the cloud whatever happens.
//   node net/testing/web_transport_check.mjs CLOUD_BINARY CHECK_JS
// Exits 77 (skipped, with a line saying why) when the check was not built.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [cloudBinary, checkJs] = process.argv.slice(2);
if (!cloudBinary || !checkJs) {
  console.error('usage: web_transport_check.mjs CLOUD_BINARY CHECK_JS');
  process.exit(2);
}

if (!existsSync(checkJs)) {
  console.log(`web transport check skipped: no ${checkJs} (scripts/build-web makes it)`);
  process.exit(77);
}

const folder = mkdtempSync(join(tmpdir(), 'tavrik-web-net-'));
const cloud = spawn(cloudBinary, ['--port', '0', '--data', join(folder, 'cloud'), '--no-match'],
                    { stdio: ['ignore', 'pipe', 'inherit'] });
const stop = () => {
  cloud.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true });
};

// The cloud prints its address once it listens.
const base = await new Promise((resolve, reject) => {
  let seen = '';
  cloud.stdout.on('data', (bytes) => {
    seen += bytes;
    const found = /listening on (http:\/\/\S+)/.exec(seen);
    if (found) resolve(found[1]);
  });
  cloud.on('exit', (code) => reject(new Error('the cloud ended with ' + code)));
}).catch((e) => {
  console.error('web transport check: ' + e.message);
  stop();
  process.exit(1);
});

const admin = readFileSync(join(folder, 'cloud', 'admin-token'), 'utf8').trim();
const check = spawn(process.execPath, [checkJs, base, admin], { stdio: 'inherit' });
const code = await new Promise((resolve) => check.on('exit', (c) => resolve(c ?? 1)));
stop();
process.exit(code);
