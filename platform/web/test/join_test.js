// The browser test of a friend's link: a host makes a challenge through the cloud's own
// endpoint, and a new player opening the page at /play/?join=CODE goes from its start-up
// straight into the joined game, against a real tavrik-cloud the test starts on loopback.
//   node join_test.js CLOUD_BINARY WEB_DIR SHOTS_DIR
// Exits 77 (skipped, with a line saying why) when the web build, chromium or puppeteer-core is
// not there: scripts/setup --web and scripts/build-web make them.
'use strict';
const fs = require('fs');
const path = require('path');

const [cloudBinary, webDir, shotsDir] = process.argv.slice(2);

function skip(why) {
  console.log(`browser test skipped: ${why}`);
  process.exit(77);
}
if (!webDir || !fs.existsSync(path.join(webDir, 'tavrik-wasm.wasm')))
  skip(`no web build in ${webDir} (scripts/build-web makes it)`);
if (!cloudBinary || !fs.existsSync(cloudBinary)) skip(`no tavrik-cloud at ${cloudBinary}`);
let h;
try {
  h = require('./harness');
} catch (e) {
  skip('puppeteer-core is not installed (scripts/setup --web installs it)');
}
if (!fs.existsSync(h.CHROMIUM)) skip(`no chromium at ${h.CHROMIUM} (scripts/setup --web)`);

async function post(url, body) {
  const r = await fetch(url, {method: 'POST', headers: {'Content-Type': 'application/json'},
                              body: JSON.stringify(body)});
  return {status: r.status, body: await r.json()};
}

// The host: signed up anonymously, named, and its challenge of Common with four pegs made.
async function hostChallenge(cloud) {
  const up = await post(`${cloud.url}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k`,
                        {returnSecureToken: true});
  const uid = up.body.localId, token = up.body.idToken;
  await fetch(`${cloud.url}/users/${uid}.json?auth=${encodeURIComponent(token)}`, {
    method: 'PATCH',
    body: JSON.stringify({profile: {nickname: 'Ann', imageUrl: '3', trophy: 1000}}),
  });
  const made = await post(`${cloud.url}/tavrik/us-central1/challenge_create_http`,
                          {uid, token, match: `1_4|0,1,2,3|1000|${uid}||0`});
  if (made.status !== 200) throw new Error(`the challenge was not made: ${made.status}`);
  return made.body;
}

async function main() {
  fs.mkdirSync(shotsDir, {recursive: true});
  const cloud = await h.startCloud(cloudBinary, webDir, ['--no-full-sync', '--no-bot']);
  const browser = await h.launch();
  const errors = [];
  try {
    const challenge = await hostChallenge(cloud);
    console.log(`challenge ${challenge.challenge} for game ${challenge.game}`);
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewport({width: 390, height: 844, deviceScaleFactor: 2, isMobile: true});
    // The link as a friend gets it, in small letters as a phone may change it.
    await page.goto(`${cloud.url}/play/?test=1&join=${challenge.challenge.toLowerCase()}`);
    await page.evaluate(() => window.tavrik.ready);
    // Past the start-up the menu hands the code to the friends screen, which joins it.
    const joined = (s) => s.screen === 'friends' && h.has('find_match_play_button')(s);
    await h.newPlayer(page, 'Bea', null, (s) => s.screen === 'friends' || s.screen === 'menu');
    let state = await h.waitForState(page, joined, 30, 'the joined game');
    await page.screenshot({path: path.join(shotsDir, 'web_join_joined.png')});
    state = await h.clickUntil(page, 'find_match_play_button', (s) => s.screen === 'game', 20,
                               'the game screen');
    if (state.gameId !== challenge.game)
      throw new Error(`the page opened ${state.gameId}, not the challenge's ${challenge.game}`);
    const node = await h.adminGet(cloud, `games/1_4/${challenge.game}`);
    if (!node || !node.p1 || !node.p2) throw new Error('the cloud holds no joined game');
    if (errors.length) throw new Error(`page errors: ${errors.join('; ')}`);
    console.log(`joined ${state.gameId} from the link`);
  } finally {
    await browser.close();
    await cloud.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`browser test FAILED: ${e.message}`);
  process.exit(1);
});
