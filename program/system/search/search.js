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
  function norm(s) { return String(s || '').replace(/\s+/g, '').toLowerCase(); }
  function addResult(r) {
    if (!r || !r.url) return;
    var k = norm(r.title) + '\n' + norm(r.author);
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
  function remember(b) {
    var id = QD.books.idOf(b.sites[0].url);
    QD.bookSites(id, b.sites);
    return id;
  }
  function paint(b) {
    var state = el('span', {className: 'qd-meta search-state'});
    var add = el('button', {type: 'button', className: 'search-add'}, QD.t('search.add'));
    var read = el('button', {type: 'button', className: 'search-read'}, QD.t('book.read'));
    var id = QD.books.idOf(b.sites[0].url);
    if (QD.books.stored(id)) {
      add.disabled = true;
      add.textContent = QD.t('search.onShelf');
    }
    add.addEventListener('click', function () {
      add.disabled = true;
      remember(b);
      state.textContent = QD.t('search.adding');
      state.className = 'qd-meta search-state qd-spin';
      QD.addToShelf(b.sites[0].url, {
        done: function () { state.className = 'qd-meta search-state'; state.textContent = ''; add.textContent = QD.t('search.onShelf'); },
        error: function (t) {
          state.className = 'qd-meta search-state qd-fail';
          state.textContent = t;
          add.disabled = false;
          add.textContent = QD.t('action.retry');
        }
      });
    });
    read.addEventListener('click', function () {
      remember(b);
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
