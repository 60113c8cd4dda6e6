// The main window's start-up: the unit's initialisation (logs/init.log, the
// image readers, the tips), FormCreate with its logged steps, the status
// line, the qd: content of the program's own files, and the end of the run.
#include "shell/window/fMain.h"

#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImageReader>
#include <QMenu>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncLog.h"
#include "common/umd5.h"
#include "controls/qdGlassButton.h"
#include "controls/qdHint.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "platform/uPath.h"
#include "reader/uBookStoreWatch.h"
#include "reader/uReadThread.h"
#include "reader/uText2Speech.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/extension/uExtension.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/capture/fCatchWord.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/popup/fWindow.h"
#include "shell/services/uHotKey.h"
#include "shell/services/uIconThread.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uCookieMirror.h"
#include "shell/web/uQdHandler.h"
#include "shell/window/fMainEventHost.h"
#include "shell/window/fMainEvents.h"
#include "shell/window/qdPageControl.h"

namespace {

QStringList &TipList() {
  static QStringList tips;
  return tips;
}

qint64 SystemClock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return clock.elapsed();
}

}  // namespace

// --- the unit's initialisation ---

QString InitEnvironmentText() {
  const QString memory = QString::number(static_cast<double>(GetWorkingSetSize()) / 1048576.0);
  return QStringLiteral("[Environment]\r\nappname=") + AppName() + QStringLiteral("\r\nversion=") + AppVersion() +
         QStringLiteral("\r\napppath=") + AppDir() + QStringLiteral("\r\nextpath=") + ExtensionDir() +
         QStringLiteral("\r\nsyspath=") + SystemDir() + QStringLiteral("\r\nguid=") + md5(MachineId(), 8) +
         QStringLiteral("\r\ncpu=") + QString::number(QThread::idealThreadCount()) + QStringLiteral("\r\nmemoryuse=") +
         memory + QStringLiteral("M");
}

QStringList MissingImageReaders() {
  QStringList missing;
  const QList<QByteArray> formats = QImageReader::supportedImageFormats();
  for (const char *format : {"png", "jpeg"}) {
    if (!formats.contains(QByteArray(format))) {
      missing.append(QString::fromLatin1(format));
    }
  }
  return missing;
}

bool InitMainUnit(QString *Error) {
  try {
    savefile(AppDir() + QStringLiteral("logs/init.log"), QString());
  } catch (const std::exception &) {
    // A log that cannot be written does not stop the program.
  }
  WriteLog(QStringLiteral("\r\n") + InitEnvironmentText(), QStringLiteral("init"));
  WriteLog(QStringLiteral("init gdi."), QStringLiteral("init"));
  const QStringList missing = MissingImageReaders();
  if (!missing.isEmpty()) {
    const QString text = QStringLiteral("load gdiplus dll error:") + QStringLiteral("no image reader for ") +
                         missing.join(QStringLiteral(", "));
    WriteLog(text, QStringLiteral("init"));
    if (Error) {
      *Error = text;
    }
    return false;
  }
  WriteLog(QStringLiteral("init tips."), QStringLiteral("init"));
  QStringList &tips = TipList();
  tips.clear();
  QFile file(SystemDir() + QStringLiteral("tips.dat"));
  if (file.open(QIODevice::ReadOnly)) {
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF))) {
      text.remove(0, 1);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    tips = text.split(QLatin1Char('\n'));
    if (tips.size() > 1 && tips.last().isEmpty()) {
      tips.removeLast();
    }
  }
  if (tips.isEmpty()) {
    tips.append(QString());
  }
  WriteLog(QStringLiteral("initialization over."), QStringLiteral("init"));
  return true;
}

const QStringList &StartTips() {
  return TipList();
}

// --- the status line ---

QString CleanStatusText(const QString &Text) {
  QString text = Text.trimmed();
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  text.remove(QLatin1Char('\t'));
  return text;
}

QString StatusTextShown(const QString &Text, const QString &StatusTip) {
  const qsizetype link = Text.indexOf(QLatin1String("://"));
  if (Text.isEmpty() || Text == QLatin1String("hidden") ||
      Text.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive) || link > 0) {
    return StatusTip;
  }
  return CleanStatusText(Text) + QStringLiteral("   ");
}

// --- the window ---

TQDMainFrm5::TQDMainFrm5(TShellClock Clock) : FClock(Clock ? std::move(Clock) : TShellClock(SystemClock)) {
  FormCreate();
}

TQDMainFrm5::~TQDMainFrm5() {
  FClosing = true;
  // The provider goes with the window.
  DynamicProtocol().OnContent = nullptr;
  DynamicProtocol().OnFilter = nullptr;
  if (FTimer) {
    FTimer->stop();
  }
  if (FMainPage) {
    FMainPage->OnCloseTab = nullptr;
    FMainPage->OnTabChange = nullptr;
  }
  SetActiveBrowser(nullptr);
  // The catch-word note is a window of its own: it goes with this one.
  delete FCatchWord.Frm();
  if (FSpeech) {
    FSpeech->Stop();
  }
}

void TQDMainFrm5::LogStep(const QString &Step) {
  WriteLog(Step, QStringLiteral("init"));
}

void TQDMainFrm5::FormCreate() {
  LogStep(QStringLiteral("init form create."));
  QSize minimum(900, 580);
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    minimum = minimum.boundedTo(screen->availableGeometry().size());
  }
  setMinimumSize(minimum);
  resize(std::max(minimum.width(), 1024), std::max(minimum.height(), 700));
  setWindowState(Qt::WindowMaximized);
  FMainTimer.Start();
  // Every way out (the menus, the tray, the close prompt, the message)
  // stops at the test hook.
  FMainTimer.QuitHook = [this] {
    if (!OnQuit) {
      return false;
    }
    OnQuit();
    return true;
  };
  SetDebugMode(static_cast<quint16>(SettingInteger(QString(), QStringLiteral("DEBUG"), 0, false)));
  FMainTimer.SetTips(StartTips());

  LogStep(QStringLiteral("init global script."));
  if (TfsScript *global = fsGlobalScript()) {
    global->SetSyntaxType(QStringLiteral("js"));
  }
  LogStep(QStringLiteral("init webbrowser feature."));
  InitWebBrowserFeatures();

  LogStep(QStringLiteral("init qd protocol."));
  DynamicProtocol().SetScheme(QdScheme);
  FQdProvider = std::make_unique<TQdProvider>(ExtensionManage(), QdProviderFolders(), &FFileTextCache);
  DynamicProtocol().OnContent = [this](const QString &Url, QString &ContentType, QByteArray &Content) {
    return !FClosing && FQdProvider->GetSchemePageContent(Url, Content, &ContentType);
  };
  DynamicProtocol().OnFilter = [this](const QString &Url, bool &Claimed) { Claimed = FQdProvider->FilterUrl(Url); };
  DynamicProtocol().SetActive(true);
  WatchDownloads();
  // One cookie store for pages and script threads from here on.
  StartProgramCookieMirror();

  LogStep(QStringLiteral("init tray menu."));
  FTrayMenu = new QMenu(this);
  FTrayIcon = new TTrayIcon(this);
  FTrayIcon->SetIcon(QApplication::windowIcon());
  FTrayIcon->SetPopupMenu(FTrayMenu);
  FTrayIcon->SetVisible(true);
  connect(FTrayIcon, &TCustomTrayIcon::Click, this, [this] { FMainTimer.ToggleTray(); });

  LogStep(QStringLiteral("init system btns."));
  FTopPanel = new QWidget(this);
  FTopPanel->setObjectName(QStringLiteral("TopPanel"));
  CreateAddressBar();
  // The skin button stands in the window's corner, left of the caption's
  // own buttons, anchored to the right edge.
  FSkinCorner = new QWidget(this);
  FSkinCorner->setObjectName(QStringLiteral("SkinCorner"));
  if (TqdGlassButton *skin = AddToolButton(
          QStringLiteral("skin"), QStringLiteral("toolbar/skin.png"), 0, [this] { SkinBtnClick(); }, FSkinCorner)) {
    skin->setFixedSize(28, 20);
    skin->SetImageOffset(6);
    skin->SetLightHeight(20);
  }
  FUserPanel = new QWidget(this);
  FUserPanel->setObjectName(QStringLiteral("UserPanel"));
  FUserPanel->setGeometry(4, 4, 64, 64);

  LogStep(QStringLiteral("init pagecontrol."));
  FTabPanel = new QWidget(this);
  FPagePanel = new QWidget(this);
  FPagePanel->setObjectName(QStringLiteral("pagePanel"));
  FMainPage = new TqdMainPage(this, FPagePanel, FTabPanel);
  TqdTabs *tabs = FMainPage->Tabs();
  TqdTabColors colors = tabs->Colors();
  colors.LevelTabActive = 240;
  colors.LevelTabHot = 210;
  colors.LevelTabInActive = 180;
  colors.ColorBrdActive = colors.ColorBrdHot = colors.ColorBrdInActive = QColor(0x80, 0x80, 0x80);
  tabs->SetColors(colors);
  tabs->SetImages(GetIconList());
  tabs->SetShowImages(true);
  tabs->OnGetImageIndex = [this](TqdTabs *, int Tab, int &Index) {
    if (TqdTabSheet *sheet = FMainPage->GetSheet(Tab)) {
      Index = sheet->ImageIndex;
    }
  };
  tabs->OnPopmenu = [this](TqdTabs *, Qt::KeyboardModifiers, int, int) { ShowTabMenu(QCursor::pos()); };
  FMainPage->OnCloseTab = [this](TqdMainPage *, int Index, bool &Close) { TabCloseQuery(Index, Close); };
  FMainPage->OnAddClick = [this](TqdMainPage *) { NewBlankTab(); };
  FMainPage->OnTabChange = [this](TqdMainPage *) { TabChanged(); };
  FMainPage->OnMouseDown = [this](TqdMainPage *, QMouseEvent *Event) { TabStripMouseDown(Event); };
  FMainPage->OnStatusTextChange = [](TqdTabSheet *, const QString &) {};
  FMainPage->OnTitleChange = [this](TQdWB *Browser, QString &Title) {
    WBTitleChangeEvent(TqdMainPage::SheetOfBrowser(Browser), Title);
  };

  LogStep(QStringLiteral("init user webbrowser."));
  FUserBrowser = new TQdWB(FUserPanel);
  FUserBrowser->setGeometry(1, 1, FUserPanel->width() - 2, FUserPanel->height() - 2);
  // Out of sight until its page loads (NavigateUserPage): a view on show
  // starts a renderer for its empty document beside the home page's.
  FUserBrowser->hide();
  WireBrowser(FUserBrowser);
  FUserBrowser->OnProgressChange = nullptr;
  FUserBrowser->OnCommandStateChange = nullptr;
  // The user page's mark counts the shelf's books: it hears of every book
  // made or removed, by whatever way.
  FBookStoreWatch = new TBookStoreWatch(this);
  FBookStoreWatch->OnChanged = [this] {
    if (FUserBrowser) {
      FUserBrowser->CallPageFunction(QStringLiteral("QDBooksChanged"), {}, {});
    }
  };
  CreateStatusBar();
  AlignTopBar();

  LogStep(QStringLiteral("init hint control."));
  FHint = new TQdHint(this);
  FHint->SetParseLinks(true);
  FHint->SetTipAlignment(taBottomMiddle);
  FHint->SetShowCloseButton(true);
  FHint->SetVisibleTime(0);
  FHint->SetDelayTime(0);
  FShowOrTrayBtn = FTrayMenu->addAction(GetUIText(QStringLiteral("hide")) + QStringLiteral("(&W)"), this,
                                        [this] { FMainTimer.ToggleTray(); });
  FTrayMenu->addAction(GetUIText(QStringLiteral("quit")) + QStringLiteral("(&C)"), this,
                       [this] { FMainTimer.QuitApplication(); });

  LogStep(QStringLiteral("refresh extension"));
  InitShellMenus();
  RefreshExtesnion();

  LogStep(QStringLiteral("init background page."));
  try {
    // Its page loads after the home page's first paint (AfterFirstPaint), so
    // that its renderer does not start beside the home page's.
    FBackgroundBrowser = CreateHiddenBrowser(QString());
  } catch (const std::exception &e) {
    WriteLog(QStringLiteral("background page:") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
  // A window whose home page never paints (another home, none) loads it all
  // the same.
  QTimer::singleShot(AfterFirstPaintBoundMs, this, [this] { AfterFirstPaint(); });

  LogStep(QStringLiteral("reg hot key"));
  try {
    RegisterF10HotKey();
  } catch (const std::exception &e) {
    WriteLog(QStringLiteral("hot key:") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }

  // Application events: shortcuts, gestures, Ctrl+wheel zoom, drops.
  InstallAppEvents(this);

  FTimer = new QTimer(this);
  FTimer->setInterval(1000);
  connect(FTimer, &QTimer::timeout, this, [this] { FMainTimer.GtimerTimer(); });
  FSpeech = std::make_unique<TWeb2Speech>();
  // Script threads and speech report to their pages.
  InitScriptCallbacks();
}

void TQDMainFrm5::StartTimer() {
  // The first tick opens the pages: it runs as soon as the event loop does,
  // not a second later; the next ones follow every second.
  QTimer::singleShot(0, this, [this] {
    FTimer->start();
    FMainTimer.GtimerTimer();
  });
}

void TQDMainFrm5::AfterFirstPaint() {
  if (FAfterFirstPaint || FClosing) {
    return;
  }
  FAfterFirstPaint = true;
  // In the order the first tick asked for them.
  if (!FUserPageUrl.isEmpty()) {
    LogStep(QStringLiteral("load user page."));
    NavigateUserPage(std::exchange(FUserPageUrl, QString()));
  }
  if (std::exchange(FUpdateAfterPaint, false)) {
    LogStep(QStringLiteral("start update check."));
    StartUpdate();
  }
  LogStep(QStringLiteral("load background page."));
  if (FBackgroundBrowser) {
    const bool page = QFileInfo::exists(SystemDir() + QStringLiteral("blank/background.htm"));
    LoadHiddenBrowser(FBackgroundBrowser,
                      page ? QdScheme + QStringLiteral(":blank/background.htm") : QStringLiteral("about:blank"));
  }
}

void TQDMainFrm5::InitWebBrowserFeatures() {
  // The old engine's registry features and emulation modes have no
  // counterpart in this engine.
  WriteLog(QStringLiteral("webbrowser features skipped: the engine has no registry features"), QStringLiteral("init"));
}

void TQDMainFrm5::RegisterF10HotKey() {
  if (!FHotKey) {
    FHotKey = new THotKey(this);
    connect(FHotKey, &THotKey::Activated, this, [this] { FMainTimer.ToggleTray(); });
  }
  // Unavailable (no X11) is logged by the hot key itself and shown nowhere.
  if (FHotKey->Register() == THotKey::hkBusy && FTrayIcon) {
    FTrayIcon->SetBalloonFlags(bfInfo);
    FTrayIcon->SetBalloonTimeout(2000);
    FTrayIcon->SetBalloonTitle(GetUIText(QStringLiteral("tip")));
    FTrayIcon->SetBalloonHint(GetUIText(QStringLiteral("register F10 Hotkey failure!")));
    FTrayIcon->ShowBalloon();
  }
}

void TQDMainFrm5::AlignTopBar() {
  // In full screen the rows above the page move up by the slide's offset and
  // the status bar down by its share, so that nothing lies over the page and
  // the page fills the window once the toolbar is out.
  const int up = FFullScreen ? std::clamp(-FSlideOffset, 0, PageTop) : 0;
  const int down = up * StatusBarHeight / PageTop;
  const int user = FUserPanel ? FUserPanel->width() : 0;
  if (FUserPanel) {
    FUserPanel->move(4, 4 - up);
  }
  if (FTabPanel) {
    FTabPanel->setGeometry(user + 10, -up, std::max(100, width() - user - 10 - 124), 34);
  }
  if (FSkinCorner) {
    FSkinCorner->setGeometry(width() - 120, 1 - up, 28, 20);
    FSkinCorner->raise();
  }
  if (FTopPanel) {
    FTopPanel->setGeometry(user + 8, 36 - up, std::max(100, width() - user - 16), 30);
  }
  const int margin = FFullScreen ? 0 : 5;
  const int pageTop = PageTop - up;
  if (FPagePanel) {
    FPagePanel->setGeometry(margin, pageTop, std::max(100, width() - 2 * margin),
                            std::max(100, height() - pageTop - (StatusBarHeight - down)));
  }
  if (FStatusPanel) {
    FStatusPanel->setGeometry(1, height() - StatusBarHeight + down, width() - 8, 28);
  }
  // The caption strip's glyphs move with the rows.
  update(0, 0, width(), PageTop);
}

void TQDMainFrm5::resizeEvent(QResizeEvent *Event) {
  TqdForm::resizeEvent(Event);
  AlignTopBar();
  if (FHint && FHint->IsShowing()) {
    FHint->ShowAligned(FHint->TipAlignment());
  }
}

void TQDMainFrm5::CreateStatusBar() {
  FStatusPanel = new TqdPanel(this);
  FStatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  FStatusPanel->setGeometry(1, height() - StatusBarHeight, width() - 8, 28);
  FStatusPanel->setContentsMargins(5, 3, 0, 3);
  FStatusPanel->SetStyle(vgSimple);
  FStatusPanel->SetOpacity(0);
  FStatusPanel->SetCaptionOffsetX(35);
  FStatusPanel->SetCaptionOffsetY(6);
  FStatusTextPanel = new TqdPanel(FStatusPanel);
  FStatusTextPanel->setObjectName(QStringLiteral("StatusTextPanel"));
  auto *layout = new QVBoxLayout(FStatusPanel);
  layout->setContentsMargins(5, 3, 0, 3);
  layout->addWidget(FStatusTextPanel);
  FStatusTextPanel->SetStyle(vgSimple);
  FStatusTextPanel->SetOpacity(0);
  FStatusTextPanel->SetCaptionHtml(true);
  FStatusTextPanel->SetCaptionAlign(caRight);
  FStatusTextPanel->SetCaptionOffsetY(2);
  ApplyStatusTextColor();
  connect(FStatusTextPanel, &TqdPanel::LinkClicked, this, &TQDMainFrm5::StatusTextLinkClick);
}

void TQDMainFrm5::ApplyTheme() {
  if (TqdPanel *caption = CaptionPanel()) {
    caption->hide();
  }
  TqdForm::ApplyTheme();
  ApplyStatusTextColor();
}

void TQDMainFrm5::ApplyStatusTextColor() {
  if (!FStatusTextPanel) {
    return;
  }
  // A skin without a status colour has its status line in its text colour,
  // which it chose to read on its own background.
  QPalette palette = FStatusTextPanel->palette();
  palette.setColor(QPalette::WindowText, QdTheme().GetQColor(QStringLiteral("status_text"),
                                                             QdTheme().GetQColor(QStringLiteral("word"), Qt::black)));
  FStatusTextPanel->setPalette(palette);
}

void TQDMainFrm5::ShowTabStatusText(const QString &Text) {
  ShowStatusText(Text);
  FTabStatusSheet = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  FTabStatusText = StatusText().trimmed();
}

QString TQDMainFrm5::StatusText() const {
  return FStatusTextPanel ? FStatusTextPanel->Caption() : QString();
}

void TQDMainFrm5::ShowStatusText(const QString &Text) {
  if (!FStatusTextPanel) {
    return;
  }
  const QString shown = StatusTextShown(Text, FStatusTip);
  if (shown.trimmed() == FStatusTextPanel->Caption().trimmed()) {
    return;
  }
  FStatusTextPanel->SetCaption(QStringLiteral("    ") + shown);
  if (FStatusPanel && FStatusPanel->isHidden()) {
    FStatusPanel->show();
    FStatusPanel->raise();
  }
  FMainTimer.StatusTextChanged();
}

// --- the qd: scheme ---

TQdProviderFolders TQDMainFrm5::QdProviderFolders() {
  return TQdProviderFolders{AppDir(),
                            SystemDir(),
                            DataDir() + QStringLiteral("cache/"),
                            AppDir() + QStringLiteral("skin/"),
                            {AppDir() + QStringLiteral("book/"), TReadThread::UrlStoreDir()}};
}

bool TQDMainFrm5::GetSchemePageContent(const QString &Url, QString &ContentType, QByteArray &Content) {
  TQdProvider provider(ExtensionManage(), QdProviderFolders(), nullptr);
  return provider.GetSchemePageContent(Url, Content, &ContentType);
}

// --- what the timer and the exit need ---

void TQDMainFrm5::SetTrayMenuCaption(const QString &Caption) {
  if (FShowOrTrayBtn) {
    FShowOrTrayBtn->setText(Caption);
  }
}

void TQDMainFrm5::NavigateUserPage(const QString &Url) {
  // Before the home page's first paint the address waits (AfterFirstPaint):
  // the user page's renderer would start beside the home page's.
  if (!FAfterFirstPaint) {
    FUserPageUrl = Url;
    return;
  }
  if (FUserBrowser) {
    FUserBrowser->show();
    FUserBrowser->NavigateWithReferer(Url, Url, QByteArray());
  }
}

int TQDMainFrm5::TabCount() const {
  return FMainPage ? FMainPage->Count() : 0;
}

void TQDMainFrm5::QueryTabClose(int Index, std::function<void(bool Keep)> Answer) {
  AskOnClose(FMainPage->GetSheet(Index), std::move(Answer));
}

void TQDMainFrm5::RemoveTab(int Index) {
  StopBrowserThreads(FMainPage->GetBrowser(Index));
  FMainPage->RemoveTab(Index, true);
}

void TQDMainFrm5::ShowStatusTip(const QString &Tip) {
  SetStatusTip(Tip);
  ShowStatusText(Tip);
}

void TQDMainFrm5::StopSpeech() {
  if (FSpeech) {
    FSpeech->Stop();
    FSpeech.reset();
  }
}

void TQDMainFrm5::ProcessSpeechEvents() {
  if (FSpeech) {
    FSpeech->ProcessEvents();
  }
}

void TQDMainFrm5::ReleaseHotKey() {
  if (FHotKey) {
    FHotKey->Unregister();
  }
}

void TQDMainFrm5::ReloadSystem() {
  RefreshExtesnion();
  FFileTextCache.clear();
}

void TQDMainFrm5::ServeEvents(int WaitMs) {
  QCoreApplication::processEvents(QEventLoop::AllEvents, WaitMs);
}

void TQDMainFrm5::CloseStores() {
  FClosing = true;
  FTimer->stop();
  // Pop-up windows and icon fetches end before the browsers and the profile.
  for (TWindowFrm *window : TWindowFrm::Windows()) {
    window->ForceClose();
  }
  TIconThreadManage::StopAll();
  CloseAllTabs();
  SetActiveBrowser(nullptr);
  for (TQdWB *browser : {std::exchange(FUserBrowser, nullptr), std::exchange(FBackgroundBrowser, nullptr)}) {
    if (browser) {
      browser->FreeWhenIdle(browser);
    }
  }
  // The sheets and browsers go by deleteLater, before the profile; one whose
  // page is in a call (the exit may run inside its wait) goes once the call
  // has returned, and the profile after it (the program's end).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  StopProgramCookieMirror();
  DynamicProtocol().SetActive(false);
  FreeProgramProfile();
  FreePublicDef();
}

void TQDMainFrm5::EndProcess(int ExitCode, bool ThreadsLive) {
  EndMainWindowProcess(ExitCode, ThreadsLive);
}

// --- the window's events ---

bool TQDMainFrm5::event(QEvent *Event) {
  if (FMainTimer.HandleEvent(Event)) {
    return true;
  }
  if (Event->type() == QEvent::ToolTip) {
    const auto *help = static_cast<QHelpEvent *>(Event);
    if (CaptionToolTip(help->pos(), help->globalPos())) {
      return true;
    }
  }
  return TqdForm::event(Event);
}

void TQDMainFrm5::closeEvent(QCloseEvent *Event) {
  // The exit sequence ends the event loop itself; the window is freed by
  // the program's main.
  Event->ignore();
  FMainTimer.FormCloseQuery();
}
