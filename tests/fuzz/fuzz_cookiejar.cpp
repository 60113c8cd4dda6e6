// Puts arbitrary text through the cookie jar as a script would and as an
// HTTP answer would: the first line is the URL, the rest the Set-Cookie text. Nothing may crash, and the
// cookie text of a URL never holds a line break.
#include <QString>
#include <cstdint>

#include "common/uCookieJar.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 16 * 1024) {
    return 0;
  }
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const qsizetype newline = text.indexOf(QLatin1Char('\n'));
  const QString url = newline < 0 ? text : text.left(newline);
  const QString cookie = newline < 0 ? QString() : text.mid(newline + 1);
  TCookieJar jar;
  jar.SetCookie(url, cookie);
  jar.SetCookie(QStringLiteral("http://www.example.com/"), cookie);
  // As an HTTP answer's Set-Cookie (HttpOnly taken).
  jar.StoreResponseCookie(url, cookie);
  jar.StoreResponseCookie(QStringLiteral("https://example.com/a"), cookie);
  for (const QString &target :
       {url, QStringLiteral("http://www.example.com/"), QStringLiteral("https://example.com/a")}) {
    const QString header = jar.CookieText(target, true);
    Check(!header.contains(QLatin1Char('\n')) && !header.contains(QLatin1Char('\r')));
  }
  return 0;
}
