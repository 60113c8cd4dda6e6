// URL functions of the public function unit.
#include "common/uPublicFuncUrl.h"

#include "common/uAsciiText.h"
#include "common/uPublicFuncFile.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

using asciitext::IsAsciiDigit;
using asciitext::IsAsciiLetter;
bool IsWordChar(QChar c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c) || c == QLatin1Char('_');
}

// Length of a leading scheme and its ":" ("http:" -> 5), 0 when the text
// does not begin with one.
qsizetype SchemeLength(const QString &text) {
  if (text.isEmpty() || !IsAsciiLetter(text[0])) {
    return 0;
  }
  for (qsizetype i = 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char(':')) {
      return i + 1;
    }
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != QLatin1Char('+') && c != QLatin1Char('.') &&
        c != QLatin1Char('-')) {
      return 0;
    }
  }
  return 0;
}

// The prefix NormalizeUrlPath keeps: "/", a drive "c:/", or scheme "://"
// host and the "/" after it (or the whole text when no "/" follows).
qsizetype UrlPrefixLength(const QString &head) {
  if (head.startsWith(QLatin1Char('/'))) {
    return 1;
  }
  if (head.size() >= 3 && IsWordChar(head[0]) && head[1] == QLatin1Char(':') && head[2] == QLatin1Char('/')) {
    return 3;
  }
  const qsizetype scheme = SchemeLength(head);
  if (scheme > 0 && QStringView(head).mid(scheme).startsWith(QLatin1String("//"))) {
    const qsizetype slash = head.indexOf(QLatin1Char('/'), scheme + 2);
    return slash < 0 ? head.size() : slash + 1;
  }
  return 0;
}

bool EndsWithExtension(const QString &text) {
  qsizetype i = text.size();
  while (i > 0 && IsWordChar(text[i - 1])) {
    --i;
  }
  return i < text.size() && i > 0 && text[i - 1] == QLatin1Char('.');
}

bool IsIpv4(const QString &host) {
  const QStringList parts = host.split(QLatin1Char('.'));
  if (parts.size() != 4) {
    return false;
  }
  for (const QString &part : parts) {
    if (part.isEmpty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsAsciiDigit)) {
      return false;
    }
  }
  return true;
}

}  // namespace

QString abspath(const QString &Url, const QString &Path, bool LocalMode) {
  QString path = Trim(Path);
  if (LocalMode && Url.isEmpty() && (IsAbsolutePath(path) || !path.contains(QLatin1Char(':')))) {
    return Path::Resolve(path);
  }
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  QString url = Trim(Url);
  url.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (SchemeLength(path) > 0) {
    return path;
  }

  QString joined;
  if (path.startsWith(QLatin1String("//"))) {
    // A network-path link takes the page's scheme; without one it stays.
    const qsizetype scheme = SchemeLength(url);
    if (scheme == 0) {
      return path;
    }
    joined = url.left(scheme) + path;
  } else {
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
      url.truncate(hash);
    }
    const qsizetype query = url.indexOf(QLatin1Char('?'));
    if (query >= 0) {
      url.truncate(query);
    }
    if (path.startsWith(QLatin1Char('?')) || path.startsWith(QLatin1Char('#'))) {
      joined = url + path;
    } else if (path.startsWith(QLatin1Char('/'))) {
      const qsizetype marker = url.indexOf(QLatin1String("://"));
      const qsizetype slash = url.indexOf(QLatin1Char('/'), marker < 0 ? 0 : marker + 3);
      joined = (slash < 0 ? url : url.left(slash)) + path;
    } else {
      const qsizetype last = url.lastIndexOf(QLatin1Char('/'));
      const QString folder = last < 0 ? QString() : url.left(last + 1);
      joined = folder.endsWith(QLatin1String("://")) ? url + QLatin1Char('/') + path : folder + path;
    }
  }
  return joined.contains(QLatin1String("./")) ? NormalizeUrlPath(joined) : joined;
}

QString NormalizeUrlPath(const QString &Url) {
  // The query and the fragment are never touched.
  qsizetype cut = Url.size();
  for (qsizetype i = 0; i < Url.size(); ++i) {
    if (Url[i] == QLatin1Char('?') || Url[i] == QLatin1Char('#')) {
      cut = i;
      break;
    }
  }
  QString head = Url.left(cut);
  const QString tail = Url.mid(cut);
  if (tail.isEmpty() && !head.endsWith(QLatin1Char('/')) && !EndsWithExtension(head)) {
    head += QLatin1Char('/');
  }
  const qsizetype prefixLength = UrlPrefixLength(head);
  const QString prefix = head.left(prefixLength);
  const QString rest = head.mid(prefixLength);

  QStringList kept;
  const QStringList segments = rest.split(QLatin1Char('/'));
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const QString &segment = segments[i];
    const bool last = i == segments.size() - 1;
    if (segment.isEmpty() && !last) {
      continue;  // leading slashes and runs of slashes
    }
    if (segment == QLatin1String(".")) {
      continue;
    }
    if (segment == QLatin1String("..")) {
      if (!kept.isEmpty()) {
        kept.removeLast();
      }
      continue;
    }
    kept.append(segment);
  }
  QString joined = kept.join(QLatin1Char('/'));
  // A path that ended in "." or ".." names a folder.
  if (!segments.isEmpty() && !kept.isEmpty() &&
      (segments.last() == QLatin1String(".") || segments.last() == QLatin1String("..")) &&
      !joined.endsWith(QLatin1Char('/'))) {
    joined += QLatin1Char('/');
  }
  if (kept.size() == 1 && kept[0].isEmpty()) {
    joined.clear();
  }
  return prefix + joined + tail;
}

QString LastPathSegment(const QString &Path) {
  const qsizetype last = Path.lastIndexOf(QLatin1Char('/'));
  return last < 0 ? Path : Path.mid(last + 1);
}

bool isURL(const QString &URL) {
  if (URL.size() < 7) {
    return false;
  }
  for (QChar c : URL) {
    switch (c.unicode()) {
      case '\r':
      case '\n':
      case '\t':
      case '\'':
      case '"':
      case '[':
        return false;
      default:
        break;
    }
  }
  return URL.contains(QLatin1String("http://"), Qt::CaseInsensitive) ||
         URL.contains(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString urlencode(const QString &Url, bool Utf8) {
  const QByteArray bytes = Utf8 ? Url.toUtf8() : TextToAnsi(Url);
  QString result;
  result.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const uchar b = static_cast<uchar>(ch);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == '_') {
      result += QLatin1Char(static_cast<char>(b));
    } else {
      result += QLatin1Char('%');
      result += QLatin1Char("0123456789ABCDEF"[b >> 4]);
      result += QLatin1Char("0123456789ABCDEF"[b & 15]);
    }
  }
  return result;
}

QString urldecode(const QString &Url, bool Utf8) {
  const auto encode = [Utf8](const QString &text) { return Utf8 ? text.toUtf8() : TextToAnsi(text); };
  QByteArray bytes;
  bytes.reserve(Url.size());
  QString run;  // literal characters not yet encoded
  qsizetype i = 0;
  while (i < Url.size()) {
    const QChar c = Url[i];
    if (c == QLatin1Char('%') || c == QLatin1Char('+')) {
      bytes += encode(run);
      run.clear();
      if (c == QLatin1Char('+')) {
        bytes += ' ';
        ++i;
        continue;
      }
      const int value = HexRun(Url, i + 1, 2);
      if (value >= 0) {
        bytes += static_cast<char>(value);
      }
      i += 3;  // a broken escape goes with the two characters after it
      continue;
    }
    run += c;
    ++i;
  }
  bytes += encode(run);
  return Utf8 ? DecodeCodePage(bytes, CodePages::UTF8) : AnsiToText(bytes);
}

QString escape(const QString &Source) {
  static const char digits[] = "0123456789ABCDEF";
  QString result;
  result.reserve(Source.size() * 3);
  for (QChar c : Source) {
    const char16_t u = c.unicode();
    if (IsAsciiLetter(c) || IsAsciiDigit(c)) {
      result += c;
    } else if (u > 255) {
      result += QLatin1String("%u");
      for (int shift = 12; shift >= 0; shift -= 4) {
        result += QLatin1Char(digits[(u >> shift) & 15]);
      }
    } else {
      result += QLatin1Char('%');
      result += QLatin1Char(digits[u >> 4]);
      result += QLatin1Char(digits[u & 15]);
    }
  }
  return result;
}

QString unescape(const QString &Source) {
  QString result;
  result.reserve(Source.size());
  qsizetype i = 0;
  while (i < Source.size()) {
    const QChar c = Source[i];
    if (c == QLatin1Char('%') || c == QLatin1Char('\\')) {
      if (i + 1 < Source.size() && Source[i + 1] == QLatin1Char('u')) {
        const int unit = HexRun(Source, i + 2, 4);
        if (unit >= 0) {
          result += QChar(static_cast<char16_t>(unit));
          i += 6;
          continue;
        }
      }
      const int byte = HexRun(Source, i + 1, 2);
      if (byte >= 0) {
        result += QChar(static_cast<char16_t>(byte));
        i += 3;
        continue;
      }
    }
    result += c;
    ++i;
  }
  return result;
}

QString GetUrlHost(const QString &Url) {
  QString host = Trim(Url);
  host.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (host.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
    host.remove(0, 7);
  } else if (host.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    host.remove(0, 8);
  }
  const qsizetype slash = host.indexOf(QLatin1Char('/'));
  if (slash >= 0) {
    host.truncate(slash);
  }
  return host.toLower();
}

QString getdomain(const QString &url, bool son) {
  QString host = GetUrlHost(url);
  if (son) {
    return host;
  }
  // Labels are the dot-separated names; user info and a port are no part
  // of the registrable domain.
  const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
  if (at >= 0) {
    host.remove(0, at + 1);
  }
  if (host.startsWith(QLatin1Char('['))) {
    return host;  // an IPv6 address
  }
  const qsizetype colon = host.indexOf(QLatin1Char(':'));
  if (colon >= 0) {
    host.truncate(colon);
  }
  if (IsIpv4(host)) {
    return host;
  }
  static const char *const suffixes[] = {"com.cn", "net.cn", "com.tw", "gov.cn", "org.cn",
                                         "edu.cn", "com.hk", "cn.hk",  "hk.cn"};
  const QStringList labels = host.split(QLatin1Char('.'));
  const qsizetype n = labels.size();
  if (n <= 2) {
    return host;
  }
  const QString lastTwo = labels[n - 2] + QLatin1Char('.') + labels[n - 1];
  const bool twoLevel =
      std::any_of(std::begin(suffixes), std::end(suffixes), [&](const char *s) { return lastTwo == QLatin1String(s); });
  const qsizetype keep = twoLevel ? 3 : 2;
  if (n <= keep) {
    return host;
  }
  return labels.mid(n - keep).join(QLatin1Char('.'));
}
