// The program's side of one frame, injected at document creation into every
// frame, once into the main world and once into the program's own world.
// In the main world it defines window.external only in the program's own
// pages (qd: frames); in the program world it defines window.external for
// the program's scripts in any frame and reports the frame's document
// loads and DOM events. Both keep the registry of the page objects handed
// to the program and run the program's calls into them.
//
// Every host call is one synchronous prompt() that the browser control
// answers: a header (marker, kind, world, the program world's secret, the
// frame key) and a JSON payload, cut into parts when long. The host answers
// with JSON: the value, an error, calls to run here before returning, and
// the objects it no longer holds (else it drops them through the entry
// function). Values
// travel as JSON with tagged forms ({"u":1} undefined, {"n":"NaN"}, {"d":ms}
// a date, {"o":id} an object of the table or the registry, {"a":[...]} and
// {"j":[[name,value],...]} arrays and plain objects the host hands over by
// value).
//
// It stays one closure on purpose: its private state (the program world's
// secret, the frame's key, the registry of the page objects and the
// built-ins captured below before any page script runs) lives only in the
// closure's scope, which no script of the page can reach. Split into
// files that share globals, that state would be properties a page could
// read or replace.
(function (config) {
  'use strict';
  const win = window;
  const apply = Reflect.apply;
  const promptFn = win.prompt;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const keysOf = Object.keys;
  const descriptorOf = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const freeze = Object.freeze;
  const isArray = Array.isArray;
  const isFiniteNumber = Number.isFinite;
  const DateClass = Date;
  const dateTime = Date.prototype.getTime;
  const ErrorClass = Error;
  const MapClass = Map;
  const WeakMapClass = WeakMap;
  const ProxyClass = Proxy;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;
  const weakGet = WeakMap.prototype.get;
  const weakSet = WeakMap.prototype.set;
  const weakDelete = WeakMap.prototype.delete;
  const slice = String.prototype.slice;
  const charCodeAt = String.prototype.charCodeAt;
  const toLower = String.prototype.toLowerCase;
  const startsWith = String.prototype.startsWith;
  const functionSource = Function.prototype.toString;
  const addListener = EventTarget.prototype.addEventListener;
  const doc = win.document;
  const evalFn = win.eval;
  const MaxDepth = 32;
  const MaxMembers = 100000;

  // The one way a style sheet goes into the document: a style element in
  // front of the document's own sheets, so that the page's rules win.
  function putStyleFirst(style) {
    const root = doc.documentElement;
    root.insertBefore(style, root.firstChild);
  }

  const program = config.world === 'p';
  if (!program) {
    // The main world gets the interface only in the program's own pages.
    let origin = '';
    try { origin = win.origin; } catch (e) { return; }
    if (!apply(startsWith, origin, ['qd:']) || config.webOrigins.indexOf(origin) >= 0) {
      return;
    }
  }

  const random = new Uint8Array(8);
  win.crypto.getRandomValues(random);
  let frameKey = '';
  for (let i = 0; i < random.length; ++i) {
    frameKey += (random[i] < 16 ? '0' : '') + random[i].toString(16);
  }
  const tail = config.world + (program ? config.secret : config.noSecret) + frameKey;

  // --- the registry of objects handed to the program ---------------------------
  const objects = new MapClass();  // id -> { value, count }
  const idOf = new WeakMapClass();
  let nextId = 1;

  function register(value) {
    let id = apply(weakGet, idOf, [value]);
    if (id === undefined) {
      id = nextId++;
      apply(weakSet, idOf, [value, id]);
      apply(mapSet, objects, [id, { value: value, count: 0 }]);
    }
    apply(mapGet, objects, [id]).count++;
    return id;
  }

  function release(ids) {
    for (let i = 0; i < ids.length; ++i) {
      const entry = apply(mapGet, objects, [ids[i]]);
      if (entry && --entry.count <= 0) {
        apply(mapDelete, objects, [ids[i]]);
        apply(weakDelete, idOf, [entry.value]);
      }
    }
  }

  // --- values to the host --------------------------------------------------------
  // Own enumerable data members are copied; accessors are never called and
  // functions never run. Objects nested deeper than MaxDepth, or past
  // MaxMembers members in all, arrive without members.
  function encoder(registered) {
    const table = {};
    let seen = null;  // made with the first object: most calls hand over none
    let members = 0;
    let temporary = -1;
    function value(v, depth) {
      switch (typeof v) {
        case 'undefined':
        case 'symbol':
          return { u: 1 };
        case 'boolean':
        case 'string':
          return v;
        case 'number':
          return isFiniteNumber(v) ? v : { n: '' + v };
        case 'bigint':
          return '' + v;
        case 'object':
          if (v === null) {
            return null;
          }
          break;
        default:
          break;
      }
      if (v instanceof DateClass) {
        try { return { d: apply(dateTime, v, []) }; } catch (e) { /* not a real date */ }
      }
      if (seen === null) {
        seen = new MapClass();
      }
      const known = apply(mapGet, seen, [v]);
      if (known !== undefined) {
        return { o: known };
      }
      const id = registered ? register(v) : temporary--;
      apply(mapSet, seen, [v, id]);
      const kind = typeof v === 'function' ? 'f' : (isArray(v) ? 'a' : 'o');
      const entry = { k: kind, m: [] };
      if (!registered) {
        entry.x = 1;
      }
      table[id] = entry;
      if (kind !== 'f' && depth < MaxDepth) {
        let names = [];
        try { names = keysOf(v); } catch (e) { /* a proxy that refuses */ }
        for (let i = 0; i < names.length && members < MaxMembers; ++i, ++members) {
          let d;
          try { d = descriptorOf(v, names[i]); } catch (e) { continue; }
          if (d && 'value' in d) {
            entry.m[entry.m.length] = [names[i], value(d.value, depth + 1)];
          }
        }
      }
      return { o: id };
    }
    return { table: table, value: value };
  }

  // --- values from the host --------------------------------------------------------
  function decode(v) {
    if (v === null || typeof v !== 'object') {
      return v;
    }
    if (isArray(v)) {
      return undefined;
    }
    if ('u' in v) {
      return undefined;
    }
    if ('n' in v) {
      return +v.n;
    }
    if ('d' in v) {
      return new DateClass(v.d);
    }
    if ('h' in v) {
      return hostObject(v);
    }
    if ('o' in v) {
      const entry = apply(mapGet, objects, [v.o]);
      return entry ? entry.value : null;
    }
    if ('a' in v) {
      const out = [];
      for (let i = 0; i < v.a.length; ++i) {
        out[i] = decode(v.a[i]);
      }
      return out;
    }
    if ('j' in v) {
      const out = {};
      for (let i = 0; i < v.j.length; ++i) {
        define(out, '' + v.j[i][0], { value: decode(v.j[i][1]), writable: true, enumerable: true, configurable: true });
      }
      return apply(hasOwn, out, [WindowMarker]) ? windowProxy(out) : out;
    }
    return null;
  }

  // --- the channel ---------------------------------------------------------------------
  const TextAnswerMark = 0x3D;  // '='
  function send(message) {
    const text = stringify(message);
    const size = config.chunk;
    let at = 0;
    while (text.length - at > size) {
      let end = at + size;
      const unit = apply(charCodeAt, text, [end - 1]);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        end--;  // a surrogate pair stays in one part
      }
      if (apply(promptFn, win, [config.mark + 'P' + tail + apply(slice, text, [at, end]), '']) === null) {
        return null;
      }
      at = end;
    }
    const kind = at === 0 ? 'C' : 'F';
    const answer = apply(promptFn, win, [config.mark + kind + tail + apply(slice, text, [at]), '']);
    if (answer === null) {
      return null;
    }
    // A text value alone comes as it stands after its mark, unparsed.
    return apply(charCodeAt, answer, [0]) === TextAnswerMark ? { v: apply(slice, answer, [1]) } : parse(answer);
  }

  // Runs the calls the host queued while it served this frame, then reports
  // their results (which may queue further calls).
  function runQueued(answer) {
    let result;
    let hasResult = false;
    while (answer && answer.c && answer.c.length) {
      const results = [];
      for (let i = 0; i < answer.c.length; ++i) {
        const call = answer.c[i];
        const r = perform({ op: 'call', f: frameKey, i: call.o, n: call.n, a: call.a });
        r.i = call.i;
        results[results.length] = r;
        if (call.r && 'v' in r) {
          result = r.v;
          hasResult = true;
        }
      }
      answer = send({ t: 'r', r: results });
      if (answer && answer.x) {
        release(answer.x);
      }
    }
    return { has: hasResult, value: result };
  }

  function hostCall(name, args) {
    const enc = encoder(true);
    const wire = [];
    for (let i = 0; i < args.length; ++i) {
      wire[i] = enc.value(args[i], 0);
    }
    const answer = send(withHostReleases({ t: 'c', n: name, a: wire, o: enc.table, top: win === win.top }));
    if (answer === null) {
      return undefined;
    }
    const queued = runQueued(answer);
    // The value may be one of the objects let go with it.
    const value = queued.has ? decode(queued.value) : decode(answer.v);
    if (answer.x) {
      release(answer.x);  // after the queued calls, which may use them
    }
    if ('e' in answer) {
      const error = new ErrorClass(answer.e);
      error.description = answer.e;
      error.number = 9999;
      throw error;
    }
    return value;
  }

  // --- window proxies ----------------------------------------------------------------------
  // The window of another page arrives as a plain object with a token; its
  // member calls go to that page's global functions (arguments by value,
  // answered with undefined); closed, location.href and document.title are
  // the snapshots taken when it was handed over.
  const WindowMarker = '__qdWindowProxy';
  const hasOwn = Object.prototype.hasOwnProperty;
  function windowProxy(o) {
    const token = '' + o[WindowMarker];
    const snap = { closed: !!o.closed, location: freeze({ href: '' + o.href }), document: freeze({ title: '' + o.title }) };
    const calls = new MapClass();
    return new ProxyClass(freeze({}), {
      get(target, name) {
        if (typeof name !== 'string' || name === 'then' || name === 'toJSON') {
          return undefined;
        }
        if (apply(hasOwn, snap, [name])) {
          return snap[name];
        }
        let f = apply(mapGet, calls, [name]);
        if (!f) {
          f = function () {
            let args = '[]';
            try { args = stringify(apply(Array.prototype.slice, arguments, [])); } catch (e) { /* not data */ }
            try { hostCall('windowcall', [token, name, args]); } catch (e) { /* the other page went */ }
            return undefined;
          };
          apply(mapSet, calls, [name, f]);
        }
        return f;
      },
      set() { return false; },
      defineProperty() { return false; },
      deleteProperty() { return false; },
    });
  }

  // A modal window: the host shows it and answers {modalWait}; the call
  // waits here, asking the host now and then, so that the program serves
  // every other page meanwhile. The answer is the modal result.
  const perfNow = performance.now.bind(performance);
  function waitModal(first) {
    if (!first || typeof first !== 'object' || typeof first.modalWait !== 'number') {
      return first;
    }
    for (;;) {
      const r = hostCall('windowwait', [first.modalWait]);
      if (typeof r === 'number') {
        return r;
      }
      if (r !== null) {
        return -1;
      }
      const t = perfNow();
      while (perfNow() - t < 15) { /* the page waits for its window */ }
    }
  }

  // --- the page API's parts in the page --------------------------------------------------
  // load answers with data ({text, path, kind}, or {missing, path}) and the
  // page does its part here; topwindowrun runs in the calling page.
  const pageSide = new MapClass();
  apply(mapSet, pageSide, ['load', function (args) {
    const target = args.length > 1 ? args[1] : undefined;
    const hasTarget = target !== undefined && target !== null;
    const silent = args.length > 2 && !!args[2];
    const data = hostCall('load', args.length > 0 ? [args[0]] : []);
    if (!data || typeof data !== 'object') {
      return undefined;
    }
    if (data.missing) {
      if (!silent) {
        // After the call has answered, so that the page's call never waits on it.
        win.setTimeout(function () { win.alert(String(args[0]) + ':Not Found In System(' + data.path + ')'); }, 0);
      }
      return undefined;
    }
    const kind = data.kind;
    if (typeof target === 'function') {
      return kind === 'json' ? apply(target, '\u0000', [data.text, data.path, undefined, 'json'])
                             : apply(target, '\u0000', [data.text, data.path, kind, undefined]);
    }
    if (kind === 'json') {
      const named = hasTarget ? win[String(target)] : undefined;
      if (typeof named === 'function') {
        apply(named, win, [data.text]);
      }
      return undefined;
    }
    const root = doc.head || doc.documentElement;
    if (kind === 'htm') {
      if (hasTarget) {
        try { doc.getElementById(String(target)).innerHTML = data.text; } catch (e) { /* no such element */ }
      }
    } else if (kind === 'js') {
      const script = doc.createElement('script');
      script.text = data.text;
      root.appendChild(script);
      script.remove();
    } else if (kind === 'css') {
      // The document's first sheet (styleSheets[0]), in front of the host's too.
      const style = doc.createElement('style');
      style.textContent = data.text;
      putStyleFirst(style);
    }
    return undefined;
  }]);
  apply(mapSet, pageSide, ['window', function (args) { return waitModal(hostCall('window', args)); }]);
  apply(mapSet, pageSide, ['topwindowrun', function (args) {
    if (args.length === 1 && typeof args[0] === 'function') {
      try { apply(args[0], '_', [win.top]); } catch (e) { /* ignored, as the host ignores them */ }
    }
    return undefined;
  }]);
  // The background page runs a copy made from the function's source: its
  // closure and its this stay here.
  apply(mapSet, pageSide, ['backgroundrun', function (args) {
    if (args.length === 1 && typeof args[0] === 'function') {
      hostCall('backgroundrun', [apply(functionSource, args[0], [])]);
    }
    return undefined;
  }]);
  // urlhistory("LIST", fn): the program answers with the entries, newest
  // first, as [url, title, time]; fn gets each in turn until it returns
  // true or throws.
  apply(mapSet, pageSide, ['urlhistory', function (args) {
    let command = '';
    try { command = apply(toLower, '' + args[0], []); } catch (e) { /* not a text */ }
    if (command !== 'list') {
      return hostCall('urlhistory', args);
    }
    const fn = args.length > 1 ? args[1] : undefined;
    if (typeof fn !== 'function') {
      return undefined;
    }
    const entries = hostCall('urlhistory', ['LIST']);
    if (!isArray(entries)) {
      return undefined;
    }
    for (let i = 0; i < entries.length; ++i) {
      const e = entries[i];
      try {
        if (apply(fn, '_', [e[0], e[1], e[2]]) === true) {
          break;
        }
      } catch (x) {
        break;
      }
    }
    return undefined;
  }]);

  // --- createobject's objects ------------------------------------------------------------
  // A program object arrives as a handle ({h: id, c: class, m: [[member,
  // kind], ...]}); its wrapper offers the members in any letter case, each
  // use one message ({t: 'h'}) that passes the wrapper along. Handlers
  // (kind "e", onreadystatechange) stay here; the program calls them
  // through the wrapper. Other names written to the wrapper stay here too.
  // Wrappers the page lets go are named to the program with its next
  // message ("x"). "MSXML2.DOMDocument" is made here, over DOMParser; an
  // object with responseText reads responseXML as such a document, and a
  // document passed to the program goes as its text.
  let hostReleased = [];
  const hostFinalizer = typeof FinalizationRegistry === 'function'
    ? new FinalizationRegistry(function (id) { hostReleased[hostReleased.length] = id; }) : null;
  function withHostReleases(message) {
    if (hostReleased.length) {
      message.x = apply(Array.prototype.slice, hostReleased, [0, 4096]);
      hostReleased = apply(Array.prototype.slice, hostReleased, [4096]);
    }
    return message;
  }
  function hostObject(handle) {
    const id = handle.h;
    const members = new MapClass();
    const list = isArray(handle.m) ? handle.m : [];
    for (let i = 0; i < list.length; ++i) {
      apply(mapSet, members, [apply(toLower, '' + list[i][0], []), ['' + list[i][0], '' + list[i][1]]]);
    }
    const handlers = new MapClass();
    const extras = new MapClass();
    const methods = new MapClass();
    let wrapper = null;
    function use(kind, name, args) {
      const enc = encoder(true);
      const wire = [];
      for (let i = 0; i < args.length; ++i) {
        const a = args[i];
        wire[i] = enc.value(a !== null && typeof a === 'object' && apply(weakHas, domDocuments, [a]) ? a.xml : a, 0);
      }
      const self = enc.value(wrapper, 0);
      const answer = send(withHostReleases({ t: 'h', h: id, k: kind, n: name, a: wire, s: self, o: enc.table,
                                             top: win === win.top }));
      if (answer === null) {
        return undefined;
      }
      const queued = runQueued(answer);
      const value = queued.has ? decode(queued.value) : decode(answer.v);
      if (answer.x) {
        release(answer.x);
      }
      if ('e' in answer) {
        const error = new ErrorClass(answer.e);
        error.description = answer.e;
        error.number = 9999;
        throw error;
      }
      return value;
    }
    wrapper = new ProxyClass(Object.create(null), {
      get(target, name) {
        if (typeof name !== 'string') {
          return undefined;
        }
        const key = apply(toLower, name, []);
        const m = apply(mapGet, members, [key]);
        if (!m) {
          if (key === 'responsexml' && apply(mapHas, members, ['responsetext'])) {
            const d = domDocument();
            d.loadXML(wrapper.responseText);
            return d;
          }
          return apply(mapGet, extras, [name]);
        }
        if (m[1] === 'f') {
          let method = apply(mapGet, methods, [m[0]]);
          if (!method) {
            method = function () { return use('m', m[0], arguments); };
            apply(mapSet, methods, [m[0], method]);
          }
          return method;
        }
        if (m[1] === 'e') {
          const h = apply(mapGet, handlers, [m[0]]);
          return h === undefined ? null : h;
        }
        return use('g', m[0], []);
      },
      set(target, name, value) {
        if (typeof name !== 'string') {
          return false;
        }
        const m = apply(mapGet, members, [apply(toLower, name, [])]);
        if (!m) {
          apply(mapSet, extras, [name, value]);
          return true;
        }
        if (m[1] === 'e') {
          apply(mapSet, handlers, [m[0], value]);
          return true;
        }
        if (m[1] === 'w') {
          use('p', m[0], [value]);
          return true;
        }
        return false;
      },
      has(target, name) {
        return typeof name === 'string' &&
          (apply(mapHas, members, [apply(toLower, name, [])]) || apply(mapHas, extras, [name]));
      },
      defineProperty() { return false; },
      deleteProperty() { return false; },
      setPrototypeOf() { return false; },
    });
    if (hostFinalizer) {
      hostFinalizer.register(wrapper, id);
    }
    return wrapper;
  }

  const DomParserClass = win.DOMParser;
  const SerializerClass = win.XMLSerializer;
  const evaluateFn = Document.prototype.evaluate;
  const DomDocumentIds = ['msxml2.domdocument'];
  const domDocuments = new WeakSet();
  const weakHas = WeakSet.prototype.has;
  const weakAdd = WeakSet.prototype.add;
  // MSXML's node members on the nodes of a parsed document: text, xml,
  // selectSingleNode and selectNodes (XPath 1.0 of the engine).
  function domDocument() {
    const parser = new DomParserClass();
    const serializer = new SerializerClass();
    let xmlDoc = null;
    let parseError = { errorCode: 0, reason: '', srcText: '' };
    function nodeList(nodes) {
      define(nodes, 'item', { value: function (i) { return nodes[i] === undefined ? null : nodes[i]; } });
      return nodes;
    }
    function select(context, path, single) {
      const owner = context.ownerDocument || context;
      let r;
      try {
        r = apply(evaluateFn, owner, ['' + path, context, null, single ? 9 : 7, null]);
      } catch (e) {
        throw new ErrorClass('Expression does not return a DOM node: ' + path);
      }
      if (single) {
        return r.singleNodeValue ? nodeOf(r.singleNodeValue) : null;
      }
      const nodes = [];
      for (let i = 0; i < r.snapshotLength; ++i) {
        nodes[i] = nodeOf(r.snapshotItem(i));
      }
      return nodeList(nodes);
    }
    function nodeOf(node) {
      if (!node || 'selectSingleNode' in node) {
        return node;
      }
      define(node, 'text', { get() { return node.textContent; }, set(v) { node.textContent = '' + v; },
                             configurable: true });
      define(node, 'xml', { get() { return serializer.serializeToString(node); }, configurable: true });
      define(node, 'selectSingleNode', { value: function (p) { return select(node, p, true); }, configurable: true });
      define(node, 'selectNodes', { value: function (p) { return select(node, p, false); }, configurable: true });
      return node;
    }
    const made = {
      async: false,
      validateOnParse: false,
      preserveWhiteSpace: false,
      resolveExternals: false,
      loadXML(text) {
        const d = parser.parseFromString('' + text, 'application/xml');
        const failed = d.getElementsByTagNameNS('*', 'parsererror');
        if (failed.length) {
          xmlDoc = null;
          parseError = { errorCode: -1, reason: failed[0].textContent, srcText: '' + text };
          return false;
        }
        xmlDoc = d;
        parseError = { errorCode: 0, reason: '', srcText: '' };
        return true;
      },
      get xml() { return xmlDoc ? serializer.serializeToString(xmlDoc) : ''; },
      get documentElement() { return xmlDoc && xmlDoc.documentElement ? nodeOf(xmlDoc.documentElement) : null; },
      get parseError() { return parseError; },
      selectSingleNode(p) { return xmlDoc ? select(xmlDoc, p, true) : null; },
      selectNodes(p) { return xmlDoc ? select(xmlDoc, p, false) : nodeList([]); },
      getElementsByTagName(name) {
        const nodes = [];
        const found = xmlDoc ? xmlDoc.getElementsByTagName('' + name) : [];
        for (let i = 0; i < found.length; ++i) {
          nodes[i] = nodeOf(found[i]);
        }
        return nodeList(nodes);
      },
    };
    apply(weakAdd, domDocuments, [made]);
    return made;
  }
  apply(mapSet, pageSide, ['createobject', function (args) {
    let id = '';
    try { id = apply(toLower, '' + args[0], []); } catch (e) { /* no text */ }
    if (args.length > 0 && DomDocumentIds.indexOf(id) >= 0) {
      return domDocument();
    }
    return hostCall('createobject', args);
  }]);

  // window.external: every string name is a method; the host decides which
  // names it knows (the others answer undefined without calling anything).
  const methods = new MapClass();
  const external = new ProxyClass(freeze(Object.create(null)), {
    get(target, name) {
      if (typeof name !== 'string' || name === 'then') {
        return undefined;
      }
      const key = apply(toLower, name, []);
      let method = apply(mapGet, methods, [key]);
      if (!method) {
        const side = apply(mapGet, pageSide, [key]);
        method = side ? function () { return side(arguments); } : function () { return hostCall(name, arguments); };
        apply(mapSet, methods, [key, method]);
      }
      return method;
    },
    set() { return false; },
    defineProperty() { return false; },
    deleteProperty() { return false; },
    setPrototypeOf() { return false; },
  });
  try {
    define(win, 'external', { value: external, writable: false, enumerable: false, configurable: false });
  } catch (e) { /* an older definition stands */ }

  // --- calls from the host ----------------------------------------------------------------
  function perform(op) {
    try {
      if (op.op === 'release') {
        release(op.l);
        return { ok: 1 };
      }
      if (op.op === 'highlight') {
        return highlightWord(op);
      }
      if (op.op === 'count') {  // objects the program holds here (tests, diagnostics)
        return { ok: 1, v: objects.size };
      }
      if (op.op === 'hostStyle') {
        setHostStyle(op.css);
        return { ok: 1 };
      }
      const entry = apply(mapGet, objects, [op.i]);
      if (!entry) {
        return { gone: 1 };
      }
      const target = entry.value;
      const enc = encoder(true);
      if (op.op === 'refresh') {
        const root = enc.value(target, 0);
        return { ok: 1, v: root, o: enc.table };
      }
      const args = [];
      for (let i = 0; i < op.a.length; ++i) {
        args[i] = decode(op.a[i]);
      }
      let r;
      if (op.n === 'call' && typeof target === 'function') {
        r = apply(target, args[0], apply(Array.prototype.slice, args, [1]));
      } else {
        r = apply(target[op.n], target, args);
      }
      const v = enc.value(r, 0);
      return { ok: 1, v: v, o: enc.table };
    } catch (e) {
      let text = 'error';
      try { text = '' + (e && e.message !== undefined ? e.message : e); } catch (e2) { /* unprintable */ }
      return { e: text };
    }
  }

  // The entry the host's scripts use: finds the frame by its key among this
  // frame and the frames it can reach, and answers with JSON text.
  const NotFound = {};
  function route(text) {
    const op = parse(text);
    if (op.op === 'paint' && program) {
      // The top document tells the host once it has painted: its second
      // animation frame has begun, so the first has reached the screen.
      const frame = win.requestAnimationFrame;
      apply(frame, win, [function () {
        apply(frame, win, [function () { send({ t: 'e', n: 'paint', a: [], o: {}, top: win === win.top }); }]);
      }]);
      return stringify({ ok: 1 });
    }
    if (op.op === 'calls') {
      // The page queue's run: every call in order, each on its own, so one
      // that throws leaves the others to run.
      const out = [];
      for (let k = 0; k < op.l.length; ++k) {
        const c = op.l[k];
        let r;
        try { r = routeOp(c, stringify(c)); } catch (e) { r = { e: 'error' }; }
        out[k] = r === NotFound ? { gone: 1 } : r;
      }
      return stringify({ ok: 1, l: out });
    }
    const r = routeOp(op, text);
    return stringify(r === NotFound ? { gone: 1 } : r);
  }
  function routeOp(op, text) {
    if (op.f === frameKey) {
      return perform(op);
    }
    const frames = win.frames;
    for (let i = 0; i < frames.length; ++i) {
      let child;
      try { child = frames[i][config.entry]; } catch (e) { continue; }
      if (typeof child === 'function') {
        const r = child(text, true);
        if (r !== '') {
          return parse(r);
        }
      }
    }
    return NotFound;
  }
  define(win, config.entry, {
    value: function (text, nested) {
      if (!nested) {
        return route(text);
      }
      const r = routeOp(parse(text), text);
      return r === NotFound ? '' : stringify(r);
    },
    writable: false, enumerable: false, configurable: false,
  });

  // --- the speech adaptor -----------------------------------------------------------------------
  // speech("speak", Target, Callbacks) reads the text here, where the page
  // is: the visible text of the element (Target itself, or the element of
  // that id) or, without a target, of the body. The program gets
  // ["speak", the element or null, Callbacks, the text or null (no such
  // element), whether a target was given].
  function adaptArgs(key, args) {
    if (key !== 'speech' || args.length < 1) {
      return args;
    }
    let command = '';
    try { command = apply(toLower, '' + args[0], []); } catch (e) { return args; }
    if (command !== 'speak') {
      return args;
    }
    const hadTarget = args.length >= 2;
    let el = null;
    if (!hadTarget) {
      el = doc.body;
    } else if (typeof args[1] === 'string') {
      el = doc.getElementById(args[1]);
    } else if (args[1] && typeof args[1] === 'object') {
      el = args[1];
    }
    let text = null;
    try {
      const t = el ? el.innerText : undefined;
      text = typeof t === 'string' ? t : null;
    } catch (e) { text = null; }
    return ['speak', hadTarget ? el : null, args[2], text, hadTarget];
  }
  apply(mapSet, pageSide, ['speech', function (args) { return hostCall('speech', adaptArgs('speech', args)); }]);

  // --- the speech highlighter ------------------------------------------------------------------
  // Shows the word the voice reached: op.w at about op.p of the text being
  // read (the element of the registry op.i, or the body), where the text is
  // its visible text without CR, LF and TAB. The word is looked for from
  // there on, so a page changed since still shows the right place; it is
  // selected and scrolled to the top. Nothing when it is not there.
  const SkipText = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEMPLATE: 1 };
  function highlightWord(op) {
    let root = doc.body;
    if (op.i) {
      const entry = apply(mapGet, objects, [op.i]);
      if (!entry) {
        return { gone: 1 };
      }
      root = entry.value;
    }
    const word = '' + op.w;
    if (!root || !word) {
      return { ok: 1, v: false };
    }
    const nodes = [];
    const starts = [];
    let text = '';
    const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
      acceptNode(n) {
        for (let e = n.parentNode; e && e !== root; e = e.parentNode) {
          if (SkipText[e.nodeName]) {
            return NodeFilter.FILTER_REJECT;
          }
        }
        return NodeFilter.FILTER_ACCEPT;
      },
    });
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      nodes.push(n);
      starts.push(text.length);
      text += n.data;
    }
    const p = Math.max(0, op.p | 0);
    // The text here may hold more blanks than the text that was read, never
    // fewer of its characters: the word lies at p or after it.
    const at = text.indexOf(word, Math.max(0, p - 8));
    if (at < 0 || at - p > Math.max(p, 1) + 256) {
      return { ok: 1, v: false };
    }
    function place(offset) {
      let k = 0;
      while (k + 1 < nodes.length && starts[k + 1] <= offset) {
        ++k;
      }
      return [nodes[k], offset - starts[k]];
    }
    const a = place(at);
    const b = place(at + word.length - 1);
    const range = doc.createRange();
    range.setStart(a[0], a[1]);
    range.setEnd(b[0], b[1] + 1);
    const selection = win.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    const holder = a[0].parentNode;
    if (holder && holder.scrollIntoView) {
      holder.scrollIntoView({ block: 'start' });
    }
    return { ok: 1, v: true };
  }

  // A new document of the top frame: the program forgets the objects of
  // the one before. In the program world every document announces itself,
  // and the answer brings the host's style sheet of the document showing.
  let hostAnswer = null;
  if (win === win.top || program) {
    hostAnswer = send({ t: 'n', top: win === win.top, u: program ? '' + win.location.href : '' });
  }

  if (!program) {
    return;
  }

  // --- the host's style sheet -------------------------------------------------------------
  // One element, in front of the document's own sheets (so the page's
  // rules win over it); the host replaces its text when the skin changes.
  let hostStyle = null;
  function setHostStyle(css) {
    if (typeof css !== 'string' || (css === '' && hostStyle === null)) {
      return;
    }
    if (hostStyle === null) {
      hostStyle = doc.createElement('style');
    }
    hostStyle.textContent = css;
    if (hostStyle.isConnected) {
      return;
    }
    if (doc.documentElement) {
      putStyleFirst(hostStyle);
      return;
    }
    const watch = new MutationObserver(function () {
      if (doc.documentElement) {
        watch.disconnect();
        putStyleFirst(hostStyle);
      }
    });
    watch.observe(doc, { childList: true });
  }
  if (hostAnswer && typeof hostAnswer.hs === 'string') {
    setHostStyle(hostAnswer.hs);
  }

  // --- reports of the program world ---------------------------------------------------------
  const EventFields = ['type', 'keyCode', 'charCode', 'key', 'code', 'ctrlKey', 'shiftKey', 'altKey', 'metaKey',
    'button', 'buttons', 'clientX', 'clientY', 'screenX', 'screenY', 'offsetX', 'offsetY', 'repeat'];
  function eventCopy(e) {
    const copy = {};
    for (let i = 0; i < EventFields.length; ++i) {
      let v;
      try { v = e[EventFields[i]]; } catch (x) { continue; }
      if (v !== undefined) {
        copy[EventFields[i]] = v;
      }
    }
    try { copy.readyState = doc.readyState; } catch (x) { /* no document */ }
    try {
      const t = e.target;
      if (t && t.nodeType === 1) {
        copy.srcElement = { tagName: t.tagName, id: t.id, className: '' + t.className, href: t.href || '' };
      }
    } catch (x) { /* a target without these */ }
    return copy;
  }
  function report(name, e) {
    const enc = encoder(false);
    const v = enc.value(eventCopy(e), 0);
    const answer = send({ t: 'e', n: name, a: [v], o: enc.table, top: win === win.top });
    runQueued(answer);
    if (answer && answer.x) {
      release(answer.x);
    }
  }
  // Only the engine's own events are the user's and the document's: events a
  // page made (dispatchEvent, element.click()) are not reported. isTrusted
  // is the engine's, unforgeable in this world.
  const Events = ['click', 'selectstart', 'contextmenu', 'copy', 'keyup', 'keydown', 'blur', 'readystatechange'];
  for (let i = 0; i < Events.length; ++i) {
    const name = Events[i];
    apply(addListener, doc, [name, function (e) {
      if (e.isTrusted === true) {
        report(name, e);
      }
    }, true]);
  }
  if (win !== win.top) {
    // The document's load, not that of its pictures and scripts (their load
    // events pass the window too, in the capture phase).
    apply(addListener, win, ['load', function (e) {
      if (e.isTrusted === true && e.target === doc) {
        // The answer may bring the program's script for this document (the
        // host cannot reach a frame of another origin itself).
        const answer = send({ t: 'l', u: '' + win.location.href, top: false });
        if (answer && typeof answer.s === 'string') {
          try { apply(evalFn, win, [answer.s]); } catch (x) { /* the script's own error */ }
        }
      }
    }, true]);
  }

  // --- catch word ----------------------------------------------------------------------------
  // While the program catches words, the frame reports the element under the
  // mouse (numbered here) or the selection's HTML whenever either changes.
  // Whether catching is on comes back with each report; while it is off the
  // frame asks at most once a second, and only while the mouse moves.
  (function () {
    const MaxCatch = 1048576;
    const nowFn = performance.now.bind(performance);
    const getSelectionFn = win.getSelection.bind(win);
    const createElement = Document.prototype.createElement;
    const appendChild = Node.prototype.appendChild;
    const cloneContents = Range.prototype.cloneContents;
    const getRangeAt = Selection.prototype.getRangeAt;
    const selectionText = Selection.prototype.toString;
    const trim = String.prototype.trim;
    const toUpper = String.prototype.toUpperCase;
    const innerHTMLGet = descriptorOf(Element.prototype, 'innerHTML').get;
    const innerTextGet = descriptorOf(HTMLElement.prototype, 'innerText').get;
    const numbers = new WeakMapClass();
    let nextNumber = 1;
    let catching = false;
    let lastAsk = -1e9;
    let hovered = null;
    let reported = null;
    let reportedSelection = '';
    function cap(text) {
      text = '' + text;
      return text.length > MaxCatch ? apply(slice, text, [0, MaxCatch]) : text;
    }
    function numberOf(el) {
      let n = apply(weakGet, numbers, [el]);
      if (n === undefined) {
        n = nextNumber++;
        apply(weakSet, numbers, [el, n]);
      }
      return n;
    }
    function textOf(el, tag) {
      if (tag === 'IFRAME' || tag === 'FRAME') {
        const d = el.contentDocument;  // null for a frame of another origin (its own listener reports)
        return d && d.body ? apply(innerTextGet, d.body, []) : '';
      }
      if (tag === 'INPUT' || tag === 'TEXTAREA') {
        return el.value;
      }
      if (tag === 'IMG') {
        return el.src;
      }
      return el instanceof HTMLElement ? apply(innerTextGet, el, []) : el.textContent;
    }
    function selectionHtml() {
      const sel = getSelectionFn();
      if (!sel || sel.rangeCount === 0 || apply(trim, apply(selectionText, sel, []), []) === '') {
        return '';
      }
      const box = apply(createElement, doc, ['div']);
      for (let i = 0; i < sel.rangeCount; ++i) {
        apply(appendChild, box, [apply(cloneContents, apply(getRangeAt, sel, [i]), [])]);
      }
      return apply(innerHTMLGet, box, []);
    }
    function post(fields) {
      let json = '';
      if (fields) {
        fields.t = '' + doc.title;
        fields.u = '' + win.location.href;
        json = stringify(fields);
      }
      const answer = send({ t: 'e', n: 'catchword', a: [json], o: [], top: win === win.top });
      catching = !!(answer && answer.cw);
    }
    function reportSelection() {
      let html = '';
      try { html = selectionHtml(); } catch (x) { return false; }
      if (html === '') {
        reportedSelection = '';
        return false;
      }
      if (html !== reportedSelection) {
        reportedSelection = html;
        post({ s: true, k: 0, x: cap(html), g: '' });
      }
      return true;
    }
    function reportElement() {
      const el = hovered;
      if (!el || el === reported || el.nodeType !== 1) {
        return;
      }
      reported = el;
      const tag = apply(toUpper, '' + el.tagName, []);
      let text = '';
      try { text = textOf(el, tag); } catch (x) { text = ''; }
      post({ s: false, k: numberOf(el), x: cap(text == null ? '' : text), g: tag });
    }
    apply(addListener, doc, ['mousemove', function (e) {
      if (e.isTrusted !== true) {
        return;
      }
      hovered = e.target;
      if (!catching) {
        const now = nowFn();
        if (now - lastAsk < 1000) {
          return;
        }
        lastAsk = now;
        reported = null;
        post(null);
        if (!catching) {
          return;
        }
      }
      if (reportedSelection === '') {
        reportElement();  // a selection's changes come by selectionchange
      }
    }, { capture: true, passive: true }]);
    apply(addListener, doc, ['selectionchange', function (e) {
      if (catching && e.isTrusted === true && !reportSelection()) {
        reported = null;
        reportElement();
      }
    }, true]);
  })();
})(/*QD_CONFIG*/);
