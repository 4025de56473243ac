// The browser's data folder: the game's files live in the page's memory (the data folder
// below k_root), and every change to one is persisted at once to IndexedDB, only ever as
// AES-GCM ciphertext under a key the browser made and will not hand out (non-extractable,
// kept in the same database). Before the program starts, the stored files are decrypted back
// into the folder, so a reload finds them. A record that does not decrypt (damaged, or
// written under another key) is kept aside as "<name>.bad" and not restored.
mergeInto(LibraryManager.library, {
  $TavrikStore__postset: 'TavrikStore.start();',
  $TavrikStore: {
    root: '/tavrik',  // app/web_main.cpp's k_data_dir
    db: null,
    key: null,
    chain: null,  // every write and removal, in the order the game made them

    request: function(r) {
      return new Promise(function(resolve, reject) {
        r.onsuccess = function() { resolve(r.result); };
        r.onerror = function() { reject(r.error); };
      });
    },

    open: function() {
      const r = indexedDB.open('tavrik', 1);
      r.onupgradeneeded = function() {
        r.result.createObjectStore('keys');
        r.result.createObjectStore('files');
      };
      return TavrikStore.request(r);
    },

    // The install key: made once, then read back. add() never replaces a key another tab
    // made first; the one in the database is the one used.
    installKey: async function(db) {
      const read = function() {
        return TavrikStore.request(db.transaction('keys').objectStore('keys').get('install'));
      };
      const found = await read();
      if (found) return found;
      const made = await crypto.subtle.generateKey({name: 'AES-GCM', length: 256}, false,
                                                   ['encrypt', 'decrypt']);
      try {
        await TavrikStore.request(
            db.transaction('keys', 'readwrite').objectStore('keys').add(made, 'install'));
      } catch (e) {
        // Another tab stored its key in between.
      }
      return read();
    },

    restore: async function() {
      FS.mkdirTree(TavrikStore.root);
      if (typeof indexedDB === 'undefined' || !globalThis.crypto || !crypto.subtle) {
        console.warn('SAVE: this browser has no IndexedDB or WebCrypto; files last for the page only');
        return;
      }
      const db = await TavrikStore.open();
      const key = await TavrikStore.installKey(db);
      const files = db.transaction('files').objectStore('files');
      const names = await TavrikStore.request(files.getAllKeys());
      const records = await TavrikStore.request(files.getAll());
      const encoder = new TextEncoder();
      for (let i = 0; i < names.length; ++i) {
        const name = names[i];
        if (/\.bad(\.[0-9])?$/.test(name)) continue;  // kept aside, not restored
        try {
          const plain = await crypto.subtle.decrypt(
              {name: 'AES-GCM', iv: records[i].iv, additionalData: encoder.encode(name)}, key,
              records[i].data);
          FS.writeFile(TavrikStore.root + '/' + name, new Uint8Array(plain));
        } catch (e) {
          console.warn('SAVE: ' + name + " in the browser's store can't be read; kept aside");
          const t = db.transaction('files', 'readwrite');
          t.objectStore('files').put(records[i], name + '.bad');
          t.objectStore('files').delete(name);
        }
      }
      TavrikStore.watch(db);
      TavrikStore.db = db;
      TavrikStore.key = key;
    },

    // The browser closes the database under the page when its data is cleared (the player
    // cleared the site's data, or the browser evicted it). The files are still in the page:
    // they are stored again under a new key, and the player is told.
    watch: function(db) {
      db.onclose = function() {
        if (TavrikStore.db !== db) return;
        TavrikStore.db = null;
        TavrikStore.chain = TavrikStore.chain.then(TavrikStore.storeAgain).catch(function(e) {
          console.warn("SAVE: the browser's store cannot be opened again (" + e + ')');
          TavrikStore.say("This browser cleared the game's saved data and won't let the game " +
                          'save again. Keep this tab open; progress from now on lasts only ' +
                          'until it is closed.');
        });
      };
    },

    storeAgain: async function() {
      // The browser may still be deleting when it closes the database: a few tries.
      let db = null, key = null;
      for (let attempt = 0; !key; ++attempt) {
        await new Promise(function(r) { setTimeout(r, 100 << attempt); });
        try {
          db = await TavrikStore.open();
          key = await TavrikStore.installKey(db);
        } catch (e) {
          if (attempt >= 5) throw e;
        }
      }
      TavrikStore.watch(db);
      TavrikStore.db = db;
      TavrikStore.key = key;
      const names = FS.readdir(TavrikStore.root).filter(function(name) {
        return name !== '.' && name !== '..' && !/\.tmp\.......$/.test(name) &&
               FS.isFile(FS.stat(TavrikStore.root + '/' + name).mode);
      });
      for (const name of names)
        await TavrikStore.persist(name, FS.readFile(TavrikStore.root + '/' + name));
      console.warn("SAVE: the browser's store was cleared; " + names.length + ' files stored again');
      TavrikStore.say("This browser cleared the game's saved data while the game was open. " +
                      'Everything the game had is saved again.');
    },

    say: function(text) {
      const page = Module['tavrikPage'];
      if (page && page.say)
        page.say(text, {label: 'OK', run: function() { page.say(null); }});
    },

    // Writes the bytes the file had when the game changed it (null: it is gone).
    persist: async function(name, bytes) {
      const db = TavrikStore.db;
      if (!db) return;
      const files = function() {
        return db.transaction('files', 'readwrite').objectStore('files');
      };
      if (bytes === null) return TavrikStore.request(files().delete(name));
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const data = await crypto.subtle.encrypt(
          {name: 'AES-GCM', iv: iv, additionalData: new TextEncoder().encode(name)},
          TavrikStore.key, bytes);
      return TavrikStore.request(files().put({iv: iv, data: data}, name));
    },

    start: function() {
      // The program waits for the files: main() runs once this dependency is removed.
      addOnPreRun(function() {
        addRunDependency('tavrik-store');
        TavrikStore.chain = TavrikStore.restore().catch(function(e) {
          console.warn("SAVE: the browser's store cannot be opened (" + e + '); files last for the page only');
        }).then(function() { removeRunDependency('tavrik-store'); });
      });
      // For tests: resolves once every change made so far is in the store.
      Module['tavrikStore'] = {idle: function() { return TavrikStore.chain; }};
    },
  },

  tavrik_store_changed__deps: ['$TavrikStore'],
  tavrik_store_changed: function(pathPtr) {
    const path = UTF8ToString(pathPtr);
    const prefix = TavrikStore.root + '/';
    if (!path.startsWith(prefix)) return;
    const name = path.substring(prefix.length);
    if (name.indexOf('/') >= 0 || /\.tmp\.......$/.test(name)) return;
    // The content is taken now, so later writes to the same file are stored after it.
    let bytes = null;
    try {
      bytes = FS.readFile(path);
    } catch (e) {
      bytes = null;
    }
    TavrikStore.chain = TavrikStore.chain.then(function() {
      return TavrikStore.persist(name, bytes);
    }).catch(function(e) {
      console.warn("SAVE: " + name + " could not be stored in the browser's store: " + e);
    });
  },
});
