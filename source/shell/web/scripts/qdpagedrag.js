// The page drag listener of every frame, in the program's world: a left
// mousedown or dblclick (capture phase) hands the walk from the element
// under the mouse to the root to the host through
// window.external.pagedrag(chain, doubleClick).
(function () {
  if (window.__qdPageDrag) return;
  window.__qdPageDrag = true;
  function chain(e) {
    var out = [];
    for (var n = e.target; n && n.nodeType === 1; n = n.parentElement) {
      var m = n.hasAttribute('move');
      out.push({tag: n.tagName, hasMove: m, move: m ? n.getAttribute('move') : '',
                cursor: m ? (n.style.cursor || '') : ''});
    }
    return out;
  }
  function send(e, dbl) {
    if (e.isTrusted !== true || e.button !== 0 || !window.external || !window.external.pagedrag) return;
    try { window.external.pagedrag(chain(e), dbl); } catch (x) {}
  }
  document.addEventListener('mousedown', function (e) { send(e, false); }, true);
  document.addEventListener('dblclick', function (e) { send(e, true); }, true);
})();
