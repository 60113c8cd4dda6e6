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
  // The program answers a failed import with its own text (English, the
  // same in every language); the page says what it means and what to do.
  var ImportReasons = [
    ['manifest.xml must in top folder', 'ext.why.noManifest'],
    ['manifest.xml is larger', 'ext.why.badManifest'],
    ['manifest format error', 'ext.why.badManifest'],
    ['manifest item must has', 'ext.why.noName'],
    ['package unpack error:the package holds more', 'ext.why.tooLarge'],
    ['package unpack error', 'ext.why.unpack'],
    ['cannot create folder', 'ext.why.folder'],
    ['cannot delete extension', 'ext.why.inUse']
  ];
  function importReason(r) {
    for (var i = 0; i < ImportReasons.length; ++i) {
      if (r.indexOf(ImportReasons[i][0]) === 0) return QD.t(ImportReasons[i][1]);
    }
    return QD.t('ext.why.other');
  }
  document.getElementById('import').onclick = function () {
    var r = QD.importExtension();
    note.title = '';
    if (r === undefined) QD.notice(note, 'error', QD.t('ext.cannotImport'));
    else if (r === 'skip') QD.hide(note);
    else if (r === '') { QD.notice(note, 'ok', QD.t('ext.imported')); paint(); }
    else {
      QD.notice(note, 'error', QD.t('ext.importFailed', importReason(r)), [[QD.t('ext.import'), document.getElementById('import').onclick]]);
      note.title = r;  // the program's own words, for a report
    }
  };
  document.getElementById('reload').onclick = function () { QD.refreshExtensions(); paint(); QD.notice(note, 'ok', QD.t('ext.reloaded')); };
  paint();
})();
