// The window object of another page, as one page hands it to another (see uQdWindowProxy.h).
#include "shell/popup/uQdWindowProxy.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QWebEngineScript>

#include "shell/web/QdWeb.h"
#include "shell/web/QdWebObjects.h"
#include "shell/web/QdWebScripts.h"
#include "shell/web/QdWebWire.h"
#include "shell/web/uQdHandler.h"

namespace {

struct TProxyEntry {
  QPointer<TQdWB> Page;
  QPointer<TQdWB> Holder;
  // What the two pages showed when the token was made: a page that has
  // gone to another origin since is no longer the window that was handed.
  QString PageOrigin, HolderOrigin;
};

QString OriginOf(const TQdWB *Browser) {
  const QUrl url(Browser->LocationURL());
  return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') + QString::number(url.port());
}

QHash<QString, TProxyEntry> &Entries() {
  static QHash<QString, TProxyEntry> entries;
  return entries;
}

// One token per (page, holder): a page handed the same window twice holds
// one token.
QHash<QPair<const TQdWB *, const TQdWB *>, QString> &Pairs() {
  static QHash<QPair<const TQdWB *, const TQdWB *>, QString> pairs;
  return pairs;
}

QString NewToken() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  QString token;
  for (const quint32 w : words) {
    token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
  }
  return token;
}

void Forget(const QPair<const TQdWB *, const TQdWB *> &Pair) {
  const QString token = Pairs().take(Pair);
  if (!token.isEmpty()) {
    Entries().remove(token);
  }
}

QString TokenFor(TQdWB *Page, TQdWB *Holder) {
  const QPair<const TQdWB *, const TQdWB *> pair(Page, Holder);
  const auto it = Pairs().constFind(pair);
  if (it != Pairs().constEnd()) {
    const TProxyEntry entry = Entries().value(*it);
    if (entry.Page && entry.Holder && entry.PageOrigin == OriginOf(Page) && entry.HolderOrigin == OriginOf(Holder)) {
      return *it;
    }
  }
  Forget(pair);
  const QString token = NewToken();
  Pairs().insert(pair, token);
  Entries().insert(token, {Page, Holder, OriginOf(Page), OriginOf(Holder)});
  // Either page going ends the token.
  QObject::connect(Page, &QObject::destroyed, [pair] { Forget(pair); });
  if (Holder && Holder != Page) {
    QObject::connect(Holder, &QObject::destroyed, [pair] { Forget(pair); });
  }
  return token;
}

}  // namespace

Variant TQdWindowProxy::Of(TQdWB *Page, TQdWB *Holder, bool Closed) {
  if (!Page || !Holder) {
    return Variant::NullValue();
  }
  const QString token = TokenFor(Page, Holder);
  QList<TMember> members{
      {QString::fromLatin1(MarkerMember), Variant(token)},
      {QStringLiteral("closed"), Variant(Closed)},
      {QStringLiteral("href"), Variant(Page->LocationURL())},
      {QStringLiteral("title"), Variant(Page->DocumentTitle())},
  };
  return Variant(TDispatchRef(std::make_shared<TQdWindowProxy>(std::move(members), token)));
}

bool TQdWindowProxy::CallMember(const QString &Token, TQdWB *Caller, const QString &Member, const QString &ArgsJson) {
  const auto it = Entries().constFind(Token);
  if (it == Entries().constEnd() || !it->Page || !it->Holder || it->Holder != Caller || Member.isEmpty()) {
    return false;
  }
  if (OriginOf(it->Page) != it->PageOrigin || OriginOf(it->Holder) != it->HolderOrigin) {
    return false;  // one of the pages shows another origin now
  }
  TVariantList args;
  QJsonParseError error{};
  const QJsonDocument json = QJsonDocument::fromJson(ArgsJson.toUtf8(), &error);
  if (error.error == QJsonParseError::NoError && json.isArray()) {
    for (const QJsonValue &v : json.array()) {
      // A page cannot make a proxy of its own by naming the marker.
      args.append(PageValue(v.toVariant(), QString::fromLatin1(TQdWindowProxy::MarkerMember)));
    }
  }
  // Later, never inside the caller's call: the other page runs on its own.
  QPointer<TQdWB> page = it->Page;
  QTimer::singleShot(0, page, [page, Member, args] {
    if (page) {
      CallPageFunctionWithProxies(page, Member, args, {});
    }
  });
  return true;
}

int TQdWindowProxy::LiveTokens() {
  int live = 0;
  for (const TProxyEntry &e : Entries()) {
    live += e.Page && e.Holder ? 1 : 0;
  }
  return live;
}

namespace {
QList<QPointer<TQdWB>> &Holders() {
  static QList<QPointer<TQdWB>> holders;
  return holders;
}
}  // namespace

void AddObjectHolder(TQdWB *Browser) {
  Holders().removeAll(nullptr);
  if (Browser && !Holders().contains(Browser)) {
    Holders().append(Browser);
  }
}

TQdWB *BrowserOfObject(const TPageObjectRef &Object, TQdWB *Otherwise) {
  const auto own = std::dynamic_pointer_cast<TQdPageObject>(Object);
  const auto session = own ? own->Session() : nullptr;
  if (!session) {
    return Otherwise;
  }
  for (const QPointer<TQdWB> &browser : Holders()) {
    if (browser && (browser->External().Session(false) == session || browser->External().Session(true) == session)) {
      return browser;
    }
  }
  return Otherwise;
}

namespace {

// A proxy as a web page may hold it: the snapshots, no token.
Variant WithoutToken(const Variant &Value) {
  const auto proxy = Value.IsDispatch() ? std::dynamic_pointer_cast<TQdWindowProxy>(Value.ToDispatch()) : nullptr;
  if (!proxy) {
    return Value;
  }
  QList<TJSObject::TMember> members = proxy->Members();
  for (TJSObject::TMember &m : members) {
    if (m.Name == QLatin1String(TQdWindowProxy::MarkerMember)) {
      m.Value = Variant(QString());
    }
  }
  return Variant(TDispatchRef(std::make_shared<TJSObject>(std::move(members))));
}

}  // namespace

void CallPageFunctionWithProxies(TQdWB *Browser, const QString &Name, const TVariantList &Args,
                                 TPageObject::TCallDone Done) {
  if (!Browser) {
    return;
  }
  // Only a program page's main world has the channel a proxy calls through.
  const bool program = IsProgramOrigin(QUrl(Browser->LocationURL()));
  QJsonArray args;
  for (const Variant &a : Args) {
    args.append(QdWire::WriteValue(program ? a : WithoutToken(a), QdWire::TObjectIdOf()));
  }
  // The arguments are data, parsed in the page (scripts/qdpagecall.js).
  static const QString script = PageScript(QStringLiteral("qdpagecall.js"));
  const QString code = PageScriptCall(script, {Name, args, QString::fromLatin1(TQdWindowProxy::MarkerMember),
                                               QString::fromLatin1(TQdWindowProxy::CallName)});
  Browser->RunInWorld(code, QWebEngineScript::MainWorld, [Done](const QVariant &value) {
    TPageObject::TCallResult result;
    const QVariantMap map = value.toMap();
    if (!value.isValid() || map.contains(QStringLiteral("gone")) || map.isEmpty()) {
      result.Gone = true;
    } else if (map.contains(QStringLiteral("e"))) {
      result.Error = map.value(QStringLiteral("e")).toString();
    } else {
      result.Ok = true;
      result.Value = map.contains(QStringLiteral("v"))
                         ? PageValue(map.value(QStringLiteral("v")), QString::fromLatin1(TQdWindowProxy::MarkerMember))
                         : Variant();
    }
    if (Done) {
      Done(result);
    }
  });
}
