// The user panel: in the window's corner a mark with the shelf's size that
// opens the whole panel (the shelf's short list, favourites, history).
(function () {
  'use strict';
  var el = QD.el;
  QD.applyTexts();
  var $ = function (id) { return document.getElementById(id); };
  document.title = QD.t('user.title');
  if (innerWidth < 240 && !QD.params().full) {
    document.body.classList.add('user-badge');
    $('badge').hidden = false;
    // The program tells the page of every book made or removed.
    var count = function () { $('shelfCount').textContent = QD.t('user.books', QD.books.ids().length); };
    window.QDBooksChanged = count;
    count();
    $('mark').title = QD.t('user.open');
    $('mark').onclick = function (e) { e.preventDefault(); QD.tabOpen('qd://user/?full=1'); };
    return;
  }
  $('panel').hidden = false;
  // A list of links; an address a link may not take shows as text.
  function fill(box, items, empty) {
    QD.clear(box);
    if (!items.length) box.appendChild(el('li', {className: 'qd-empty'}, empty));
    items.forEach(function (i) {
      var name = i.title || i.href;
      var li = el('li', null, el('span', {className: 'qd-main'},
        QD.linkable(i.href) ? el('a', {href: i.href}, name) : el('span', null, name),
        el('span', {className: 'qd-meta'}, i.meta || '')));
      if (i.remove) li.appendChild(el('span', {className: 'qd-actions'}, el('button', {type: 'button', onclick: i.remove}, QD.t('user.removeFavorite'))));
      box.appendChild(li);
    });
  }
  var shelf = QD.recent.ids().filter(QD.books.stored).slice(0, 10).map(function (id) {
    var b = QD.books.info(id);
    return {href: 'qd://reader/?id=' + id, title: b.title || id, meta: b.author || ''};
  });
  fill($('shelf'), shelf, QD.t('user.noBooks'));
  function favorites() {
    fill($('favorites'), QD.favorites().map(function (f) {
      return {href: f.url, title: f.title, meta: f.url, remove: function () {
        if (QD.deleteFavorite(f.path)) QD.notice($('favoritesNote'), 'ok', QD.t('user.favoriteRemoved', f.title));
        else QD.notice($('favoritesNote'), 'error', QD.t('user.favoriteRemoveFailed', f.title));
        favorites();
      }};
    }), QD.t('user.noFavorites'));
  }
  favorites();
  var history = QD.history(30);
  fill($('history'), (history || []).map(function (h) { return {href: h.url, title: h.title || h.url, meta: h.time}; }),
    history === null ? QD.t('user.noHistoryHere') : QD.t('user.noHistory'));
})();
