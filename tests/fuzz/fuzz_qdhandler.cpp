// The qd: handler's decisions on addresses and headers from pages and
// servers: the text the content callback sees, the answer's content type and
// charset, the Referer the engine may send, the gate of the program's pages,
// addresses that name another place, and navigation targets. The input is
// one byte (the request's kind and whether it is a redirect), then
// "address LF top document LF asking document LF referer LF body" in UTF-8.
// Links: quenda_shell_web
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

bool IsQd(const QUrl &Url) {
  return Url.scheme().compare(QdScheme, Qt::CaseInsensitive) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const uint8_t selector = data[0];
  const QByteArray rest(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
  const QStringList parts = QString::fromUtf8(rest).split(QLatin1Char('\n'));
  const QString address = parts.value(0);
  const QUrl url(address);
  const QUrl firstParty(parts.value(1));
  const QUrl initiator(parts.value(2));
  const QString referer = parts.value(3);
  const QByteArray body = rest.mid(rest.indexOf('\n') + 1);
  const auto kind = static_cast<TResourceKind>(selector % 7);
  const bool redirect = (selector & 0x10) != 0;

  // The callback's text keeps no "%20"; types are never empty and keep
  // their name in front of the charset.
  const QString text = QdUrlText(url);
  Check(!text.contains(QLatin1String("%20")));
  const QString type = ContentTypeOfUrl(text);
  Check(type.contains(QLatin1Char('/')));
  Check(ContentTypeOfUrl(address).contains(QLatin1Char('/')));
  const QByteArray labelled = LabelledContentType(type, body);
  Check(labelled.startsWith(type.toLatin1()));

  // A Referer goes only between web addresses, never from https to http,
  // and is a web address itself.
  const QString sent = AllowedReferer(url, referer);
  if (!sent.isEmpty()) {
    const QString target = url.scheme().toLower();
    const QUrl from(sent);
    Check(target == QLatin1String("http") || target == QLatin1String("https"));
    Check(from.scheme() == QLatin1String("http") || from.scheme() == QLatin1String("https"));
    Check(!(target == QLatin1String("http") && from.scheme() == QLatin1String("https")));
    Check(from.userInfo().isEmpty() && !from.hasFragment());
  }

  // The gate: nothing but qd: addresses of the program is refused; every
  // request from outside the program's pages but a top-level navigation is;
  // a program page's own requests are not.
  const bool refused = RefusedProgramRequest(kind, url, firstParty, initiator, redirect);
  if (!IsQd(url) || url.host().compare(ClaimedContentHost, Qt::CaseInsensitive) == 0) {
    Check(!refused);
  } else if (kind != TResourceKind::MainFrame) {
    if (!IsProgramOrigin(firstParty) || (!initiator.isEmpty() && !IsProgramOrigin(initiator))) {
      Check(refused);
    }
    if (IsProgramOrigin(firstParty) && IsProgramOrigin(initiator)) {
      Check(!refused);
    }
  } else if (redirect && !IsProgramOrigin(initiator)) {
    Check(refused);
  }
  if (IsProgramOrigin(url)) {
    Check(IsQd(url) && !url.host().isEmpty());
  }
  (void)RefusedProgramRequest(kind, firstParty, url, initiator, !redirect);

  // An address the handler takes names no other place than it shows.
  if (IsQd(url) && !UnsafeQdAddress(url)) {
    const QString path = url.path(QUrl::FullyDecoded);
    Check(!path.contains(QChar(0)) && !path.contains(QLatin1Char('\\')));
    for (const QString &segment : path.split(QLatin1Char('/'))) {
      Check(segment != QLatin1String(".."));
    }
    Check(url.host(QUrl::FullyDecoded) != QLatin1String(".."));
  }

  // A qd: text goes to a sound qd: address or nowhere.
  const QUrl target = NavigationTarget(address);
  if (address.trimmed().startsWith(QLatin1String("qd:"), Qt::CaseInsensitive) && !target.isEmpty()) {
    Check(IsQd(target) && target.isValid() && !UnsafeQdAddress(target));
  }
  return 0;
}
