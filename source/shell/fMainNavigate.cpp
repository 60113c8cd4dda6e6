// The navigation events of the window's browsers: before a navigation, a
// completed document, reloads, new windows and pop-ups, downloads, page
// dialogs, load errors and script errors.
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncUrl.h"
#include "controls/fShowMessage.h"
#include "controls/uQdTheme.h"
#include "controls/uTray.h"
#include "script/host/extension/uExtension.h"
#include "shell/fMain.h"
#include "shell/fMainExtension.h"
#include "shell/uIconThread.h"
#include "shell/qdPageControl.h"
#include "shell/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uWebEngine.h"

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

}  // namespace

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
  Browser->OnNewWindow3 = [this](TQdWB *Sender, const QString &Url, const QString &Opener, bool UserInitiated,
                                 TQdWB *&Target) { WBNewWindow3Event(Sender, Url, Opener, UserInitiated, Target); };
  Browser->OnShowMessage = [](TQdWB *, const QString &Text, const QString &Caption, int Type, int &Result,
                              bool &Handled) {
    // Every type is shown once, by the program's box.
    Handled = true;
    if (IsQuestion(Type)) {
      Result = ShowMessageBox(Text, Caption) == mrYes ? 1 : 0;
    } else {
      ShowMessageBox(Text, Caption, nullptr, QString(), QString(), QStringLiteral("hide"));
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
  Sender->SetHostCSS(HostCssFor(Url));
  // The site's icon: at once when its file is there, else when its fetch
  // ends (if the tab is still on that site then).
  SetAddressIcon(QStringLiteral("page"), -1);
  const QString icon = TIconThreadManage::GetIcon(
      Url, [main = QPointer<TQDMainFrm5>(this)](const QString &Page, const QString &File) {
        if (main) {
          ShowSiteIcon(main, Page, File);
        }
      });
  if (!icon.isEmpty()) {
    ShowSiteIcon(this, Url, icon);
  }
  // Every top-frame navigation ends the threads and speech of the page
  // that goes (a move within the document is no navigation here).
  StopBrowserThreads(Sender);
  if (Sender == ActiveBrowser()) {
    SetAddressText(Url);
    SetReloadButtonBusy(true);
  }
}

void TQDMainFrm5::WBdocumentCompleteEvent(TQdWB *Sender, const TQdFrame &Frame, const QString &Url) {
  if (FClosing) {
    return;
  }
  if (Frame.Top && Sender == ActiveBrowser()) {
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
    if (isURL(Url)) {
      AddUrlHistory(Url, Sender->DocumentTitle());
    }
  } catch (const std::exception &e) {
    WriteLog(QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
  RefreshBtnStatus();
}

void TQDMainFrm5::WBRefreshEvent(TQdWB *Sender) {
  StopBrowserThreads(Sender);
  const TqdTabSheet *sheet = TqdMainPage::SheetOfBrowser(Sender);
  Sender->SetHostCSS(HostCssFor(sheet ? sheet->GetInfo(QStringLiteral("URL")) : QString()));
}

void TQDMainFrm5::WBNewWindow3Event(TQdWB *Sender, const QString &Url, const QString &Opener, bool UserInitiated,
                                    TQdWB *&Target) {
  Target = nullptr;
  const bool ctrl = QApplication::keyboardModifiers() & Qt::ControlModifier;
  const bool allowed = UserInitiated || ctrl || Url.startsWith(QLatin1String("qd:"), Qt::CaseInsensitive);
  if (!allowed || ExtensionManage().MatchFilter(Url)) {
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
