// The browser side of HttpTransport (http_transport_web.cpp): one fetch per transfer, read
// through its body's stream reader. This script only collects what arrives (the head, stream
// bytes, the whole body, the end); the game takes it from here inside HttpTransport::pump(),
// so no answer ever reaches the game in the middle of a frame.
mergeInto(LibraryManager.library, {
  // Library objects are written out as text, so the live parts are made at start-up.
  $TavrikFetch__postset: 'TavrikFetch.transfers = new Map(); TavrikFetch.encoder = new TextEncoder();',
  $TavrikFetch: {
    transfers: null,
    encoder: null,

    clearTimers: function(t) {
      clearTimeout(t.timer);
      clearTimeout(t.connectTimer);
      clearTimeout(t.idleTimer);
    },

    // Ends a transfer with an error unless it already ended; the fetch is aborted.
    fail: function(t, why, timedOut) {
      if (t.done) return;
      t.done = true;
      t.error = why;
      t.timedOut = !!timedOut;
      TavrikFetch.clearTimers(t);
      t.ctrl.abort();
    },

    // The bytes of part `which` of a transfer: 0 head lines, 1 stream bytes not yet taken,
    // 2 the collected body, 3 the error text.
    part: function(t, which) {
      if (which === 0) return TavrikFetch.encoder.encode(t.headers);
      if (which === 3) return TavrikFetch.encoder.encode(t.error);
      const list = which === 1 ? t.chunks : t.body;
      if (list.length === 1) return list[0];
      let size = 0;
      for (const c of list) size += c.length;
      const out = new Uint8Array(size);
      let at = 0;
      for (const c of list) {
        out.set(c, at);
        at += c.length;
      }
      return out;
    },

    run: async function(t, url, init) {
      const res = await fetch(url, init);
      if (t.done) return;
      if (res.type === 'opaqueredirect') {
        // The browser hides a redirect it was told not to follow.
        return TavrikFetch.fail(t, 'redirect not followed', false);
      }
      t.status = res.status;
      const lines = [];
      res.headers.forEach(function(value, name) { lines.push(name + ':' + value); });
      t.headers = lines.join('\n');
      t.headReady = true;
      clearTimeout(t.connectTimer);
      t.touch();
      const streaming = t.stream && res.status >= 200 && res.status < 300;
      const reader = res.body ? res.body.getReader() : null;
      while (reader) {
        const step = await reader.read();
        if (t.done) return;
        if (step.done) break;
        t.touch();
        const bytes = step.value;
        if (streaming) {
          // Bounded between two pumps, as the desktop bounds what curl hands over.
          if (t.pending + bytes.length > t.maxBody)
            return TavrikFetch.fail(t, 'answer larger than the limit', false);
          t.chunks.push(bytes);
          t.pending += bytes.length;
        } else {
          if (t.bodyLen + bytes.length > t.maxBody)
            return TavrikFetch.fail(t, 'answer larger than the limit', false);
          t.body.push(bytes);
          t.bodyLen += bytes.length;
        }
      }
      t.done = true;
      TavrikFetch.clearTimers(t);
    },
  },

  tavrik_fetch_start__deps: ['$TavrikFetch'],
  tavrik_fetch_start: function(id, method, url, headers, body, bodyLen, timeoutMs, connectMs,
                               idleMs, maxBody, stream, follow) {
    const t = {
      ctrl: new AbortController(), status: 0, headers: '', headReady: false, chunks: [],
      pending: 0, body: [], bodyLen: 0, done: false, error: '', timedOut: false,
      stream: stream !== 0, maxBody: maxBody, timer: 0, connectTimer: 0, idleTimer: 0,
    };
    t.touch = function() {
      if (idleMs <= 0 || t.done) return;
      clearTimeout(t.idleTimer);
      t.idleTimer = setTimeout(function() {
        TavrikFetch.fail(t, 'no data within the idle limit', true);
      }, idleMs);
    };
    TavrikFetch.transfers.set(id, t);

    const methodText = UTF8ToString(method);
    const init = {
      method: methodText, signal: t.ctrl.signal, cache: 'no-store',
      redirect: follow ? 'follow' : 'manual', headers: [],
    };
    const headerLines = UTF8ToString(headers);
    if (headerLines.length > 0) {
      for (const line of headerLines.split('\n')) {
        const colon = line.indexOf(':');
        init.headers.push([line.substring(0, colon), line.substring(colon + 1)]);
      }
    }
    if (methodText !== 'GET' && methodText !== 'DELETE')
      init.body = HEAPU8.slice(body, body + bodyLen);

    if (timeoutMs > 0) {
      t.timer = setTimeout(function() {
        TavrikFetch.fail(t, 'the transfer took longer than its limit', true);
      }, timeoutMs);
    }
    if (connectMs > 0) {
      t.connectTimer = setTimeout(function() {
        if (!t.headReady) TavrikFetch.fail(t, 'no answer within the connect limit', true);
      }, connectMs);
    }
    t.touch();
    TavrikFetch.run(t, UTF8ToString(url), init).catch(function(e) {
      TavrikFetch.fail(t, String((e && e.message) || e), false);
    });
  },

  // Bits: 1 the head has arrived, 2 stream bytes wait, 4 the transfer ended; -1 unknown id.
  tavrik_fetch_state__deps: ['$TavrikFetch'],
  tavrik_fetch_state: function(id) {
    const t = TavrikFetch.transfers.get(id);
    if (!t) return -1;
    return (t.headReady ? 1 : 0) | (t.pending > 0 ? 2 : 0) | (t.done ? 4 : 0);
  },

  tavrik_fetch_status__deps: ['$TavrikFetch'],
  tavrik_fetch_status: function(id) {
    const t = TavrikFetch.transfers.get(id);
    return t ? t.status : 0;
  },

  tavrik_fetch_timed_out__deps: ['$TavrikFetch'],
  tavrik_fetch_timed_out: function(id) {
    const t = TavrikFetch.transfers.get(id);
    return t && t.timedOut ? 1 : 0;
  },

  tavrik_fetch_size__deps: ['$TavrikFetch'],
  tavrik_fetch_size: function(id, which) {
    const t = TavrikFetch.transfers.get(id);
    if (!t) return 0;
    const bytes = TavrikFetch.part(t, which);
    // Kept until the copy that follows, so the bytes are joined once.
    t.taken = bytes;
    return bytes.length;
  },

  // Copies the part sized by the last tavrik_fetch_size call; stream bytes are then gone.
  tavrik_fetch_copy__deps: ['$TavrikFetch'],
  tavrik_fetch_copy: function(id, which, out, size) {
    const t = TavrikFetch.transfers.get(id);
    if (!t || !t.taken) return;
    HEAPU8.set(t.taken.subarray(0, size), out);
    t.taken = null;
    if (which === 1) {
      t.chunks = [];
      t.pending = 0;
    }
  },

  // Aborts the fetch (if still running) and forgets the transfer.
  tavrik_fetch_forget__deps: ['$TavrikFetch'],
  tavrik_fetch_forget: function(id) {
    const t = TavrikFetch.transfers.get(id);
    if (!t) return;
    TavrikFetch.transfers.delete(id);
    if (!t.done) {
      t.done = true;
      t.ctrl.abort();
    }
    TavrikFetch.clearTimers(t);
  },
});
