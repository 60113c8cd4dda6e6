// The start page: the search box, the books read last, the book sites and
// a tip of the day.
(function () {
  'use strict';
  var el = QD.el;
  QD.applyTexts();
  document.title = QD.t('home.title');
  var key = document.getElementById('key');
  var note = document.getElementById('note');
  var sites = QD.sites();

  document.getElementById('searchForm').addEventListener('submit', function (e) {
    e.preventDefault();
    var k = key.value.trim();
    if (!k) {
      QD.notice(note, 'info', QD.t('home.typeFirst'));
      return;
    }
    if (!sites.length) {
      QD.notice(note, 'error', QD.t('search.noSites'), [[QD.t('ext.open'), function () { location.href = 'qd://ext/'; }]]);
      return;
    }
    QD.goSearch(k, 'key', false);
  });

  var box = document.getElementById('sites');
  if (sites.length) {
    box.appendChild(el('span', null, QD.t('home.sites', sites.length)));
    sites.forEach(function (s) { box.appendChild(el('span', {className: 'qd-tag'}, s.title)); });
  } else {
    box.appendChild(el('span', null, QD.t('search.noSites') + ' '));
    box.appendChild(el('a', {href: 'qd://ext/'}, QD.t('ext.open')));
  }

  // The books opened last, newest first.
  var recent = document.getElementById('recent');
  var shown = 0;
  QD.recent.ids().forEach(function (id) {
    if (shown >= 6 || !QD.books.stored(id)) return;
    var b = QD.books.info(id);
    var place = QD.recent.place(id);
    var index = place ? place.index : b.lastreadindex;
    var count = parseInt(b.count, 10) || 0;
    var go = function () { location.href = 'qd://reader/?id=' + id; };
    recent.appendChild(el('li', {dataset: {id: id}},
      el('span', {className: 'qd-main'},
        el('a', {className: 'qd-title', href: 'qd://reader/?id=' + id}, b.title || QD.t('book.untitled')),
        el('span', {className: 'qd-meta'}, b.author || '')),
      el('span', {className: 'qd-meta'}, index >= 0 ? QD.t('home.continueAt', index + 1, count) : QD.t('home.notStarted', count)),
      el('span', {className: 'qd-actions'}, el('button', {type: 'button', onclick: go}, index >= 0 ? QD.t('home.continue') : QD.t('book.read')))));
    ++shown;
  });
  // What the shelf holds, whatever was read last.
  var onShelf = QD.books.ids().length;
  document.getElementById('shelfCount').textContent = QD.t('home.shelfHolds', onShelf);
  if (!shown) {
    recent.appendChild(el('li', {className: 'qd-empty'}, onShelf ? QD.t('home.noRecentShelf', onShelf) : QD.t('home.noRecent')));
  }

  // A tip of the day from the program's tip file.
  var tips = QD.readFile(QD.lang === 'en' && QD.isFile('system/tips.en.dat') ? 'system/tips.en.dat' : 'system/tips.dat')
    .split(/\r?\n/).map(function (s) { return s.trim(); }).filter(Boolean);
  if (tips.length) {
    var day = Math.floor(QD.now() / 86400);
    document.getElementById('tip').textContent = QD.t('home.tip', tips[day % tips.length]);
  }
  key.focus();
})();
