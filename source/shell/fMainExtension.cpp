// The extension controls of the main window: the app buttons on the toolbar
// and the status bar, their menus and actions, the page menu's items and the
// browsers' DOM events.
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QUrl>

#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncUrl.h"
#include "controls/qdGlassButton.h"
#include "controls/uQdTheme.h"
#include "script/host/extension/uExtensionPaths.h"
#include "shell/fMain.h"
#include "shell/fMainExtension.h"
#include "shell/qdPageControl.h"
#include "shell/services/uScriptMenuItem.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebScripts.h"

// --- plain decisions ---

QString AppControlName(const QString &AppName) {
  // Dots are removed and a prefix is added: "qd.mail_2" becomes "app_qdmail_2". Buttons are named
  // and looked up by this result, so both sides have to build it here.
  QString name = AppName;
  name.remove(QLatin1Char('.'));
  return QStringLiteral("app_") + name;
}

// Strips one underscore and number from the end to get from an app to its extension: "mail_12"
// gives "mail", "mail_12_3" gives "mail_12", and "mail_x" stays as it is.
QString AppExtensionName(const QString &AppName) {
  static const QRegularExpression trailing(QStringLiteral("_\\d+$"), QRegularExpression::CaseInsensitiveOption);
  QString name = AppName;
  name.remove(trailing);
  return name;
}

// Copies the text between placeholders unchanged and puts the active address in place of each one,
// raw or percent-encoded depending on where it stands. With the active address "a b?c",
// "page?u=$url" becomes "page?u=a%20b%3Fc".
QString ExpandActiveUrl(const QString &Url, const QString &ActiveUrl) {
  if (!Url.contains(QLatin1String("$url"))) {
    return Url;
  }
  static const QRegularExpression placeholder(QStringLiteral("\\$url"), QRegularExpression::CaseInsensitiveOption);
  const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(ActiveUrl));
  QString result;
  int from = 0;
  auto it = placeholder.globalMatch(Url);
  while (it.hasNext()) {
    const auto match = it.next();
    const QString before = Url.mid(from, match.capturedStart() - from);
    result += before;
    // In the query or the fragment the address is a value of its own.
    const QString upTo = Url.left(match.capturedStart());
    // Judged on the original text, not on the result so far, so a "?" brought in by an address
    // already inserted does not count.
    const bool inQuery = upTo.contains(QLatin1Char('?')) || upTo.contains(QLatin1Char('#'));
    result += inQuery ? encoded : ActiveUrl;
    from = match.capturedEnd();
  }
  result += Url.mid(from);
  return result;
}

// Two addresses that differ only in their fragment or in letter case get the same key: "A.htm#Top"
// and "a.htm" both give "a.htm".
QString OnlyOneKey(const QString &Url) {
  const int hash = Url.indexOf(QLatin1Char('#'));
  return (hash >= 0 ? Url.left(hash) : Url).toLower();
}

QString ExtensionScriptPath(const QString &ExtensionFolder, const QString &Url) {
  // Without a folder the joined path would start at the root of the file system.
  if (ExtensionFolder.isEmpty()) {
    return QString();
  }
  // Cleaned before the test, so that ".." steps are already resolved: "sub/../a.js" becomes a.js
  // in the folder, while "../x.js" names a file beside it and is judged as such.
  const QString path = QDir::cleanPath(ExtensionFolder + QLatin1Char('/') + Url);
  return PathInsideFolder(path, ExtensionFolder) ? path : QString();
}

TAppControlPlan AppControlPlan(const TAppRecord &App, const QString &Url) {
  TAppControlPlan plan;
  plan.OnStatusBar = App.AppType.compare(QLatin1String("statusbar"), Qt::CaseInsensitive) == 0;
  // A status bar app gets its button in any case; a toolbar app only when its "checkbar" property
  // is empty.
  plan.Made = plan.OnStatusBar || TqdExtensionManage::GetPropValue(App.Prop, QStringLiteral("checkbar")).isEmpty();
  plan.ShowText = !TqdExtensionManage::GetPropValue(App.Prop, QStringLiteral("showtext")).isEmpty();
  // An app without a match list keeps the plan's default visibility. With a list it starts hidden
  // and the first matching pattern shows it, so an empty list keeps it hidden.
  if (App.HasMatch) {
    plan.Visible = false;
    for (const QString &pattern : App.Match) {
      if (TqdExtensionManage::MatchUrl(Url, pattern)) {
        plan.Visible = true;
        break;
      }
    }
  }
  return plan;
}

QString DocumentEndScript(const TqdExtensionManage &Manage, const QString &Url, bool TopFrame) {
  QString text;
  bool any = false;
  Manage.EnumExecutes(
      1, Url,
      [&](const TArrStr &, const TArrStr &Js, bool &) {
        for (const QString &file : Js) {
          any = true;
          // Each ends its statement and its line: a file ending in a line
          // comment must not take in what follows.
          text += readfile(file, CHARSET_UTF8) + QStringLiteral(";\r\n");
        }
      },
      TopFrame);
  // All files run inside one function: their top-level variables do not become globals of the
  // page, but they do share one scope. Without any file the result is empty rather than an empty
  // function.
  return any ? QStringLiteral("(function(){ ") + text + QStringLiteral(" })();") : QString();
}

// --- the window ---

QWidget *TQDMainFrm5::ExtensionPanel() {
  // The panel made below carries the same name, so later calls find it here too.
  if (auto *panel = findChild<QWidget *>(QStringLiteral("ExtPanel"))) {
    return panel;
  }
  // Until the toolbar row has its own, the buttons join one at the right
  // end of the top panel.
  if (!FOwnExtPanel && FTopPanel) {
    FOwnExtPanel = new QWidget(FTopPanel);
    FOwnExtPanel->setObjectName(QStringLiteral("ExtPanel"));
    auto *layout = new QHBoxLayout(FOwnExtPanel);
    layout->setContentsMargins(5, 0, 0, 0);
    layout->setSpacing(0);
    FOwnExtPanel->show();
  }
  // Null when neither a named panel nor a top panel exists; callers have to test for it.
  return FOwnExtPanel;
}

// Gives the row of the status buttons, making it on first use. RefreshExtesnion deletes it along
// with its buttons, so the next status bar app makes a new one.
QWidget *TQDMainFrm5::StatusAppPanel() {
  if (!FStatusPanel) {
    return nullptr;
  }
  if (auto *panel = FStatusPanel->findChild<QWidget *>(QStringLiteral("StatusAppPanel"), Qt::FindDirectChildrenOnly)) {
    return panel;
  }
  // The status buttons stand at the right of the status text, in a row of
  // their own that every rebuild makes anew.
  auto *panel = new QWidget(FStatusPanel);
  panel->setObjectName(QStringLiteral("StatusAppPanel"));
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The layout is turned to run from left to right, so the row lands beside the status text. If
  // the layout is no box layout, the row stays a plain child without a place in it.
  if (auto *layout = qobject_cast<QBoxLayout *>(FStatusPanel->layout())) {
    layout->setDirection(QBoxLayout::LeftToRight);
    layout->addWidget(panel, 0, Qt::AlignRight);
  }
  // Qt keeps a child hidden when it is added to a parent already on screen, until it is shown
  // explicitly.
  panel->show();
  return panel;
}

// Tears down all app buttons and builds them again from freshly loaded extensions. The old ones
// must go first, because panels and buttons are found by name and a leftover could be taken for a
// new one.
void TQDMainFrm5::RefreshExtesnion() {
  QWidget *toolbar = ExtensionPanel();
  if (toolbar) {
    const QList<QWidget *> children = toolbar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
      if (children[i]->objectName() != QLatin1String("setting")) {
        // Deleted at once rather than later, so the name is free before the rebuild. The list is a
        // copy, so deleting does not disturb the loop.
        delete children[i];
      }
    }
  }
  if (FStatusPanel) {
    const QList<QWidget *> children = FStatusPanel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
      if (children[i]->objectName().compare(QLatin1String("StatusTextPanel"), Qt::CaseInsensitive) != 0) {
        delete children[i];
      }
    }
  }
  // AddAppControl reads this address to decide which buttons start visible, so it has to be set
  // before the enumeration. Without an active tab it stays empty.
  FRebuildUrl.clear();
  if (FMainPage && FMainPage->ActiveSheet()) {
    FRebuildUrl = FMainPage->ActiveSheet()->GetInfo(QStringLiteral("URL"));
  }
  ExtensionManage().Reload();
  ExtensionManage().EnumApps([](const TqdExtension &, bool &) {},
                             [this](int, int, const TAppRecord &App, bool &) { AddAppControl(App); });
  LayoutExtensionControls();
}

void TQDMainFrm5::LayoutExtensionControls() {
  if (QWidget *toolbar = ExtensionPanel()) {
    AutoSizePanel(toolbar);
    // Keeps the panel at the right edge: a top panel 800 wide and a toolbar 120 wide give x = 680.
    // A toolbar wider than the panel starts at 0 instead of a negative position.
    toolbar->move(std::max(0, (FTopPanel ? FTopPanel->width() : 0) - toolbar->width()), 0);
  }
  if (FTopPanel) {
    FTopPanel->update();
  }
  // The window's size has not changed, so Qt would send no resize event; calling the handler with
  // equal old and new sizes repeats its placement work.
  QResizeEvent relayout(size(), size());
  resizeEvent(&relayout);
}

// Only shows or hides existing buttons when the address changes, without a rebuild. For an empty
// or about address the buttons stay as they were.
void TQDMainFrm5::ShowAppButtonsFor(const QString &Url) {
  if (Url.isEmpty() || IsAboutUrl(Url)) {
    return;
  }
  bool changed = false;
  ExtensionManage().EnumApps([](const TqdExtension &, bool &) {},
                             [&](int, int, const TAppRecord &App, bool &) {
                               if (!App.HasMatch) {
                                 return;
                               }
                               TqdGlassButton *button = FindToolButton(AppControlName(App.Name));
                               const bool visible = AppControlPlan(App, Url).Visible;
                               // True when the button's state differs from the wanted one.
                               // isHidden() is asked because isVisible() is also false for a
                               // button whose parent is not on screen, which would report changes
                               // that are none.
                               if (button && button->isHidden() == visible) {
                                 button->setVisible(visible);
                                 changed = true;
                               }
                             });
  // The panel's width depends on which buttons show, so the layout is redone once after the loop,
  // and only if something changed.
  if (changed) {
    LayoutExtensionControls();
  }
}

void TQDMainFrm5::AddAppControl(const TAppRecord &App) {
  const TAppControlPlan plan = AppControlPlan(App, FRebuildUrl);
  if (!plan.Made) {
    return;
  }
  QWidget *parent = plan.OnStatusBar ? StatusAppPanel() : ExtensionPanel();
  if (!parent) {
    return;
  }
  const QString name = AppControlName(App.Name);
  TqdGlassButton *button = AddToolButton(name, App.Icon16, 999, {}, parent);
  // The name is the only link from the button back to its app: ToolBarAppClick compares it with
  // the name built from each record.
  button->setObjectName(name);
  QObject::connect(button, &QAbstractButton::clicked, this, [this, button] { ToolBarAppClick(button); });
  int width = 30;
  if (plan.ShowText) {
    button->setText(App.Caption);
    button->SetImageSpacing(5);
    button->SetImageOffset(5);
    button->SetFlat(true);
    width = ShowTextButtonWidth(QFontMetrics(font()).horizontalAdvance(App.Caption));
  }
  // The status bar is lower than a tool button: its buttons take its inner
  // height.
  const int height = plan.OnStatusBar && FStatusPanel ? std::min(30, FStatusPanel->contentsRect().height()) : 30;
  // With 22 pixels inside the status bar the button is 22 high; with 40 it stays at 30.
  button->setFixedSize(width, height);
  button->setToolTip(App.Caption);
  button->setVisible(plan.Visible);
}

void TQDMainFrm5::ToolBarAppClick(QWidget *Sender) {
  if (!Sender) {
    return;
  }
  const QString senderName = Sender->objectName();
  TAppRecord found;
  bool has = false;
  ExtensionManage().EnumApps([](const TqdExtension &, bool &) {},
                             [&](int, int, const TAppRecord &App, bool &Stop) {
                               if (AppControlName(App.Name) == senderName) {
                                 // Copied, because the record is still needed after the
                                 // enumeration has returned.
                                 found = App;
                                 has = true;
                                 Stop = true;
                               }
                             });
  if (!has) {
    return;
  }
  // The manifest reads the menu of a "menu" app in any letter case.
  if (found.Prop.compare(QLatin1String("menu"), Qt::CaseInsensitive) == 0 ||
      !TqdExtensionManage::GetPropValue(found.Prop, QStringLiteral("menu")).isEmpty()) {
    // Starts an empty menu; AddAppMenuItem adds to the current one, so without this the entries
    // would join those of the menu before.
    NewPopupMenu();
    for (const TAppMenuRecord &item : found.Menu) {
      AddAppMenuItem(found.Name, item.Text, item.Prop, item.Icon16, item.Url);
    }
    // A click through the settings menu has no button: the menu opens at
    // the mouse.
    ShowPopupMenu(Sender->isWidgetType() && Sender->isVisible() && Sender != this ? Sender : nullptr);
    return;
  }
  RunAppAction(found.Name, found.Prop, found.Url);
}

int TQDMainFrm5::AddAppMenuItem(const QString &AppName, const QString &Caption, const QString &Prop,
                                const QString &Icon, const QString &Url) {
  QMenu *menu = PopupMenu() ? PopupMenu() : NewPopupMenu();
  auto *item = new TScriptMenuItem(menu);
  if (!Icon.isEmpty() && QFileInfo(Icon).isFile()) {
    item->setIcon(QIcon(Icon));
  }
  item->setText(Caption.trimmed());
  // The whole action travels in one string, such as "mail||only_one||a.htm", which
  // AppMenuItemClick splits again. The order of the parts has to match what SplitAppAction
  // expects.
  item->Script = AppName + QStringLiteral("||") + Prop + QStringLiteral("||") + Url;
  QObject::connect(item, &QAction::triggered, this, [this, item] { AppMenuItemClick(item); });
  menu->addAction(item);
  // The position of the new item counted from 0: after the third action this is 2.
  return static_cast<int>(menu->actions().size()) - 1;
}

void TQDMainFrm5::AppMenuItemClick(TScriptMenuItem *Sender) {
  QString name, prop, url;
  if (Sender && SplitAppAction(Sender->Script, name, prop, url)) {
    RunAppAction(name, prop, url);
  }
}

// The properties are tried in a fixed order, jsfile, js, only_one, and then a plain address; the
// first that is set decides. True means the action was taken up, even if it ended in a status
// message; false means no property applied and the address was empty.
bool TQDMainFrm5::RunAppAction(const QString &Name, const QString &Prop, const QString &Url) {
  const QString extension = AppExtensionName(Name);
  TQdWB *active = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  if (!TqdExtensionManage::GetPropValue(Prop, QStringLiteral("jsfile")).isEmpty()) {
    const QString folder = ExtensionManage().ResolvePath(extension);
    const QString path = ExtensionScriptPath(folder, Url);
    if (path.isEmpty()) {
      ShowStatusText(QStringLiteral("jsfile: ") + Url + QStringLiteral(" lies outside its extension"));
      return true;
    }
    if (!active) {
      ShowStatusText(QStringLiteral("jsfile: no active page"));
      return true;
    }
    const QString code = readfile(path, CHARSET_UTF8);
    // Extension code runs in the program's world; a thrown error comes back
    // as its message.
    // The file runs as a script of its own (its globals stay); an error
    // comes back as its message.
    static const QString runFile = PageScript(QStringLiteral("qdrunfile.js"));
    // The file's text is passed as an argument to the runner script instead of being joined to its
    // source.
    const QString wrapped = PageScriptCall(runFile, {code});
    // The result may arrive after the window is gone; the guarded pointer is then null and the
    // message is dropped.
    QPointer<TQDMainFrm5> self(this);
    active->RunProgramScript(wrapped, [self](const Variant &Result) {
      const QString text = Result.ToString();
      if (self && text.startsWith(QLatin1String("error:"))) {
        // Cuts off the 6 characters of "error:" and shows the rest.
        self->ShowStatusText(text.mid(6));
      }
    });
    return true;
  }
  if (!TqdExtensionManage::GetPropValue(Prop, QStringLiteral("js")).isEmpty()) {
    if (active) {
      // Here the address field holds the script itself, in URL-encoded form.
      active->RunProgramScript(urldecode(Url, true));
    }
    return true;
  }
  if (!TqdExtensionManage::GetPropValue(Prop, QStringLiteral("only_one")).isEmpty()) {
    const QString key = OnlyOneKey(Url);
    // Searches from the last tab, so the rightmost match wins. Without a page control the index
    // starts at -1, the loop is skipped and a new tab is opened.
    for (int i = FMainPage ? FMainPage->Count() - 1 : -1; i >= 0; --i) {
      TqdTabSheet *sheet = FMainPage->GetSheet(i);
      const QString tabUrl = sheet ? sheet->GetInfo(QStringLiteral("URL")) : QString();
      if (sheet && OnlyOneKey(tabUrl) == key) {
        FMainPage->SetActiveTab(i);
        // The key ignores fragment and letter case, but this test is exact: a tab at "a.htm#x"
        // asked for "a.htm#y" is reused and navigated, while an identical address is only brought
        // to the front. The tab is activated first because ActiveBrowser has to be its browser.
        if (tabUrl != Url && FMainPage->ActiveBrowser()) {
          FMainPage->ActiveBrowser()->NavigateUrl(Url);
        }
        return true;
      }
    }
    OpenTab(Url);
    return true;
  }
  if (!Url.isEmpty()) {
    QString target = Url;
    if (Url.contains(QLatin1String("$url")) && FMainPage && FMainPage->ActiveSheet()) {
      target = ExpandActiveUrl(Url, FMainPage->ActiveSheet()->GetInfo(QStringLiteral("URL")));
    }
    OpenTab(target);
    return true;
  }
  return false;
}

void TQDMainFrm5::PageMenuItemClick(TScriptMenuItem *Sender) {
  if (!Sender) {
    return;
  }
  // A function from the page takes precedence; the item's script text is looked at only when there
  // is none.
  if (Sender->Func) {
    // Never awaited: the page answers when it likes.
    Sender->Func->Call(QStringLiteral("call"), TVariantList{Variant()}, [](const TPageObject::TCallResult &Result) {
      // A call whose target is marked Gone is not logged as an error.
      if (!Result.Ok && !Result.Gone) {
        WriteLog(QStringLiteral("menuScript:") + Result.Error, QStringLiteral("error"));
      }
    });
    return;
  }
  // Text of nothing but blanks counts as no script.
  if (!Sender->Script.trimmed().isEmpty() && Sender->Browser) {
    // The page's own script: its own world.
    Sender->Browser->RunScript(Sender->Script);
  }
}

void TQDMainFrm5::HTMLDomEvent(TQdWB *Browser, const QString &EventName, const Variant &) {
  if (!Browser || EventName.compare(QLatin1String("readystatechange"), Qt::CaseInsensitive) != 0) {
    return;
  }
  // Asks the browser for its state now instead of using the event's value, so earlier stages of
  // loading do not refresh the buttons.
  if (Browser->ReadyState() != QLatin1String("complete")) {
    return;
  }
  // The document scripts and the history entry come once per document from
  // the navigation's own runner, not from here.
  RefreshBtnStatus();
}

void TQDMainFrm5::StatusTextLinkClick(const QString &Href) {
  OpenInNewTab(Href, QString(), QString(), QString(), -1);
}
