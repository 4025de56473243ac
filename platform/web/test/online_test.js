// The browser test of the web build against a real tavrik-cloud, which the test starts on
// loopback serving the page at /play/ (one origin for both) and stops at the end: a new
// player's start-up with name and avatar through real pointer and key events, a match the
// cloud's bot joins, a reload that keeps the profile and the game list (the browser's store),
// then the match played to its end with the bot's moves arriving over the watch stream.
//   node online_test.js CLOUD_BINARY WEB_DIR SHOTS_DIR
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

// A cloud in a fresh folder whose bot joins a waiting game after four seconds (time for the player to close the "match created" message) and guesses every
// few seconds, weakly, so the player's own moves come in between.
function startCloud() {
  return h.startCloud(cloudBinary, webDir, ['--no-full-sync', '--bot-delay', '4', '--bot-guess',
                                            '3', '--bot-strength', '0']);
}

// The player's id: the part of a game id before its first dash ("<uid>-<time>-<tag>").
const uidOf = (games) => games.split('|')[1].split('-')[0];
const {adminGet, byName, has, click, clickUntil} = h;
// The tray's pegs, colour by colour (as in classic_test.js).
const tray = (s) => byName(s, 'peg').filter((e) => Math.abs(e.y - 1003.6) < 1)
                        .sort((a, b) => a.x - b.x);

async function main() {
  fs.mkdirSync(shotsDir, {recursive: true});
  const cloud = await startCloud();
  const browser = await h.launch();
  const errors = [];
  const shot = (page, name) => page.screenshot({path: path.join(shotsDir, name)});
  try {
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    await page.setViewport({width: 390, height: 844, deviceScaleFactor: 2, isMobile: true});
    await page.goto(`${cloud.url}/play/?test=1`);
    await page.evaluate(() => window.tavrik.ready);

    // A new player: signed up by the cloud, named and given an avatar.
    let state = await h.newPlayer(page, 'Ann', (name) => shot(page, name));
    const avatar = state.imageUrl;
    console.log(`start-up: Ann with avatar ${avatar}`);

    // A match: the cloud has no one waiting, so the game waits for an opponent and shows it in
    // the game list.
    state = await clickUntil(page, 'play_button', (s) => s.screen === 'select_game', 10,
                             'the game types');
    state = await h.askForMatch(page);
    state = await h.waitForState(page, has('message_ok_button'), 20, 'the match created');
    state = await clickUntil(page, 'message_ok_button', (s) => s.screen === 'game_list' &&
                             s.games !== '' && byName(s, 'game_list_row').some(h.centred), 20,
                             'the game list');
    const games = state.games;
    const gameId = games.split('|')[1];
    console.log(`match: ${games}`);
    await shot(page, 'web_online_game_list.png');

    // A reload: the profile and the game list come back from the browser's store, with no
    // new sign-up and no name dialog.
    await page.evaluate(() => window.Module.tavrikStore.idle());
    await page.reload();
    await page.evaluate(() => window.tavrik.ready);
    state = await h.waitForState(page, (s) => s.screen === 'menu' || has('edit_box')(s), 30,
                                 'the menu after the reload');
    if (state.screen !== 'menu' || state.nickname !== 'Ann' || state.imageUrl !== avatar ||
        state.games !== games)
      throw new Error(`the reload lost the profile: ${state.screen} ${state.nickname} ` +
                      `${state.imageUrl} ${state.games}`);
    const users = await adminGet(cloud, 'users');
    if (Object.keys(users).length !== 1)
      throw new Error(`the reload signed up again: ${Object.keys(users).length} users`);
    // What the browser keeps: every file of the folder, none of it readable, under a key the
    // page cannot read out.
    const stored = await page.evaluate(async () => {
      const db = await new Promise((ok, no) => {
        const r = indexedDB.open('tavrik');
        r.onsuccess = () => ok(r.result);
        r.onerror = () => no(r.error);
      });
      const read = (store, how) => new Promise((ok, no) => {
        const r = db.transaction(store).objectStore(store)[how]();
        r.onsuccess = () => ok(r.result);
        r.onerror = () => no(r.error);
      });
      const names = await read('files', 'getAllKeys');
      const records = await read('files', 'getAll');
      const keys = await read('keys', 'getAll');
      const texts = records.map((r) => Array.from(new Uint8Array(r.data))
                                           .map((b) => String.fromCharCode(b)).join(''));
      return {names, texts, extractable: keys.map((k) => k.extractable)};
    });
    const want = ['tavrik.ini', `user_${uidOf(games)}.bin`, `game_${uidOf(games)}.bin`];
    for (const name of want)
      if (!stored.names.includes(name))
        throw new Error(`${name} is not in the browser's store: ${stored.names}`);
    if (stored.texts.some((t) => t.includes('Ann') || t.includes('TVKM') || t.includes('uid=')))
      throw new Error("a file sits in the browser's store in clear");
    if (stored.extractable.length !== 1 || stored.extractable[0] !== false)
      throw new Error(`the store's key can be read out: ${stored.extractable}`);
    console.log(`reload: profile and game list kept; stored encrypted: ${stored.names}`);

    // The bot's match: its moves come in over the game's watch while the player places the
    // code and guesses, to the end of the game on both sides.
    state = await clickUntil(page, 'play_button', has('game_list_row'), 10, 'the game list');
    state = await clickUntil(page, 'game_list_row', (s) => s.screen === 'game', 10, 'the game');
    state = await h.waitForState(page, (s) => s.gameId === gameId && s.opponentName !== '' &&
                                               s.progress2 !== '' && tray(s).length === 6 &&
                                               s.game_clickable === 1, 30,
                                 'the bot in the game with a move');
    console.log(`bot ${state.opponentName} joined; its moves so far ${state.progress2}`);
    const code = state.puzzleArray;
    for (let i = 0; i < code.length; ++i) {
      // A tap while the board is busy (a move of the bot's coming in) is not taken: tap again
      // while the hole is still empty.
      const until = Date.now() + 10000;
      for (;;) {
        const peg = tray(state)[code[i]];
        await h.clickView(page, peg.x, peg.y);
        try {
          state = await h.waitForState(page, (s) => s.guessArray[0][i] !== -1 &&
                                                     tray(s).length === 6, 1, `peg ${i + 1}`);
          break;
        } catch (e) {
          if (Date.now() > until) throw e;
          state = await page.evaluate(() => window.tavrik.state());
        }
      }
      // -2 while the peg is on its way into the hole.
      state = await h.waitForState(page, (s) => s.guessArray[0][i] >= 0 && tray(s).length === 6,
                                   10, `peg ${i + 1} in its hole`);
      if (state.guessArray[0][i] !== code[i])
        throw new Error(`peg ${i + 1} is ${state.guessArray[0][i]}, not ${code[i]}`);
    }
    await click(page, 'guess_button');
    state = await h.waitForState(page, (s) => s.blackHint[0] === code.length &&
                                               s.gameState === 2 && s.gameState2 === 2,
                                 60, 'the match over on both sides');
    await shot(page, 'web_online_match_over.png');
    // The player hosted the game, so the winning row is its p1's progress, in the game or, once
    // the cloud has moved the finished game, in the ended games.
    const node = (await adminGet(cloud, `games/${games.split('|')[0]}/${gameId}`)) ||
                 (await adminGet(cloud, `ended_games/${gameId}`));
    if (!node || !node.p1 || node.p1.progress !== code.join(','))
      throw new Error(`the cloud did not get the winning row: ${JSON.stringify(node)}`);
    console.log(`match over: the bot took ${state.guessNum2} guesses; screenshots in ${shotsDir}`);
    if (errors.length) throw new Error(`errors on the page: ${errors.join('; ')}`);
  } finally {
    await browser.close();
    await cloud.stop();
  }
}

main().then(() => process.exit(0), (e) => {
  console.error(`browser test FAILED: ${e.message}`);
  process.exit(1);
});
