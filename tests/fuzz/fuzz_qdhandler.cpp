// The qd: handler's decisions on addresses and headers from pages and
// servers: the text the content callback sees, the answer's content type and
// charset, the picture type of bytes, the Referer the engine may send, the
// gate of the program's pages and who may lead into them, addresses that
// name another place, and navigation targets. The input is
// one byte (the request's kind and whether it is a redirect), then
// "address LF top document LF asking document LF referer LF body" in UTF-8.
// Links: quenda_shell_web
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"

namespace {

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
  FuzzCheck(!text.contains(QLatin1String("%20")));
  const QString type = ContentTypeOfUrl(text);
  FuzzCheck(type.contains(QLatin1Char('/')));
  FuzzCheck(ContentTypeOfUrl(address).contains(QLatin1Char('/')));
  const QByteArray labelled = LabelledContentType(type, body);
  FuzzCheck(labelled.startsWith(type.toLatin1()));
  // A picture type only for bytes that begin as a picture, never SVG.
  const QString picture = PictureContentType(body);
  FuzzCheck(picture.isEmpty() ||
            (picture.startsWith(QLatin1String("image/")) && !picture.contains(QLatin1String("svg"))));
  FuzzCheck(picture.isEmpty() || body.startsWith("\x89PNG") || body.startsWith("\xFF\xD8\xFF") ||
            body.startsWith("GIF8") || body.startsWith("BM") || body.startsWith("RIFF"));
  FuzzCheck(ContentTypeOfFile(address).contains(QLatin1Char('/')));

  // A Referer goes only between web addresses, never from https to http,
  // and is a web address itself.
  const QString sent = AllowedReferer(url, referer);
  if (!sent.isEmpty()) {
    const QString target = url.scheme().toLower();
    const QUrl from(sent);
    FuzzCheck(target == QLatin1String("http") || target == QLatin1String("https"));
    FuzzCheck(from.scheme() == QLatin1String("http") || from.scheme() == QLatin1String("https"));
    FuzzCheck(!(target == QLatin1String("http") && from.scheme() == QLatin1String("https")));
    FuzzCheck(from.userInfo().isEmpty() && !from.hasFragment());
  }

  // The gate: nothing but qd: addresses of the program is refused; every
  // request from outside the program's pages but a top-level navigation is;
  // a program page's own requests are not.
  const bool refused = RefusedProgramRequest(kind, url, firstParty, initiator, redirect);
  if (!IsQd(url) || url.host().compare(ClaimedContentHost, Qt::CaseInsensitive) == 0) {
    FuzzCheck(!refused);
  } else if (kind != TResourceKind::MainFrame) {
    if (!IsProgramOrigin(firstParty) || (!initiator.isEmpty() && !IsProgramOrigin(initiator))) {
      FuzzCheck(refused);
    }
    if (IsProgramOrigin(firstParty) && IsProgramOrigin(initiator)) {
      FuzzCheck(!refused);
    }
  } else if (redirect && !IsProgramOrigin(initiator)) {
    FuzzCheck(refused);
  }
  if (IsProgramOrigin(url)) {
    FuzzCheck(IsQd(url) && !url.host().isEmpty());
  }
  // Into qd: only what the browser asks itself or a program page asks for;
  // a web document's top-level navigation there never starts.
  if (IsQdTarget(url) && !initiator.isEmpty() && !IsProgramOrigin(initiator)) {
    FuzzCheck(RefusedInitiator(url, initiator));
  }
  if (RefusedInitiator(url, initiator)) {
    FuzzCheck(IsQdTarget(url) && !IsProgramOrigin(initiator));
  }
  const auto navigation = static_cast<QWebEnginePage::NavigationType>((selector >> 5) % 7);
  if (QdNavigationAllowed(navigation, firstParty, initiator, false) && !IsProgramOrigin(firstParty) &&
      !IsProgramOrigin(initiator)) {
    FuzzCheck(navigation == QWebEnginePage::NavigationTypeTyped ||
              navigation == QWebEnginePage::NavigationTypeBackForward ||
              navigation == QWebEnginePage::NavigationTypeReload);
  }
  (void)RefusedProgramRequest(kind, firstParty, url, initiator, !redirect);

  // An address the handler takes names no other place than it shows.
  if (IsQd(url) && !UnsafeQdAddress(url)) {
    const QString path = url.path(QUrl::FullyDecoded);
    FuzzCheck(!path.contains(QChar(0)) && !path.contains(QLatin1Char('\\')));
    for (const QString &segment : path.split(QLatin1Char('/'))) {
      FuzzCheck(segment != QLatin1String(".."));
    }
    FuzzCheck(url.host(QUrl::FullyDecoded) != QLatin1String(".."));
  }

  // A qd: text goes to a sound qd: address or nowhere.
  const QUrl target = NavigationTarget(address);
  if (address.trimmed().startsWith(QLatin1String("qd:"), Qt::CaseInsensitive) && !target.isEmpty()) {
    FuzzCheck(IsQd(target) && target.isValid() && !UnsafeQdAddress(target));
  }
  return 0;
}
