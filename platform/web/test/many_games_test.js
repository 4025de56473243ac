// A player with twenty open two-player games, in Debian's chromium against a real tavrik-cloud
// (started by the test on loopback, serving the page at /play/): the game list watches every
// game, and the page still writes the profile, sends analytics and starts another match, which
// a stream per game would stop (a page gets six connections per host). While the list is open
// an opponent moves in one game: the tab's title says "Your turn" until the player is back.
//   node many_games_test.js CLOUD_BINARY WEB_DIR SHOTS_DIR
// Exits 77 (skipped, with a line saying why) when the web build, chromium or puppeteer-core is
// not there: scripts/setup --web and scripts/build-web make them.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

const [cloudBinary, webDir, shotsDir] = process.argv.slice(2);
const {skip, harnessOrSkip} = require('./needs');
const h = harnessOrSkip('browser many-games test', webDir);
if (!cloudBinary || !fs.existsSync(cloudBinary)) skip('browser many-games test', `no tavrik-cloud at ${cloudBinary}`);

const k_games = 20;
const k_category = '1_4';

// Room for the games and no fees, so the test is about connections, not coins.
function configFile() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrik-many-games-'));
  const file = path.join(folder, 'config.json');
  const zeros = new Array(15).fill(0).join(',');
  const config = {initCoin: 1500, initTrophy: 1000, maxActiveGame: 30, timeRewardDuration: 8,
                  timeReward: 500, pegRewardNum: 24, pegReward: 1500, fee: zeros,
                  prize: '150,500,2500,7500,15000,600,2000,10000,20000,40000,1000,4000,16000,30000,60000'};
  fs.writeFileSync(file, JSON.stringify({kx_config: JSON.stringify(config)}));
  return {file, remove: () => fs.rmSync(folder, {recursive: true, force: true})};
}

async function post(url, body) {
  const r = await fetch(url, {method: 'POST', headers: {'Content-Type': 'application/json'},
                              body: JSON.stringify(body)});
  const text = await r.text();
  if (!r.ok) throw new Error(`${url}: ${r.status} ${text}`);
  return JSON.parse(text);
}

// A second player, signed up and asking for matches through the cloud's own REST calls.
async function signUp(cloud) {
  const a = await post(`${cloud.url}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k`,
                       {returnSecureToken: true});
  return {uid: a.localId, token: a.idToken};
}
function findMatch(cloud, who, code) {
  return post(`${cloud.url}/tavrik/us-central1/find_match_http`,
              {uid: who.uid, token: who.token, match: `${k_category}|${code}|1000|${who.uid}||0`});
}

async function main() {
  fs.mkdirSync(shotsDir, {recursive: true});
  const config = configFile();
  const cloud = await h.startCloud(cloudBinary, webDir, ['--no-full-sync', '--config', config.file,
                                                         '--bot-delay', '3', '--bot-guess', '600']);
  const browser = await h.launch();
  const errors = [];
  const {byName, has, clickUntil} = h;
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    // The player's own token, as its page sends it, so the test can ask for matches for it.
    let token = '';
    page.on('request', (r) => {
      const t = new URL(r.url()).searchParams.get('auth');
      if (t) token = t;
    });
    const collected = [];
    page.on('response', (r) => {
      if (new URL(r.url()).pathname === '/mp/collect')
        collected.push({status: r.status(), body: r.request().postData() || ''});
    });
    await page.setViewport({width: 390, height: 844, deviceScaleFactor: 2, isMobile: true});
    await page.goto(`${cloud.url}/play/?test=1`);
    await page.evaluate(() => window.tavrik.ready);
    await h.newPlayer(page, 'Ann');
    const uid = Object.keys(await h.adminGet(cloud, 'users'))[0];
    const until = Date.now() + 10000;
    while (!token) {
      if (Date.now() > until) throw new Error('the page sent no token');
      await new Promise((r) => setTimeout(r, 50));
    }

    // Twenty games made by the cloud's matchmaker: Bob waits, Ann joins. The page learns of
    // them from the player's record when the menu opens.
    const bob = await signUp(cloud);
    const ann = {uid, token};
    const ids = [];
    for (let i = 0; i < k_games; ++i) {
      const waiting = await findMatch(cloud, bob, '0,1,2,3');
      const joined = await findMatch(cloud, ann, '1,2,3,4');
      if (waiting.type !== '0' || joined.type !== '1' || joined.game !== waiting.game)
        throw new Error(`game ${i + 1}: ${JSON.stringify(waiting)} then ${JSON.stringify(joined)}`);
      ids.push(joined.game);
    }
    await page.evaluate(() => window.Module.tavrikStore.idle());
    await page.reload();
    await page.evaluate(() => window.tavrik.ready);
    let state = await h.waitForState(page, (s) => s.screen === 'menu' &&
                                     s.gameList.length === k_games, 30, 'the games on the menu');
    console.log(`${state.gameList.length} games taken from the record`);

    // The list watches every game; the profile it writes names them all.
    state = await clickUntil(page, 'play_button', (s) => s.screen === 'game_list' &&
                             byName(s, 'game_list_row').length === k_games, 20, 'the game list');
    await h.waitMoreFrames(page, 60, 20);
    const profileUntil = Date.now() + 15000;
    for (;;) {
      const listed = await h.adminGet(cloud, `users/${uid}/profile/games`);
      if (typeof listed === 'string' && ids.every((id) => listed.includes(id))) break;
      if (Date.now() > profileUntil)
        throw new Error(`the profile never named the ${k_games} games: ${JSON.stringify(listed)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    console.log('profile written with every game');

    // Bob moves in one game: the list hears it over its watch, and the tab says so (and not
    // before).
    if ((await page.title()) !== 'Tavrik')
      throw new Error(`the tab's title before any move: "${await page.title()}"`);
    const moved = ids[11];
    const node = await h.adminGet(cloud, `games/${k_category}/${moved}`);
    const bobSide = node.p1.uid === bob.uid ? 'p1' : 'p2';
    const r = await fetch(`${cloud.url}/games/${k_category}/${moved}/${bobSide}.json?auth=` +
                          encodeURIComponent(cloud.admin),
                          {method: 'PATCH', body: JSON.stringify({progress: '5,5,5,5', status: 1,
                                                                  time: 12})});
    if (!r.ok) throw new Error(`Bob's move: ${r.status} ${await r.text()}`);
    await page.waitForFunction(() => document.title === 'Your turn · Tavrik', {timeout: 15000})
        .catch(async () => {
          throw new Error(`the tab's title after Bob's move: "${await page.title()}"`);
        });
    await page.screenshot({path: path.join(shotsDir, 'web_many_games_list.png')});
    // The player is back: any key or touch on the page.
    await page.keyboard.press('Shift');
    await page.waitForFunction(() => document.title === 'Tavrik', {timeout: 5000});
    console.log("the tab said \"Your turn\" after Bob's move, until the player came back");

    // Another match, with every game still watched: the answer comes, the list holds one more.
    state = await clickUntil(page, 'new_game_button', (s) => s.screen === 'select_game', 10,
                             'the game types');
    const asked = Date.now();
    await h.askForMatch(page);
    state = await h.waitForState(page, has('message_ok_button'), 30, 'the answer to the search');
    state = await clickUntil(page, 'message_ok_button', (s) => s.screen === 'game_list' &&
                             byName(s, 'game_list_row').length === k_games + 1, 20,
                             'the list with the new game');
    console.log(`a match started with ${k_games} games open, answered in ${Date.now() - asked} ms`);

    // The start of a game is an analytics event, and it arrives.
    const sentUntil = Date.now() + 15000;
    while (!collected.some((c) => c.status === 204 && c.body.includes('"name":"game"'))) {
      if (Date.now() > sentUntil)
        throw new Error(`no analytics event arrived: ${JSON.stringify(collected)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
    console.log(`analytics: ${collected.filter((c) => c.status === 204).length} batches stored`);
    if (errors.length) throw new Error(`errors on the page: ${errors.join('; ')}`);
  } finally {
    await browser.close();
    await cloud.stop();
    config.remove();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`browser test FAILED: ${e.message}`);
  process.exit(1);
});
