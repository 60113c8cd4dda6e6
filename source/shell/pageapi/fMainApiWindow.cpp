// The page API's pop-up windows, notices, balloon tip, page menu, full
// screen, skin and the runs in other windows (see fMainApiWindow.h).
#include "shell/pageapi/fMainApiWindow.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "common/uAppInfo.h"
#include "common/uGlobalJS.h"
#include "controls/qdHint.h"
#include "controls/uQdTheme.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/pageapi/fMainApiHost.h"
#include "shell/popup/fWindow.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"

namespace {

// The point a tip or the menu shows at: the mouse cursor with fewer than
// three arguments; else (X, Y) on the screen when Screen is true, or from
// the calling browser's top-left corner.
QPoint PagePoint(TPageApiCall &C, int XIndex, int ScreenIndex) {
  if (C.Count < XIndex + 2) {
    return QCursor::pos();
  }
  const QPoint point(C.Arg(XIndex).ToInt(), C.Arg(XIndex + 1).ToInt());
  if (C.Bool(ScreenIndex, false) || !C.Sender) {
    return point;
  }
  return C.Sender->mapToGlobal(QPoint(0, 0)) + point;
}

bool PlainName(const QString &Name) {
  return !Name.isEmpty() && !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\')) &&
         Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(QChar(0));
}

}  // namespace

bool IsProgramBackgroundPage(const QString &Url) {
  const QUrl url(Url);
  if (url.scheme().compare(QdScheme, Qt::CaseInsensitive) != 0 || url.hasQuery()) {
    return false;
  }
  // qd:blank/background.htm and qd://blank/background.htm are the same page.
  const QString place = (url.host() + url.path()).toLower();
  return place == QLatin1String("blank/background.htm") || place == QLatin1String("/blank/background.htm");
}

namespace PageApiWindow {

void Window(TPageApiCall &C) {
  const TPageObjectRef options = C.Has(0) ? VarToDispatchEx(C.Args.at(0)) : nullptr;
  if (!options) {
    C.Result = -1;
    return;
  }
  // A modal window answers when it has closed: the page's side waits,
  // asking windowwait, while the engine serves the other pages.
  int handle = 0;
  const int result = C.Host.OpenPageWindow(options, C.Sender, handle);
  if (handle == 0) {
    C.Result = result;
    return;
  }
  C.Result = Variant(TDispatchRef(
      std::make_shared<TJSObject>(QList<TJSObject::TMember>{{QStringLiteral("modalWait"), Variant(handle)}})));
}

void WindowClose(TPageApiCall &C) {
  auto *window = C.Sender ? qobject_cast<TWindowFrm *>(C.Sender->window()) : nullptr;
  if (!window) {
    return;  // only a pop-up's page closes its window
  }
  // Asked like the close button, once the page's call has returned.
  QPointer<TWindowFrm> target = window;
  QTimer::singleShot(0, window, [target] {
    if (target) {
      target->RequestClose();
    }
  });
}

void PopWindow(TPageApiCall &C) {
  if (C.Count >= 2 && C.Has(1)) {
    int id = 0;
    QString command;
    try {
      id = C.Args.at(0).ToInt();
      command = C.Text(1);
    } catch (const std::exception &) {
      return;  // no notice of that id
    }
    CloseScriptNotice(id, command);
    return;
  }
  const TPageObjectRef options = C.Has(0) ? VarToDispatchEx(C.Args.at(0)) : nullptr;
  C.Result = ScriptNoticeFromOptions(options);
}

void Tip(TPageApiCall &C) {
  TQdHint *hint = C.Host.Hint();
  const QString title = C.Need(0, "Title").ToString();
  if (!hint) {
    return;
  }
  if (title.compare(QLatin1String("hide"), Qt::CaseInsensitive) == 0) {
    hint->Hide();
    return;
  }
  try {
    const QPoint at = PagePoint(C, 2, 4);
    hint->SetTipTitle(title);
    hint->ShowForAt(C.Text(1), C.Sender, at.x(), at.y());
  } catch (const std::exception &) {
    // A point that does not convert shows nothing.
  }
}

void Menu(TPageApiCall &C) {
  const QString first = C.Need(0, "Caption").ToString();
  QMenu *menu = C.Host.PageMenu(first == QLatin1String("init"));
  if (first == QLatin1String("init")) {
    return;
  }
  if (first == QLatin1String("show")) {
    menu->popup(PagePoint(C, 1, 3));
    return;
  }
  // An item: Caption; Callback; Parent; Enabled; Checked.
  QString caption = first;
  QIcon icon;
  if (const qsizetype bar = caption.indexOf(QLatin1Char('|')); bar >= 0) {
    const QString picture =
        ResolvePagePath(caption.left(bar) + QStringLiteral(".png"), QStringLiteral("Caption"), ChosenPaths(C.Sender));
    if (QFileInfo(picture).isFile()) {
      icon = QIcon(picture);
    }
    caption = caption.mid(bar + 1);
  }
  QMenu *siblings = menu;
  const int parent = C.Has(2) ? C.Arg(2).ToInt() : -1;
  const QList<QAction *> top = menu->actions();
  if (parent >= 0 && parent < top.size()) {
    QAction *holder = top.at(parent);
    if (!holder->menu()) {
      auto *sub = new QMenu(holder->text(), menu);
      sub->setIcon(holder->icon());
      holder->setMenu(sub);
    }
    siblings = holder->menu();
  }
  QAction *item = nullptr;
  if (caption == QLatin1String("fav")) {
    // A holder of the favourites' sub-menu: it runs nothing itself.
    item = new QAction(siblings);
    item->setIcon(icon);
    item->setText(GetUIText(QStringLiteral("favourites")));
    auto *favorites = new QMenu(item->text(), siblings);
    C.Host.FillFavoritesMenu(favorites);
    item->setMenu(favorites);
  } else {
    const Variant callback = C.Arg(1);
    const bool function = VarIsJSObject(callback);
    item = C.Host.NewPageMenuItem(siblings, C.Sender, function ? VarToDispatchEx(callback) : TPageObjectRef(),
                                  function ? QString() : C.Text(1).trimmed());
    item->setIcon(icon);
    item->setText(caption.trimmed());
  }
  item->setEnabled(C.Bool(3, true));
  const bool checked = C.Bool(4, false);
  item->setCheckable(checked);
  item->setChecked(checked);
  siblings->addAction(item);
  C.Result = static_cast<int>(siblings->actions().size()) - 1;
}

void FullScreen(TPageApiCall &C) {
  if (!C.Has(0)) {
    C.Result = C.Host.FullScreen();
    return;
  }
  C.Host.ToggleFullScreen();
}

void SkinChange(TPageApiCall &C) {
  // Only the name of a folder under skin/: anything else changes nothing.
  const QString name = C.Need(0, "Name").ToString();
  if (PlainName(name) && QFileInfo(AppDir() + QStringLiteral("skin/") + name).isDir()) {
    C.Host.ChangeSkin(name);
  }
}

void TopWindowRun(TPageApiCall &) {
  // The calling page runs it (the shim's part): nothing crosses to here.
}

void BackgroundRun(TPageApiCall &C) {
  // The shim sends the function's source; it runs in the background page's
  // own world, and only while that page is the program's background page.
  if (C.Count != 1) {
    return;
  }
  const QString source = C.Need(0, "Function").ToString();
  TQdWB *background = C.Host.BackgroundBrowser();
  if (!background || !IsProgramBackgroundPage(background->LocationURL())) {
    return;
  }
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{source}).toJson(QJsonDocument::Compact));
  background->RunScript(QStringLiteral("(function(s){try{var f=(0,eval)('('+s+'\\n)');"
                                       "if(typeof f==='function'){f.call('_',window);}}catch(e){}})(") +
                        literal + QStringLiteral("[0]);"));
}

}  // namespace PageApiWindow
