// The page around the game: loads the fonts, starts the program with the page's query as its
// options (?classic=N&seed=N), turns pointer and key events into the game's input, and gives
// tests window.tavrik: ready (a promise, resolved once the first frame is drawn), state()
// (the headless runner's state line as an object), viewToPage(x, y) and frames (how many game
// frames have run, for waits in game time).
(function () {
  'use strict';
  var canvas = document.getElementById('game');
  var field = document.getElementById('text');
  var resolveReady;
  var queue = null;
  var stateLine = null;
  var textInput = false;

  function devicePoint(e) {
    var r = canvas.getBoundingClientRect();
    var ratio = canvas.width / Math.max(1, r.width);
    return {x: (e.clientX - r.left) * ratio, y: (e.clientY - r.top) * (canvas.height / Math.max(1, r.height))};
  }

  var page = {
    canvas: canvas,
    textField: field,
    letterbox: {x: 0, y: 0, scale: 1},
    firstFrameMs: null,
    frames: 0,  // game frames (fixed steps of 1/60 s) run so far
    ready: new Promise(function (resolve) { resolveReady = resolve; }),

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
      var keys = {Escape: 0, Enter: 1, Backspace: 2};
      window.addEventListener('keydown', function (e) {
        if (!(e.key in keys)) return;
        queue.push({kind: 4, key: keys[e.key]});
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
    },

    setTextInput: function (on) {
      textInput = on;
      if (on) field.focus({preventScroll: true}); else field.blur();
    },

    presented: function (count) {
      if (count === 1) {
        page.firstFrameMs = performance.now();
        resolveReady(page.firstFrameMs);
      }
    },

    connect: function (read) { stateLine = read; },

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
  window.tavrik = page;
  page.fitCanvas();

  // The page's query as the program's options: only the ones a player's link may carry.
  var query = new URLSearchParams(location.search);
  var args = [];
  ['classic', 'seed'].forEach(function (name) {
    var v = query.get(name);
    if (v !== null && /^[0-9]{1,20}$/.test(v)) args.push('--' + name, v);
  });
  // The cloud is the page's own origin (tavrik-cloud --web serves the page at /play/); a
  // link's query never points the game at another one.
  if (location.protocol === 'http:' || location.protocol === 'https:')
    args.push('--cloud', location.origin);

  // The first frame is drawn with the game's own faces: the program is fetched and compiled
  // while they load, and starts once both are done.
  var faces = [new FontFace('TavrikRegular', 'url(fonts/regular.ttf)'),
               new FontFace('TavrikBold', 'url(fonts/bold.ttf)')];
  var fonts = Promise.all(faces.map(function (f) { return f.load(); })).then(function (loaded) {
    loaded.forEach(function (f) { document.fonts.add(f); });
  });
  window.Module = {
    arguments: args,
    canvas: canvas,
    preRun: [function () {
      Module.addRunDependency('fonts');
      fonts.then(function () { Module.removeRunDependency('fonts'); });
    }],
  };
  var script = document.createElement('script');
  script.src = 'tavrik-wasm.js';
  document.body.appendChild(script);
})();
