// Lifts a page's copy and selection blockers: the handler properties that
// pages set to stop selecting, copying and the context menu become null on
// the window, on every element of its document and, recursively, on every
// frame it can reach. Runs in the page's own world, where those handlers live.
function _QDu(o) {
  var names = ['oncontextmenu', 'oncopy', 'onselect', 'onmouseover', 'onmouseout', 'onmousemove', 'onbeforecopy',
    'onselectstart', 'onclick', 'ondrag', 'ondragstart', 'onkeydown', 'onmousedown', 'onmouseup'];
  for (var i = 0; i < names.length; i++) {
    try { o[names[i]] = null; } catch (e) { /* a property that cannot be set */ }
  }
}
function _QDw(w) {
  try {
    _QDu(w);
    var all = w.document.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++) {
      _QDu(all[i]);
    }
    for (var j = 0; j < w.frames.length; j++) {
      try { _QDw(w.frames[j]); } catch (e) { /* a frame of another origin */ }
    }
  } catch (e) { /* a window without a document */ }
}
try { _QDw(window.top); } catch (e) { /* the top window of another origin */ }
try { _QDu(document); } catch (e) { /* no document */ }
true;
