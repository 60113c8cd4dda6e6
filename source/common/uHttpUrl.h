// URL rules of the HTTP client, as functions of values: where a redirect
// leads (reference resolution of RFC 3986, section 5) and whether two URLs
// share an origin (scheme, host and port). The site rules' abspath
// (uPublicFuncUrl.h) has rules of its own for pages and is not used here.
// Thread-safe; any input is accepted and nothing raises.
#pragma once

#include <QString>

// The components of a URL reference after RFC 3986, appendix B; a component
// that is absent is not the same as one that is empty ("http://a?" has an
// empty query, "http://a" none).
struct TUrlParts {
  QString Scheme;
  QString Authority;
  QString Path;
  QString Query;
  QString Fragment;
  bool HasScheme = false;
  bool HasAuthority = false;
  bool HasQuery = false;
  bool HasFragment = false;

  static TUrlParts Parse(const QString &reference);
  // Recomposed after RFC 3986, section 5.3.
  QString Text() const;
};

// RFC 3986, section 5.2.4: "." and ".." segments of a path removed.
QString RemoveDotSegments(const QString &path);
// The target of reference (a Location header, trimmed) against the absolute
// URL base, after RFC 3986, section 5.2.2 (strict: a reference with a scheme
// is absolute). An empty reference gives base without its fragment.
QString ResolveUrlReference(const QString &base, const QString &reference);

// Scheme and host (ASCII case ignored) and port (80 for http and 443 for
// https when none is given) are equal. False when either has no host.
bool SameUrlOrigin(const QString &a, const QString &b);
