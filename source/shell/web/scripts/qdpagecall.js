// A call of the page's global function n with the arguments args in the
// wire's tagged forms ({"u":1} undefined, {"n":"NaN"}, {"d":ms} a date,
// {"a":[...]} and {"j":[[name,value],...]} arrays and plain objects by
// value): {ok:1,v:result}, {e:message} when it throws, {gone:1} without it.
// With mk (the window proxy's member call), a plain object with the member
// mk becomes a window proxy whose member calls go to the program through
// the page's window.external[cn] (a web page's window.external is the
// engine's own, and its proxies carry no token: their calls end there).
(function (n, args, mk, cn) {
  var P = Proxy, fr = Object.freeze, own = Object.prototype.hasOwnProperty, st = JSON.stringify,
      sl = Array.prototype.slice, ext = window.external, call = null;
  try { if (mk && ext && typeof ext[cn] === 'function') call = ext[cn]; } catch (e) {}
  function px(o) {
    var k = '' + o[mk], f = {},
        s = {closed: !!o.closed, location: fr({href: '' + o.href}), document: fr({title: '' + o.title})};
    return new P(fr({}), {
      get: function (x, m) {
        if (typeof m !== 'string' || m === 'then' || m === 'toJSON') return undefined;
        if (own.call(s, m)) return s[m];
        if (!own.call(f, m)) {
          f[m] = function () {
            if (!k || !call) return undefined;
            var a = '[]';
            try { a = st(sl.call(arguments)); } catch (e) {}
            try { call(k, m, a); } catch (e) {}
            return undefined;
          };
        }
        return f[m];
      },
      set: function () { return false; },
      defineProperty: function () { return false; }
    });
  }
  function d(v) {
    if (v === null || typeof v !== 'object') return v;
    if ('u' in v) return undefined;
    if ('n' in v) return +v.n;
    if ('d' in v) return new Date(v.d);
    if ('a' in v) return v.a.map(d);
    if ('j' in v) { var o = {}; v.j.forEach(function (p) { o[p[0]] = d(p[1]); }); return mk && own.call(o, mk) ? px(o) : o; }
    return null;
  }
  var f = window[n];
  if (typeof f !== 'function') return {gone: 1};
  try { return {ok: 1, v: f.apply(window, args.map(d))}; }
  catch (e) { return {e: '' + (e && e.message !== undefined ? e.message : e)}; }
})
