// One message of the host to a frame's channel (qdexternal.js): the JSON
// text op handed to the entry function named entry; '{"gone":1}' when the
// frame has none (its document went).
(function (entry, op) {
  var e = window[entry];
  return typeof e === 'function' ? e(op) : '{"gone":1}';
})
