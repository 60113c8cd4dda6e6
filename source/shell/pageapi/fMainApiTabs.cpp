// The page API's tab and page methods (see fMainApiTabs.h).
#include "shell/pageapi/fMainApiTabs.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QTimer>
#include <QWebEngineProfile>

#include "common/uAppInfo.h"
#include "common/uGlobalJS.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "controls/qdHint.h"
#include "controls/uUrlHistory.h"
#include "platform/uRtl.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/pageapi/fMainApiHost.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uWebEngine.h"

namespace {

// The balloon after tabset("useragent") shows this much later.
constexpr int ModeSwitchedTipDelayMs = 1000;

QString CutAtHash(const QString &Url) {
  const qsizetype hash = Url.indexOf(QLatin1Char('#'));
  return hash < 0 ? Url : Url.left(hash);
}

Variant JsonToVariant(const QJsonValue &Value) {
  switch (Value.type()) {
    case QJsonValue::Bool:
      return Value.toBool();
    case QJsonValue::Double: {
      const double d = Value.toDouble();
      if (d == static_cast<double>(static_cast<int>(d))) return static_cast<int>(d);
      return d;
    }
    case QJsonValue::String:
      return Value.toString();
    case QJsonValue::Array: {
      TVariantList items;
      for (const QJsonValue &item : Value.toArray()) items.append(JsonToVariant(item));
      return Variant::FromList(items);
    }
    case QJsonValue::Object: {
      QList<TJSObject::TMember> members;
      const QJsonObject object = Value.toObject();
      for (auto it = object.begin(); it != object.end(); ++it) members.append({it.key(), JsonToVariant(it.value())});
      return PageObject(std::move(members));
    }
    default:
      return Variant::NullValue();
  }
}

}  // namespace

namespace PageApiTabs {

void Load(TPageApiCall &C) {
  // Data only ({text, path, kind}); the page's part (the callback, inner
  // HTML, script, style sheet) is the shim's.
  const QString path = C.Path(0, "Path");
  const QString lower = path.toLower();
  QString kind;
  if (lower.contains(QLatin1String(".htm")))
    kind = QStringLiteral("htm");
  else if (lower.contains(QLatin1String(".json")))
    kind = QStringLiteral("json");
  else if (lower.contains(QLatin1String(".js")))
    kind = QStringLiteral("js");
  else if (lower.contains(QLatin1String(".css")))
    kind = QStringLiteral("css");
  if (!QFileInfo(path).isFile()) {
    C.Result = PageObject({{QStringLiteral("missing"), true}, {QStringLiteral("path"), path}});
    return;
  }
  const QString text = readfile(path, CHARSET_UTF8);
  Variant value = text;
  if (kind == QLatin1String("json")) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Only a file that is no JSON (an object literal) is evaluated, by the
    // evaluator without the program's objects and with its time limit.
    value = error.error == QJsonParseError::NoError
                ? JsonToVariant(json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object()))
                : GlobalJS().Eval(QStringLiteral("jsonvar=") + text);
  }
  C.Result =
      PageObject({{QStringLiteral("text"), value}, {QStringLiteral("path"), path}, {QStringLiteral("kind"), kind}});
}

void Source(TPageApiCall &C) {
  const QString url = C.Need(0, "Url").ToString();
  if (!url.startsWith(QdScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
    C.Result = QString();
    return;
  }
  C.Result = C.Host.PageSource(url);
}

void Status(TPageApiCall &C) {
  if (C.Count == 0 || C.Count > 2) {
    C.Result = C.Sender->Busy() ? QStringLiteral("busy") : QStringLiteral("compelete");
    return;
  }
  if (C.Count == 1) {
    const int active = C.Host.ActiveTab();
    if ((active >= 0 && C.Host.TabBrowser(active) == C.Sender) || C.Sender == C.Host.BackgroundBrowser()) {
      C.Host.ShowStatusText(C.Text(0));
    }
    return;
  }
  if (C.Text(1) == QLatin1String("init")) {
    QStringList lines;
    for (const QString &line : C.Text(0).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'))) {
      if (!line.trimmed().isEmpty()) lines.append(line.trimmed());
    }
    // The status line rotates these from now on.
    C.Host.SetStatusTips(lines);
  }
}

void Go(TPageApiCall &C) {
  C.Sender->NavigateWithReferer(C.Need(0, "Url").ToString(), C.Text(1), QByteArray());
}

void TabOpen(TPageApiCall &C) {
  const QString url = C.Need(0, "Url").ToString();
  TPageApiHost &host = C.Host;
  if (!C.Has(1) || !C.Arg(1).IsDispatch()) {
    host.OpenPageTab(url, QString(), QString(), Variant());
    return;
  }
  const TDispatchRef options = C.Arg(1).ToDispatch();
  const auto member = [&](const char *Name) -> Variant {
    try {
      const int id = options->GetIDOfName(QLatin1String(Name));
      return id < 0 ? Variant() : options->Invoke(id, TDispatchObject::ikPropertyGet, {});
    } catch (const std::exception &) {
      return Variant();
    }
  };
  bool check = false;
  try {
    check = member("checkExists").ToBool();
  } catch (const std::exception &) {
  }
  if (check) {
    for (int i = host.TabCount() - 1; i >= 0; --i) {
      const QString open = host.TabUrl(i);
      if (CutAtHash(open).compare(CutAtHash(url), Qt::CaseInsensitive) == 0) {
        host.ActivateTab(i);
        if (TQdWB *browser = host.TabBrowser(i); browser && open != url) browser->NavigateUrl(url);
        return;
      }
    }
  }
  const auto text = [&](const char *Name) {
    const Variant v = member(Name);
    return v.IsEmptyOrNull() ? QString() : v.ToString();
  };
  QString agent = text("userAgent");
  if (agent.compare(QLatin1String("mobile"), Qt::CaseInsensitive) == 0) {
    agent = QString(PhoneUserAgent);
  }
  host.OpenPageTab(url, text("referer"), agent, C.Arg(1));
}

void TabSet(TPageApiCall &C) {
  const QString what = C.Need(0, "What").ToString().toLower();
  if (what == QLatin1String("useragent")) {
    C.Sender->SetUserAgent(GetUserAgentByMode(C.Text(1), ProgramProfile()->httpUserAgent()));
    C.Result = true;
    // Where the mode comes back: the balloon under the settings button, a
    // second after the call (the page has its answer by then).
    // The host lives as long as its dialog parent, which the timer is tied to.
    TPageApiHost *host = &C.Host;
    QTimer::singleShot(ModeSwitchedTipDelayMs, C.Host.DialogParent(), [host] {
      TQdHint *hint = host->Hint();
      if (!hint || host->Closing()) {
        return;
      }
      hint->SetTipTitle(QStringLiteral("提示"));
      hint->ShowFor(QStringLiteral("浏览模式已切换，可以在这里恢复"), host->ToolButton(QStringLiteral("setting")),
                    taBottomMiddle);
    });
  } else if (what == QLatin1String("active")) {
    const int index = C.Host.TabOfBrowser(C.Sender);
    if (index >= 0) C.Host.ActivateTab(index);
    // Back from the tray (a hide) or from a minimised window.
    C.Host.BringForward();
  }
}

void UrlHistory(TPageApiCall &C) {
  const QString command = C.Need(0, "Command").ToString().toUpper();
  if (command == QLatin1String("LIST")) {
    // Data only: the page's function is called by the shim, in the page.
    TVariantList entries;
    EnumUrlHistory(
        [&entries](const TUrlHistoryEntry &Entry, int, bool &) {
          if (IsHttpUrl(Entry.Url)) {
            entries.append(Variant::FromList({Entry.Url, Entry.Title, DateTimeToStr(Entry.LastVisited)}));
          }
        },
        hsLastUpdated);
    C.Result = Variant::FromList(entries);
  } else if (command == QLatin1String("CLEAR")) {
    ::UrlHistory().Clear();
  } else if (command == QLatin1String("DELETE")) {
    DeleteUrlHistory(C.Need(1, "Argument").ToString());
  }
}

void UserAgent(TPageApiCall &) {
  // Kept for the pages that call it; it changes nothing (tabset does).
}

}  // namespace PageApiTabs
