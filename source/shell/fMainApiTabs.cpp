// The page API's tip, page menu, extension packages, URL history and the
// runs in other windows (see fMainApiTabs.h).
#include "shell/fMainApiTabs.h"

#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QUrl>

#include "controls/qdHint.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "platform/uException.h"
#include "platform/uRtl.h"
#include "shell/fMain.h"
#include "shell/fMainApi.h"
#include "shell/services/uScriptMenuItem.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"

namespace {

// The filter "Quenda Extension|*.qde;*.zip", its caption in the interface
// language.
QString ExtensionFilter() {
  return GetUIText(QStringLiteral("Quenda Extension")) + QStringLiteral(" (*.qde *.zip)");
}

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

// The file the user picks in a dialog of the main window for an extension
// package; empty when cancelled.
QString ChoosePackage(TQDMainFrm5 &Window, bool Save, const QString &FileName) {
  QFileDialog dialog(&Window, QString(), QDir::homePath());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(ExtensionFilter());
  if (Save) {
    dialog.setDefaultSuffix(QStringLiteral("qde"));
    dialog.selectFile(FileName);
  }
  dialog.setObjectName(Save ? QStringLiteral("PageExportDialog") : QStringLiteral("PageImportDialog"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return QString();
  }
  return dialog.selectedFiles().first();
}

// Page functions of pages that have gone are let go; the items stay.
void ForgetGonePages(QMenu *Menu) {
  if (!Menu) {
    return;
  }
  for (QAction *action : Menu->actions()) {
    if (auto *item = qobject_cast<TScriptMenuItem *>(action); item && item->Func && !item->Func->Alive()) {
      item->Func.reset();
    }
    ForgetGonePages(action->menu());
  }
}

}  // namespace

TqdExtensionRef InstalledUserExtension(const QString &Name) {
  const bool plain = !Name.isEmpty() && !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\')) &&
                     Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(QChar(0));
  const TqdExtensionRef ext = plain ? ExtensionManage().Snapshot()->Find(Name) : TqdExtensionRef();
  // Its folder (the path ends with "/") lies right in the user root.
  const QFileInfo folder(ext ? QDir::cleanPath(ext->Path) : QString());
  if (!ext || folder.absolutePath() != QDir::cleanPath(ExtensionManage().UserRoot()) ||
      folder.fileName().compare(Name, Qt::CaseInsensitive) != 0) {
    throw Exception(QStringLiteral("Name: not an installed user extension: ") + Name);
  }
  return ext;
}

bool IsProgramBackgroundPage(const QString &Url) {
  const QUrl url(Url);
  if (url.scheme().compare(QdScheme, Qt::CaseInsensitive) != 0 || url.hasQuery()) {
    return false;
  }
  // qd:blank/background.htm and qd://blank/background.htm are the same page.
  const QString place = (url.host() + url.path()).toLower();
  return place == QLatin1String("blank/background.htm") || place == QLatin1String("/blank/background.htm");
}

QMenu *TQDMainFrm5::NewPageMenu() {
  if (FPageMenu) {
    FPageMenu->deleteLater();  // it may be running the click that asked for a new one
  }
  FPageMenu = new QMenu(this);
  FPageMenu->setObjectName(QStringLiteral("PageMenu"));
  return FPageMenu;
}

namespace PageApiTabs {

void Tip(TPageApiCall &C) {
  TQdHint *hint = C.Window.Hint();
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
  TQDMainFrm5 &window = C.Window;
  ForgetGonePages(window.PageMenu());
  if (first == QLatin1String("init")) {
    window.NewPageMenu();
    return;
  }
  QMenu *menu = window.PageMenu() ? window.PageMenu() : window.NewPageMenu();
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
  auto *item = new TScriptMenuItem(siblings);
  item->setIcon(icon);
  if (caption == QLatin1String("fav")) {
    item->setText(GetUIText(QStringLiteral("favourites")));
    auto *favorites = new QMenu(item->text(), siblings);
    window.FillFavoritesMenu(favorites);
    item->setMenu(favorites);
  } else {
    item->setText(caption.trimmed());
    item->Browser = C.Sender;
    const Variant callback = C.Arg(1);
    if (VarIsJSObject(callback)) {
      item->Func = VarToDispatchEx(callback);
    } else {
      item->Script = C.Text(1).trimmed();
    }
    QObject::connect(item, &QAction::triggered, &window, [&window, item] { window.PageMenuItemClick(item); });
  }
  item->setEnabled(C.Bool(3, true));
  const bool checked = C.Bool(4, false);
  item->setCheckable(checked);
  item->setChecked(checked);
  siblings->addAction(item);
  C.Result = static_cast<int>(siblings->actions().size()) - 1;
}

void ImportExtension(TPageApiCall &C) {
  const QString file = ChoosePackage(C.Window, false, QString());
  if (file.isEmpty()) {
    C.Result = QStringLiteral("skip");
    return;
  }
  const QString error = ExtensionManage().ExtensionImport(file);
  if (error.isEmpty()) {
    C.Window.RefreshExtesnion();
  }
  C.Result = error;
}

void ExportExtension(TPageApiCall &C) {
  const TqdExtensionRef ext = InstalledUserExtension(C.Need(0, "Name").ToString());
  const QString name = QFileInfo(QDir::cleanPath(ext->Path)).fileName();
  const QString file = ChoosePackage(C.Window, true, name + QStringLiteral(".qde"));
  if (file.isEmpty()) {
    C.Result = QStringLiteral("skip");
    return;
  }
  const QString error = ExtensionManage().ExportExtension(name, file);
  if (error.isEmpty()) {
    C.Window.RefreshExtesnion();
  }
  C.Result = error;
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
  TQdWB *background = C.Window.BackgroundBrowser();
  if (!background || !IsProgramBackgroundPage(background->LocationURL())) {
    return;
  }
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{source}).toJson(QJsonDocument::Compact));
  background->RunScript(QStringLiteral("(function(s){try{var f=(0,eval)('('+s+'\\n)');"
                                       "if(typeof f==='function'){f.call('_',window);}}catch(e){}})(") +
                        literal + QStringLiteral("[0]);"));
}

void UserAgent(TPageApiCall &) {
  // Kept for the pages that call it; it changes nothing (tabset does).
}

}  // namespace PageApiTabs
