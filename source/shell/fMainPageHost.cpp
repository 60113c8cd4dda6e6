// The main window as the page API's host: window.external wired into every
// browser, and what the page-API branches ask of the window (the tabs, the
// status line, speech, page sources, the page menu, pop-up windows).
#include <QMenu>

#include "common/uPublicFuncEncode.h"
#include "reader/uText2Speech.h"
#include "script/host/thread/uDoThread.h"
#include "shell/fMain.h"
#include "shell/fMainScripts.h"
#include "shell/popup/fWindow.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/qdPageControl.h"
#include "shell/services/uScriptMenuItem.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"

namespace {

// Page functions of pages that have gone are let go; the items stay.
void ForgetGonePages(QMenu *Menu) {
  // The recursion below passes action->menu(), which is null for an item without a submenu, so
  // this test ends each branch as well as covering a page menu that was never made.
  if (!Menu) {
    return;
  }
  for (QAction *action : Menu->actions()) {
    // Only an item that holds a function whose page has gone is touched; an item that runs by its
    // Script text has no Func and stays as it is.
    if (auto *item = qobject_cast<TScriptMenuItem *>(action); item && item->Func && !item->Func->Alive()) {
      item->Func.reset();
    }
    ForgetGonePages(action->menu());
  }
}

}  // namespace

void TQDMainFrm5::WireBrowserApi(TQdWB *Browser) {
  Browser->AddMethodNames(PageApiNames());
  Browser->OnCallMethod = [this](TQdWB *Sender, const QString &Name, Variant &Result, int Count, const TArrVar &Args) {
    PageApiDispatch(*this, Sender, Name, Result, Count, Args);
  };
}

TQdWB *TQDMainFrm5::TabBrowser(int Index) const {
  TqdTabSheet *sheet = FMainPage ? FMainPage->GetSheet(Index) : nullptr;
  return sheet ? sheet->Browser() : nullptr;
}

QString TQDMainFrm5::TabUrl(int Index) const {
  TqdTabSheet *sheet = FMainPage ? FMainPage->GetSheet(Index) : nullptr;
  return sheet ? sheet->GetInfo(QStringLiteral("URL")) : QString();
}

int TQDMainFrm5::ActiveTab() const {
  TqdTabSheet *active = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  return active ? FMainPage->IndexOfSheet(active) : -1;
}

// Gives -1 for a browser that sits in no tab, such as one SheetOfBrowser finds no sheet for, so
// callers must test the result before using it as an index.
int TQDMainFrm5::TabOfBrowser(const TQdWB *Browser) const {
  TqdTabSheet *sheet = TqdMainPage::SheetOfBrowser(Browser);
  return sheet && FMainPage ? FMainPage->IndexOfSheet(sheet) : -1;
}

void TQDMainFrm5::ActivateTab(int Index) {
  if (FMainPage) {
    FMainPage->SetActiveTab(Index);
  }
}

// Returns the new tab's index, or -1 when no tab was opened. TabData is attached by index, so it
// can only be set after the tab exists; an empty value sets nothing.
int TQDMainFrm5::OpenPageTab(const QString &Url, const QString &Referer, const QString &UserAgent,
                             const Variant &TabData) {
  TqdTabSheet *sheet = OpenInNewTab(Url, QString(), Referer, UserAgent, -1);
  if (!sheet) {
    return -1;
  }
  const int index = FMainPage->IndexOfSheet(sheet);
  if (!TabData.IsEmpty()) {
    FMainPage->SetTabData(index, TabData);
  }
  return index;
}

QWidget *TQDMainFrm5::ToolButton(const QString &Name) const {
  return FindToolButton(Name);
}

void TQDMainFrm5::SetStatusTips(const QStringList &Tips) {
  FMainTimer.SetTips(Tips);
}

void TQDMainFrm5::BringForward() {
  // A window that is neither in the tray nor minimized is left alone, even when other windows
  // cover it.
  if (FMainTimer.InTray() || isMinimized()) {
    FMainTimer.BringForward();
  }
}

bool TQDMainFrm5::InitSpeech() {
  // The callback only posts a message, so the speech event is handled later by the main window's
  // event loop and not inside the speech object's own call.
  return FSpeech && FSpeech->Init([] { PostMainWindowMessage(WM_SPEECHEVENT); });
}

// The leading :: picks the free function in fMainScripts.cpp; without it this member would call
// itself without end. Ownership of the callbacks passes on to the one slot the process has.
void TQDMainFrm5::SetSpeechCallbacks(std::unique_ptr<TJScriptArray> Callbacks) {
  ::SetSpeechCallbacks(std::move(Callbacks));
}

Variant TQDMainFrm5::RunScriptThread(const Variant &Request, const QString &Extension, TQdWB *Browser) {
  // The page's request object is wrapped in a TPageScriptRequest, by which ThreadCallbacks later
  // finds the page functions of this thread. When no thread is made the page gets an empty value
  // instead of a handle.
  const TDoThreadPtr thread = CreateScriptThread(std::make_shared<TPageScriptRequest>(Request), Extension, Browser);
  return thread ? Variant(thread->Handle()) : Variant();
}

QString TQDMainFrm5::PageSource(const QString &Url) {
  QByteArray bytes;
  QString served = ContentTypeOfUrl(Url);
  TQdProvider *provider = QdProvider();
  // Closing, no provider and a failed fetch all give the same empty string, so a caller cannot
  // tell them from an empty page.
  if (Closing() || !provider || !provider->GetSchemePageContent(Url, bytes, &served)) {
    return QString();
  }
  const QByteArray type = LabelledContentType(served, bytes);
  const qsizetype at = type.indexOf("charset=");
  // The 8 is the length of "charset=": in "text/html; charset=gb2312" it is found at 11, so the
  // name is read from 19 on. That label is a hint to DetectHtmlCodePage; a type without one is
  // decoded as UTF-8.
  return at < 0 ? QString::fromUtf8(bytes)
                : DecodePageBytes(bytes, DetectHtmlCodePage(bytes, QString::fromLatin1(type.mid(at + 8))));
}

QMenu *TQDMainFrm5::PageMenu(bool Fresh) {
  ForgetGonePages(FPageMenu);
  if (FPageMenu && !Fresh) {
    return FPageMenu;
  }
  if (FPageMenu) {
    FPageMenu->deleteLater();  // it may be running the click that asked for a new one
  }
  // The member points to the new menu at once while the old one lives until the event loop deletes
  // it, so pointers to the old menu must not be kept.
  FPageMenu = new QMenu(this);
  FPageMenu->setObjectName(QStringLiteral("PageMenu"));
  return FPageMenu;
}

QAction *TQDMainFrm5::NewPageMenuItem(QMenu *Siblings, TQdWB *Browser, const TPageObjectRef &Func,
                                      const QString &Script) {
  auto *item = new TScriptMenuItem(Siblings);
  item->Browser = Browser;
  item->Func = Func;
  item->Script = Script;
  // The item is itself the sender of the signal, so the captured pointer is valid whenever the
  // click arrives.
  connect(item, &QAction::triggered, this, [this, item] { PageMenuItemClick(item); });
  return item;
}

int TQDMainFrm5::OpenPageWindow(const TPageObjectRef &Options, TQdWB *Opener, int &Handle) {
  return ::OpenPopupWindow(this, PopupWindowOptionsFrom(Options), Opener, &Handle);
}
