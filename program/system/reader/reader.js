// The reader page: a book's chapter list and one chapter at a time, the
// next two fetched ahead, the place kept, the look kept as settings, read
// aloud, another site when a chapter fails.
(function () {
  'use strict';
  var el = QD.el;
  QD.applyTexts();
  var $ = function (id) { return document.getElementById(id); };
  var note = $('note');
  var textBox = $('chapterText');
  var p = QD.params();

  var book = {id: '', url: '', title: '', stored: false, web: false};
  var chapters = [];
  var current = -1;
  var texts = {};    // index -> chapter text
  var failed = {};   // index -> the site's word ("" for an empty or failed page)
  var unanswered = {};  // index -> true when the site gave no page for it
  var asked = {};    // index -> handle of its fetch
  var wanted = -1;   // the chapter the reader waits for
  var wantedOffset = 0;
  var speaking = false;

  // --- the bar: one row, the tools folded into a menu when it has no room ---------
  var bar = $('bar');
  function fitBar() {
    var open = bar.classList.contains('reader-menu-open');
    bar.classList.remove('reader-folded', 'reader-menu-open');
    if (bar.scrollWidth > bar.clientWidth + 1) {
      bar.classList.add('reader-folded');
      if (open) bar.classList.add('reader-menu-open');
    }
  }
  function closeMenu() { bar.classList.remove('reader-menu-open'); }
  $('moreBtn').onclick = function () { bar.classList.toggle('reader-menu-open'); };
  // The look's buttons leave the menu open for the next step; the others close it.
  $('tools').addEventListener('click', function (e) {
    if (['siteBtn', 'speak', 'addBtn', 'night'].indexOf(e.target.id) >= 0) closeMenu();
  });
  document.addEventListener('click', function (e) {
    if (!$('tools').contains(e.target) && e.target !== $('moreBtn')) closeMenu();
  });
  document.addEventListener('keydown', function (e) { if (e.key === 'Escape') closeMenu(); });
  window.addEventListener('resize', fitBar);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(fitBar);

  // --- the look, kept as settings ---------------------------------------------
  var look = {
    size: Math.min(40, Math.max(12, parseInt(QD.config('reader_fontsize', '20'), 10) || 20)),
    spacing: parseFloat(QD.config('reader_lineheight', '1.8')) || 1.8,
    night: QD.config('reader_night', '0') === '1',
    // Chapters fetched ahead of the one shown (0 to 5).
    ahead: Math.min(5, Math.max(0, parseInt(QD.config('reader_ahead', '2'), 10)))
  };
  if (isNaN(look.ahead)) look.ahead = 2;
  function applyLook() {
    textBox.style.fontSize = look.size + 'px';
    textBox.style.lineHeight = String(look.spacing);
    document.body.classList.toggle('reader-night', look.night);
    $('night').textContent = QD.t(look.night ? 'reader.day' : 'reader.night');
    fitBar();
  }
  $('smaller').onclick = function () { look.size = Math.max(12, look.size - 2); QD.setConfig('reader_fontsize', look.size); applyLook(); };
  $('larger').onclick = function () { look.size = Math.min(40, look.size + 2); QD.setConfig('reader_fontsize', look.size); applyLook(); };
  $('spacing').onclick = function () {
    var steps = [1.4, 1.8, 2.2];
    look.spacing = steps[(steps.indexOf(look.spacing) + 1) % steps.length];
    QD.setConfig('reader_lineheight', look.spacing);
    applyLook();
  };
  $('night').onclick = function () { look.night = !look.night; QD.setConfig('reader_night', look.night ? '1' : '0'); applyLook(); };
  applyLook();

  // --- showing a chapter ---------------------------------------------------------
  function decodeMarks(s) {
    return s.replace(/&lt;?/g, '<').replace(/&gt;?/g, '>').replace(/&nbsp;/g, ' ').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
  }
  // The chapter's paragraphs as elements; a stored picture mark becomes its picture.
  function paragraphs(text) {
    var frag = document.createDocumentFragment();
    text.split(/\r?\n/).forEach(function (line) {
      line = line.replace(/^[\s\u3000]+|[\s\u3000]+$/g, '');
      if (!line) return;
      var parts = line.split(/\[img=[^\]]*\]([0-9a-f]{16}\.jpg)\[\/img\]/);
      var para = el('p');
      parts.forEach(function (part, i) {
        if (i % 2) {
          var dir = book.stored ? 'qd://book/' + book.id + '/' : 'qd://data/url/';
          para.appendChild(el('img', {src: dir + part, alt: ''}));
        } else if (part) {
          para.appendChild(document.createTextNode(decodeMarks(part)));
        }
      });
      frag.appendChild(para);
    });
    return frag;
  }
  function paint(k, offset) {
    stopSpeaking();
    current = k;
    wanted = -1;
    var ch = chapters[k];
    $('chapterTitle').textContent = ch.title || QD.t('reader.chapterN', k + 1);
    QD.clear(textBox).appendChild(paragraphs(texts[k]));
    $('foot').hidden = false;
    document.title = (ch.title || '') + ' - ' + (book.title || QD.t('reader.title'));
    QD.hide(note);
    markList();
    window.scrollTo(0, offset ? offset * Math.max(0, document.documentElement.scrollHeight - innerHeight) : 0);
    if (book.id) {
      QD.books.set(book.id, 'read_' + k, '1');
      QD.books.set(book.id, 'lastreadindex', String(k));
      QD.recent.touch(book.id);
      if (book.stored) QD.shelf.mark(book.id, {lastreadindex: k});
      keepPlace();
    }
    for (var a = 1; a <= look.ahead; ++a) ahead(k + a);
    window.readerPainted = (window.readerPainted || 0) + 1;
  }
  function showFailure(k) {
    var word = failed[k];
    // The place is the failed chapter: turning goes on from it.
    stopSpeaking();
    current = k;
    wanted = -1;
    $('chapterTitle').textContent = chapters[k].title || QD.t('reader.chapterN', k + 1);
    document.title = (chapters[k].title || '') + ' - ' + (book.title || QD.t('reader.title'));
    QD.clear(textBox);
    markList();
    var refused = word === 'BUY' || word === 'LOGIN';
    var reason = word === 'BUY' ? QD.t('reader.buy') : word === 'LOGIN' ? QD.t('reader.login')
      : word ? QD.t('reader.siteSays', word) : unanswered[k] ? QD.t('reader.noAnswer', siteOf(chapters[k]))
      : QD.t('reader.emptyChapter');
    var actions = [];
    // The site sells or shows the chapter to its users: its own page is
    // where one logs in or buys.
    var page = String(chapters[k].url || '');
    if (refused && /^https?:\/\//i.test(page)) actions.push([QD.t('reader.openOnSite'), function () { QD.tabOpen(page); }]);
    actions.push([QD.t('action.retry'), function () { delete failed[k]; open(k, 0); }]);
    if (otherSites().length) actions.push([QD.t('reader.otherSite'), showSites]);
    else actions.push([QD.t('reader.searchOther'), function () { QD.goSearch(book.title, 'key', false); }]);
    if (k + 1 < chapters.length) actions.push([QD.t('reader.next'), function () { open(k + 1, 0); }]);
    var failedText = chapters[k].title || !book.single ? QD.t('reader.chapterFailed', chapters[k].title || k + 1)
      : QD.t('reader.pageFailed');
    QD.notice(note, 'error', failedText + ' ' + reason, actions);
  }

  // --- fetching chapters -----------------------------------------------------------
  // The request of chapter k: its file in a stored book, or the chapter's
  // own address (an imported book names its file by index and title).
  function fileOf(ch) {
    if (!book.stored) return '';
    if (book.web) return QD.chapterFile(ch);
    var prefix = (parseInt(ch.index, 10) || 0) + '-';
    var files = book.files || (book.files = QD.books.chapterFiles(book.id));
    for (var i = 0; i < files.length; ++i) if (files[i].indexOf(prefix) === 0) return files[i];
    return '';
  }
  function request(k, silent) {
    if (texts[k] !== undefined || asked[k] || failed[k] !== undefined) return;
    var ch = chapters[k];
    var options = {id: book.id};
    var file = fileOf(ch);
    if (file) options.filename = file;
    if (silent) options.iscache = true;
    var answered = false;
    var h = QD.fetch(ch.url, 'content', options, {
      content: function (t) {
        answered = true;
        delete asked[k];
        if (!t.replace(/\s+/g, '')) { failed[k] = ''; } else { texts[k] = t; }
        window.readerFetched = (window.readerFetched || 0) + 1;
        if (wanted === k) (texts[k] !== undefined ? paint(k, wantedOffset) : showFailure(k));
      },
      error: function (w, h, noAnswer) {
        answered = true;
        delete asked[k];
        failed[k] = w;
        unanswered[k] = !!noAnswer;
        if (wanted === k) showFailure(k);
      },
      progress: function (step) { if (wanted === k) QD.notice(note, 'busy', fetchingText(k, step)); },
      end: function () {
        if (answered) return;
        delete asked[k];
        failed[k] = '';
        if (wanted === k) showFailure(k);
      }
    });
    if (h && !answered) asked[k] = h;
    else if (!h && !answered) {
      failed[k] = '';
      if (wanted === k) showFailure(k);
    }
  }
  function ahead(k) { if (k >= 0 && k < chapters.length) request(k, true); }
  // The site a chapter comes from: its address's, else the book's.
  function siteOf(ch) { return QD.siteName(/^https?:/i.test(String(ch.url || '')) ? ch.url : book.url); }
  // What the fetch of chapter k is doing, in words: read from the shelf, or
  // fetched from the site (a page of it, tried again).
  function fetchingText(k, step) {
    var ch = chapters[k];
    var file = fileOf(ch);
    if (!book.web || (file && !step && QD.isFile(QD.books.dir(book.id) + file))) {
      return QD.t('reader.loadingChapter', ch.title || k + 1);
    }
    var site = siteOf(ch);
    if (book.single) return QD.t(step && step.kind === 'retry' ? 'reader.retryingOne' : 'reader.fetchingOne', site);
    var n = parseInt(ch.index, 10) || k + 1;
    if (step && step.kind === 'retry') return QD.t('reader.retrying', n, site);
    if (step && step.kind === 'page') return QD.t('reader.fetchingPage', n, site, step.page);
    return QD.t('reader.fetching', n, site);
  }
  function open(k, offset) {
    if (k < 0 || k >= chapters.length) {
      QD.notice(note, 'info', QD.t(k < 0 ? 'reader.first' : 'reader.last'));
      return;
    }
    $('list').hidden = true;
    if (texts[k] !== undefined) { paint(k, offset); return; }
    wanted = k;
    wantedOffset = offset || 0;
    if (failed[k] !== undefined && !asked[k]) delete failed[k];
    QD.notice(note, 'busy', fetchingText(k, null));
    request(k, false);
  }
  function next() { open(current + 1, 0); }
  function prev() { open(current - 1, 0); }
  $('prevBtn').onclick = $('prevBtn2').onclick = prev;
  $('nextBtn').onclick = $('nextBtn2').onclick = next;

  // --- the chapter list, built when first shown -----------------------------------
  // In blocks of 120 chapters, each parsed at once and laid out by the engine
  // only near the view, so that a catalogue of tens of thousands shows at once.
  var ListBlock = 120;  // whole rows for one to six columns
  var marked = -1;  // the chapter the list shows as the current one
  function escapeHtml(s) { return String(s).replace(/[&<>"']/g, function (c) { return '&#' + c.charCodeAt(0) + ';'; }); }
  function buildList() {
    var box = QD.clear($('list'));
    for (var at = 0; at < chapters.length; at += ListBlock) {
      var html = '';
      for (var k = at; k < Math.min(chapters.length, at + ListBlock); ++k) {
        // The marks go in with the rows: set one by one afterwards, they
        // would cost as much again as the list itself.
        var read = String(chapters[k].read) === '1' || k < current;
        var cls = k === current ? (read ? ' class="current read"' : ' class="current"') : (read ? ' class="read"' : '');
        html += '<li data-k="' + k + '"' + cls + '><a href="#">' + escapeHtml(chapters[k].title || QD.t('reader.chapterN', k + 1)) + '</a></li>';
      }
      var ol = el('ol');
      ol.innerHTML = html;
      box.appendChild(ol);
    }
    marked = chapters.length ? current : -1;
  }
  $('list').onclick = function (e) {
    var a = e.target.closest ? e.target.closest('a') : null;
    if (!a || !this.contains(a) || a.parentNode.dataset.k === undefined) return;
    e.preventDefault();
    open(+a.parentNode.dataset.k, 0);
  };
  // Only the entries between the chapter marked before and the current one change.
  function markList() {
    var items = $('list').getElementsByTagName('li');
    var from = marked < 0 ? 0 : Math.min(marked, current);
    var to = marked < 0 ? items.length : Math.min(items.length, Math.max(marked, current) + 1);
    for (var i = from; i < to; ++i) {
      items[i].classList.toggle('current', i === current);
      items[i].classList.toggle('read', String(chapters[i].read) === '1' || i < current);
    }
    if (items.length) marked = current;
  }
  $('listBtn').onclick = $('listBtn2').onclick = function () {
    var box = $('list');
    if (box.hidden && !box.firstChild) buildList();
    box.hidden = !box.hidden;
    if (!box.hidden) {
      var cur = box.querySelector('li.current');
      if (cur) cur.scrollIntoView({block: 'center'});
    }
  };

  // --- other sites of the same book -------------------------------------------------
  // One entry per other address (two sites may lead to the same one).
  function otherSites() {
    var seen = {};
    seen[book.url.toLowerCase()] = true;
    return QD.bookSites(book.id).filter(function (s) {
      var u = s && s.url ? String(s.url).toLowerCase() : '';
      if (!u || seen[u]) return false;
      seen[u] = true;
      return true;
    });
  }
  // The other sites by name, beside the one read now.
  function showSites() {
    var box = QD.clear($('sites'));
    var list = otherSites();
    if (!list.length) {
      box.appendChild(el('span', null, QD.t('reader.noOtherSite') + ' '));
      box.appendChild(el('button', {type: 'button', onclick: function () { QD.goSearch(book.title, 'key', false); }}, QD.t('reader.searchOther')));
      box.hidden = false;
      return;
    }
    box.appendChild(el('div', {className: 'reader-sites-head'}, QD.t('reader.sitesHead', book.title || QD.t('book.untitled')),
      book.web ? el('span', {className: 'qd-meta'}, QD.t('reader.readingOn', QD.siteName(book.url))) : null));
    list.forEach(function (s) {
      var name = String(s.sitename || '') || QD.siteName(s.url);
      box.appendChild(el('button', {type: 'button', title: String(s.url), onclick: function () {
        // The same place on the other site; it learns the sites too.
        QD.bookSites(QD.books.idOf(s.url), QD.bookSites(book.id));
        location.href = 'qd://reader/?url=' + encodeURIComponent(s.url) + '&t=catelog&at=' + Math.max(0, current === -1 ? wanted : current);
      }}, name));
    });
    box.hidden = false;
  }
  $('siteBtn').onclick = function () { if ($('sites').hidden) showSites(); else $('sites').hidden = true; };

  // --- reading aloud ------------------------------------------------------------
  function stopSpeaking() {
    if (!speaking) return;
    speaking = false;
    QD.speech.stop();
    $('speak').textContent = QD.t('reader.speak');
    fitBar();
  }
  $('speak').onclick = function () {
    if (speaking) { stopSpeaking(); return; }
    if (current < 0) return;
    var started = QD.speech.speak('chapterText', function (word) {
      if (!speaking) return;
      speaking = false;
      $('speak').textContent = QD.t('reader.speak');
      fitBar();
      if (word === 'end' && current + 1 < chapters.length) {
        QD.notice(note, 'info', QD.t('reader.spoken'), [[QD.t('reader.next'), next]]);
      }
    });
    if (started) {
      speaking = true;
      $('speak').textContent = QD.t('reader.stopSpeak');
      fitBar();
    } else {
      QD.notice(note, 'error', QD.t('reader.noSpeech'));
    }
  };

  // --- keys and the place ----------------------------------------------------------
  document.addEventListener('keydown', function (e) {
    var t = e.target && e.target.tagName;
    if (t === 'INPUT' || t === 'TEXTAREA' || t === 'SELECT' || e.ctrlKey || e.altKey || e.metaKey) return;
    var atEnd = window.scrollY + innerHeight >= document.documentElement.scrollHeight - 4;
    if (e.key === 'ArrowLeft') { e.preventDefault(); prev(); }
    else if (e.key === 'ArrowRight') { e.preventDefault(); next(); }
    else if ((e.key === ' ' || e.key === 'PageDown') && atEnd && !e.shiftKey) { e.preventDefault(); next(); }
  });
  function keepPlace() {
    if (!book.id || current < 0) return;
    var room = document.documentElement.scrollHeight - innerHeight;
    QD.recent.keep(book.id, current, room > 0 ? Math.min(1, Math.max(0, window.scrollY / room)) : 0);
  }
  var keepTimer = 0;
  window.addEventListener('scroll', function () {
    clearTimeout(keepTimer);
    keepTimer = setTimeout(keepPlace, 400);
  });
  window.addEventListener('pagehide', keepPlace);

  // --- the book ------------------------------------------------------------------
  function catalogueFailed(reason) {
    var actions = [[QD.t('action.retry'), function () { location.reload(); }]];
    if (otherSites().length) actions.push([QD.t('reader.otherSite'), showSites]);
    QD.notice(note, 'error', QD.t('reader.catalogueFailed') + (reason ? ' ' + reason : ''), actions);
  }
  function takeCatalogue(c) {
    if (!c || !c.chapters || !c.chapters.length) { catalogueFailed(QD.t('shelf.noChapters')); return; }
    chapters = c.chapters;
    book.id = String(c.id || book.id);
    book.title = String(c.title || book.title || '');
    book.stored = QD.books.stored(book.id);
    if (book.stored) {
      // The catalogue's send marked the book opened now; the shelf's index learns it.
      var info = QD.books.info(book.id, true);
      QD.shelf.mark(book.id, {readtime: info.readtime, count: chapters.length, lastchapter: info.lastchapter});
    }
    $('bookTitle').textContent = book.title;
    $('addBtn').hidden = book.stored || !book.web;
    showKept(c);
    var place = QD.recent.place(book.id);
    var last = parseInt(c.lastreadindex, 10);
    var k = 0;
    var offset = 0;
    if (p.at !== undefined && /^\d+$/.test(p.at)) k = +p.at;
    else if (place) { k = place.index; offset = place.offset; }
    else if (last >= 0) k = last;
    open(Math.min(Math.max(0, k), chapters.length - 1), offset);
  }
  // A book read from a site that is kept from another: the same title and
  // author on the shelf. Adding it too is a second book, asked first.
  var copies = [];
  function showKept(c) {
    copies = [];
    if (!book.stored && book.web) {
      copies = (QD.shelf.kept()[QD.bookKey(c.title, c.author)] || []).filter(function (x) { return x.id !== book.id; });
    }
    $('keptTag').textContent = copies.length ? QD.t('search.keptFrom', QD.sitesOf(copies)) : '';
    $('keptTag').hidden = !copies.length;
    fitBar();
  }
  $('addBtn').onclick = function () {
    var b = $('addBtn');
    if (copies.length && !window.confirm(QD.t('search.addAgain', book.title || QD.t('book.untitled'), QD.sitesOf(copies),
                                               QD.siteName(book.url)))) {
      return;
    }
    b.disabled = true;
    QD.notice(note, 'busy', QD.t('search.adding'));
    QD.addToShelf(book.url, {
      done: function () {
        book.stored = true;
        b.hidden = true;
        fitBar();
        QD.recent.touch(book.id);
        keepPlace();
        QD.notice(note, 'ok', QD.t('reader.added'));
      },
      error: function (t) { b.disabled = false; QD.notice(note, 'error', t, [[QD.t('action.retry'), $('addBtn').onclick]]); }
    });
  };

  function start() {
    var target;
    if (p.id) {
      book.id = p.id;
      if (!QD.isBookId(p.id) || (!QD.books.stored(p.id) && !QD.isFile('data/catelog_tmp/' + p.id + '.json'))) {
        QD.notice(note, 'error', QD.t('reader.noBook'), [[QD.t('nav.shelf'), function () { location.href = 'qd://shelf/'; }]]);
        return;
      }
      var info = QD.books.info(p.id);
      book.title = String(info.title || '');
      book.url = String(info.url || '');
      book.web = /^https?:\/\//i.test(book.url);
      target = book.web ? book.url : p.id;
    } else if (p.url) {
      book.url = p.url;
      book.web = /^https?:\/\//i.test(book.url);
      book.id = book.web ? QD.books.idOf(book.url) : book.url.split('_')[0];
      if (!QD.isBookId(book.id)) {
        QD.notice(note, 'error', QD.t('reader.noBook'), [[QD.t('nav.shelf'), function () { location.href = 'qd://shelf/'; }]]);
        return;
      }
      target = book.url;
    } else {
      QD.notice(note, 'error', QD.t('reader.noAddress'), [[QD.t('nav.shelf'), function () { location.href = 'qd://shelf/'; }]]);
      return;
    }
    book.stored = QD.books.stored(book.id);
    $('bookTitle').textContent = book.title;
    document.title = book.title || QD.t('reader.title');
    if (p.t === 'content') { single(target); return; }
    var listText = function (step) {
      if (!book.web) return QD.t('reader.loadingCatalogue');
      return QD.t(step && step.kind === 'retry' ? 'reader.retryingList' : 'reader.fetchingList', QD.siteName(book.url));
    };
    QD.notice(note, 'busy', listText(null));
    var got = false;
    var h = QD.fetch(target, 'catelog', book.web ? {id: book.id} : {}, {
      catalogue: function (c) { got = true; takeCatalogue(c); },
      // An address that is a chapter gives its text: shown as one chapter.
      content: function (t) {
        got = true;
        chapters = [{url: target, title: '', index: 1}];
        if (t.replace(/\s+/g, '')) { texts[0] = t; paint(0, 0); } else { failed[0] = ''; showFailure(0); }
      },
      cached: function (c) { if (c && c.title) { book.title = String(c.title); $('bookTitle').textContent = book.title; } },
      error: function (w, h, noAnswer) {
        got = true;
        catalogueFailed(noAnswer ? QD.t('reader.listNoAnswer', QD.siteName(book.url)) : w);
      },
      progress: function (step) { if (!got) QD.notice(note, 'busy', listText(step)); },
      end: function () { if (!got) catalogueFailed(''); }
    });
    if (!h) catalogueFailed(QD.lastError);
  }
  // One chapter page opened by its address: its text and the links beside it.
  function single(url) {
    chapters = [{url: url, title: '', index: 1}];
    book.single = true;
    var links = {};
    $('listBtn').hidden = $('listBtn2').hidden = true;
    var move = function (which) { return function () { if (links[which]) location.href = 'qd://reader/?url=' + encodeURIComponent(links[which]) + '&t=content'; }; };
    $('prevBtn').onclick = $('prevBtn2').onclick = move('prev');
    $('nextBtn').onclick = $('nextBtn2').onclick = move('next');
    next = move('next');
    prev = move('prev');
    QD.notice(note, 'busy', fetchingText(0, null));
    var h = QD.fetch(url, 'content', {}, {
      content: function (t) { texts[0] = t; paint(0, 0); },
      error: function (w, h, noAnswer) { failed[0] = w; unanswered[0] = !!noAnswer; showFailure(0); },
      progress: function (step) { if (!texts[0] && failed[0] === undefined) QD.notice(note, 'busy', fetchingText(0, step)); },
      links: function (l) { links = l; }
    });
    if (!h) catalogueFailed(QD.lastError);
  }
  start();
})();
