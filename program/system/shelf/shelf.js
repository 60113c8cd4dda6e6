// The shelf: every stored book, read in batches so that a long shelf shows
// at once and fills in; sorted by last read or by title, a page at a time.
(function () {
  'use strict';
  var el = QD.el;
  QD.applyTexts();
  document.title = QD.t('shelf.title');
  var $ = function (id) { return document.getElementById(id); };
  var note = $('note');
  var list = $('books');
  var PageSize = 100;
  var Batch = 250;
  var books = [];
  var page = 0;
  var sort = QD.config('shelf_sort', 'read') === 'title' ? 'title' : 'read';
  $('sort').value = sort;
  var checks = {};  // id -> text of the last check

  function numberOf(v, d) { var n = parseInt(v, 10); return isNaN(n) ? d : n; }
  function sorted() {
    var out = books.slice();
    if (sort === 'title') out.sort(function (a, b) { return String(a.title).localeCompare(String(b.title), 'zh'); });
    else out.sort(function (a, b) { return (numberOf(b.readtime, 0) || numberOf(b.time, 0)) - (numberOf(a.readtime, 0) || numberOf(a.time, 0)); });
    return out;
  }
  // A row; a book whose reading place is not known yet gets an empty one
  // until it is read (placeRow).
  function row(b) {
    var count = numberOf(b.count, 0);
    if (b.lastreadindex === undefined) return el('li', {dataset: {id: b.id}, className: 'shelf-unplaced'});
    var last = b.lastreadindex;
    var unread = Math.max(0, count - (last + 1));
    var li = el('li', {dataset: {id: b.id}});
    if (QD.webAddress(b.cover)) {
      li.appendChild(el('img', {className: 'qd-cover', src: String(b.cover), alt: '', onerror: function () { this.remove(); }}));
    }
    // Two copies of one book from two sites are told apart by their site.
    li.appendChild(el('span', {className: 'qd-main'},
      el('a', {className: 'qd-title', href: 'qd://reader/?id=' + b.id}, b.title || QD.t('book.untitled')),
      el('span', {className: 'qd-meta'}, b.author || ''),
      el('span', {className: 'qd-tag shelf-site'}, QD.siteName(b.url)),
      el('div', {className: 'qd-meta'}, last >= 0 ? QD.t('shelf.lastRead', last + 1, count) : QD.t('home.notStarted', count),
        ' \u00b7 ', unread ? QD.t('shelf.unread', unread) : QD.t('shelf.allRead'),
        b.lastchapter ? ' \u00b7 ' + QD.t('search.latest', b.lastchapter) : ''),
      el('div', {className: 'qd-meta shelf-check'}, checks[b.id] || '')));
    li.appendChild(el('span', {className: 'qd-actions'},
      el('button', {type: 'button', onclick: function () { location.href = 'qd://reader/?id=' + b.id; }}, last >= 0 ? QD.t('home.continue') : QD.t('book.read')),
      el('button', {type: 'button', onclick: function () { remove(b); }}, QD.t('shelf.delete'))));
    return li;
  }
  // The rows of the page without their reading place, in the page's order:
  // those on the screen are read at once, the others right after the page
  // shows, so that a long page asks only for what is seen before it shows.
  var unplaced = [];
  function placeRow(li) {
    var b = li.shelfBook;
    if (!li.parentNode) return;
    if (b.lastreadindex === undefined) b.lastreadindex = QD.books.lastRead(b.id);
    var done = row(b);
    done.shelfBook = b;
    list.replaceChild(done, li);
  }
  function placeOnScreen() {
    var bottom = window.innerHeight || document.documentElement.clientHeight;
    while (unplaced.length && unplaced[0].getBoundingClientRect().top < bottom) placeRow(unplaced.shift());
  }
  function placeRest() {
    var until = Date.now() + 20;
    while (unplaced.length && Date.now() < until) placeRow(unplaced.shift());
    if (unplaced.length) setTimeout(placeRest, 0);
  }
  function paint() {
    var all = sorted();
    var pages = Math.max(1, Math.ceil(all.length / PageSize));
    page = Math.min(page, pages - 1);
    QD.clear(list);
    if (!all.length && loaded) {
      list.appendChild(el('li', {className: 'qd-empty'}, QD.t('shelf.empty')));
    }
    var frag = document.createDocumentFragment();
    unplaced = [];
    all.slice(page * PageSize, (page + 1) * PageSize).forEach(function (b) {
      var li = row(b);
      li.shelfBook = b;
      if (b.lastreadindex === undefined) unplaced.push(li);
      frag.appendChild(li);
    });
    list.appendChild(frag);
    placeOnScreen();
    // While the shelf loads the next paint replaces this page.
    if (unplaced.length && loaded) setTimeout(placeRest, 0);
    var pager = QD.clear($('pager'));
    if (pages > 1) {
      pager.appendChild(el('button', {type: 'button', disabled: page === 0, onclick: function () { page--; paint(); scrollTo(0, 0); }}, QD.t('shelf.prevPage')));
      pager.appendChild(el('span', null, QD.t('shelf.page', page + 1, pages)));
      pager.appendChild(el('button', {type: 'button', disabled: page >= pages - 1, onclick: function () { page++; paint(); scrollTo(0, 0); }}, QD.t('shelf.nextPage')));
    }
    $('count').textContent = QD.t('shelf.count', books.length);
    window.shelfPainted = (window.shelfPainted || 0) + 1;
  }

  // The books' information in batches; the first page shows after the first
  // batch. A book the index lacks is read from its catalogue without its
  // reading place (only painted rows ask for it); its index record is
  // written once the whole shelf shows, a slice at a time, since every
  // write reads the index file whole.
  var loaded = false;
  var unindexed = [];
  function load() {
    var ids = QD.books.ids();
    var index = QD.shelf.index();
    books = [];
    loaded = false;
    // Books of the index at once, the others from their catalogues in batches.
    var missing = [];
    ids.forEach(function (id) {
      var b = index[id];
      if (b) { b.id = id; books.push(b); } else missing.push(id);
    });
    var at = 0;
    function step() {
      var end = Math.min(missing.length, at + Batch);
      for (; at < end; ++at) {
        var b = QD.books.info(missing[at], true);
        books.push(b);
        unindexed.push(b);
      }
      if (at < missing.length) {
        QD.notice(note, 'busy', QD.t('shelf.loading', books.length, ids.length));
        if (at === Batch) paint();
        setTimeout(step, 0);
        return;
      }
      loaded = true;
      QD.hide(note);
      paint();
      window.shelfReady = true;
      setTimeout(keepIndex, 0);
    }
    step();
  }
  // About 20 ms of index writes at a time, so that the page keeps answering.
  function keepIndex() {
    var until = Date.now() + 20;
    while (unindexed.length && Date.now() < until) {
      var b = unindexed.pop();
      if (b.lastreadindex === undefined) b.lastreadindex = QD.books.lastRead(b.id);
      QD.shelf.keep(b.id, b);
    }
    if (unindexed.length) setTimeout(keepIndex, 0);
    else window.shelfIndexed = true;
  }

  function remove(b) {
    if (!window.confirm(QD.t('shelf.confirmDelete', b.title || b.id))) return;
    if (QD.books.remove(b.id)) {
      QD.recent.drop(b.id);
      QD.shelf.drop(b.id);
      unindexed = unindexed.filter(function (x) { return x.id !== b.id; });
      books = books.filter(function (x) { return x.id !== b.id; });
      QD.notice(note, 'ok', QD.t('shelf.deleted', b.title || b.id));
      paint();
    } else {
      QD.notice(note, 'error', QD.t('shelf.deleteFailed', b.title || b.id), [[QD.t('action.retry'), function () { remove(b); }]]);
    }
  }

  // An imported file must read as text: a book of a binary file is taken back.
  function looksLikeText(id) {
    var files = QD.books.chapterFiles(id);
    if (!files.length) return false;
    var t = QD.readFile(QD.books.dir(id) + files[0]).slice(0, 4000);
    if (!t.replace(/\s+/g, '')) return false;
    var bad = 0;
    for (var i = 0; i < t.length; ++i) {
      var c = t.charCodeAt(i);
      if (c === 0xFFFD || c === 0 || (c < 32 && c !== 9 && c !== 10 && c !== 13)) ++bad;
    }
    return bad * 20 < t.length;
  }
  function importBook(path) {
    QD.notice(note, 'busy', QD.t('shelf.importing'));
    var id = QD.books.importFile(path);
    if (!id) {
      if (path === undefined && !QD.lastError) { QD.hide(note); return; }  // the dialog was cancelled
      QD.notice(note, 'error', QD.t('shelf.importFailed'), [[QD.t('shelf.import'), function () { importBook(); }]]);
      return;
    }
    if (!looksLikeText(id)) {
      QD.books.remove(id);
      QD.notice(note, 'error', QD.t('shelf.notText'), [[QD.t('shelf.import'), function () { importBook(); }]]);
      return;
    }
    var b = QD.books.info(id, true);
    books = books.filter(function (x) { return x.id !== id; });
    books.push(b);
    QD.notice(note, 'ok', QD.t('shelf.imported', b.title || id, numberOf(b.count, 0)),
      [[QD.t('book.read'), function () { location.href = 'qd://reader/?id=' + id; }]]);
    paint();
  }
  window.shelfImport = importBook;
  $('import').onclick = function () { importBook(); };
  $('sort').onchange = function () { sort = this.value; QD.setConfig('shelf_sort', sort); page = 0; paint(); };

  // New chapters: each web book's catalogue asked again, three at a time.
  $('check').onclick = function () {
    var web = books.filter(function (b) { return /^https?:\/\//i.test(String(b.url || '')); });
    if (!web.length) { QD.notice(note, 'info', QD.t('shelf.nothingToCheck')); return; }
    var left = web.slice();
    var running = 0;
    var done = 0;
    var found = 0;
    $('check').disabled = true;
    function pump() {
      while (running < 3 && left.length) one(left.shift());
      if (!running && !left.length) {
        $('check').disabled = false;
        QD.notice(note, found ? 'ok' : 'info', QD.t('shelf.checked', web.length, found));
        paint();
      } else {
        QD.notice(note, 'busy', QD.t('shelf.checking', done, web.length));
      }
    }
    function one(b) {
      running++;
      var over = false;
      function finish(text) {
        if (over) return;
        over = true;
        running--;
        done++;
        checks[b.id] = text;
        pump();
      }
      var before = numberOf(b.count, 0);
      var h = QD.fetch(String(b.url), 'catelog', {id: b.id, update: true, ignorecache: true, iscache: true}, {
        catalogue: function (c) {
          var now = numberOf(c && c.count, before);
          if (now > before) { found++; b.count = now; QD.shelf.mark(b.id, {count: now}); finish(QD.t('shelf.newChapters', now - before)); }
          else finish(QD.t('shelf.noNew'));
        },
        error: function () { finish(QD.t('shelf.checkFailed')); },
        end: function () { finish(QD.t('shelf.checkFailed')); }
      });
      if (!h) finish(QD.t('shelf.checkFailed'));
    }
    pump();
  };
  load();
})();
