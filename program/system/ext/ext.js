// The extensions page: what is installed, of which kind, importing a
// package and deleting an extension of the user.
(function () {
  'use strict';
  var el = QD.el;
  QD.applyTexts();
  document.title = QD.t('ext.title');
  var note = document.getElementById('note');
  var list = document.getElementById('list');
  function kind(t) {
    var k = 'ext.kind.' + (t || 'other');
    var s = QD.t(k);
    return s === k ? t : s;
  }
  function paint() {
    QD.clear(list);
    var all = QD.extensions();
    if (!all.length) list.appendChild(el('li', {className: 'qd-empty'}, QD.t('ext.none')));
    all.forEach(function (e) {
      var actions = el('span', {className: 'qd-actions'});
      if (e.user) {
        actions.appendChild(el('button', {type: 'button', onclick: function () {
          if (!window.confirm(QD.t('ext.confirmDelete', e.title))) return;
          if (QD.deleteExtension(e.name)) { QD.notice(note, 'ok', QD.t('ext.deleted', e.title)); paint(); }
          else QD.notice(note, 'error', QD.t('ext.deleteFailed', e.title));
        }}, QD.t('shelf.delete')));
      }
      list.appendChild(el('li', {dataset: {name: e.name}},
        el('span', {className: 'qd-main'},
          el('span', {className: 'qd-title'}, e.title),
          el('span', {className: 'qd-meta'}, e.version ? 'v' + e.version : ''),
          el('span', {className: 'qd-tag'}, kind(e.type)),
          e.user ? el('span', {className: 'qd-tag'}, QD.t('ext.user')) : null,
          el('div', {className: 'qd-meta'}, e.description)),
        actions));
    });
  }
  document.getElementById('import').onclick = function () {
    var r = QD.importExtension();
    if (r === undefined) QD.notice(note, 'error', QD.t('ext.cannotImport'));
    else if (r === 'skip') QD.hide(note);
    else if (r === '') { QD.notice(note, 'ok', QD.t('ext.imported')); paint(); }
    else QD.notice(note, 'error', QD.t('ext.importFailed', r), [[QD.t('ext.import'), document.getElementById('import').onclick]]);
  };
  document.getElementById('reload').onclick = function () { QD.refreshExtensions(); paint(); QD.notice(note, 'ok', QD.t('ext.reloaded')); };
  paint();
})();
