// The program pages' one door to the program: every call of window.external
// is made here, so a changed method is mended in one place. Also the pages'
// text table (by the "language" setting), a builder of elements (text goes
// in as text, never as markup) and the address's parameters. Script files
// other than the Chinese table stay ASCII (\u escapes): the page provider
// tells a file's code page by its bytes.
(function () {
  'use strict';
  var ext = window.external;
  var Separator = '||';

  // A host call; an error of the program becomes undefined and is kept in
  // QD.lastError, so that a page shows it instead of stopping.
  function call(name, args) {
    if (!ext) {
      QD.lastError = 'window.external';
      return undefined;
    }
    try {
      return ext[name].apply(null, args || []);
    } catch (e) {
      QD.lastError = String(e && e.message !== undefined ? e.message : e);
      return undefined;
    }
  }
  function text(v) { return v === undefined || v === null ? '' : String(v); }
  function list(v) { return text(v) === '' ? [] : text(v).split(Separator); }

  var QD = window.QD = { lastError: '' };

  // --- texts ---------------------------------------------------------------
  var texts = window.QD_TEXTS || {};
  QD.lang = text(call('config', ['language'])).toLowerCase() === 'en' ? 'en' : 'zh';
  var table = texts[QD.lang] || texts.zh || {};
  // The text of Key with {0}, {1}... replaced by the further arguments.
  QD.t = function (key) {
    var s = table[key];
    if (s === undefined) s = (texts.zh && texts.zh[key]) || key;
    var args = arguments;
    // "{0|one|many}" takes the word for the number in place 0.
    return String(s).replace(/\{(\d+)\|([^|}]*)\|([^}]*)\}/g, function (m, n, one, many) {
      return Number(args[+n + 1]) === 1 ? one : many;
    }).replace(/\{(\d+)\}/g, function (m, n) { return text(args[+n + 1]); });
  };
  // Fills data-t (text), data-tp (placeholder) and data-tt (title) under Root.
  QD.applyTexts = function (root) {
    root = root || document;
    var nodes = root.querySelectorAll('[data-t],[data-tp],[data-tt]');
    for (var i = 0; i < nodes.length; ++i) {
      var n = nodes[i];
      if (n.hasAttribute('data-t')) n.textContent = QD.t(n.getAttribute('data-t'));
      if (n.hasAttribute('data-tp')) n.placeholder = QD.t(n.getAttribute('data-tp'));
      if (n.hasAttribute('data-tt')) n.title = QD.t(n.getAttribute('data-tt'));
    }
    document.documentElement.lang = QD.lang === 'en' ? 'en' : 'zh-CN';
    if (document.body) document.body.classList.add('qd-lang-' + QD.lang);
  };

  // --- the page ------------------------------------------------------------
  // el('a', {href: u, className: 'x', onclick: f}, 'text', child...): strings
  // become text nodes.
  QD.el = function (tag, props) {
    var e = document.createElement(tag);
    if (props) {
      for (var k in props) {
        if (!Object.prototype.hasOwnProperty.call(props, k) || props[k] === undefined) continue;
        if (k === 'dataset') { for (var d in props[k]) e.dataset[d] = props[k][d]; }
        else if (k.slice(0, 2) === 'on') e.addEventListener(k.slice(2), props[k]);
        else if (k in e) e[k] = props[k];
        else e.setAttribute(k, props[k]);
      }
    }
    for (var i = 2; i < arguments.length; ++i) {
      var c = arguments[i];
      if (c === undefined || c === null || c === false) continue;
      e.appendChild(typeof c === 'object' ? c : document.createTextNode(String(c)));
    }
    return e;
  };
  QD.clear = function (e) { while (e.firstChild) e.removeChild(e.firstChild); return e; };
  // The addresses a page makes a link of (what a click may open) and a
  // picture of a web site's (a cover): every address that comes from a
  // site or a store is checked with these before it becomes one.
  QD.linkable = function (u) { return /^(https?|ftp|qd):/i.test(text(u)); };
  QD.webAddress = function (u) { return /^https?:\/\//i.test(text(u)); };
  // A value of the address: JavaScript-style escapes (%uXXXX, as the program
  // writes them) or UTF-8 percent escapes.
  // The engine writes the "%" of a %uXXXX escape as "%25".
  QD.decode = function (v) {
    var r;
    try { r = decodeURIComponent(v); } catch (e) { return unescape(v); }
    return /%u[0-9a-f]{4}/i.test(r) ? unescape(r) : r;
  };
  QD.params = function () {
    var out = {};
    var q = location.search.replace(/^\?/, '');
    if (!q) return out;
    q.split('&').forEach(function (pair) {
      var at = pair.indexOf('=');
      var k = at < 0 ? pair : pair.slice(0, at);
      if (k && !(k in out)) out[k] = at < 0 ? '' : QD.decode(pair.slice(at + 1));
    });
    return out;
  };
  // A notice line in Box: kind "error", "busy", "ok" or "info"; Actions are
  // [caption, function] pairs offered with it.
  QD.notice = function (box, kind, message, actions) {
    // The same kind again without actions (a progress line): only its text
    // changes, so that a page that reports often pays no rebuild.
    var line = box.firstChild;
    if (!actions && !box.hidden && box.className === 'qd-notice qd-' + kind && line && !line.nextSibling &&
        line.className === 'qd-notice-text') {
      line.textContent = message;
      return box;
    }
    QD.clear(box);
    box.className = 'qd-notice qd-' + kind;
    box.hidden = false;
    box.appendChild(QD.el('span', {className: 'qd-notice-text'}, message));
    (actions || []).forEach(function (a) {
      box.appendChild(QD.el('button', {type: 'button', onclick: a[1]}, a[0]));
    });
    return box;
  };
  QD.hide = function (box) { QD.clear(box); box.hidden = true; };

  // --- settings and files -------------------------------------------------------
  QD.config = function (key, fallback) {
    var v = call('config', [key, fallback === undefined ? '' : String(fallback)]);
    return v === undefined ? (fallback === undefined ? '' : String(fallback)) : text(v);
  };
  QD.setConfig = function (key, value) { return call('config', [key, String(value), true]); };
  QD.readFile = function (path) { return text(call('readfile', [path])); };
  QD.isFile = function (path) { return call('isfile', [path]) === true; };
  QD.isDir = function (path) { return call('isdir', [path]) === true; };
  QD.files = function (folder, mask) { return list(call('getfiles', [folder, mask || '*'])); };
  QD.dirs = function (folder) { return list(call('getdirs', [folder])); };
  QD.now = function () { return +call('timestamp', []) || Math.floor(Date.now() / 1000); };
  // One record of a data file of the program: read (Value undefined) or write.
  QD.record = function (file, key, value) {
    if (value === undefined) return text(call('datafile', ['query', file, key]));
    return call('datafile', ['update', file, key, String(value)]) === true;
  };
  QD.forget = function (file, key) { return call('datafile', ['delete', file, key]) === true; };

  // --- the book store ------------------------------------------------------------
  var BookId = /^[0-9a-f]{16}$/;
  QD.isBookId = function (id) { return BookId.test(String(id)); };
  QD.books = {
    // The ids of the stored books (the folders of book/).
    ids: function () { return QD.dirs('book').filter(function (d) { return BookId.test(d); }); },
    // The book's information: the members of its catalogue's "info" (title,
    // author, url, cover, count, lastchapter...), time and readtime (Unix
    // seconds) and lastreadindex (a number, -1 before the first chapter).
    // Brief: without lastreadindex (one call less; see lastRead).
    info: function (id, brief) {
      var v = call('getbookinfo', [id]);
      var info = v && typeof v === 'object' ? v : {id: id, time: 0};
      if (!brief) info.lastreadindex = QD.books.lastRead(id);
      info.id = id;  // the folder names the book
      return info;
    },
    lastRead: function (id) {
      var last = parseInt(text(call('getbookinfo', [id, 'lastreadindex'])), 10);
      return isNaN(last) ? -1 : last;
    },
    set: function (id, key, value) { return call('setbookinfo', [id, key, String(value)]) === true; },
    remove: function (id) { return call('deletebook', [id]) === true; },
    dir: function (id) { return text(call('bookdir', [id])); },
    stored: function (id) { return BookId.test(id) && QD.isFile(QD.books.dir(id) + 'book.json'); },
    // Imports a text file (Path, or the one chosen in the dialog): its id,
    // empty when nothing was imported.
    importFile: function (path) { return text(path === undefined ? call('importbook', []) : call('importbook', [path])); },
    chapterFiles: function (id) { return QD.files(QD.books.dir(id), '*.txt'); },
    words: function (id) { return parseInt(text(call('getbookinfo', [id, '_wordnum'])), 10) || 0; },
    // The id a web book gets: the first 16 digits of the MD5 of its URL in
    // lower case.
    idOf: function (url) {
      var u = String(url).toLowerCase();
      if (!(u in idsOf)) idsOf[u] = text(call('md5', [u])).slice(0, 16);
      return idsOf[u];
    }
  };
  var idsOf = {};
  // What makes two books the same book on two sites: the title and the
  // author, blanks, case and title marks aside.
  QD.bookKey = function (title, author) {
    function norm(s) { return text(s).replace(/[\s\u300a\u300b]+/g, '').toLowerCase(); }
    return norm(title) + '\n' + norm(author);
  };
  // The name of the site a book's address belongs to (the title of the
  // extension that serves it, else its host); an address that is no web
  // address is a book imported from a file.
  var siteNames = {};
  QD.siteName = function (url) {
    var m = /^(https?:\/\/)([^\/?#]+)/i.exec(text(url));
    if (!m) return QD.t('book.localFile');
    var k = m[2].toLowerCase();
    if (!(k in siteNames)) siteNames[k] = text(call('matchsite', [text(url), 'title'])) || m[2];
    return siteNames[k];
  };

  // --- the shelf's index: one record per stored book with what the shelf
  // shows, so that a long shelf is read in one call. The pages mend a
  // record when they change what it holds; a book without one is read from
  // its catalogue (and gets one).
  var ShelfFile = 'data/shelf.dat';
  var ShelfFields = ['title', 'author', 'count', 'cover', 'url', 'lastchapter', 'time', 'readtime', 'lastreadindex'];
  QD.shelf = {
    index: function () {
      var out = {};
      var rows = call('datafile', ['query', ShelfFile, '(*)']);
      if (!rows || rows.length === undefined) return out;
      for (var i = 0; i < rows.length; ++i) {
        try { var v = JSON.parse(rows[i].value); if (v && typeof v === 'object') out[String(rows[i].key)] = v; } catch (e) { /* read again */ }
      }
      return out;
    },
    keep: function (id, info) {
      var v = {};
      ShelfFields.forEach(function (k) { if (info[k] !== undefined && info[k] !== null) v[k] = info[k]; });
      QD.record(ShelfFile, id, JSON.stringify(v));
    },
    mark: function (id, changes) {
      var v;
      try { v = JSON.parse(QD.record(ShelfFile, id) || 'null'); } catch (e) { v = null; }
      if (!v || typeof v !== 'object') return;  // read afresh next time
      for (var k in changes) v[k] = changes[k];
      QD.record(ShelfFile, id, JSON.stringify(v));
    },
    drop: function (id) { QD.forget(ShelfFile, id); },
    // The stored books by QD.bookKey of their title and author: {key:
    // [{id, url, title, author}]}. A book without a record in the index is
    // read from its catalogue (and gets one).
    kept: function () {
      var index = QD.shelf.index();
      var out = {};
      QD.books.ids().forEach(function (id) {
        var b = index[id];
        if (!b) {
          b = QD.books.info(id, true);
          QD.shelf.keep(id, b);
        }
        if (!text(b.title)) return;
        var k = QD.bookKey(b.title, b.author);
        (out[k] = out[k] || []).push({id: id, url: text(b.url), title: text(b.title), author: text(b.author)});
      });
      return out;
    }
  };
  // The names of the sites that copies are kept from, joined for a text.
  QD.sitesOf = function (copies) {
    var names = [];
    copies.forEach(function (c) {
      var n = QD.siteName(c.url);
      if (names.indexOf(n) < 0) names.push(n);
    });
    return names.join(QD.t('list.separator'));
  };

  // --- reading places: the books opened last and where each was left --------------
  var ReaderFile = 'data/reader.dat';
  QD.recent = {
    ids: function () {
      try { var v = JSON.parse(QD.record(ReaderFile, 'recent') || '[]'); return Array.isArray(v) ? v.filter(function (x) { return BookId.test(x); }) : []; }
      catch (e) { return []; }
    },
    touch: function (id) {
      if (!BookId.test(id)) return;
      var ids = QD.recent.ids().filter(function (x) { return x !== id; });
      ids.unshift(id);
      QD.record(ReaderFile, 'recent', JSON.stringify(ids.slice(0, 12)));
    },
    drop: function (id) {
      QD.record(ReaderFile, 'recent', JSON.stringify(QD.recent.ids().filter(function (x) { return x !== id; })));
      QD.forget(ReaderFile, 'pos_' + id);
    },
    // {index, offset}: the chapter (0-based) and how far down it (0..1).
    place: function (id) {
      var m = /^(-?\d+),([0-9.]+)$/.exec(QD.record(ReaderFile, 'pos_' + id));
      return m ? {index: +m[1], offset: Math.min(1, +m[2])} : null;
    },
    keep: function (id, index, offset) { QD.record(ReaderFile, 'pos_' + id, index + ',' + (Math.round(offset * 10000) / 10000)); }
  };

  // --- the reader's threads -------------------------------------------------------
  // The fetch thread's progress lines that the pages put in their own words
  // (the thread writes them in Chinese): a request tried again, a page that
  // did not come, page N of a chapter, any other step. Lines of neither kind
  // (a site script's error) are not for the reader.
  var Steps = [
    [/^\u4e0b\u8f7d\u5931\u8d25\uff0c\u6b63\u5728\u91cd\u8bd5/, 'retry'],
    [/^\u4e0b\u8f7d\u5931\u8d25\uff0c\u4e66\u7ad9/, 'noanswer'],
    [/^\u6b63\u5728\u63d0\u53d6\u7b2c(\d+)\u9875/, 'page'],
    [/^(\u6b63\u5728|\u5206\u6790\u7ed3\u675f)/, 'step']
  ];
  function stepOf(line) {
    for (var i = 0; i < Steps.length; ++i) {
      var m = Steps[i][0].exec(line);
      if (m) return {kind: Steps[i][1], page: Steps[i][1] === 'page' ? +m[1] : 0};
    }
    return null;
  }
  // A book fetch: Kind "catelog", "content" or "cache"; Options are the
  // request values and flags (id, filename, download, update, ignorecache,
  // iscache); On has catalogue, content, cached, error, links, progress and
  // end (each optional). Progress gets a step {kind: "step", "page",
  // "retry" or "noanswer", page}; error gets the site's word and whether the
  // site gave no page (it did not answer, or answered with an error). The
  // thread's handle, or 0 when none started.
  QD.fetch = function (url, kind, options, on) {
    var cb = {};
    var k;
    var noAnswer = false;
    for (k in options || {}) cb[k] = options[k];
    cb._oncatelog = function (h, v) { if (on.catalogue) on.catalogue(v, h); };
    cb._oncontent = function (h, v) { if (on.content) on.content(text(v), h); };
    cb._oncache = function (h, v) { if (on.cached) on.cached(v, h); };
    cb._onerror = function (h, v) { if (on.error) on.error(text(v), h, noAnswer); };
    cb._onrelatelink = function (h, v) { if (on.links) on.links(v || {}, h); };
    cb._runecho = function (h, v) {
      var step = stepOf(text(v));
      if (!step) return;
      if (step.kind === 'noanswer') noAnswer = true;
      if (on.progress) on.progress(step, h);
    };
    if (on.end) cb._runover = function (h) { on.end(h); };
    return +call('reader', [String(url), kind, cb]) || 0;
  };
  // The chapter file of a stored book: its 1-based index and ".txt".
  QD.chapterFile = function (chapter) { return (parseInt(chapter.index, 10) || 0) + '.txt'; };
  // Puts the web book of Url on the shelf: its catalogue read, then its
  // first chapter fetched in download mode, which makes the book's folder.
  // On: done(id), error(text), progress(text).
  QD.addToShelf = function (url, on) {
    var id = QD.books.idOf(url);
    var over = false;
    function fail(t) { if (!over) { over = true; on.error(t); } }
    function done() { if (!over) { over = true; on.done(id); } }
    if (QD.books.stored(id)) { done(); return; }
    var got = false;
    var h = QD.fetch(url, 'catelog', {}, {
      progress: on.progress,
      catalogue: function (c) {
        got = true;
        var chapters = c && c.chapters;
        if (!chapters || !chapters.length) { fail(QD.t('shelf.noChapters')); return; }
        var h2 = QD.fetch(chapters[0].url, 'content', {download: true, id: id, filename: QD.chapterFile(chapters[0])}, {
          error: function () { fail(QD.t('shelf.addFailed')); },
          end: function () { if (QD.books.stored(id)) done(); else fail(QD.t('shelf.addFailed')); }
        });
        if (!h2) fail(QD.t('shelf.addFailed'));
      },
      error: function () { fail(QD.t('reader.catalogueFailed')); },
      end: function () { if (!got) fail(QD.t('reader.catalogueFailed')); }
    });
    if (!h) fail(QD.t('shelf.addFailed'));
  };
  // Other sites of the same book, as the search page found them.
  QD.bookSites = function (id, sites) {
    if (sites === undefined) {
      try { var v = JSON.parse(QD.record(ReaderFile, 'sites_' + id) || '[]'); return Array.isArray(v) ? v : []; }
      catch (e) { return []; }
    }
    QD.record(ReaderFile, 'sites_' + id, JSON.stringify(sites));
  };
  QD.stop = function (handle) { if (handle) call('stop', [+handle]); };

  // The installed book sites: [{name, title}].
  QD.sites = function () {
    return list(call('getsearchtask', [])).map(function (name) {
      return {name: name, title: text(call('getextension', [name, 'title'])) || name};
    });
  };
  // A book search over Sites (names) with Threads threads. The page hands
  // each site to one thread; On: start(site, handle) when a thread takes a
  // site, results(list) per batch (the elements of the search, each naming
  // its site), done(site, count, stopped) when a thread has left a site (a
  // last batch of it may follow), end() when every thread has ended. Gives {handles, stopSite(site)}.
  QD.search = function (key, kind, sites, threads, on) {
    var queue = sites.slice();
    var bySite = {};   // site -> {handle, count}
    var byHandle = {}; // handle -> site
    var running = 0;
    var ended = false;
    var nameOf = {};
    sites.forEach(function (n) { nameOf[n.toLowerCase()] = n; });
    function finish(handle) {
      var site = byHandle[handle];
      if (site === undefined) return;
      delete byHandle[handle];
      var s = bySite[site];
      if (s && !s.done) {
        s.done = true;
        if (on.done) on.done(site, s.count, s.stopped);
      }
    }
    var cb = {
      _gettask: function (h) {
        finish(h);
        var site = queue.shift();
        if (site === undefined) return '';
        bySite[site] = {handle: h, count: 0};
        byHandle[h] = site;
        if (on.start) on.start(site, h);
        return site;
      },
      // A thread sends what a site gave at the end of the site's page or
      // later (its last batch after its next task): each result names its site.
      _getresult: function (h, n, items) {
        items = items && items.length !== undefined ? items : [];
        items.forEach(function (r) {
          var site = r && nameOf[String(r.site).toLowerCase()];
          if (site !== undefined && bySite[site]) bySite[site].count++;
        });
        if (on.results) on.results(items);
      },
      _runover: function (h) {
        finish(h);
        if (--running <= 0 && !ended) {
          ended = true;
          if (on.end) on.end();
        }
      }
    };
    var wanted = Math.max(1, Math.min(threads, queue.length));
    var handles = text(call('search', [key, kind, wanted, cb])).split(',').filter(Boolean);
    running = handles.length;
    if (!running) {
      ended = true;
      if (on.end) on.end();
    }
    return {
      handles: handles,
      // Gives up on a site: its thread is stopped (it ends and reports), and
      // a new thread goes on with the sites left.
      stopSite: function (site) {
        var s = bySite[site];
        if (!s || s.done) return;
        s.stopped = true;
        QD.stop(s.handle);
        if (queue.length) {
          var more = text(call('search', [key, kind, 1, cb])).split(',').filter(Boolean);
          running += more.length;
        }
      }
    };
  };
  QD.goSearch = function (key, kind, newTab) { call('gosearch', [key, kind || 'key', !!newTab]); };

  // --- reading aloud -----------------------------------------------------------
  QD.speech = {
    // Reads the element of that id; OnEnd gets "end" or "stop". True when
    // it started.
    speak: function (elementId, onEnd) {
      return call('speech', ['speak', elementId, function (word) { if (onEnd) onEnd(text(word)); }]) === true;
    },
    stop: function () { call('speech', ['stop']); },
    status: function () { return +call('speech', ['status']) || 0; }
  };

  // --- extensions, tabs, the window -----------------------------------------------
  QD.extensions = function () {
    var user = {};
    list(call('getuserextension', [])).forEach(function (n) { user[n.toLowerCase()] = true; });
    var seen = {};
    var out = [];
    // The extension folders (a user's may be named "user_" + name), the
    // user's and the sites by name: the page API has no list of them all.
    var names = QD.dirs('extension').concat(QD.dirs('data/user_extension').map(function (f) { return f.replace(/^user_/i, ''); }),
      list(call('getuserextension', [])), list(call('getsearchtask', [])));
    names.forEach(function (name) {
      if (call('getextension', [name, 'sort']) === undefined) return;  // no extension of that name
      if (seen[name.toLowerCase()]) return;
      seen[name.toLowerCase()] = true;
      var info = function (k) { return text(call('getextension', [name, k])); };
      out.push({name: name, title: info('title') || name, type: info('type'), version: info('version'),
                description: info('desc'), user: !!user[name.toLowerCase()]});
    });
    return out;
  };
  // Installs a package chosen in the dialog: "" done, "skip" cancelled,
  // undefined when this build cannot, else the error text.
  QD.importExtension = function () { var v = call('importextension', []); return v === undefined ? undefined : text(v); };
  QD.deleteExtension = function (name) { return call('deleteextension', [name]) === true; };
  QD.refreshExtensions = function () { call('refreshextension', []); };
  QD.tabOpen = function (url) { call('tabopen', [url]); };
  QD.go = function (url) { call('go', [url]); };
  QD.status = function (t) { call('status', [t]); };
  // The favourites: [{title, url, path}] from the .url files of
  // data/favorites/ (addresses a link may take: no script addresses); the
  // title is the page's as the file keeps it ("Title="), else the file's name.
  QD.favorites = function () {
    var out = [];
    function walk(folder, depth) {
      QD.files(folder, '*.url').forEach(function (f) {
        var body = QD.readFile(folder + '/' + f);
        var m = /^\s*URL\s*=\s*(.+?)\s*$/mi.exec(body);
        var t = /^\s*Title\s*=\s*(.+?)\s*$/mi.exec(body);
        if (m && QD.linkable(m[1])) out.push({title: t ? t[1] : f.replace(/\.url$/i, ''), url: m[1], path: folder + '/' + f});
      });
      if (depth < 2) QD.dirs(folder).forEach(function (d) { if (d.charAt(0) !== '.') walk(folder + '/' + d, depth + 1); });
    }
    walk('data/favorites', 0);
    return out;
  };
  // Removes a favourite by the path QD.favorites gave; true when it went.
  QD.deleteFavorite = function (path) { return call('deletefile', [path]) === true; };
  // The visited web pages, newest first, at most Max: [{url, title, time}];
  // null when the program cannot give them (no page API here).
  QD.history = function (max) {
    var out = [];
    if (!ext) return null;
    QD.lastError = '';
    call('urlhistory', ['list', function (url, title, time) {
      if (QD.webAddress(url)) out.push({url: text(url), title: text(title), time: text(time)});
      return out.length >= max;
    }]);
    return QD.lastError ? null : out;
  };
})();
