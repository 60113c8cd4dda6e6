// An extension's script file, run as a script of its own in the program's
// world (its globals stay): '' when it ran, 'error:' and the message of
// what it threw.
(function (code) {
  try {
    (0, eval)(code);
    return '';
  } catch (e) {
    return 'error:' + ((e && e.message) || String(e));
  }
})
