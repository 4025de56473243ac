// The browser half of platform/web (linked with --js-library): WebGL drawing, text runs from
// the page's fonts, WebAudio, and the page's input queued for the game's frame to poll.
// The page (page/tavrik.js) hands its object over as Module.tavrikPage, with the canvas and
// the WebGL context it checked, before the program starts.
mergeInto(LibraryManager.library, {
  $TV__postset: 'TV.init();',
  $TV: {
    // Filled by init(): the library's objects are written out as text, and a Map made here
    // would arrive as a plain object.
    gl: null, shape: null, tex: null, buffer: null, images: null, texts: null,
    textCanvas: null, textCtx: null, events: null, audio: null, samples: null, buffers: null,
    init: function () {
      TV.images = new Map();
      TV.texts = new Map();
      TV.events = [];
      TV.samples = [];
      TV.buffers = [];
      var page = Module.tavrikPage;
      var canvas = page.canvas;
      TV.gl = canvas.getContext('webgl', {alpha: false, antialias: false,
                                          premultipliedAlpha: false, preserveDrawingBuffer: true});
      TV.setup();
      // A lost context (the GPU reset, or the browser took it back) is asked back; once
      // restored, the programs and buffers are made again, every texture is uploaded anew as
      // the game draws it, and the frame is drawn again whole.
      canvas.addEventListener('webglcontextlost', function (e) {
        e.preventDefault();
        TV.lost = true;
      });
      canvas.addEventListener('webglcontextrestored', function () {
        TV.lost = false;
        TV.images.clear();
        TV.texts.clear();
        TV.setup();
        TV.events.push({kind: 6});
      });
      TV.textCanvas = document.createElement('canvas');
      TV.textCtx = TV.textCanvas.getContext('2d', {willReadFrequently: false});
      page.attachInput(TV.events);
    },
    lost: false,
    // The context's programs, buffer and state: at start and after a restore.
    setup: function () {
      var gl = TV.gl;
      function program(vs, fs) {
        function shader(type, text) {
          var s = gl.createShader(type);
          gl.shaderSource(s, text);
          gl.compileShader(s);
          return s;
        }
        var p = gl.createProgram();
        gl.attachShader(p, shader(gl.VERTEX_SHADER, vs));
        gl.attachShader(p, shader(gl.FRAGMENT_SHADER, fs));
        gl.linkProgram(p);
        return p;
      }
      // Pixels to clip space, y down like the desktop renderer's.
      var toClip = 'uniform vec2 size; vec4 clip(vec2 p) {' +
                   ' return vec4(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0); }';
      TV.shape = program(
        toClip + 'attribute vec2 pos; attribute vec4 colour; varying vec4 c;' +
        'void main() { c = colour; gl_Position = clip(pos); }',
        'precision mediump float; varying vec4 c; void main() { gl_FragColor = c; }');
      TV.tex = program(
        toClip + 'attribute vec2 pos; attribute vec2 uv; varying vec2 t;' +
        'void main() { t = uv; gl_Position = clip(pos); }',
        'precision mediump float; uniform sampler2D image; uniform vec4 tint; varying vec2 t;' +
        'void main() { gl_FragColor = texture2D(image, t) * tint; }');
      TV.buffer = gl.createBuffer();
      // Straight alpha, as SDL's blend mode: colour by source alpha, alpha over alpha.
      gl.enable(gl.BLEND);
      gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    },
    font: function (px, bold) {
      return px + 'px ' + (bold ? 'TavrikBold' : 'TavrikRegular');
    },
    // The desktop's text runs are SDL_ttf surfaces: as high as the face's height at that size,
    // the baseline at its ascent, both rounded up to whole pixels. DejaVu Sans and Sans Bold:
    // 2048 units an em, ascender 1901, line height 2384 (checked against SDL_ttf, 4 to 120 px).
    ascent: function (px) { return Math.ceil(px * 1901 / 2048); },
    height: function (px) { return Math.ceil(px * 2384 / 2048); },
    texture: function (source, w, h, pixels) {
      var gl = TV.gl;
      var t = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, t);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      if (pixels) {
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      } else {
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, source);
      }
      return t;
    },
    // A textured quad: corners in pixels (top left, top right, bottom right, bottom left).
    quad: function (texture, xs, ys, u0, v0, u1, v1, r, g, b, a) {
      var gl = TV.gl;
      var data = new Float32Array([
        xs[0], ys[0], u0, v0, xs[1], ys[1], u1, v0, xs[2], ys[2], u1, v1,
        xs[0], ys[0], u0, v0, xs[2], ys[2], u1, v1, xs[3], ys[3], u0, v1]);
      gl.useProgram(TV.tex);
      gl.uniform2f(gl.getUniformLocation(TV.tex, 'size'), gl.drawingBufferWidth,
                   gl.drawingBufferHeight);
      gl.uniform4f(gl.getUniformLocation(TV.tex, 'tint'), r / 255, g / 255, b / 255, a / 255);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.bindBuffer(gl.ARRAY_BUFFER, TV.buffer);
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.STREAM_DRAW);
      var pos = gl.getAttribLocation(TV.tex, 'pos'), uv = gl.getAttribLocation(TV.tex, 'uv');
      gl.enableVertexAttribArray(pos);
      gl.enableVertexAttribArray(uv);
      gl.vertexAttribPointer(pos, 2, gl.FLOAT, false, 16, 0);
      gl.vertexAttribPointer(uv, 2, gl.FLOAT, false, 16, 8);
      gl.drawArrays(gl.TRIANGLES, 0, 6);
      gl.disableVertexAttribArray(uv);
    },
  },

  tavrik_canvas_width__deps: ['$TV'],
  tavrik_canvas_width: function () { return Module.tavrikPage.fitCanvas().width; },
  tavrik_canvas_height__deps: ['$TV'],
  tavrik_canvas_height: function () { return Module.tavrikPage.fitCanvas().height; },

  tavrik_gl_begin__deps: ['$TV'],
  tavrik_gl_begin: function (r, g, b, x, y, w, h) {
    var gl = TV.gl;
    gl.viewport(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.disable(gl.SCISSOR_TEST);
    gl.clearColor(r / 255, g / 255, b / 255, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(x, gl.drawingBufferHeight - y - h, w, h);
  },

  tavrik_gl_triangles__deps: ['$TV'],
  tavrik_gl_triangles: function (ptr, count) {
    var gl = TV.gl;
    gl.useProgram(TV.shape);
    gl.uniform2f(gl.getUniformLocation(TV.shape, 'size'), gl.drawingBufferWidth,
                 gl.drawingBufferHeight);
    gl.bindBuffer(gl.ARRAY_BUFFER, TV.buffer);
    gl.bufferData(gl.ARRAY_BUFFER, HEAPU8.subarray(ptr, ptr + count * 12), gl.STREAM_DRAW);
    var pos = gl.getAttribLocation(TV.shape, 'pos');
    var colour = gl.getAttribLocation(TV.shape, 'colour');
    gl.enableVertexAttribArray(pos);
    gl.enableVertexAttribArray(colour);
    gl.vertexAttribPointer(pos, 2, gl.FLOAT, false, 12, 0);
    gl.vertexAttribPointer(colour, 4, gl.UNSIGNED_BYTE, true, 12, 8);
    gl.drawArrays(gl.TRIANGLES, 0, count);
    gl.disableVertexAttribArray(colour);
  },

  tavrik_gl_has_image__deps: ['$TV'],
  tavrik_gl_has_image: function (id, version) {
    var slot = TV.images.get(id);
    return slot && slot.version === version ? 1 : 0;
  },

  tavrik_gl_upload_image__deps: ['$TV'],
  tavrik_gl_upload_image: function (id, version, w, h, ptr) {
    var old = TV.images.get(id);
    if (old) TV.gl.deleteTexture(old.texture);
    var pixels = HEAPU8.slice(ptr, ptr + w * h * 4);
    TV.images.set(id, {version: version, texture: TV.texture(null, w, h, pixels)});
  },

  tavrik_gl_image__deps: ['$TV'],
  tavrik_gl_image: function (id, cx, cy, w, h, degrees, flipX, flipY, r, g, b, a) {
    var slot = TV.images.get(id);
    if (!slot) return;
    if (degrees === 0) {
      // SDL lands an unturned image on whole pixels (its corner and size cut to integers).
      var left = Math.floor(cx - w / 2), top = Math.floor(cy - h / 2);
      w = Math.floor(w);
      h = Math.floor(h);
      cx = left + w / 2;
      cy = top + h / 2;
    }
    // Turned clockwise about its centre, as SDL_RenderCopyEx turns it.
    var rad = degrees * Math.PI / 180, c = Math.cos(rad), s = Math.sin(rad);
    var hx = [-w / 2, w / 2, w / 2, -w / 2], hy = [-h / 2, -h / 2, h / 2, h / 2];
    var xs = [], ys = [];
    for (var i = 0; i < 4; i++) {
      xs.push(cx + hx[i] * c - hy[i] * s);
      ys.push(cy + hx[i] * s + hy[i] * c);
    }
    TV.quad(slot.texture, xs, ys, flipX ? 1 : 0, flipY ? 1 : 0, flipX ? 0 : 1, flipY ? 0 : 1,
            r, g, b, a);
  },

  tavrik_gl_text__deps: ['$TV'],
  tavrik_gl_text: function (textPtr, px, bold, x, y, align, r, g, b, a) {
    var text = UTF8ToString(textPtr);
    var key = px + (bold ? 'b:' : 'r:') + text;
    var run = TV.texts.get(key);
    if (run) {
      TV.texts.delete(key);  // to the back of the least-recently-used order
    } else {
      var ctx = TV.textCtx, font = TV.font(px, bold);
      ctx.font = font;
      var w = Math.max(1, Math.ceil(ctx.measureText(text).width));
      var h = TV.height(px);
      TV.textCanvas.width = w;
      TV.textCanvas.height = h;
      ctx.font = font;  // a resized canvas forgets its font
      ctx.clearRect(0, 0, w, h);
      ctx.fillStyle = '#fff';
      ctx.textBaseline = 'alphabetic';
      ctx.fillText(text, 0, TV.ascent(px));
      run = {texture: TV.texture(TV.textCanvas), w: w, h: h};
      // As many runs as the desktop keeps; the least recently used go first.
      if (TV.texts.size >= 768) {
        var oldest = TV.texts.keys().next().value;
        TV.gl.deleteTexture(TV.texts.get(oldest).texture);
        TV.texts.delete(oldest);
      }
    }
    TV.texts.set(key, run);
    var left = x;
    if (align === 1) left -= run.w / 2;
    if (align === 2) left -= run.w;
    left = Math.round(left);
    var top = Math.round(y - run.h / 2);
    TV.quad(run.texture, [left, left + run.w, left + run.w, left],
            [top, top, top + run.h, top + run.h], 0, 0, 1, 1, r, g, b, a);
  },

  tavrik_gl_finish__deps: ['$TV'],
  tavrik_gl_finish: function () {
    // Reading a pixel back waits for the drawing before it, where finish() need not.
    TV.gl.readPixels(0, 0, 1, 1, TV.gl.RGBA, TV.gl.UNSIGNED_BYTE, new Uint8Array(4));
  },

  tavrik_set_letterbox: function (ox, oy, scale) {
    Module.tavrikPage.letterbox = {x: ox, y: oy, scale: scale};
  },

  tavrik_measure_text__deps: ['$TV'],
  tavrik_measure_text: function (textPtr, bold) {
    var ctx = TV.textCtx;
    ctx.font = TV.font(64, bold);
    return ctx.measureText(UTF8ToString(textPtr)).width;
  },

  tavrik_audio_load__deps: ['$TV'],
  tavrik_audio_load: function (sound, ptr, count, rate) {
    TV.samples[sound] = {data: HEAPF32.slice(ptr >> 2, (ptr >> 2) + count), rate: rate};
  },

  tavrik_audio_play__deps: ['$TV'],
  tavrik_audio_play: function (sound) {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || !TV.samples[sound]) return;
    // Browsers allow sound only after the player touched the page: the first effect is
    // played from a press, which is such a touch.
    if (!TV.audio) TV.audio = new Context();
    if (!TV.buffers[sound]) {
      var s = TV.samples[sound];
      var buffer = TV.audio.createBuffer(1, s.data.length, s.rate);
      buffer.getChannelData(0).set(s.data);
      TV.buffers[sound] = buffer;
    }
    var source = TV.audio.createBufferSource();
    source.buffer = TV.buffers[sound];
    source.connect(TV.audio.destination);
    source.start();
  },

  tavrik_poll_event__deps: ['$TV'],
  tavrik_poll_event: function (xPtr, yPtr, dxPtr, dyPtr, keyPtr, textPtr, textSize) {
    var e = TV.events.shift();
    if (!e) return 0;
    HEAPF32[xPtr >> 2] = e.x || 0;
    HEAPF32[yPtr >> 2] = e.y || 0;
    HEAPF32[dxPtr >> 2] = e.dx || 0;
    HEAPF32[dyPtr >> 2] = e.dy || 0;
    HEAP32[keyPtr >> 2] = e.key || 0;
    if (e.kind === 5) stringToUTF8(e.text, textPtr, textSize);
    return e.kind;
  },

  tavrik_text_input__deps: ['$TV'],
  tavrik_text_input: function (on) { Module.tavrikPage.setTextInput(!!on); },

  tavrik_open_url: function (urlPtr) {
    window.open(UTF8ToString(urlPtr), '_blank', 'noopener');
  },

  tavrik_online: function () { return navigator.onLine ? 1 : 0; },

  tavrik_frame_presented: function (count) { Module.tavrikPage.presented(count); },

  tavrik_frames_run: function (count) { Module.tavrikPage.frames = count; },

  tavrik_set_app: function (app) {
    Module.tavrikPage.connect(function () {
      return UTF8ToString(Module._tavrik_web_state(app));
    }, function (frames) { return Module._tavrik_web_time_frames(app, frames); });
  },

  tavrik_page_running: function () { return Module.tavrikPage.running ? 1 : 0; },

  tavrik_screen_shown: function (namePtr) { Module.tavrikPage.screenShown(UTF8ToString(namePtr)); },

  tavrik_announce: function (textPtr) { Module.tavrikPage.announce(UTF8ToString(textPtr)); },

  tavrik_opponent_moved: function () { Module.tavrikPage.opponentMoved(); },

  tavrik_fatal: function (textPtr) { Module.tavrikPage.fatal(UTF8ToString(textPtr)); },
});
