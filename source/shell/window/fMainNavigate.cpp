// The navigation events of the window's browsers: before a navigation, a
// completed document, reloads, new windows and pop-ups, downloads, page
// dialogs, load errors and script errors; page titles and the reader tip.
#include "shell/window/fMainNavigate.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uPublicFuncUrl.h"
#include "controls/fShowMessage.h"
#include "controls/qdGlassButton.h"
#include "controls/qdHint.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "controls/uTray.h"
#include "reader/uSiteRules.h"
#include "script/host/extension/uExtension.h"
#include "shell/services/uIconThread.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uWebEngine.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainExtension.h"
#include "shell/window/qdPageControl.h"

namespace {

// The message types of page dialogs.
constexpr int QuestionTypes[] = {0x21, 0x24, 0x34, 0x35};

bool IsQuestion(int Type) {
  for (const int type : QuestionTypes) {
    if (type == Type) {
      return true;
    }
  }
  return false;
}

const QString TitleIconMarker = QStringLiteral("[icon:(*)]");

// The reader tip: at most once in this many seconds.
constexpr qint64 NavTipPeriod = 3600;
constexpr int NavTipVisibleMs = 3000;
const QString NavTipTitle = QStringLiteral("作品提示");
const QString NavTipText = QStringLiteral("您访问的是目录地址\r\n请点击“过滤阅读”\r\n\r\n<a>不再提示</a>");

// The icon a page title names: the skin's toolbar picture of that name,
// else the file in the program folder, the user's extensions or the
// extensions; only files inside the roots pages come from (links resolved).
int TitleIconIndex(const QString &Name, const TQdProvider *Provider) {
  if (Name.isEmpty() || !Provider) {
    return -1;
  }
  const QString candidates[] = {QdTheme().ResolvePath(QStringLiteral("toolbar/") + Name), ResolveAppPath(Name),
                                UserExtensionDir() + Name, ExtensionDir() + Name};
  for (const QString &candidate : candidates) {
    if (candidate.isEmpty() || !QFileInfo(candidate).isFile() || !Provider->InsideRoots(candidate)) {
      continue;
    }
    const int index = GetIconIndex(candidate);
    if (index >= 0) {
      return index;
    }
  }
  return -1;
}

}  // namespace

// The browser of the active tab; the browser whose DOM events are forwarded
// stays the last tab's until a new tab has its first document.
bool TQDMainFrm5::IsActiveTabBrowser(const TQdWB *Browser) const {
  return Browser && FMainPage && FMainPage->ActiveBrowser() == Browser;
}

TTitleIcon SplitTitleIcon(const QString &Title) {
  TTitleIcon result;
  result.Title = Title;
  if (Title.contains(QLatin1String("[icon:"))) {
    result.Name = match(Title, TitleIconMarker);
    result.Title = matchreplace(Title, TitleIconMarker, QString());
  }
  return result;
}

QString TQDMainFrm5::HostCssFor(const QString &Url) const {
  QString css;
  if (IsPrivateUrl(Url) || IsAboutUrl(Url)) {
    css = QdTheme().GetPageCSS(QStringLiteral("skin.css"));
  }
  ExtensionManage().EnumExecutes(
      1, Url,
      [&css](const TArrStr &Css, const TArrStr &, bool &) {
        for (const QString &file : Css) {
          css += readfile(file, CHARSET_UTF8);
        }
      },
      true);
  return css;
}

void TQDMainFrm5::WireNavigation(TQdWB *Browser) {
  Browser->OnNewBeforeNavigate2 = [this](TQdWB *Sender, const TQdFrame &Frame, const QString &Url, int, const QString &,
                                         const QByteArray &, const QString &,
                                         bool &Cancel) { WBBeforeNavigate2Event(Sender, Frame, Url, Cancel); };
  Browser->OnDocComplete = [this](TQdWB *Sender, const TQdFrame &Frame, const QString &Url) {
    WBdocumentCompleteEvent(Sender, Frame, Url);
  };
  Browser->OnRefresh = [this](TQdWB *Sender) { WBRefreshEvent(Sender); };
  Browser->OnHostStyle = [this](TQdWB *, const QString &Url) { return HostCssFor(Url); };
  Browser->OnNavigateError = [this](TQdWB *Sender, const TQdFrame &Frame, const QString &Url, int StatusCode) {
    WBNavigateErrorEvent(Sender, Frame, Url, StatusCode);
  };
  Browser->OnNewWindow3 = [this](TQdWB *Sender, const QString &Url, const QString &Opener, bool UserInitiated,
                                 TQdWB *&Target) { WBNewWindow3Event(Sender, Url, Opener, UserInitiated, Target); };
  Browser->OnShowMessage = [](TQdWB *, const QString &Text, const QString &Caption, int Type, int &Result,
                              bool &Handled) {
    // Every type is shown once, by the program's box, named in the
    // interface language when the engine gives no caption.
    Handled = true;
    const QString caption = Caption.isEmpty() ? GetUIText(QStringLiteral("page message")) : Caption;
    if (IsQuestion(Type)) {
      Result = ShowMessageBox(Text, caption) == mrYes ? 1 : 0;
    } else {
      ShowMessageBox(Text, caption, nullptr, QString(), QString(), QStringLiteral("hide"));
      Result = 1;
    }
  };
  Browser->OnFileDownload = [this](TQdWB *Sender, const QString &Url, bool &) {
    ShowStatusText(Url);
    // A tab opened only for the download goes; a page that offered it stays.
    TqdTabSheet *sheet = TqdMainPage::SheetOfBrowser(Sender);
    if (sheet && !Sender->HasDocument()) {
      QPointer<TqdTabSheet> guard(sheet);
      QTimer::singleShot(0, this, [this, guard] {
        if (guard && FMainPage) {
          FMainPage->CloseTab(FMainPage->IndexOfSheet(guard));
        }
      });
    }
  };
  if (DebugMode() != 0) {
    Browser->OnScriptError = [this](TQdWB *Sender, int Line, int Character, int Code, const QString &Message,
                                    const QString &Url) {
      const QString text = ScriptErrorText(Line, Character, Code, Message, Url);
      if (DebugMode() != 0 && Url.contains(QLatin1String("qd:"), Qt::CaseInsensitive)) {
        SetStatusTip(text);
        WriteLog(text, QStringLiteral("error_js"));
        Sender->RunScript(ConsoleLogCall(text));
      }
      ShowStatusText(text);
    };
  }
}

void TQDMainFrm5::WBBeforeNavigate2Event(TQdWB *Sender, const TQdFrame &Frame, const QString &Url, bool &Cancel) {
  if (FClosing || !Frame.Top) {
    return;
  }
  if (Url.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)) {
    Cancel = true;
    Sender->RunScript(Url.mid(11));
    return;
  }
  // The site's icon: at once when its file is there, else when its fetch
  // ends (on the tabs still on that site then). The address box shows the
  // active tab's only.
  const QString icon =
      TIconThreadManage::GetIcon(Url, [main = QPointer<TQDMainFrm5>(this)](const QString &Page, const QString &File) {
        if (main) {
          ShowSiteIcon(main, Page, File);
        }
      });
  if (IsActiveTabBrowser(Sender)) {
    const int index = icon.isEmpty() ? -1 : GetIconIndex(icon);
    SetAddressIcon(QStringLiteral("page"), index);
  }
  // Every top-frame navigation ends the threads and speech of the page
  // that goes (a move within the document is no navigation here).
  StopBrowserThreads(Sender);
  if (IsActiveTabBrowser(Sender)) {
    SetAddressText(Url);
    SetReloadButtonBusy(true);
    try {
      ShowNavTip(Url);
    } catch (const std::exception &) {
      // A site rule that does not compile gives no tip.
    }
  }
}

void TQDMainFrm5::ShowNavTip(const QString &Url) {
  if (!IsHttpUrl(Url) || SettingInteger(QString(), QStringLiteral("tip_nav_btn_none"), 0, false) == 1) {
    return;
  }
  const TqdExtensionManage &manage = ExtensionManage();
  if (!manage.FindSiteExtension(Url)) {
    return;
  }
  const TSiteInfoRef info = manage.FindSiteInfo(Url);
  if (!info || GetUrlType(Url, *info, true) != UTInfo) {
    return;
  }
  const qint64 now = TIMESTAMP(-999);
  const qint64 last = SettingValue(QString(), QStringLiteral("tip_nav_btn"), QStringLiteral("0"), false).toLongLong();
  if (FHint && now >= last + NavTipPeriod) {
    if (!FNavTipLinked) {
      FNavTipLinked = true;
      connect(FHint, &TQdHint::LinkClicked, this, [this] {
        if (NavTipShowing()) {
          SettingInteger(QString(), QStringLiteral("tip_nav_btn_none"), 1, true);
          FHint->Hide();
        }
      });
    }
    if (!FNavTipTimer) {
      FNavTipTimer = new QTimer(this);
      FNavTipTimer->setSingleShot(true);
      connect(FNavTipTimer, &QTimer::timeout, this, [this] {
        if (NavTipShowing()) {
          FHint->Hide();
        }
      });
    }
    // The page is a web page, for which the reader button shows.
    TqdGlassButton *reader = FindToolButton(QStringLiteral("reader"));
    if (reader) {
      reader->setVisible(true);
    }
    FHint->SetTipTitle(NavTipTitle);
    FHint->ShowFor(NavTipText, reader ? static_cast<QWidget *>(reader) : FAddressPanel, taBottomMiddle);
    FNavTipTimer->start(NavTipVisibleMs);
  }
  SettingValue(QString(), QStringLiteral("tip_nav_btn"), QString::number(now), true);
}

bool TQDMainFrm5::NavTipShowing() const {
  return FHint && FHint->IsShowing() && FHint->TipTitle() == NavTipTitle && FHint->TipText() == NavTipText;
}

void TQDMainFrm5::WBTitleChangeEvent(TqdTabSheet *Sheet, QString &Title) {
  if (FClosing) {
    return;
  }
  // The marker is the program's pages' own: in a web page's title it is text.
  const TQdWB *browser = Sheet ? Sheet->Browser() : nullptr;
  if (browser && IsProgramOrigin(QUrl(browser->LocationURL())) && Title.contains(QLatin1String("[icon:"))) {
    const TTitleIcon split = SplitTitleIcon(Title);
    Title = split.Title;
    if (FMainPage) {
      const int index = TitleIconIndex(split.Name, FQdProvider.get());
      if (index >= 0) {
        Sheet->ImageIndex = index;
        FMainPage->Tabs()->update();
      }
      // The address box shows the active tab's icon only.
      if (Sheet == FMainPage->ActiveSheet()) {
        SetAddressIcon(QStringLiteral("page"), index);
      }
    }
  }
  SetCaption(Title);
  CatchWordTitleChanged(Title);
}

void TQDMainFrm5::WBNavigateErrorEvent(TQdWB *Sender, const TQdFrame &Frame, const QString &Url, int StatusCode) {
  if (FClosing || !Frame.Top) {
    return;
  }
  // 200 and 206: the engine keeps what arrived and shows no error page.
  if (StatusCode == 200 || StatusCode == 206) {
    return;
  }
  // The engine's error page stands for Url, which a reload loads again.
  if (IsActiveTabBrowser(Sender)) {
    SetAddressText(Url, true);
    SetReloadButtonBusy(false);
  }
}

void TQDMainFrm5::WBdocumentCompleteEvent(TQdWB *Sender, const TQdFrame &Frame, const QString &Url) {
  if (FClosing) {
    return;
  }
  if (Frame.Top && IsActiveTabBrowser(Sender)) {
    if (TqdTabSheet *sheet = TqdMainPage::SheetOfBrowser(Sender)) {
      SetAddressText(sheet->GetInfo(QStringLiteral("URL")), true);
    }
  }
  // The extensions' document-end scripts, once per frame document, in that
  // frame's program world (a sub-frame's only where its entry asks); not
  // awaited.
  const QString script = DocumentEndScript(ExtensionManage(), Url, Frame.Top);
  if (!script.isEmpty()) {
    Sender->RunProgramScript(Frame, script);
  }
  if (!Frame.Top) {
    return;
  }
  try {
    // A web page's tab shows its site's icon, the globe until it has one.
    TqdTabSheet *sheet = TqdMainPage::SheetOfBrowser(Sender);
    if (sheet && IsHttpUrl(Url)) {
      const QString icon = TIconThreadManage::GetIcon(Url);
      int index = icon.isEmpty() ? -1 : GetIconIndex(icon);
      if (index < 0) {
        index = GetIconIndex(QStringLiteral("toolbar/internet.png"));
      }
      if (index >= 0 && index != sheet->ImageIndex) {
        sheet->ImageIndex = index;
        FMainPage->Tabs()->update();
      }
    }
    if (isURL(Url)) {
      AddUrlHistory(Url, Sender->DocumentTitle());
    }
  } catch (const std::exception &e) {
    WriteLog(QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
  RefreshBtnStatus();
}

// The reloaded document asks for its host style sheet itself, as every
// document does (OnHostStyle).
void TQDMainFrm5::WBRefreshEvent(TQdWB *Sender) {
  StopBrowserThreads(Sender);
}

TNewWindowVerdict NewWindowVerdict(const TNewWindowAsk &Ask) {
  const bool intoQd = IsQdTarget(QUrl(Ask.Url));
  if (intoQd && !IsProgramOrigin(QUrl(Ask.Opener))) {
    return TNewWindowVerdict::Refused;
  }
  if (Ask.Filtered) {
    return TNewWindowVerdict::Blocked;
  }
  if (Ask.UserAction || Ask.CtrlHeld || (intoQd && Ask.OpenedUnasked < MaxUnaskedWindows)) {
    return TNewWindowVerdict::Open;
  }
  return TNewWindowVerdict::Blocked;
}

void TQDMainFrm5::WBNewWindow3Event(TQdWB *Sender, const QString &Url, const QString &Opener, bool UserInitiated,
                                    TQdWB *&Target) {
  Target = nullptr;
  TNewWindowAsk ask;
  ask.Url = Url;
  ask.Opener = Opener;
  ask.UserAction = UserInitiated;
  // Held now, as the keyboard tells (not as the last event had it).
  ask.CtrlHeld = QApplication::queryKeyboardModifiers() & Qt::ControlModifier;
  ask.Filtered = ExtensionManage().MatchFilter(Url);
  ask.OpenedUnasked = Sender->WindowsOpenedUnasked();
  const TNewWindowVerdict verdict = NewWindowVerdict(ask);
  if (verdict == TNewWindowVerdict::Refused) {
    return;  // a web page's way into the program's pages: no window, and nothing Ctrl would change
  }
  if (verdict == TNewWindowVerdict::Blocked) {
    // Discarded: never loaded, never in the background page. The status
    // line shows no text holding "://" (that is a link's), so the address
    // goes without its scheme.
    const qsizetype scheme = Url.indexOf(QLatin1String("://"));
    ShowStatusText(GetUIText(QStringLiteral("Hold Ctrl To Allow Pop Ad")) + QStringLiteral(":") +
                   (scheme < 0 ? Url : Url.mid(scheme + 3)));
    return;
  }
  const int after = FMainPage->Tabs()->ActiveTab();
  // The engine loads the new window's page into the tab's browser.
  if (TqdTabSheet *sheet = OpenInNewTab(QStringLiteral("about:blank"), Url, Opener, Sender->UserAgent(), after)) {
    Target = sheet->Browser();
  }
}

void TQDMainFrm5::WatchDownloads() {
  // The engine's own folder too, for a download accepted before this
  // window's handler ran.
  ProgramProfile()->setDownloadPath(FDownloadFolder.isEmpty() ? GetDownloadFolder() : FDownloadFolder);
  // Connected before any browser exists, so it names the file before the
  // browser control accepts the download.
  connect(ProgramProfile(), &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest *Download) {
    if (Download->isSavePageDownload()) {
      return;
    }
    const QString folder = FDownloadFolder.isEmpty() ? GetDownloadFolder() : FDownloadFolder;
    QDir().mkpath(folder);
    if (Download->state() == QWebEngineDownloadRequest::DownloadRequested) {
      Download->setDownloadDirectory(folder);
      Download->setDownloadFileName(UniqueDownloadName(folder, Download->suggestedFileName()));
    }
    QPointer<QWebEngineDownloadRequest> guard(Download);
    connect(Download, &QWebEngineDownloadRequest::receivedBytesChanged, this, [this, guard] {
      if (!guard || FClosing) {
        return;
      }
      const qint64 total = guard->totalBytes();
      ShowStatusText(guard->downloadFileName() + QLatin1Char(' ') +
                     (total > 0 ? QString::number(guard->receivedBytes() * 100 / total) + QLatin1Char('%')
                                : QString::number(guard->receivedBytes())));
    });
    connect(Download, &QWebEngineDownloadRequest::isFinishedChanged, this, [this, guard] {
      if (!guard || FClosing || !FTrayIcon) {
        return;
      }
      const bool done = guard->state() == QWebEngineDownloadRequest::DownloadCompleted;
      FTrayIcon->SetBalloonFlags(done ? bfInfo : bfError);
      FTrayIcon->SetBalloonTitle(guard->downloadFileName());
      FTrayIcon->SetBalloonHint(done ? guard->downloadDirectory() + QLatin1Char('/') + guard->downloadFileName()
                                     : guard->interruptReasonString());
      FTrayIcon->SetBalloonTimeout(3000);
      FTrayIcon->ShowBalloon();
    });
  });
}

void TQDMainFrm5::SetDownloadFolder(const QString &Folder) {
  FDownloadFolder = Folder;
  ProgramProfile()->setDownloadPath(Folder.isEmpty() ? GetDownloadFolder() : Folder);
}
