// The "internet option" dialog: the engine's proxy in words and the cleaning buttons (see fInternetOptions.h).
#include "shell/fInternetOptions.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkProxyFactory>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "common/uCookieJar.h"
#include "controls/qdGlassButton.h"
#include "controls/uQdTheme.h"
#include "shell/web/uWebEngine.h"

namespace {

// Words the proxy the web engine uses and shows it in a small dialog above buttons that clean web
// data. CurrentEngineProxy reads Qt's proxy settings, EngineProxyOf chooses the kind from plain
// values, and EngineProxyText makes the line; the dialog does this once, in its constructor, so a
// later proxy change shows only in a new dialog. Cache and history cleaning is left to the
// callback given to the constructor, while cookies are deleted here. The cleaning buttons report
// through Done, and all buttons are kept in FButtons so that ApplyTheme can colour them again.
bool IsServer(const QNetworkProxy &Proxy) {
  switch (Proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
    case QNetworkProxy::Socks5Proxy:
      return !Proxy.hostName().isEmpty();
    default:
      return false;
  }
}

// Does not look at the host itself: callers ask IsServer first, so the part before the colon is
// not empty. Host "proxy.local" with port 8080 gives "proxy.local:8080".
QString ServerOf(const QNetworkProxy &Proxy) {
  return Proxy.hostName() + QLatin1Char(':') + QString::number(Proxy.port());
}

}  // namespace

// The system setting wins: with UsesSystem set, Application is ignored even when it names a
// server. A system proxy that is no usable server still gives the kind System, with an empty
// Server that EngineProxyText leaves out.
TEngineProxy EngineProxyOf(bool UsesSystem, const QNetworkProxy &Application, const QNetworkProxy &System) {
  if (UsesSystem) {
    return {TEngineProxyKind::System, IsServer(System) ? ServerOf(System) : QString()};
  }
  if (IsServer(Application)) {
    return {TEngineProxyKind::Server, ServerOf(Application)};
  }
  return {TEngineProxyKind::None, QString()};
}

TEngineProxy CurrentEngineProxy() {
  const bool system = QNetworkProxyFactory::usesSystemConfiguration();
  // NoProxy fails IsServer, so an empty answer from the system ends as "system proxy" without an
  // address.
  QNetworkProxy systemProxy(QNetworkProxy::NoProxy);
  if (system) {
    // The system may choose a proxy by address, so it is asked about a plain http page. The host
    // is a reserved name that belongs to no site. The list comes in order of preference, so its
    // first entry is the one to show.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.invalid/"))));
    if (!proxies.isEmpty()) {
      systemProxy = proxies.first();
    }
  }
  return EngineProxyOf(system, QNetworkProxy::applicationProxy(), systemProxy);
}

QString EngineProxyText(const TEngineProxy &Proxy) {
  QString text = GetUILabel(QStringLiteral("proxy"));
  switch (Proxy.Kind) {
    case TEngineProxyKind::System:
      text += GetUIText(QStringLiteral("system proxy"));
      if (!Proxy.Server.isEmpty()) {
        text += QStringLiteral(" (") + Proxy.Server + QLatin1Char(')');
      }
      break;
    case TEngineProxyKind::None:
      text += GetUIText(QStringLiteral("no proxy"));
      break;
    case TEngineProxyKind::Server:
      text += Proxy.Server;
      break;
  }
  return text;
}

TInternetOptionsFrm::TInternetOptionsFrm(QWidget *Parent, std::function<void(const QString &Key)> Cleans)
    : TqdForm(Parent, Qt::Dialog), FCleans(std::move(Cleans)) {
  setObjectName(QStringLiteral("internetoption"));
  // The form deletes itself once closed: it has to be created with new, and a pointer to it must
  // not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  SetCaption(GetUIText(QStringLiteral("internet option")));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 30, 14, 12);
  layout->setSpacing(8);
  FProxy = new QLabel(EngineProxyText(CurrentEngineProxy()), this);
  FProxy->setObjectName(QStringLiteral("proxy"));
  layout->addWidget(FProxy);

  auto *cleanLabel = new QLabel(GetUILabel(QStringLiteral("clean cache")), this);
  layout->addWidget(cleanLabel);
  auto *row = new QWidget(this);
  auto *rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(6);
  AddTextButton(
      QStringLiteral("cleancache"), GetUIText(QStringLiteral("clean ie cache")),
      [this] {
        if (FCleans) {
          FCleans(QStringLiteral("clean ie cache"));
        }
        Done(QStringLiteral("web cache cleared"));
      },
      row);
  AddTextButton(
      QStringLiteral("cleancookies"), GetUIText(QStringLiteral("cookies")),
      [this] {
        // The engine's store and the mirror jar of the script threads.
        ProgramProfile()->cookieStore()->deleteAllCookies();
        ProgramCookieJar().Clear();
        Done(QStringLiteral("cookies cleared"));
      },
      row);
  AddTextButton(
      QStringLiteral("cleanhistory"), GetUIText(QStringLiteral("clean ie history")),
      [this] {
        if (FCleans) {
          FCleans(QStringLiteral("clean ie history"));
        }
        Done(QStringLiteral("visited links cleared"));
      },
      row);
  // Added after the three buttons, so the spare width falls to their right and they stay at the
  // left.
  rowLayout->addStretch(1);
  layout->addWidget(row);

  FResult = new QLabel(this);
  FResult->setObjectName(QStringLiteral("result"));
  FResult->setWordWrap(true);
  // Room for two text lines is kept while the label is still empty, so a message that wraps once
  // does not move the rows.
  FResult->setMinimumHeight(FResult->fontMetrics().height() * 2);
  layout->addWidget(FResult);
  layout->addStretch(1);

  auto *bottom = new QWidget(this);
  auto *bottomLayout = new QHBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  // Here the stretch comes before the button, which AddTextButton appends behind it, so the button
  // stands at the right.
  bottomLayout->addStretch(1);
  AddTextButton(
      QStringLiteral("closewindow"), GetUIText(QStringLiteral("close window")), [this] { close(); }, bottom);
  layout->addWidget(bottom);
  resize(380, 210);
}

TqdGlassButton *TInternetOptionsFrm::AddTextButton(const QString &Name, const QString &Caption,
                                                   std::function<void()> OnClick, QWidget *Parent) {
  TqdGlassButton *button = AddToolButton(Name, QString(), 0, std::move(OnClick), Parent);
  button->setText(Caption);
  button->setToolTip(Caption);
  button->SetFlatDown(true);
  StyleButton(button);
  FButtons.append(button);
  // Measured after the text and the style are set. A caption 90 pixels wide gives 114; one of 40
  // would give 64 and is raised to 76.
  button->setFixedWidth(std::max(76, button->fontMetrics().horizontalAdvance(Caption) + 24));
  // In the order made, after what the row holds already.
  if (auto *row = qobject_cast<QBoxLayout *>(Parent->layout())) {
    // Taking the button out of the layout neither deletes it nor changes its parent; it only frees
    // it to be added again at the end.
    row->removeWidget(button);
    row->addWidget(button);
  }
  return button;
}

void TInternetOptionsFrm::StyleButton(TqdGlassButton *Button) {
  // A skin's text colour is the one chosen to read on its background: the
  // button's face is a faint tint of it, its frame and focus the same, so
  // the caption reads in every skin (a light face under a white caption
  // does not).
  const QColor word = QdTheme().GetQColor(QStringLiteral("word"), Qt::black);
  QPalette colors = Button->palette();
  colors.setColor(QPalette::ButtonText, word);
  Button->setPalette(colors);
  Button->SetFlat(false);
  QColor face = word;
  face.setAlpha(150);
  Button->SetColor(face);
  Button->SetColorFrame(word);
  // Focus deepens the tint a little: the caption still reads on it.
  QColor focus = word;
  focus.setAlpha(80);
  Button->SetColorFocused(focus);
  Button->SetAltFocus(true);
  Button->SetTextAlign(taCenter);
}

// The base class goes first, so the button colours set here are the last to be applied.
// StyleButton reads the theme's "word" colour anew each time.
void TInternetOptionsFrm::ApplyTheme() {
  TqdForm::ApplyTheme();
  for (TqdGlassButton *button : FButtons) {
    StyleButton(button);
  }
}

// Key names a UI text, not the text itself. The label holds one message, so each result replaces
// the one before.
void TInternetOptionsFrm::Done(const QString &Key) {
  FResult->setText(GetUIText(Key));
}

void TInternetOptionsFrm::keyPressEvent(QKeyEvent *Event) {
  // Only the bare key closes the dialog; Escape with Shift, Ctrl or Alt goes on to the base class.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  TqdForm::keyPressEvent(Event);
}
