// The user agent the page's navigator reports: u, the one its requests send.
(function (u) {
  try {
    Object.defineProperty(Navigator.prototype, 'userAgent', {get: function () { return u; }, configurable: true});
  } catch (e) {}
})
