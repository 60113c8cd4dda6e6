// The main window as the host of the application event filter: the held
// context menu of the right strokes, the shortcuts' actions on the tabs and
// the page, the page properties, and the page events every browser of the
// window is wired for (the page drag, the window proxies' calls).
#include "shell/fMainEventHost.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <deque>

#include "common/uPublicDef.h"
#include "common/uPublicFuncLog.h"
#include "controls/qdAddress.h"
#include "controls/uQdTheme.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/fMain.h"
#include "shell/fMainDragDrop.h"
#include "shell/fMainEvents.h"
#include "shell/popup/fWindow.h"
#include "shell/qdPageControl.h"
#include "shell/popup/uQdWindowProxy.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebScripts.h"

namespace {

// The engine's context menu for the right strokes on a page. The engine
// asks for it after the press, often only after the release and, when the
// strokes come faster than the page answers, after later strokes: so each
// stroke waits for its own request, oldest first. A stroke still held takes
// its request and decides at its release; a released one shows the menu (a
// short stroke) or drops it (a gesture) when the request comes. A request
// for no stroke (the menu key) shows as the engine has it. A page that
// keeps its menu to itself never asks: its strokes are forgotten after a
// while.
struct TStroke {
  std::chrono::steady_clock::time_point At;
  bool Released = false;
  bool Show = false;
  bool Requested = false;
  QPointer<TQdWB> Browser;
  QPoint Position;
};
std::deque<TStroke> GStrokes;
constexpr std::chrono::seconds StrokeWaitsForItsMenu{5};

void ShowEngineMenu(TQdWB *Browser, QPoint Position) {
  if (!Browser || !Browser->lastContextMenuRequest()) {
    return;
  }
  QMenu *menu = Browser->createStandardContextMenu();
  menu->setObjectName(QStringLiteral("pageContextMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(Position);
}

void ForgetOldStrokes() {
  const auto now = std::chrono::steady_clock::now();
  while (!GStrokes.empty() && GStrokes.front().Released && now - GStrokes.front().At > StrokeWaitsForItsMenu) {
    GStrokes.pop_front();
  }
}

void HoldContextMenu() {
  ForgetOldStrokes();
  // A stroke whose release never came is over.
  for (auto it = GStrokes.begin(); it != GStrokes.end();) {
    if (it->Released) {
      ++it;
    } else if (it->Requested) {
      it = GStrokes.erase(it);
    } else {
      it->Released = true;
      it->Show = false;
      ++it;
    }
  }
  TStroke stroke;
  stroke.At = std::chrono::steady_clock::now();
  GStrokes.push_back(stroke);
}

void ReleaseContextMenu(bool Gesture) {
  if (GStrokes.empty() || GStrokes.back().Released) {
    return;
  }
  TStroke &stroke = GStrokes.back();
  stroke.Released = true;
  stroke.Show = !Gesture;
  if (stroke.Requested) {
    const QPointer<TQdWB> browser = stroke.Browser;
    const QPoint position = stroke.Position;
    const bool show = stroke.Show;
    GStrokes.pop_back();
    if (show) {
      ShowEngineMenu(browser, position);
    }
  }
}

// The engine asks for Sender's context menu: Handled keeps it from showing.
void ContextMenuRequested(TQdWB *Sender, QPoint Position, bool &Handled) {
  ForgetOldStrokes();
  auto stroke = std::find_if(GStrokes.begin(), GStrokes.end(), [](const TStroke &s) { return !s.Requested; });
  if (stroke == GStrokes.end()) {
    Handled = false;
    return;
  }
  if (!stroke->Released) {
    stroke->Requested = true;
    stroke->Browser = Sender;
    stroke->Position = Position;
    Handled = true;
    return;
  }
  Handled = !stroke->Show;
  GStrokes.erase(stroke);
}

class TMainEventHost : public QObject, public TAppEventHost {
 public:
  explicit TMainEventHost(TQDMainFrm5 *Main) : QObject(Main), FMain(Main) {}

  bool HasTab() const override { return FMain->MainPage() && FMain->MainPage()->Count() > 0; }
  bool IsFullScreen() const override { return FMain->FullScreen(); }
  bool CatchWordOn() const override { return FMain->CatchingWords(); }
  int ZoomPercent() const override {
    TQdWB *browser = Active();
    return browser ? browser->ZoomPercent() : 100;
  }
  void SetZoomPercent(int Percent) override {
    if (TQdWB *browser = Active()) {
      browser->SetZoomPercent(Percent);
      FMain->ShowTabStatusText(GetUIText(QStringLiteral("zoom")) + QLatin1Char(' ') +
                               QString::number(browser->ZoomPercent()) + QLatin1Char('%'));
    }
  }
  // Any press outside the address box closes its drop-down (whose list is a
  // window of the box's own).
  void ButtonDown(QObject *Target) override {
    TUrlEdit *edit = FMain->AddressEdit();
    if (!edit || !edit->DropDown()) {
      return;
    }
    for (auto *w = qobject_cast<QWidget *>(Target); w; w = w->parentWidget()) {
      if (w == edit) {
        return;
      }
    }
    edit->CloseDropDown();
  }
  void RightButtonDownOnPage() override { HoldContextMenu(); }
  // A tab's page or its render widget (pointers compared only: the render
  // widget is of a class of the engine's own).
  bool IsPageWidget(QObject *Target) const override {
    TqdMainPage *page = FMain->MainPage();
    for (int i = 0; page && i < page->Count(); ++i) {
      TQdWB *browser = page->GetBrowser(i);
      if (browser && (Target == browser || Target == browser->focusProxy())) {
        return true;
      }
    }
    return false;
  }
  void RunGesture(const QString &Name) override {
    ReleaseContextMenu(!Name.isEmpty());
    if (!Name.isEmpty()) {
      if (TQdWB *browser = Active()) {
        browser->CallPageFunction(QStringLiteral("onGesture"), {Variant(Name)}, {});
      }
    }
  }
  void RunShortcut(TShortcut Action) override;

 private:
  TQdWB *Active() const { return FMain->MainPage() ? FMain->MainPage()->ActiveBrowser() : nullptr; }
  int ActiveIndex() const {
    TqdMainPage *page = FMain->MainPage();
    return page ? page->IndexOfSheet(page->ActiveSheet()) : -1;
  }
  void StepTab(int Delta) {
    const int index = StepTabIndex(ActiveIndex(), FMain->MainPage()->Count(), Delta);
    if (index >= 0) {
      FMain->MainPage()->SetActiveTab(index);
    }
  }
  void SaveActivePage();
  TQDMainFrm5 *FMain;
};

void TMainEventHost::SaveActivePage() {
  QPointer<TQdWB> browser = Active();
  if (!browser) {
    return;
  }
  auto *dialog = new QFileDialog(FMain, QString(), QString(), QStringLiteral("*.html;*.htm"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->selectFile(browser->DocumentTitle() + QStringLiteral(".html"));
  QObject::connect(dialog, &QFileDialog::fileSelected, FMain, [browser](const QString &File) {
    if (browser && !File.isEmpty()) {
      browser->SaveAs(File);
    }
  });
  dialog->open();
}

void TMainEventHost::RunShortcut(TShortcut Action) {
  TqdMainPage *page = FMain->MainPage();
  TQdWB *browser = Active();
  switch (Action) {
    case TShortcut::None:
    case TShortcut::Nothing:
      break;
    case TShortcut::CloseAllTabs:
      // Each tab as by its close button, from the last: the pages are asked,
      // and the last one left goes home instead of closing.
      for (int i = page ? page->Count() - 1 : -1; i >= 0; --i) {
        if (i < page->Count()) {
          page->CloseTab(i);
        }
      }
      break;
    case TShortcut::ToggleDebug: {
      const int mode = NextDebugMode(DebugMode());
      SetDebugMode(mode);
      SettingInteger(QString(), QStringLiteral("DEBUG"), mode, true);
      FMain->ShowStatusText(GetUIText(mode ? QStringLiteral("DEBUG MODE OPEN, PLEASE REFRESH PAGE")
                                           : QStringLiteral("DEBUG MODE CLOSE, PLEASE REFRESH PAGE")));
      break;
    }
    case TShortcut::ReopenClosedTab: {
      const QString url = FMain->PopClosedTab();
      if (!url.isEmpty()) {
        FMain->OpenInNewTab(url, QString(), QString(), QString(), -1);
      }
      break;
    }
    case TShortcut::CaptureScreen:
      FMain->StartCatchScreen();
      break;
    case TShortcut::StartCatchWord:
      FMain->StartCatchWord();
      break;
    case TShortcut::StopCatchWord:
      FMain->StopCatchWord();
      break;
    case TShortcut::SaveCatchWord:
      // The window's save says itself whether it worked.
      FMain->SaveCatchWord();
      break;
    case TShortcut::ReloadAll:
      for (int i = 0; page && i < page->Count(); ++i) {
        if (TQdWB *each = page->GetBrowser(i)) {
          each->Refresh();
        }
      }
      break;
    case TShortcut::PreviousTab:
      if (HasTab()) {
        StepTab(-1);
      }
      break;
    case TShortcut::NextTab:
      if (HasTab()) {
        StepTab(1);
      }
      break;
    case TShortcut::PreviousTabRound:
    case TShortcut::NextTabRound:
      if (HasTab()) {
        const int index = CycleTabIndex(ActiveIndex(), page->Count(), Action == TShortcut::NextTabRound ? 1 : -1);
        if (index >= 0) {
          page->SetActiveTab(index);
        }
      }
      break;
    case TShortcut::Escape:
      if (browser) {
        browser->Stop();
      }
      break;
    case TShortcut::ToggleFullScreen:
      FMain->ToggleFullScreen();
      break;
    case TShortcut::CloseTab:
      if (HasTab()) {
        page->CloseTab(ActiveIndex());
      }
      break;
    case TShortcut::NewTab:
      FMain->OpenTab(QString());
      break;
    case TShortcut::CloseWindow:
      QTimer::singleShot(0, FMain, [main = QPointer<TQDMainFrm5>(FMain)] {
        if (main) {
          main->close();
        }
      });
      break;
    case TShortcut::PageProperties:
      if (browser) {
        ShowPageProperties(browser);
      }
      break;
    case TShortcut::DuplicateTab:
      if (browser) {
        FMain->OpenInNewTab(browser->LocationURL(), QString(), QString(), QString(), -1);
      }
      break;
    case TShortcut::Reload:
      if (browser) {
        browser->Refresh();
      }
      break;
    case TShortcut::SaveAs:
      SaveActivePage();
      break;
    case TShortcut::UnlockCopy:
      if (browser) {
        browser->UnlockCopy();
      }
      break;
  }
}

}  // namespace

void ShowPageProperties(TQdWB *Browser) {
  QPointer<TQdWB> browser = Browser;
  static const QString script = PageScript(QStringLiteral("qdpageproperties.js"));
  Browser->RunScript(script, [browser](const Variant &Value) {
    if (!browser) {
      return;
    }
    QStringList fields;
    try {
      for (const Variant &item : Value.ToList()) {
        fields << item.ToString();
      }
    } catch (const std::exception &) {
    }
    while (fields.size() < 5) {
      fields << QString();
    }
    // The engine writes the time as MM/DD/YYYY hh:mm:ss; shown in the
    // interface language's form.
    const QDateTime modified = QDateTime::fromString(fields[4], QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    fields[4] = modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : fields[4];
    const char *const labels[] = {"page title: %s", "page address: %s", "page type: %s", "page size: %s",
                                  "page modified: %s"};
    QStringList lines;
    for (int i = 0; i < 5; ++i) {
      lines << GetUIText(QString::fromLatin1(labels[i])).replace(QStringLiteral("%s"), fields[i]);
    }
    auto *box = new QMessageBox(QMessageBox::Information, GetUIText(QStringLiteral("page properties")),
                                lines.join(QLatin1Char('\n')), QMessageBox::Ok, browser->window());
    box->button(QMessageBox::Ok)->setText(GetUIText(QStringLiteral("yes")));
    box->setObjectName(QStringLiteral("pageProperties"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  });
}

TAppEventFilter *InstallAppEvents(TQDMainFrm5 *Main) {
  auto *host = new TMainEventHost(Main);
  auto *filter = new TAppEventFilter(*host, host);
  qApp->installEventFilter(filter);
  InstallDrops(Main);
  return filter;
}

namespace {

void AddProgramScript(TQdWB *Browser, const QString &Name, const QString &Source) {
  QWebEngineScript script;
  script.setName(Name);
  script.setSourceCode(Source);
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setRunsOnSubFrames(true);
  Browser->page()->scripts().insert(script);
}

}  // namespace

void WirePageEvents(TQdWB *Browser) {
  if (!Browser || Browser->property("qdPageEvents").toBool()) {
    return;
  }
  Browser->setProperty("qdPageEvents", true);
  AddObjectHolder(Browser);
  // After the channel's script, which defines window.external in that world.
  AddProgramScript(Browser, QStringLiteral("qdPageDrag"), PageScript(QStringLiteral("qdpagedrag.js")));
  Browser->AddMethodNames(
      {QStringLiteral("pagedrag"), QString::fromLatin1(TQdWindowProxy::CallName), QStringLiteral("windowwait")});
  TQdWB::TCallMethod api = std::move(Browser->OnCallMethod);
  Browser->OnCallMethod = [api = std::move(api)](TQdWB *Sender, const QString &Name, Variant &Result, int Count,
                                                 const TArrVar &Args) {
    // Reached from the program world of a frame or the main world of a
    // program page only: the main world of web frames has no channel.
    if (Name == QLatin1String("PAGEDRAG")) {
      // The window moves, resizes and maximises by program pages only: the
      // listener runs in every frame, so the caller's origin decides.
      const TQdCallContext *call = Sender->CurrentCall();
      if (Count < 1 || !call || !IsProgramOrigin(call->Origin)) {
        return;
      }
      const bool doubleClick = Count >= 2 && !Args.value(1).IsEmptyOrNull() && Args.value(1).ToBool();
      // A move the user starts ends full screen (the window system's own
      // moves, such as the full-screen slide, never do).
      auto *main = qobject_cast<TQDMainFrm5 *>(Sender->window());
      if (!doubleClick && main && main->FullScreen() &&
          DecidePageDrag(PageElementsFrom(Args.value(0))) != TPageDrag::None) {
        main->ToggleFullScreen();
      }
      WindowDragByPage(Sender, Args.value(0), doubleClick);
      return;
    }
    if (Name == QLatin1String("WINDOWWAIT")) {
      // The page's side of a modal window call: null while the window is open.
      int handle = 0;
      try {
        handle = Count >= 1 ? Args.value(0).ToInt() : 0;
      } catch (const std::exception &) {
        return;
      }
      const std::optional<int> answer = TWindowFrm::PollModal(handle, Sender);
      Result = answer ? Variant(*answer) : Variant::NullValue();
      return;
    }
    if (Name == QLatin1String("WINDOWCALL")) {
      if (Count >= 3) {
        TQdWindowProxy::CallMember(Args.value(0).ToString(), Sender, Args.value(1).ToString(),
                                   Args.value(2).ToString());
      }
      return;
    }
    if (api) {
      api(Sender, Name, Result, Count, Args);
    }
  };
  Browser->OnShowContextMenu = [](TQdWB *Sender, const QPoint &Position, bool &Handled) {
    ContextMenuRequested(Sender, Position, Handled);
  };
}
