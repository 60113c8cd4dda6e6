// The search page: one book search over every installed site, results
// shown as their batches arrive, merged per book, a line per site.
(function () {
  'use strict';
  var el = QD.el;
  QD.applyTexts();
  var p = QD.params();
  var keyword = (p.key || '').trim();
  var kind = p.t || 'key';
  var key = document.getElementById('key');
  var note = document.getElementById('note');
  var progress = document.getElementById('progress');
  var results = document.getElementById('results');
  key.value = keyword;
  document.title = keyword ? QD.t('search.titleOf', keyword) : QD.t('search.title');

  document.getElementById('searchForm').addEventListener('submit', function (e) {
    e.preventDefault();
    var k = key.value.trim();
    if (k) location.href = 'qd://search/?key=' + encodeURIComponent(k) + '&t=' + encodeURIComponent(kind);
  });
  if (!keyword) {
    QD.notice(note, 'info', QD.t('home.typeFirst'));
    key.focus();
    return;
  }
  var sites = QD.sites();
  if (!sites.length) {
    QD.notice(note, 'error', QD.t('search.noSites'), [[QD.t('ext.open'), function () { location.href = 'qd://ext/'; }]]);
    return;
  }

  // One line per site: waiting, searching, its count, nothing, timed out.
  var lines = {};
  var titles = {};
  sites.forEach(function (s) {
    titles[s.name] = s.title;
    lines[s.name] = progress.appendChild(el('li', {dataset: {site: s.name}}, QD.t('search.waiting', s.title)));
  });
  function line(site, text, failed) {
    var li = lines[site];
    if (!li) return;
    li.textContent = text;
    li.className = failed ? 'qd-fail' : '';
  }

  // Books merged by title and author; each keeps the sites that have it.
  var books = {};
  var bookCount = 0;
  // The books on the shelf by title and author: a result of any site that
  // matches one shows as kept.
  var kept = QD.shelf.kept();
  function addResult(r) {
    if (!r || !r.url) return;
    var k = QD.bookKey(r.title, r.author);
    var b = books[k];
    if (!b) {
      b = books[k] = {title: String(r.title || ''), author: String(r.author || ''), sites: [], num: -1, chapter: ''};
      ++bookCount;
      b.li = results.appendChild(el('li', {className: 'search-book'}));
    }
    if (b.sites.some(function (s) { return s.site === String(r.site) && s.url.toLowerCase() === String(r.url).toLowerCase(); })) return;
    b.sites.push({site: String(r.site || ''), sitename: String(r.sitename || r.site || ''), url: String(r.url)});
    if ((+r.num || -1) >= b.num || !b.chapter) {
      b.num = +r.num || -1;
      b.chapter = String(r.chapter || '');
    }
    paint(b);
  }
  // The sites of the book as the reader's "other site" list, under the id
  // the reader opens.
  function remember(b, id) { QD.bookSites(id, b.sites); }
  // The kept copies of the book: those of its title and author, and those
  // of its addresses (a kept book whose title was changed).
  function copiesOf(b) {
    var out = (kept[QD.bookKey(b.title, b.author)] || []).slice();
    b.sites.forEach(function (s) {
      var id = QD.books.idOf(s.url);
      if (!out.some(function (c) { return c.id === id; }) && QD.books.stored(id)) out.push({id: id, url: s.url});
    });
    return out;
  }
  function paint(b) {
    var state = el('span', {className: 'qd-meta search-state'});
    var add = el('button', {type: 'button', className: 'search-add'}, QD.t('search.add'));
    var read = el('button', {type: 'button', className: 'search-read'}, QD.t('book.read'));
    var copies = copiesOf(b);
    // The addresses not kept yet: another site's copy is another book.
    var fresh = b.sites.filter(function (s) {
      var id = QD.books.idOf(s.url);
      return !copies.some(function (c) { return c.id === id; });
    });
    if (!fresh.length) {
      add.disabled = true;
      add.textContent = QD.t('search.onShelf');
    } else if (b.adding) {
      // Results that come meanwhile paint the row again.
      add.disabled = true;
      state.textContent = QD.t('search.adding');
      state.className = 'qd-meta search-state qd-spin';
    } else if (b.addError) {
      state.textContent = b.addError;
      state.className = 'qd-meta search-state qd-fail';
      add.textContent = QD.t('action.retry');
    }
    add.addEventListener('click', function () {
      var site = fresh[0];
      if (copies.length && !window.confirm(QD.t('search.addAgain', b.title || QD.t('book.untitled'), QD.sitesOf(copies),
                                                 QD.siteName(site.url)))) {
        return;
      }
      var id = QD.books.idOf(site.url);
      remember(b, id);
      b.adding = true;
      b.addError = '';
      paint(b);
      QD.addToShelf(site.url, {
        done: function () {
          var k = QD.bookKey(b.title, b.author);
          (kept[k] = kept[k] || []).push({id: id, url: site.url, title: b.title, author: b.author});
          b.adding = false;
          paint(b);
        },
        error: function (t) {
          b.adding = false;
          b.addError = t;
          paint(b);
        }
      });
    });
    // A kept book is read where it was left.
    read.addEventListener('click', function () {
      if (copies.length) {
        remember(b, copies[0].id);
        location.href = 'qd://reader/?id=' + copies[0].id;
        return;
      }
      remember(b, QD.books.idOf(b.sites[0].url));
      location.href = 'qd://reader/?url=' + encodeURIComponent(b.sites[0].url) + '&t=catelog';
    });
    var tags = el('span');
    var named = {};
    b.sites.forEach(function (s) {
      if (named[s.site]) return;
      named[s.site] = true;
      tags.appendChild(el('span', {className: 'qd-tag'}, s.sitename));
    });
    QD.clear(b.li);
    b.li.appendChild(el('span', {className: 'qd-main'},
      el('span', {className: 'qd-title'}, b.title || QD.t('book.untitled')),
      el('span', {className: 'qd-meta'}, b.author),
      copies.length ? el('span', {className: 'qd-tag qd-kept search-kept'}, QD.t('search.keptFrom', QD.sitesOf(copies))) : null,
      el('div', null, tags, el('span', {className: 'qd-meta'}, b.chapter ? QD.t('search.latest', b.chapter) : ''))));
    b.li.appendChild(el('span', {className: 'qd-actions'}, state, add, read));
  }

  var counts = {};
  var left = {};
  var stopped = {};
  var nameOf = {};
  sites.forEach(function (s) { nameOf[s.name.toLowerCase()] = s.name; });
  var timeout = Math.max(1, parseInt(QD.config('search_timeout', '30'), 10) || 30) * 1000;
  var timers = {};
  QD.notice(note, 'busy', QD.t('search.busy', keyword, sites.length));
  // A thread per site (up to 16): a thread hands over what a site gave only
  // when it ends, so one stopped on a silent site loses nothing of another.
  var search = QD.search(keyword, kind, sites.map(function (s) { return s.name; }), Math.min(16, sites.length), {
    start: function (site) {
      line(site, QD.t('search.searching', titles[site] || site));
      timers[site] = setTimeout(function () {
        line(site, QD.t('search.timedOut', titles[site] || site), true);
        search.stopSite(site);
      }, timeout);
    },
    results: function (items) {
      items.forEach(function (r) {
        addResult(r);
        var site = nameOf[String(r && r.site).toLowerCase()];
        if (site !== undefined && !stopped[site]) {
          counts[site] = (counts[site] || 0) + 1;
          if (left[site]) line(site, QD.t('search.found', titles[site] || site, counts[site]));
        }
      });
    },
    done: function (site, count, wasStopped) {
      clearTimeout(timers[site]);
      left[site] = true;
      if (wasStopped) { stopped[site] = true; return; }
      if (counts[site]) line(site, QD.t('search.found', titles[site] || site, counts[site]));
      else line(site, QD.t('search.nothingOn', titles[site] || site), true);
    },
    end: function () {
      if (bookCount) {
        QD.notice(note, 'ok', QD.t('search.doneFound', bookCount));
      } else {
        QD.notice(note, 'error', QD.t('search.nothing', keyword),
          [[QD.t('action.retry'), function () { location.reload(); }], [QD.t('search.other'), function () { key.select(); key.focus(); }]]);
      }
    }
  });
  if (!search.handles.length) {
    QD.notice(note, 'error', QD.t('search.notStarted') + (QD.lastError ? ' (' + QD.lastError + ')' : ''),
      [[QD.t('action.retry'), function () { location.reload(); }]]);
  }
})();
