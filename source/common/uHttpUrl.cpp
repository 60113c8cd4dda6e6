// URL reference resolution (RFC 3986, section 5) and origins.
#include "common/uHttpUrl.h"

#include <QStringList>

namespace {

bool IsSchemeStart(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool IsSchemeChar(QChar c) {
  const char16_t u = c.unicode();
  return IsSchemeStart(c) || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

// The authority's host and port; port -1 when none is given.
void SplitAuthority(const QString &authority, QString &host, int &port) {
  QString rest = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
  port = -1;
  qsizetype colon = -1;
  if (rest.startsWith(QLatin1Char('['))) {
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    host = close < 0 ? rest : rest.left(close + 1);
    if (close >= 0 && close + 1 < rest.size() && rest[close + 1] == QLatin1Char(':')) {
      colon = close + 1;
    }
  } else {
    colon = rest.lastIndexOf(QLatin1Char(':'));
    host = colon < 0 ? rest : rest.left(colon);
  }
  if (colon >= 0) {
    bool ok = false;
    const int value = rest.mid(colon + 1).toInt(&ok);
    port = ok ? value : -1;
  }
  host = host.toLower();
}

int DefaultPort(const QString &scheme) {
  if (scheme == QLatin1String("http")) {
    return 80;
  }
  if (scheme == QLatin1String("https")) {
    return 443;
  }
  return -1;
}

// RFC 3986, section 5.2.3.
QString MergePaths(const TUrlParts &base, const QString &path) {
  if (base.HasAuthority && base.Path.isEmpty()) {
    return QLatin1Char('/') + path;
  }
  const qsizetype slash = base.Path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : base.Path.left(slash + 1) + path;
}

}  // namespace

TUrlParts TUrlParts::Parse(const QString &reference) {
  TUrlParts parts;
  QString rest = reference;
  const qsizetype hash = rest.indexOf(QLatin1Char('#'));
  if (hash >= 0) {
    parts.HasFragment = true;
    parts.Fragment = rest.mid(hash + 1);
    rest.truncate(hash);
  }
  const qsizetype question = rest.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    parts.HasQuery = true;
    parts.Query = rest.mid(question + 1);
    rest.truncate(question);
  }
  // A scheme: letters first, then scheme characters, then ":", all before
  // any "/" (so "a/b:c" is a path).
  const qsizetype colon = rest.indexOf(QLatin1Char(':'));
  if (colon > 0 && IsSchemeStart(rest[0])) {
    bool scheme = true;
    for (qsizetype i = 1; i < colon && scheme; ++i) {
      scheme = IsSchemeChar(rest[i]);
    }
    if (scheme) {
      parts.HasScheme = true;
      parts.Scheme = rest.left(colon);
      rest.remove(0, colon + 1);
    }
  }
  if (rest.startsWith(QLatin1String("//"))) {
    parts.HasAuthority = true;
    const qsizetype end = rest.indexOf(QLatin1Char('/'), 2);
    parts.Authority = end < 0 ? rest.mid(2) : rest.mid(2, end - 2);
    rest = end < 0 ? QString() : rest.mid(end);
  }
  parts.Path = rest;
  return parts;
}

QString TUrlParts::Text() const {
  QString text;
  if (HasScheme) {
    text += Scheme + QLatin1Char(':');
  }
  if (HasAuthority) {
    text += QStringLiteral("//") + Authority;
  }
  text += Path;
  if (HasQuery) {
    text += QLatin1Char('?') + Query;
  }
  if (HasFragment) {
    text += QLatin1Char('#') + Fragment;
  }
  return text;
}

QString RemoveDotSegments(const QString &path) {
  QString input = path;
  QString output;
  while (!input.isEmpty()) {
    if (input.startsWith(QLatin1String("../"))) {
      input.remove(0, 3);
    } else if (input.startsWith(QLatin1String("./"))) {
      input.remove(0, 2);
    } else if (input.startsWith(QLatin1String("/./"))) {
      input.remove(0, 2);
    } else if (input == QLatin1String("/.")) {
      input = QStringLiteral("/");
    } else if (input.startsWith(QLatin1String("/../"))) {
      input.remove(0, 3);
      output.truncate(std::max<qsizetype>(0, output.lastIndexOf(QLatin1Char('/'))));
    } else if (input == QLatin1String("/..")) {
      input = QStringLiteral("/");
      output.truncate(std::max<qsizetype>(0, output.lastIndexOf(QLatin1Char('/'))));
    } else if (input == QLatin1String(".") || input == QLatin1String("..")) {
      input.clear();
    } else {
      // The first segment, with its leading "/", up to the next "/".
      const qsizetype next = input.indexOf(QLatin1Char('/'), input.startsWith(QLatin1Char('/')) ? 1 : 0);
      const qsizetype length = next < 0 ? input.size() : next;
      output += input.left(length);
      input.remove(0, length);
    }
  }
  return output;
}

QString ResolveUrlReference(const QString &baseText, const QString &referenceText) {
  const TUrlParts base = TUrlParts::Parse(baseText);
  const TUrlParts r = TUrlParts::Parse(referenceText.trimmed());
  TUrlParts t;
  if (r.HasScheme) {
    t = r;
    t.Path = RemoveDotSegments(r.Path);
  } else {
    if (r.HasAuthority) {
      t.HasAuthority = true;
      t.Authority = r.Authority;
      t.Path = RemoveDotSegments(r.Path);
      t.HasQuery = r.HasQuery;
      t.Query = r.Query;
    } else {
      if (r.Path.isEmpty()) {
        t.Path = base.Path;
        t.HasQuery = r.HasQuery || base.HasQuery;
        t.Query = r.HasQuery ? r.Query : base.Query;
      } else {
        t.Path = RemoveDotSegments(r.Path.startsWith(QLatin1Char('/')) ? r.Path : MergePaths(base, r.Path));
        t.HasQuery = r.HasQuery;
        t.Query = r.Query;
      }
      t.HasAuthority = base.HasAuthority;
      t.Authority = base.Authority;
    }
    t.HasScheme = base.HasScheme;
    t.Scheme = base.Scheme;
  }
  t.HasFragment = r.HasFragment;
  t.Fragment = r.Fragment;
  return t.Text();
}

bool SameUrlOrigin(const QString &a, const QString &b) {
  const TUrlParts x = TUrlParts::Parse(a.trimmed());
  const TUrlParts y = TUrlParts::Parse(b.trimmed());
  if (!x.HasAuthority || !y.HasAuthority) {
    return false;
  }
  const QString schemeX = x.Scheme.toLower();
  const QString schemeY = y.Scheme.toLower();
  QString hostX;
  QString hostY;
  int portX = -1;
  int portY = -1;
  SplitAuthority(x.Authority, hostX, portX);
  SplitAuthority(y.Authority, hostY, portY);
  if (hostX.isEmpty() || hostY.isEmpty()) {
    return false;
  }
  if (portX < 0) {
    portX = DefaultPort(schemeX);
  }
  if (portY < 0) {
    portY = DefaultPort(schemeY);
  }
  return schemeX == schemeY && hostX == hostY && portX == portY;
}
