// The page API's extension, tab, window and page-interface methods.
#include <QDir>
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
#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncText.h"
#include "controls/qdGlassButton.h"
#include "controls/qdHint.h"
#include "controls/qdTabs.h"
#include "platform/uException.h"
#include "script/host/extension/uExtension.h"
#include "shell/fMain.h"
#include "shell/fMainApi.h"
#include "shell/fMainApiTabs.h"
#include "shell/qdPageControl.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

namespace {

// The balloon after tabset("useragent") shows this much later.
constexpr int ModeSwitchedTipDelayMs = 1000;

// Members is taken by value and moved into the new object, so a caller that has built a list, as
// JsonToVariant does, can hand it over without copying it.
Variant PageObject(QList<TJSObject::TMember> Members) {
  return Variant(TDispatchRef(std::make_shared<TJSObject>(std::move(Members))));
}

QString CutAtHash(const QString &Url) {
  const qsizetype hash = Url.indexOf(QLatin1Char('#'));
  return hash < 0 ? Url : Url.left(hash);
}

// Calls itself for each array item and object member, so nesting in the JSON is kept. JSON null
// falls to the default branch and becomes a null Variant.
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
      // Qt keeps a QJsonObject sorted by key, so the members arrive in key order and not in the
      // order of the file.
      for (auto it = object.begin(); it != object.end(); ++it) members.append({it.key(), JsonToVariant(it.value())});
      return PageObject(std::move(members));
    }
    default:
      return Variant::NullValue();
  }
}

// Accepts a single path component only: "blue" passes, "../blue" fails on its slash. The empty
// name must fail too, because SkinChange appends the name to "skin/" and would otherwise find the
// skin folder itself.
bool PlainName(const QString &Name) {
  return !Name.isEmpty() && !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\')) &&
         Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(QChar(0));
}

}  // namespace

namespace PageApiShell {

void GetExtension(TPageApiCall &C) {
  const TqdExtensionRef ext = ExtensionManage().Snapshot()->Find(C.Need(0, "Name").ToString());
  if (!ext || !C.Has(1)) {
    return;
  }
  const QString what = C.Text(1).toUpper();
  if (what == QLatin1String("SORT")) {
    C.Result = ext->Sort;
  } else if (what == QLatin1String("_MANIFEST")) {
    // The file name is appended without a separator, so this relies on ResolvePath giving a path
    // that ends in one. The manifest is read from disk at each call.
    C.Result = readfile(ExtensionManage().ResolvePath(ext->Name) + QStringLiteral("manifest.xml"), CHARSET_UTF8);
  } else {
    // Upper case serves only to match the two special words above; the item name is passed on as
    // the page wrote it.
    C.Result = ext->Info.Items(C.Text(1));
  }
}

// With a name only that extension is reloaded, and the window's own refresh is not called from
// here; without one the window refreshes.
void RefreshExtension(TPageApiCall &C) {
  if (C.Has(0)) {
    ExtensionManage().Reload(C.Text(0));
  } else {
    C.Window.RefreshExtesnion();
  }
}

void GetUserExtension(TPageApiCall &C) {
  QStringList names;
  for (const TqdExtensionRef &ext : ExtensionManage().Snapshot()->Items) {
    // Goes by "user_" anywhere in the path, which is a different test from the folder check in
    // InstalledUserExtension that DeleteExtension uses.
    if (ext->Path.contains(QLatin1String("user_"))) names.append(ext->Name);
  }
  C.Result = names.join(ListSeparator);
}

void DeleteExtension(TPageApiCall &C) {
  // Only the folder of an installed user extension, by its bare name; any
  // other name deletes nothing.
  const QString name = C.Need(0, "Name").ToString();
  TqdExtensionRef ext;
  try {
    // Raises for a name it refuses; the catch turns that into a plain false for the page.
    ext = InstalledUserExtension(name);
  } catch (const Exception &) {
    C.Result = false;
    return;
  }
  const bool done = ExtensionManage().DeleteExtension(ext->Name);
  if (done) {
    C.Window.RefreshExtesnion();
  }
  C.Result = done;
}

void MatchSite(TPageApiCall &C) {
  const TSiteInfoRef info = ExtensionManage().FindSiteInfo(C.Need(0, "Url").ToString());
  // The second argument picks the field of the site entry, "name" by default; an address that
  // matches no site gives an empty string.
  C.Result = info ? info->Items(C.Text(1, QStringLiteral("name"))) : QString();
}

void Load(TPageApiCall &C) {
  // Data only ({text, path, kind}); the page's part (the callback, inner
  // HTML, script, style sheet) is the shim's.
  const QString path = C.Path(0, "Path");
  const QString lower = path.toLower();
  QString kind;
  // ".json" must be tested before ".js", since it contains it: "data.json" would otherwise be
  // taken for a script. A path that matches none keeps an empty kind, and its text is still
  // returned.
  if (lower.contains(QLatin1String(".htm"))) kind = QStringLiteral("htm");
  else if (lower.contains(QLatin1String(".json"))) kind = QStringLiteral("json");
  else if (lower.contains(QLatin1String(".js"))) kind = QStringLiteral("js");
  else if (lower.contains(QLatin1String(".css"))) kind = QStringLiteral("css");
  // A missing file gets an answer of its own shape, so the page's side can tell it from a file
  // that is empty.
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
    value = error.error == QJsonParseError::NoError ? JsonToVariant(json.isArray() ? QJsonValue(json.array())
                                                                                   : QJsonValue(json.object()))
                                                    : GlobalJS().Eval(QStringLiteral("jsonvar=") + text);
  }
  C.Result = PageObject({{QStringLiteral("text"), value}, {QStringLiteral("path"), path}, {QStringLiteral("kind"), kind}});
}

void Source(TPageApiCall &C) {
  const QString url = C.Need(0, "Url").ToString();
  if (!url.startsWith(QdScheme + QLatin1Char(':'), Qt::CaseInsensitive)) {
    C.Result = QString();
    return;
  }
  // The text of the page as the provider serves it, decoded by the charset
  // its answer is labelled with (the engine reads it so too).
  QByteArray bytes;
  // Starts as the type the address suggests; the provider gets a pointer to it and can replace it
  // with the type it really served.
  QString served = ContentTypeOfUrl(url);
  TQdProvider *provider = C.Window.QdProvider();
  if (C.Window.Closing() || !provider || !provider->GetSchemePageContent(url, bytes, &served)) {
    C.Result = QString();
    return;
  }
  const QByteArray type = LabelledContentType(served, bytes);
  // "charset=" has 8 characters, hence at + 8 below: in "text/html; charset=gbk" it is found at 11
  // and the value starts at 19. Without a label the bytes are read as UTF-8.
  const qsizetype at = type.indexOf("charset=");
  C.Result = at < 0 ? QString::fromUtf8(bytes)
                    : DecodePageBytes(bytes, DetectHtmlCodePage(bytes, QString::fromLatin1(type.mid(at + 8))));
}

// The number of arguments picks the action: none or more than two asks for the state, one shows a
// text, two with "init" sets the rotating tips.
void Status(TPageApiCall &C) {
  if (C.Count == 0 || C.Count > 2) {
    C.Result = C.Sender->Busy() ? QStringLiteral("busy") : QStringLiteral("compelete");
    return;
  }
  if (C.Count == 1) {
    TqdTabSheet *active = C.Window.MainPage()->ActiveSheet();
    // Only the active tab's page or the background page may write the status line, so a page in
    // another tab cannot replace its text.
    if ((active && active->Browser() == C.Sender) || C.Sender == C.Window.BackgroundBrowser()) {
      C.Window.ShowStatusText(C.Text(0));
    }
    return;
  }
  if (C.Text(1) == QLatin1String("init")) {
    QStringList lines;
    // Turning CR into LF makes all line endings alike: "a\r\nb" splits into "a", an empty line and
    // "b", and the empty one is dropped.
    for (const QString &line : C.Text(0).replace(QLatin1Char('\r'), QLatin1Char('\n')).split(QLatin1Char('\n'))) {
      if (!line.trimmed().isEmpty()) lines.append(line.trimmed());
    }
    // The status line rotates these from now on.
    C.Window.MainTimer().SetTips(lines);
  }
}

void Go(TPageApiCall &C) {
  C.Sender->NavigateWithReferer(C.Need(0, "Url").ToString(), C.Text(1), QByteArray());
}

void TabOpen(TPageApiCall &C) {
  const QString url = C.Need(0, "Url").ToString();
  TqdMainPage *page = C.Window.MainPage();
  // Without an options object the tab opens plainly, with no search for an existing one.
  if (!C.Has(1) || !C.Arg(1).IsDispatch()) {
    C.Window.OpenInNewTab(url, QString(), QString(), QString(), -1);
    return;
  }
  const TDispatchRef options = C.Arg(1).ToDispatch();
  // Reads one option from the page's object. A name it does not have and a read that raises both
  // give an empty Variant, so either counts as an option not given.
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
    // ToBool runs outside the catch in member and may raise itself; check then stays false.
    check = member("checkExists").ToBool();
  } catch (const std::exception &) {
  }
  if (check) {
    // Runs from the last tab to the first, so among several tabs with the address the one with the
    // highest index is chosen.
    for (int i = page->Count() - 1; i >= 0; --i) {
      TqdTabSheet *sheet = page->GetSheet(i);
      if (sheet && CutAtHash(sheet->GetInfo(QStringLiteral("URL"))).compare(CutAtHash(url), Qt::CaseInsensitive) == 0) {
        page->SetActiveTab(i);
        if (sheet->GetInfo(QStringLiteral("URL")) != url) sheet->Browser()->NavigateUrl(url);
        return;
      }
    }
  }
  const auto text = [&](const char *Name) {
    const Variant v = member(Name);
    // A missing or null option must become an empty string here, not whatever text a null converts
    // to.
    return v.IsEmptyOrNull() ? QString() : v.ToString();
  };
  QString agent = text("userAgent");
  if (agent.compare(QLatin1String("mobile"), Qt::CaseInsensitive) == 0) {
    agent = QString(PhoneUserAgent);
  }
  TqdTabSheet *sheet = C.Window.OpenInNewTab(url, QString(), text("referer"), agent, -1);
  if (sheet) {
    // The tab keeps the page's whole options object as its data; the index is looked up because
    // OpenInNewTab returns the sheet.
    page->SetTabData(page->IndexOfSheet(sheet), C.Arg(1));
  }
}

void TabSet(TPageApiCall &C) {
  const QString what = C.Need(0, "What").ToString().toLower();
  if (what == QLatin1String("useragent")) {
    C.Sender->SetUserAgent(GetUserAgentByMode(C.Text(1), ProgramProfile()->httpUserAgent()));
    C.Result = true;
    // Where the mode comes back: the balloon under the settings button, a
    // second after the call (the page has its answer by then).
    QTimer::singleShot(ModeSwitchedTipDelayMs, &C.Window, [window = QPointer<TQDMainFrm5>(&C.Window)] {
      TQdHint *hint = window ? window->Hint() : nullptr;
      if (!hint || window->Closing()) {
        return;
      }
      hint->SetTipTitle(QStringLiteral("提示"));
      hint->ShowFor(QStringLiteral("浏览模式已切换，可以在这里恢复"), window->FindToolButton(QStringLiteral("setting")),
                    taBottomMiddle);
    });
  } else if (what == QLatin1String("active")) {
    TqdMainPage *page = C.Window.MainPage();
    const int index = page->IndexOfSheet(TqdMainPage::SheetOfBrowser(C.Sender));
    // A calling browser that sits in no tab gives a negative index; the window is still brought
    // forward below.
    if (index >= 0) page->SetActiveTab(index);
    // Back from the tray (a hide) or from a minimised window.
    if (C.Window.MainTimer().InTray() || C.Window.isMinimized()) C.Window.MainTimer().BringForward();
  }
}

// Any argument toggles the mode, whatever its value; without one the current state is returned.
void FullScreen(TPageApiCall &C) {
  if (!C.Has(0)) {
    C.Result = C.Window.FullScreen();
    return;
  }
  C.Window.ToggleFullScreen();
}

void SkinChange(TPageApiCall &C) {
  // Only the name of a folder under skin/: anything else changes nothing.
  const QString name = C.Need(0, "Name").ToString();
  if (PlainName(name) && QFileInfo(AppDir() + QStringLiteral("skin/") + name).isDir()) {
    C.Window.ChangeSkin(name);
  }
}

}  // namespace PageApiShell
