// The main window's tabs: new tabs and the hidden browser, the wiring of a
// browser, closing a tab (with its page's onClose), the closed-tab list, the
// tab strip's mouse and its menu, and stopping a page's threads.
#include "shell/window/fMainTabs.h"

#include <QActionGroup>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEngineProfile>
#include <QWindow>
#include <cstdio>

#include "common/uPublicDef.h"
#include "common/uPublicFuncLog.h"
#include "controls/qdAddress.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "reader/uText2Speech.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/thread/uDoThread.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/popup/uQdWindowProxy.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainEventHost.h"
#include "shell/window/fMainEvents.h"
#include "shell/window/qdPageControl.h"

namespace {

// How long a page may take to answer its onClose before the tab closes.
constexpr int CloseAnswerMs = 2000;

// Ignores case but compares the whole string, so an address that adds so much as a trailing slash
// or a query to HomePageUrl does not count as home.
bool IsHomeUrl(const QString &Url) {
  return Url.compare(HomePageUrl, Qt::CaseInsensitive) == 0;
}

}  // namespace

// --- plain values ---

QString ShortTabCaption(const QString &Caption) {
  // The cut leaves 15 characters plus three dots, so the result never exceeds 18. A caption of 18
  // characters passes unchanged, while one of 19 becomes its first 15 and the dots.
  return Caption.size() > 18 ? Caption.left(15) + QStringLiteral("...") : Caption;
}

// Builds the menu as plain data from the input alone, without touching a widget; ShowTabMenu
// gathers the input and turns the result into actions. The order is fixed: general commands,
// commands for the tab under the mouse, the closed tab, then one entry per open tab.
QList<TTabMenuItem> TabMenuItems(const TTabMenuInput &Input) {
  QList<TTabMenuItem> items;
  auto command = [&](TTabCommand Command, const char *Caption, const char *ShortCut = "") {
    TTabMenuItem item;
    item.Kind = TTabMenuItem::mkCommand;
    item.Command = Command;
    item.Caption = QString::fromLatin1(Caption);
    item.ShortCut = QString::fromLatin1(ShortCut);
    items.append(item);
  };
  // A default-built item stands for a separator, so neither Kind nor any other field is set here.
  auto separator = [&] { items.append(TTabMenuItem()); };
  // MenuTab is -1 when the menu was opened beside the tabs. Every command that needs a tab hangs
  // on this test, so such a menu offers just the new tab, the reopen entry and the tab list.
  const bool menuTab = Input.MenuTab >= 0 && Input.MenuTab < Input.Captions.size();
  command(TTabCommand::NewTab, "New tab", "Ctrl+T");
  separator();
  if (menuTab && IsHttpUrl(Input.MenuTabUrl)) {
    command(TTabCommand::ListChapters, "list chapters");
    separator();
  }
  if (menuTab) {
    command(TTabCommand::ReloadTab, "Reload tab", "Ctrl+R");
    command(TTabCommand::CopyTab, "Copy tab", "Ctrl+K");
    if (Input.MenuTabPinned) {
      command(TTabCommand::UnpinTab, "UnPin this tab");
    } else {
      command(TTabCommand::PinTab, "Pin this tab");
    }
    separator();
    command(TTabCommand::CloseTab, "Close tab", "Ctrl+W");
    command(TTabCommand::CloseRight, "Close tab to the right");
    command(TTabCommand::CloseLeft, "Close tab to the left");
    separator();
  }
  if (Input.HasClosedTabs) {
    command(TTabCommand::ReOpenTab, "ReOpen latest tab", "Ctrl+Shift+T");
  }
  // Added in every case, so without a closed tab the list holds two separators in a row, here and
  // the one before it.
  separator();
  for (int i = 0; i < Input.Captions.size(); ++i) {
    TTabMenuItem item;
    item.Kind = TTabMenuItem::mkTab;
    // The index is valid only for the strip as it was when the input was gathered. ShowTabMenu
    // swaps it for a sheet pointer at once, because tabs may move while the menu is open.
    item.TabIndex = i;
    item.Caption = ShortTabCaption(Input.Captions.at(i));
    item.Checked = i == Input.ActiveTab;
    items.append(item);
  }
  return items;
}

// Keys come from a counter that only grows, so the highest key is the latest closed tab. An
// address already listed, whatever its case, is taken out first and thus moves to the end: pushing
// a, b, A leaves b, A.
void TClosedTabs::Push(const QString &Url) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (it->second.compare(Url, Qt::CaseInsensitive) == 0) {
      FItems.erase(it);
      // Leaving at once is needed, since the erased iterator may not be advanced. It is also
      // enough: as each push removes its duplicate, there is at most one match.
      break;
    }
  }
  FItems[FCounter++] = Url;
}

// Gives the latest address and drops it from the list, so repeated calls walk back through the
// closed tabs. An empty list gives an empty string, which RunTabCommand takes as nothing to
// reopen.
QString TClosedTabs::Pop() {
  if (FItems.empty()) {
    return QString();
  }
  const auto last = std::prev(FItems.end());
  // Copied before the erase, which destroys the entry that holds it.
  const QString url = last->second;
  FItems.erase(last);
  return url;
}

// --- new tabs and browsers ---

TqdTabSheet *TQDMainFrm5::OpenInNewTab(const QString &Url, const QString &TabUrl, const QString &Referer,
                                       const QString &UserAgent, int Position) {
  // Once the window is closing no tab is made and the result is null, so callers must test it.
  if (FClosing) {
    return nullptr;
  }
  TqdTabSheet *sheet = FMainPage->NewTab(TabUrl.isEmpty() ? Url : TabUrl, Position);
  sheet->ImageIndex = GetIconIndex(QStringLiteral("toolbar/page.png"));
  TQdWB *browser = sheet->Browser();
  // The callbacks go in before the navigation below; otherwise the first load could start without
  // the window hearing of it.
  WireBrowser(browser);
  QString agent = UserAgent;
  // A user agent given by the caller wins. Without one, the useragent setting picks a mode, pc by
  // default, and GetUserAgentByMode maps it. If that is empty too, the browser keeps the agent it
  // has.
  if (agent.isEmpty()) {
    const QString mode = SettingValue(QString(), QStringLiteral("useragent"), QStringLiteral("pc"), false).toLower();
    agent = GetUserAgentByMode(mode, ProgramProfile()->httpUserAgent());
  }
  if (!agent.isEmpty()) {
    browser->SetUserAgent(agent);
  }
  // The flags work in two directions: the Dont... flags are added to switch something off, while
  // the Download... flags are removed for it. With only dont_show_image set, the defaults lose
  // DownloadImages and nothing else changes.
  TDownloadOptions options = DefaultDownloadOptions;
  auto page = [](const char *Key) { return SettingBoolean(QString(), QString::fromLatin1(Key), false, false); };
  if (page("dont_show_frame")) options |= DontDownloadFrame;
  if (page("dont_show_java")) options |= DontExecuteJava;
  if (page("dont_show_activex")) options |= DontDownloadActiveX;
  if (page("dont_show_music")) options &= ~DownloadBGSounds;
  if (page("dont_show_video")) options &= ~DownloadVideos;
  if (page("dont_show_image")) options &= ~DownloadImages;
  if (page("dont_show_script")) options |= DontExecuteScripts | DontDownloadBehaviors;
  browser->SetDownloadOptions(options);
  const QString target = Url.isEmpty() ? QString(HomePageUrl) : Url;
  // Without a referer through NavigateUrl, so that the sheet knows the URL
  // it is loading from the first moment.
  if (Referer.isEmpty()) {
    browser->NavigateUrl(target);
  } else {
    browser->NavigateWithReferer(target, Referer, QByteArray());
  }
  if (IsHomeUrl(target)) {
    WatchFirstPaint(sheet);
  }
  return sheet;
}

// Makes a browser that belongs to no tab. Its parent FPagePanel owns it, and since that is not
// where a tab's browser sits, the tab lookups by parent are not meant to find it.
TQdWB *TQDMainFrm5::CreateHiddenBrowser(const QString &Url) {
  auto *browser = new TQdWB(FPagePanel);
  // One pixel, far outside the panel, so that LoadHiddenBrowser can show the widget without
  // anything appearing in the window.
  browser->setGeometry(-1000, -32768, 1, 1);
  WireBrowser(browser);
  // WireBrowser has just installed the callbacks of an ordinary tab. Those that serve navigation,
  // progress and the page's events are taken off again, so this must come after it, and a callback
  // added there has to be considered here as well.
  browser->OnNewBeforeNavigate2 = nullptr;
  browser->OnHostStyle = nullptr;
  browser->OnDocComplete = nullptr;
  browser->OnDomEvent = nullptr;
  browser->OnProgressChange = nullptr;
  browser->OnCommandStateChange = nullptr;
  // It opens no windows: a page's pop-ups are refused, never loaded here.
  browser->OnNewWindow3 = [](TQdWB *, const QString &, const QString &, bool, TQdWB *&Target) { Target = nullptr; };
  // Replaces the tab version, which would look for a tab to close. A page that closes itself is
  // refused and the browser stays for its holder.
  browser->OnCloseQuery = [](TQdWB *, bool &CanClose) { CanClose = false; };
  if (Url.isEmpty()) {
    browser->hide();  // not shown with the window
  } else {
    LoadHiddenBrowser(browser, Url);
  }
  return browser;
}

void TQDMainFrm5::LoadHiddenBrowser(TQdWB *Browser, const QString &Url) {
  // Shown off-screen so that the engine keeps its page running.
  Browser->show();
  // An engine may freeze or discard a page that is not visible, and its scripts then stop. Setting
  // it active before the navigation makes sure the new address loads into a running page.
  if (Browser->page()) {
    Browser->page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
  }
  Browser->NavigateUrl(Url);
}

// Shared by tabs and hidden browsers. The callbacks here find their tab anew from the sender on
// each call, and do nothing when there is none, so a browser without a tab may be wired too.
void TQDMainFrm5::WireBrowser(TQdWB *Browser) {
  // The page API.
  WireBrowserApi(Browser);
  Browser->OnProgressChange = [this](TQdWB *Sender, int Progress, int ProgressMax) {
    if (FClosing) {
      return;
    }
    TqdTabSheet *sheet = TqdMainPage::SheetOfBrowser(Sender);
    if (!sheet) {
      return;
    }
    // The lower bound of 2 also keeps the division below from a zero maximum. A progress of 1 out
    // of 4 gives 25; 0 out of 0 gives 0.
    const bool loading = Progress > 0 && ProgressMax >= 2;
    sheet->Progress = loading ? Progress * 100 / ProgressMax : 0;
    // The button is the active tab's: a tab loading behind it leaves it.
    if (sheet != FMainPage->ActiveSheet()) {
      return;
    }
    if (loading) {
      SetReloadButtonBusy(true);
    } else if (Progress == 0 && ProgressMax == 0) {
      SetReloadButtonBusy(false);
    }
  };
  Browser->OnCommandStateChange = [this](TQdWB *Sender, int Command, bool Enable) {
    TqdTabSheet *sheet = TqdMainPage::SheetOfBrowser(Sender);
    if (!sheet) {
      return;
    }
    // Command -1 says that the state changed as a whole; Enable is ignored and Busy is read from
    // the browser. 1 and 2 carry their new value in Enable.
    if (Command == -1) {
      sheet->Busy = Sender->Busy();
    } else if (Command == 1) {
      sheet->CanGoForward = Enable;
    } else if (Command == 2) {
      sheet->CanGoBack = Enable;
    }
    // The sheet keeps its values even when it is behind another, and TabChanged refreshes the
    // buttons from the active tab when it comes to the front.
    if (Command != -1 && !FClosing && sheet == FMainPage->ActiveSheet()) {
      RefreshBtnStatus();
    }
  };
  // Always refuses the page's own close and, if the browser has a tab, closes it through the strip
  // a moment later. That route passes TabCloseQuery, so the page's onClose is asked here as well.
  Browser->OnCloseQuery = [this](TQdWB *Sender, bool &CanClose) {
    CanClose = false;
    StopBrowserThreads(Sender);
    const int index = FMainPage->IndexOfSheet(TqdMainPage::SheetOfBrowser(Sender));
    if (index >= 0) {
      // Closed later: the page is still inside its own call now.
      QPointer<TqdTabSheet> sheet = FMainPage->GetSheet(index);
      // The index is looked up again when the timer fires, because tabs may have moved by then.
      // The pointer turns null if the sheet is gone, and the timer dies with the window.
      QTimer::singleShot(0, this, [this, sheet] {
        if (sheet) {
          FMainPage->CloseTab(FMainPage->IndexOfSheet(sheet));
        }
      });
    }
  };
  Browser->OnDomEvent = [this](TQdWB *Sender, const QString &EventName, const Variant &Event) {
    HTMLDomEvent(Sender, EventName, Event);
  };
  WireNavigation(Browser);
  // Drag by page, window proxies and the held context menu.
  WirePageEvents(Browser);
}

// --- closing tabs ---

void TQDMainFrm5::AskOnClose(TqdTabSheet *Sheet, std::function<void(bool Keep)> Done) {
  // GetTabData answers null both for a sheet that is no longer in the strip and for a tab without
  // a page object, so either case ends in Done(false).
  TJScriptArray *data = Sheet ? FMainPage->GetTabData(FMainPage->IndexOfSheet(Sheet)) : nullptr;
  Variant onClose;
  if (data) {
    try {
      // Reading the property may throw; a page object that cannot be read is treated as one
      // without onClose.
      data->GetValue(QStringLiteral("onClose"), onClose);
    } catch (const std::exception &) {
      onClose = Variant();
    }
  }
  if (onClose.IsEmptyOrNull() || !data->Object()) {
    // Here Done runs before AskOnClose returns, while in the other case it runs later. Callers
    // must have their state ready for both.
    Done(false);
    return;
  }
  // One answer decides: the page's, or silence after CloseAnswerMs.
  auto decided = std::make_shared<bool>(false);
  // The callback and the timer each hold a copy of this lambda, so the flag is shared between the
  // copies; a plain captured bool would let Done run twice. It is set before Done is called, so an
  // answer that arrives during Done is ignored too.
  auto decide = [decided, Done = std::move(Done)](bool Keep) {
    if (!*decided) {
      *decided = true;
      Done(Keep);
    }
  };
  QPointer<TQDMainFrm5> self(this);
  TQdWB *browser = Sheet->Browser();
  data->Object()->Call(QStringLiteral("onClose"),
                       {TQdWindowProxy::Of(browser, BrowserOfObject(data->Object(), browser))},
                       [self, decide](const TPageObject::TCallResult &Result) {
                         bool keep = false;
                         // A failed call, or a value that does not convert to a bool, counts as
                         // false and the tab closes. Only a clear true keeps it.
                         if (Result.Ok) {
                           try {
                             keep = Result.Value.ToBool();
                           } catch (const std::exception &) {
                             keep = false;
                           }
                         }
                         // Done works on the window through a raw pointer, so an answer that comes
                         // after the window has gone must not reach it.
                         if (self) {
                           decide(keep);
                         }
                       });
  // Bound to the window, so it does not fire once that is destroyed. An answer after 2500 ms finds
  // the matter decided at 2000 and changes nothing.
  QTimer::singleShot(CloseAnswerMs, this, [decide] { decide(false); });
}

// Called from the strip's close path. Close stays true only for an unknown sheet or a closing
// window; otherwise the strip is told to keep the tab, and FinishTabClose removes it now or after
// the page's answer.
void TQDMainFrm5::TabCloseQuery(int Index, bool &Close) {
  Close = true;
  TqdTabSheet *sheet = FMainPage->GetSheet(Index);
  if (!sheet || FClosing) {
    return;
  }
  Close = false;
  if (FClosePending.contains(sheet)) {
    return;  // its page has not answered yet
  }
  TJScriptArray *data = FMainPage->GetTabData(Index);
  // The page is not asked when it has no page object, nor when this is the only tab, which
  // FinishTabClose sends home instead of removing.
  if (FMainPage->Count() < 2 || !data) {
    FinishTabClose(sheet);
    return;
  }
  // The tab stays until the page answers.
  FClosePending.append(sheet);
  QPointer<TqdTabSheet> guard(sheet);
  // The sheet is entered in FClosePending beforehand because this lambda may run inside the call;
  // the entry would otherwise stay and block later closes.
  AskOnClose(sheet, [this, guard](bool Keep) {
    FClosePending.removeAll(guard);
    // The tab may have been removed another way while the page was thinking. Its sheet can outlive
    // that for a while, hence the test of Released beside the null test.
    if (guard && !guard->Released() && !Keep) {
      FinishTabClose(guard);
    }
  });
}

// The one place that ends a tab after the question is settled. It asks nothing itself, so callers
// must have dealt with onClose before.
void TQDMainFrm5::FinishTabClose(TqdTabSheet *Sheet) {
  const int index = FMainPage->IndexOfSheet(Sheet);
  if (index < 0) {
    return;
  }
  // Read first: RemoveTab releases the sheet, and the closed-tab list needs the address.
  const QString url = Sheet->GetInfo(QStringLiteral("URL"));
  StopBrowserThreads(Sheet->Browser());
  if (FMainPage->Count() < 2) {
    // The last tab stays and goes home.
    if (!IsHomeUrl(url)) {
      PushClosedTab(url);
      // A last tab already at home is left untouched, so closing it again neither reloads the page
      // nor adds home to the list.
      Sheet->Browser()->NavigateWithReferer(HomePageUrl, QString(), QByteArray());
    }
    return;
  }
  PushClosedTab(url);
  // Passing true makes the strip drop the tab without asking TabCloseQuery again, which would
  // refuse it and start the close over.
  FMainPage->RemoveTab(index, true);
}

// Closes without asking any onClose and without filling the closed-tab list. Answers still on
// their way do no harm, since TabCloseQuery's callback checks Released.
void TQDMainFrm5::CloseAllTabs() {
  FClosePending.clear();
  // From the last tab down, so that each removal leaves the indexes still to come unchanged.
  for (int i = FMainPage->Count() - 1; i >= 0; --i) {
    StopBrowserThreads(FMainPage->GetBrowser(i));
    FMainPage->RemoveTab(i, true);
  }
}

// Stops the threads that answer to the given browser, and its speech. A null browser means
// everything: all threads, also those that are no TDoThread, and speech from any page.
void TQDMainFrm5::StopBrowserThreads(TQdWB *Browser) {
  const std::shared_ptr<TScriptManage> manage = ScriptManage();
  // A local list, so stopping a thread cannot upset the loop even if the manager's own list
  // changes.
  const std::vector<TSScripterPtr> threads = manage->Threads();
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) {
    const auto thread = std::dynamic_pointer_cast<TDoThread>(*it);
    if (!Browser || (thread && thread->AnswerControl == Browser)) {
      manage->StopThread((*it)->Id());
    }
  }
  if (FSpeech && (!Browser || FSpeech->Browser() == Browser)) {
    FSpeech->Stop();
  }
}

// --- the strip ---

void TQDMainFrm5::TabChanged() {
  TQdWB *browser = FMainPage->ActiveBrowser();
  TqdTabSheet *active = FMainPage->ActiveSheet();
  if (TqdTabSheet *sheet = active) {
    // The caption and icon as the title event gives them, markers cleaned.
    QString title = sheet->GetInfo(QStringLiteral("TITLE"));
    if (!title.isEmpty()) {
      WBTitleChangeEvent(sheet, title);
    }
    // Another tab in front (a switch, or a close): its address, whatever the
    // box held for the tab before. A tab added behind changes nothing.
    if (sheet != FAddressSheet) {
      // Remembering the sheet is what lets later calls for the same tab leave alone an address
      // being typed.
      FAddressSheet = sheet;
      SetAddressText(sheet->GetInfo(QStringLiteral("URL")));
    }
  }
  // A message of the tab that went goes with it.
  if (FTabStatusSheet != active && !FTabStatusText.isEmpty()) {
    // The line is blanked only if it still shows this tab's text; a newer message from elsewhere
    // stays. The remembered text is dropped in both cases.
    if (StatusText().trimmed() == FTabStatusText) {
      ShowStatusText(QString());
    }
    FTabStatusText.clear();
  }
  // With no active browser the earlier setting is left; Release clears it when the browser that
  // goes is the active one.
  if (browser) {
    SetActiveBrowser(browser);
  }
  RefreshBtnStatus();
  // The address box of the tab now in front takes the keys.
  if (FAddressEdit && !FClosing) {
    FAddressEdit->setFocus(Qt::OtherFocusReason);
  }
}

void TQDMainFrm5::NewBlankTab() {
  OpenTab(QString());
}

// Sorts out a press on the strip: tabs and the add button are left to the strip, a double click
// toggles maximised, and a left press on free space moves the window.
void TQDMainFrm5::TabStripMouseDown(QMouseEvent *Event) {
  TqdTabs *tabs = FMainPage->Tabs();
  const QPoint pos = Event->position().toPoint();
  // In full screen the strip neither moves nor maximises the window.
  if (FFullScreen || tabs->TabAtPos(pos.x(), pos.y()) >= 0 || tabs->IsAddButtonAt(pos.x(), pos.y())) {
    return;
  }
  if (Event->type() == QEvent::MouseButtonDblClick) {
    setWindowState(windowState() & Qt::WindowMaximized ? Qt::WindowNoState : Qt::WindowMaximized);
    return;
  }
  if (Event->button() != Qt::LeftButton) {
    return;
  }
  // Returns false where the platform offers no such move, and there may be no window handle yet.
  // Only then does the manual drag below begin.
  if (windowHandle() && windowHandle()->startSystemMove()) {
    return;
  }
  // No move of the window system's: the window follows the mouse itself
  // until the button comes up.
  FStripDragStart = Event->globalPosition().toPoint();
  // The start geometry is kept so that each mouse move is measured from the beginning of the drag.
  // Adding up single steps would let errors grow.
  FStripDragGeometry = geometry();
  FStripDragging = true;
  // eventFilter takes over from here and removes itself on release, so the filter is in place only
  // during a drag.
  tabs->installEventFilter(this);
}

bool TQDMainFrm5::eventFilter(QObject *Watched, QEvent *Event) {
  if (FStripDragging && FMainPage && Watched == FMainPage->Tabs()) {
    if (Event->type() == QEvent::MouseMove) {
      const QPoint at = static_cast<QMouseEvent *>(Event)->globalPosition().toPoint();
      move(DraggedGeometry(FStripDragGeometry, Qt::Edges(), at - FStripDragStart, minimumSize()).topLeft());
      // Consumed, so the strip does not take the movement for a drag of its tabs.
      return true;
    }
    if (Event->type() == QEvent::MouseButtonRelease) {
      FStripDragging = false;
      FMainPage->Tabs()->removeEventFilter(this);
      return true;
    }
  }
  return TqdForm::eventFilter(Watched, Event);
}

QMenu *TQDMainFrm5::TabMenu() const {
  return FTabMenu;
}

void TQDMainFrm5::ShowTabMenu(QPoint GlobalPos) {
  TqdTabs *tabs = FMainPage->Tabs();
  TTabMenuInput input;
  input.MenuTab = tabs->MenuTab;
  if (TqdTabSheet *sheet = FMainPage->GetSheet(input.MenuTab)) {
    input.MenuTabUrl = sheet->GetInfo(QStringLiteral("URL"));
    input.MenuTabPinned = tabs->IsPinned(input.MenuTab);
  } else {
    // Turns an index without a sheet into -1, the value that makes TabMenuItems leave out the tab
    // commands.
    input.MenuTab = -1;
  }
  input.HasClosedTabs = FClosedTabs.Count() > 0;
  for (int i = 0; i < tabs->Count(); ++i) {
    input.Captions.append(tabs->GetTabCaption(i));
  }
  input.ActiveTab = tabs->ActiveTab();
  QMenu *menu = NewPopupMenu();
  FTabMenu = menu;
  // An action group is exclusive by default, so the tab entries act as radio buttons with one
  // tick. The menu owns it.
  auto *group = new QActionGroup(menu);
  // popup returns at once and tabs can close or move while the menu is open. Both kinds of entry
  // therefore hold the sheet and look up its index only when chosen.
  QPointer<TqdTabSheet> menuSheet = FMainPage->GetSheet(input.MenuTab);
  for (const TTabMenuItem &item : TabMenuItems(input)) {
    if (item.Kind == TTabMenuItem::mkSeparator) {
      menu->addSeparator();
    } else if (item.Kind == TTabMenuItem::mkCommand) {
      // Only commands are run through GetUIText; a tab's caption is page text and is shown as it
      // is.
      QAction *action = menu->addAction(GetUIText(item.Caption));
      if (!item.ShortCut.isEmpty()) {
        action->setShortcut(QKeySequence(item.ShortCut));
      }
      const TTabCommand command = item.Command;
      connect(action, &QAction::triggered, this, [this, command, menuSheet] {
        // If the tab has gone, -1 is passed: the commands for a tab then do nothing, while new tab
        // and reopen still work.
        RunTabCommand(command, menuSheet ? FMainPage->IndexOfSheet(menuSheet) : -1);
      });
    } else {
      QAction *action = menu->addAction(item.Caption);
      action->setCheckable(true);
      action->setChecked(item.Checked);
      group->addAction(action);
      QPointer<TqdTabSheet> sheet = FMainPage->GetSheet(item.TabIndex);
      connect(action, &QAction::triggered, this, [this, sheet] {
        if (sheet) {
          FMainPage->SetActiveTab(FMainPage->IndexOfSheet(sheet));
        }
      });
    }
  }
  menu->popup(GlobalPos);
}

// A MenuTab without a sheet is allowed; each command that needs one tests for it.
void TQDMainFrm5::RunTabCommand(TTabCommand Command, int MenuTab) {
  TqdTabs *tabs = FMainPage->Tabs();
  TqdTabSheet *sheet = FMainPage->GetSheet(MenuTab);
  switch (Command) {
    case TTabCommand::NewTab:
      OpenTab(HomePageUrl);
      break;
    case TTabCommand::ListChapters:
      if (sheet) {
        OpenTab(ReaderPageAddress(sheet->GetInfo(QStringLiteral("URL")), QStringLiteral("url")));
      }
      break;
    case TTabCommand::ReloadTab:
      if (sheet) {
        sheet->Browser()->Refresh();
      }
      break;
    case TTabCommand::CopyTab:
      if (sheet) {
        OpenTab(sheet->GetInfo(QStringLiteral("URL")));
      }
      break;
    case TTabCommand::UnpinTab:
      if (sheet) {
        tabs->UnpinTab(MenuTab);
      }
      break;
    case TTabCommand::PinTab:
      if (sheet) {
        tabs->PinTab(MenuTab);
      }
      break;
    case TTabCommand::CloseTab:
      if (sheet) {
        FMainPage->CloseTab(MenuTab);
      }
      break;
    case TTabCommand::CloseRight:
      if (sheet) {
        // Runs from the end so that closing a tab does not shift those still to visit. A tab may
        // stay while its page is asked, so the loop counts indexes and does not wait for the
        // number to drop. With five tabs and the menu on index 1 it closes 4, 3 and 2.
        for (int i = FMainPage->Count() - 1; i > FMainPage->IndexOfSheet(sheet); --i) {
          FMainPage->CloseTab(i);
        }
      }
      break;
    case TTabCommand::CloseLeft:
      if (sheet) {
        // The start is fixed once: from index 3 it visits 2, 1 and 0, and tabs to the right never
        // matter.
        for (int i = FMainPage->IndexOfSheet(sheet) - 1; i >= 0; --i) {
          FMainPage->CloseTab(i);
        }
      }
      break;
    case TTabCommand::ReOpenTab: {
      // The address leaves the closed-tab list here, so the next use reopens the one before it.
      const QString url = PopClosedTab();
      if (!url.isEmpty()) {
        OpenTab(url);
      }
      break;
    }
  }
}

// --- the first paint ---

void TQDMainFrm5::WatchFirstPaint(TqdTabSheet *Sheet) {
  const bool mark = qgetenv("QUENDA_BENCH_FIRST_PAINT") == "1";
  // Watches at most one home tab per window. If the work after the first paint has already run
  // there is nothing to wait for, unless the marker is still to be printed.
  if (FFirstPaintWatched || (FAfterFirstPaint && !mark)) {
    return;
  }
  FFirstPaintWatched = true;
  QPointer<TQdWB> browser = Sheet->Browser();
  QPointer<TQDMainFrm5> window = this;
  // The page tells when it has painted; a home tab behind another never
  // does, and the bound has run the work then.
  browser->OnPainted = [window, mark](TQdWB *) {
    if (mark) {
      std::fputs("first-paint\n", stdout);
      // Output to a pipe is buffered, so without the flush a waiting reader would see the marker
      // late.
      std::fflush(stdout);
    }
    if (window) {
      window->AfterFirstPaint();
    }
  };
  // Asks for the paint once, after the first load ends; the success flag is ignored, so a failed
  // load asks as well.
  connect(
      browser->page(), &QWebEnginePage::loadFinished, this,
      [browser](bool) {
        if (browser) {
          browser->AskPainted();
        }
      },
      Qt::SingleShotConnection);
}
