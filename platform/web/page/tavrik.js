// The page around the game: checks the link's values, makes sure one tab plays at a time and
// that the browser can draw, loads the fonts, starts the program with the link's options
// (?classic=N&seed=N&join=CODE), turns pointer, wheel and key events into the game's input,
// keeps the browser's Back on the game's screens, and says messages of its own over the canvas.
// Opened with ?test=1 the page also gives tests window.tavrik: ready (a promise, resolved
// once the first frame is drawn), state() (the headless runner's state line as an object),
// viewToPage(x, y), frames (how many game frames have run, for waits in game time) and
// timeFrames(n) (n whole frames with WebGL back to back, the mean in ms, for the bench). A
// player's page has none of that: the state line holds the hidden code.
(function () {
  'use strict';
  var query = new URLSearchParams(location.search);
  var testing = query.get('test') === '1';
  var canvas = document.getElementById('game');
  var field = document.getElementById('text');
  var live = document.getElementById('live');
  var loading = document.getElementById('loading');
  var notice = document.getElementById('notice');
  var resolveReady;
  var queue = null;
  var stateLine = null;
  var textInput = false;
  var programStarted = false;
  var k_title = document.title;

  function devicePoint(e) {
    var r = canvas.getBoundingClientRect();
    return {x: (e.clientX - r.left) * (canvas.width / Math.max(1, r.width)),
            y: (e.clientY - r.top) * (canvas.height / Math.max(1, r.height))};
  }

  // A message over the game, with at most one button; null text takes it away.
  function say(text, button) {
    notice.textContent = '';
    if (text === null) {
      notice.hidden = true;
      return;
    }
    var p = document.createElement('p');
    p.textContent = text;
    notice.appendChild(p);
    if (button) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = button.label;
      b.addEventListener('click', button.run);
      notice.appendChild(b);
      setTimeout(function () { b.focus(); }, 0);
    }
    loading.hidden = true;
    notice.hidden = false;
  }

  // The screens where the browser's Back leaves the page; on every other one it is the game's
  // back key, kept as one entry of the browser's history.
  var k_root_screens = {'': 1, init: 1, loading: 1, menu: 1};
  var history_state = {screen: '', guard: false, dropping: false};

  var page = {
    canvas: canvas,
    textField: field,
    letterbox: {x: 0, y: 0, scale: 1},
    firstFrameMs: null,
    frames: 0,  // game frames (fixed steps of 1/60 s) run so far
    running: true,  // false once another tab took the game over: the frame loop ends
    ready: new Promise(function (resolve) { resolveReady = resolve; }),
    say: say,

    // The canvas's drawing buffer follows its size on the page at the device pixel ratio.
    fitCanvas: function () {
      var ratio = window.devicePixelRatio || 1;
      var w = Math.max(1, Math.round(canvas.clientWidth * ratio));
      var h = Math.max(1, Math.round(canvas.clientHeight * ratio));
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
        if (queue) queue.push({kind: 6});
      }
      return canvas;
    },

    attachInput: function (events) {
      queue = events;
      // One pointer at a time is the finger; mouse and touch alike.
      var active = null;
      canvas.addEventListener('pointerdown', function (e) {
        page.noticed();
        if (active !== null || (e.pointerType === 'mouse' && e.button !== 0)) return;
        active = e.pointerId;
        canvas.setPointerCapture(e.pointerId);
        var p = devicePoint(e);
        queue.push({kind: 1, x: p.x, y: p.y});
        e.preventDefault();
        if (textInput) field.focus({preventScroll: true});
      });
      canvas.addEventListener('pointermove', function (e) {
        if (e.pointerId !== active) return;
        var p = devicePoint(e);
        queue.push({kind: 2, x: p.x, y: p.y});
      });
      function end(e) {
        if (e.pointerId !== active) return;
        active = null;
        var p = devicePoint(e);
        queue.push({kind: 3, x: p.x, y: p.y});
      }
      canvas.addEventListener('pointerup', end);
      canvas.addEventListener('pointercancel', end);
      // The wheel scrolls what is under the pointer (its distance in the canvas's pixels).
      canvas.addEventListener('wheel', function (e) {
        var scale = (e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? canvas.clientHeight : 1) *
                    canvas.width / Math.max(1, canvas.clientWidth);
        var p = devicePoint(e);
        queue.push({kind: 9, x: p.x, y: p.y, dx: e.deltaX * scale, dy: e.deltaY * scale});
        e.preventDefault();
      }, {passive: false});
      // Keys: Escape is the back key, Enter submits, Backspace takes the last peg or letter
      // out, digits 1 to 9 place that colour and the arrows scroll. While the name is typed,
      // digits are letters of it.
      var keys = {Escape: 0, Enter: 1, Backspace: 2, ArrowUp: 20, ArrowDown: 21, ArrowLeft: 22,
                  ArrowRight: 23};
      window.addEventListener('keydown', function (e) {
        if (!notice.hidden || e.ctrlKey || e.metaKey || e.altKey) return;
        page.noticed();
        var key = keys[e.key];
        if (key === undefined && !textInput && /^[1-9]$/.test(e.key)) key = 10 + Number(e.key);
        if (key === undefined) return;
        queue.push({kind: 4, key: key});
        e.preventDefault();
      });
      // Typed text arrives through the hidden field, which also brings up a phone's keyboard.
      field.addEventListener('input', function () {
        if (field.value && textInput) queue.push({kind: 5, text: field.value});
        field.value = '';
      });
      window.addEventListener('resize', function () { page.fitCanvas(); });
      // A hidden tab is the app in the background, as a minimised window is on the desktop.
      document.addEventListener('visibilitychange', function () {
        queue.push({kind: document.hidden ? 7 : 8});
      });
      window.addEventListener('popstate', function () {
        if (history_state.dropping) {
          history_state.dropping = false;
          return;
        }
        history_state.guard = false;
        queue.push({kind: 4, key: 0});
        // A back key the screen did not take (a dialog held it) keeps the entry for the next.
        setTimeout(function () { page.screenShown(history_state.screen); }, 250);
      });
    },

    // The game opened screen `name`: the browser's history follows (see k_root_screens).
    screenShown: function (name) {
      history_state.screen = name;
      var root = name in k_root_screens;
      if (!root && !history_state.guard) {
        history.pushState({tavrik: 'screen'}, '');
        history_state.guard = true;
      } else if (root && history_state.guard) {
        history_state.guard = false;
        history_state.dropping = true;
        history.back();
      }
    },

    setTextInput: function (on) {
      textInput = on;
      if (on) field.focus({preventScroll: true}); else field.blur();
    },

    presented: function (count) {
      if (count === 1) {
        page.firstFrameMs = performance.now();
        performance.mark('tavrik-first-frame');
        loading.hidden = true;
        resolveReady(page.firstFrameMs);
      }
    },

    // What a screen reader says after a guess ("Guess 3: 2 black, 1 white").
    announce: function (text) { live.textContent = text; },

    // An opponent moved: the tab's title says so until the player is back at the game.
    opponentMoved: function () { document.title = 'Your turn · ' + k_title; },
    noticed: function () {
      if (!document.hidden && document.title !== k_title) document.title = k_title;
    },

    // The program could not go on: its reason, and a way back to the game's own start.
    fatal: function (text) {
      say(text, {label: 'Open the game', run: function () { location.href = location.pathname; }});
    },

    connect: function (read, time) {
      stateLine = read;
      page.timeFrames = time;
    },

    // The headless runner's state line, as an object (null before the game started).
    state: function () { return stateLine ? JSON.parse(stateLine()) : null; },

    // A point of the view (0..640 across) in the page's CSS pixels.
    viewToPage: function (x, y) {
      var r = canvas.getBoundingClientRect();
      var ratio = canvas.width / Math.max(1, r.width);
      var b = page.letterbox;
      return {x: r.left + (b.x + x * b.scale) / ratio, y: r.top + (b.y + y * b.scale) / ratio};
    },
  };
  if (testing) window.tavrik = page;
  document.addEventListener('visibilitychange', page.noticed);

  // The link's values: a player's link may carry only these, each checked as the program
  // checks its options, and a bad one is said rather than ignored.
  var k_links = {
    classic: {ok: function (v) { return /^[0-9]$/.test(v) && v >= 4 && v <= 8; },
              why: 'a Classic game has a code of 4 to 8 pegs'},
    seed: {ok: function (v) {
             return /^[0-9]{1,20}$/.test(v) && BigInt(v) <= BigInt('18446744073709551615');
           },
           why: 'a seed is a whole number from 0 to 18446744073709551615'},
    // A friend's challenge: six letters without I, L and O, in either case.
    join: {ok: function (v) { return /^[A-HJKMNP-Za-hjkmnp-z]{6}$/.test(v); },
           why: 'a challenge code is 6 letters'},
  };
  var args = [];
  for (var name in k_links) {
    var v = query.get(name);
    if (v === null) continue;
    if (!k_links[name].ok(v)) {
      say('This link can’t be opened: in “' + name + '=' + v + '”, ' + k_links[name].why + '.',
          {label: 'Open the game', run: function () { location.href = location.pathname; }});
      return;
    }
    args.push('--' + name, v);
  }
  if (testing) args.push('--test-hook');
  // The cloud is the page's own origin (tavrik-cloud --web serves the page at /play/); a
  // link's query never points the game at another one.
  if (location.protocol === 'http:' || location.protocol === 'https:')
    args.push('--cloud', location.origin);

  // The browser must draw with WebGL; the same context is the program's later.
  var gl = canvas.getContext('webgl', {alpha: false, antialias: false, premultipliedAlpha: false,
                                       preserveDrawingBuffer: true});
  if (!gl) {
    say('This browser can’t draw the game: WebGL is turned off or not available here. Turn ' +
        'on hardware acceleration (or WebGL) in the browser’s settings, or open the game in ' +
        'another browser.');
    return;
  }
  page.fitCanvas();

  // Installed on a phone's home screen, the page and its files come from the service worker,
  // which also lets a Classic game start without a network.
  if ('serviceWorker' in navigator && location.protocol !== 'file:' && !query.has('no-sw'))
    navigator.serviceWorker.register('sw.js').catch(function (e) {
      console.warn('the page cannot work offline: ' + e);
    });
  if (navigator.storage && navigator.storage.persist) navigator.storage.persist();

  function start() {
    programStarted = true;
    // The first frame is drawn with the game's own faces: the program is fetched and
    // compiled while they load, and starts once both are done.
    var faces = [new FontFace('TavrikRegular', 'url(@FONT_REGULAR@)'),
                 new FontFace('TavrikBold', 'url(@FONT_BOLD@)')];
    var fonts = Promise.all(faces.map(function (f) { return f.load(); })).then(function (loaded) {
      loaded.forEach(function (f) { document.fonts.add(f); });
    });
    window.Module = {
      arguments: args,
      canvas: canvas,
      tavrikPage: page,
      locateFile: function (file) { return file === 'tavrik-wasm.wasm' ? '@WASM@' : file; },
      preRun: [function () {
        Module.addRunDependency('fonts');
        fonts.then(function () { Module.removeRunDependency('fonts'); });
      }],
    };
    var script = document.createElement('script');
    script.src = '@WASM_SCRIPT@';
    script.onerror = function () {
      say('The game could not be loaded. Check the connection and try again.',
          {label: 'Try again', run: function () { location.reload(); }});
    };
    document.body.appendChild(script);
  }

  // One tab plays at a time: the game's files are one copy in the browser, and two tabs
  // writing them would each overwrite the other's progress. The tab holding the lock plays;
  // another says so and can take the game over, which the holder hands on once its last
  // change is stored.
  if (!navigator.locks) {
    start();
    return;
  }
  var k_lock = 'tavrik-game';
  var channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel('tavrik') : null;
  var letGo = null;
  function hold() {
    return new Promise(function (release) {
      letGo = release;
      say(null);
      if (!programStarted) start();
    });
  }
  function elsewhere() {
    say('The game is open in another tab.', {label: 'Play here', run: takeOver});
  }
  function takeOver() {
    say('Taking the game over from the other tab…');
    if (channel) channel.postMessage('take-over');
    navigator.locks.request(k_lock, function () {
      // This tab's program stopped for good when it let the game go: a fresh page starts it.
      if (programStarted) {
        location.reload();
        return new Promise(function () {});
      }
      return hold();
    });
  }
  if (channel) {
    channel.onmessage = function (e) {
      if (e.data !== 'take-over' || !letGo) return;
      page.running = false;
      var store = window.Module && window.Module.tavrikStore;
      Promise.resolve(store ? store.idle() : null).then(function () {
        var release = letGo;
        letGo = null;
        elsewhere();
        release();
      });
    };
  }
  navigator.locks.request(k_lock, {ifAvailable: true}, function (lock) {
    if (!lock) {
      elsewhere();
      return null;
    }
    return hold();
  });
})();
