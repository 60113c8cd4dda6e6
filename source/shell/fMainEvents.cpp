#include "shell/fMainEvents.h"

#include <cxxabi.h>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <typeinfo>

#include "common/uPublicDef.h"
#include "common/uPublicFuncLog.h"
#include "controls/fNormal.h"
#include "controls/qdAddress.h"
#include "controls/qdTabs.h"
#include "controls/uQdTheme.h"
#include "reader/uReadThread.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/fMain.h"
#include "shell/popup/fWindow.h"
#include "shell/popup/uQdWindowProxy.h"
#include "shell/qdPageControl.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"

int GetGestureDirection(int dx, int dy) {
  const bool vertical = std::abs(dy) > GestureThreshold;
  const bool horizontal = std::abs(dx) > GestureThreshold;
  if (vertical && horizontal) {
    if (dy < 0) {
      return dx > 0 ? 2 : 8;
    }
    return dx > 0 ? 4 : 6;
  }
  if (vertical) {
    return dy < 0 ? 1 : 5;
  }
  if (horizontal) {
    return dx < 0 ? 7 : 3;
  }
  return 0;
}

QString GestureName(int direction) {
  static const char *const names[] = {"u", "ur", "r", "dr", "d", "dl", "l", "ul"};
  if (direction < 1 || direction > 8) {
    return QString();
  }
  return QString::fromLatin1(names[direction - 1]);
}

bool IsFormControlTag(const QString &TagName) {
  for (const char *tag : {"INPUT", "SELECT", "BUTTON"}) {
    if (TagName.compare(QLatin1String(tag), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

struct TWalk {
  bool FormControl = false;
  bool Drag = false;
  QString Cursor;
};

TWalk WalkPage(const QList<TPageElement> &Chain) {
  TWalk walk;
  for (const TPageElement &element : Chain) {
    if (IsFormControlTag(element.Tag)) {
      walk.FormControl = true;
      return walk;
    }
    if (!element.HasMove) {
      continue;
    }
    walk.Cursor = element.Cursor.toLower();
    if (element.Move == QLatin1String("0")) {
      break;
    }
    if (element.Move == QLatin1String("1")) {
      walk.Drag = true;
      break;
    }
  }
  return walk;
}

}  // namespace

TPageDrag DecidePageDrag(const QList<TPageElement> &Chain) {
  const TWalk walk = WalkPage(Chain);
  if (walk.FormControl) {
    return TPageDrag::None;
  }
  if (walk.Drag) {
    return TPageDrag::Move;
  }
  if (walk.Cursor == QLatin1String("se-resize") || walk.Cursor == QLatin1String("nw-resize")) {
    return TPageDrag::Resize;
  }
  return TPageDrag::None;
}

bool DecidePageMaximize(const QList<TPageElement> &Chain) {
  const TWalk walk = WalkPage(Chain);
  return !walk.FormControl && walk.Drag;
}

TCaptionZone CaptionStripZone(QPoint Point, int WindowWidth, QRect UserPanel, bool FullScreen) {
  const int x = Point.x();
  const int y = Point.y();
  if (y < 0 || y > 17) {
    const bool aboveInside = y < UserPanel.top() && x < UserPanel.left() + UserPanel.width();
    const bool leftInside = x < UserPanel.left() && y < UserPanel.top() + UserPanel.height();
    return aboveInside || leftInside ? TCaptionZone::Drag : TCaptionZone::None;
  }
  const int fromRight = WindowWidth - x;
  if (fromRight > 64 && fromRight <= 88) {
    return TCaptionZone::Tray;
  }
  if (fromRight > 41 && fromRight <= 65 && FullScreen) {
    return TCaptionZone::LeaveFullScreen;
  }
  if (fromRight > 0 && fromRight <= 41) {
    return TCaptionZone::Close;
  }
  return TCaptionZone::None;
}

QRect CaptionZoneRect(TCaptionZone Zone, int WindowWidth) {
  switch (Zone) {
    case TCaptionZone::Tray:
      return QRect(WindowWidth - 88, 0, 24, 18);
    case TCaptionZone::LeaveFullScreen:
      return QRect(WindowWidth - 64, 0, 23, 18);
    case TCaptionZone::Close:
      return QRect(WindowWidth - 41, 0, 41, 18);
    case TCaptionZone::None:
    case TCaptionZone::Drag:
      break;
  }
  return QRect();
}

int ZoomAfterWheel(int ZoomPercent, int AngleDeltaY) {
  if (AngleDeltaY > 0) {
    return ZoomPercent + 5;
  }
  if (AngleDeltaY < 0) {
    return ZoomPercent - 5;
  }
  return ZoomPercent;
}

int NextDebugMode(int DebugMode) {
  return DebugMode != 0 ? 0 : 1;
}

int StepTabIndex(int Index, int Count, int Delta) {
  const int next = Index + Delta;
  return next >= 0 && next < Count ? next : -1;
}

int CycleTabIndex(int Index, int Count, int Delta) {
  if (Count <= 0 || Index < 0 || Index >= Count) {
    return -1;
  }
  return ((Index + Delta) % Count + Count) % Count;
}

bool IsBookTextFile(const QString &Path) {
  return Path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

bool DroppedTextOpensTab(const QString &Text) {
  return !Text.trimmed().isEmpty() && !Text.contains(QLatin1String("version:"), Qt::CaseInsensitive);
}

QString DroppedTextTarget(const QString &Text) {
  if (!DroppedTextOpensTab(Text)) {
    return QString();
  }
  const QString text = PasteIntoText(QString(), 0, 0, Text).Inserted.trimmed();
  const QString target = AddressNavigationTarget(text);
  if (target.isEmpty()) {
    return SearchPageAddress(text, AddressSearchKind);
  }
  const QString scheme = QUrl(target).scheme().toLower();
  for (const char *allowed : {"http", "https", "qd", "about"}) {
    if (scheme == QLatin1String(allowed)) {
      return target;
    }
  }
  return QString();
}

quint8 ShortcutModifiers(Qt::KeyboardModifiers Modifiers) {
  quint8 held = smNone;
  if (Modifiers & Qt::ControlModifier) {
    held |= smCtrl;
  }
  if (Modifiers & Qt::AltModifier) {
    held |= smAlt;
  }
  if (Modifiers & Qt::ShiftModifier) {
    held |= smShift;
  }
  return held;
}

const TShortcutRow *FindShortcut(int Key, quint8 Modifiers) {
  for (const TShortcutRow &row : ShortcutRows) {
    if (row.Modifiers == Modifiers && (row.Key == Key || row.Key == 0)) {
      return &row;
    }
  }
  return nullptr;
}

TShortcut CatchWordShortcut(quint8 Modifiers, int Key) {
  // The press of Ctrl or Alt itself counts as held: the window system may
  // report a modifier's own press without its flag.
  if ((Modifiers & smCtrl) || Key == Qt::Key_Control) {
    return TShortcut::StopCatchWord;
  }
  if ((Modifiers & smAlt) || Key == Qt::Key_Alt) {
    return TShortcut::SaveCatchWord;
  }
  return TShortcut::None;
}

TShortcutDecision DecideShortcut(int Key, Qt::KeyboardModifiers Modifiers, bool CatchWordOn, bool FullScreen) {
  const quint8 held = ShortcutModifiers(Modifiers);
  if (CatchWordOn) {
    const TShortcut action = CatchWordShortcut(held, Key);
    if (action != TShortcut::None) {
      return {action, true};
    }
  }
  // A modifier alone is no shortcut of the table.
  if (Key == Qt::Key_Control || Key == Qt::Key_Alt || Key == Qt::Key_Shift || Key == Qt::Key_Meta) {
    return {};
  }
  const TShortcutRow *row = FindShortcut(Key, held);
  if (!row) {
    return {};
  }
  if (row->Action == TShortcut::Escape) {
    return FullScreen ? TShortcutDecision{TShortcut::ToggleFullScreen, true}
                      : TShortcutDecision{TShortcut::Escape, false};
  }
  return {row->Action, row->Handled};
}

TAppEventFilter::TAppEventFilter(TAppEventHost &Host, QObject *parent) : QObject(parent), FHost(Host) {}

bool TAppEventFilter::Key(QEvent *Event) {
  auto *key = static_cast<QKeyEvent *>(Event);
  if (!(key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) && key->key() != Qt::Key_Alt &&
      key->key() != Qt::Key_Control) {
    FCatchKeyHeld = TShortcut::None;  // neither is held: a release went elsewhere
  }
  const TShortcutDecision decision =
      DecideShortcut(key->key(), key->modifiers(), FHost.CatchWordOn(), FHost.IsFullScreen());
  if (decision.Action == TShortcut::None && !decision.Handled) {
    return false;
  }
  if (Event->type() == QEvent::ShortcutOverride) {
    // Claims the key from the window's own shortcuts; the action runs on
    // the key press that follows.
    if (decision.Handled) {
      Event->accept();
    }
    return false;
  }
  const bool catchKey = decision.Action == TShortcut::SaveCatchWord || decision.Action == TShortcut::StopCatchWord;
  if (catchKey) {
    // One hold of Alt saves the note once.
    if (FCatchKeyHeld == decision.Action || key->isAutoRepeat()) {
      return decision.Handled;
    }
    FCatchKeyHeld = decision.Action;
  }
  if (decision.Action != TShortcut::None) {
    FHost.RunShortcut(decision.Action);
  }
  return decision.Handled;
}

namespace {
QPoint GLastLeftPress(-1, -1);
}  // namespace

QPoint LastLeftPress() {
  return GLastLeftPress;
}

bool TAppEventFilter::eventFilter(QObject *Watched, QEvent *Event) {
  // The type first: objects being built or destroyed get other events, and
  // only widgets' input counts (Qt sends input to the window, then the widget).
  switch (Event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
      // Asked of the meta-object, never of Watched itself: the filter sees
      // objects of the engine's own classes, whose type information the
      // undefined-behaviour checker cannot read from their vtables.
      if (!QWidget::staticMetaObject.cast(Watched)) {
        return false;
      }
      break;
    default:
      return false;
  }
  switch (Event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
      return Key(Event);
    case QEvent::KeyRelease: {
      const int key = static_cast<QKeyEvent *>(Event)->key();
      if (key == Qt::Key_Alt || key == Qt::Key_Control || key == Qt::Key_AltGr || key == Qt::Key_Meta) {
        FCatchKeyHeld = TShortcut::None;
      }
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
        FHost.ButtonDown(Watched);
      }
      if (mouse->button() == Qt::RightButton && FHost.IsPageWidget(Watched)) {
        FGesture = true;
        FGestureStart = mouse->globalPosition().toPoint();
        FHost.RightButtonDownOnPage();
      } else if (mouse->button() == Qt::LeftButton) {
        FGesture = false;
        GLastLeftPress = mouse->globalPosition().toPoint();
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      if (mouse->button() != Qt::RightButton || !FGesture) {
        return false;
      }
      FGesture = false;
      const QPoint moved = mouse->globalPosition().toPoint() - FGestureStart;
      FGestureStart = QPoint(-1, -1);
      if (!FHost.HasTab()) {
        return true;
      }
      FHost.RunGesture(GestureName(GetGestureDirection(moved.x(), moved.y())));
      return true;
    }
    case QEvent::Wheel: {
      auto *wheel = static_cast<QWheelEvent *>(Event);
      if (!(wheel->modifiers() & Qt::ControlModifier) || !FHost.HasTab()) {
        return false;
      }
      const int step = wheel->angleDelta().y();
      if (step != 0) {
        FHost.SetZoomPercent(ZoomAfterWheel(FHost.ZoomPercent(), step));
      }
      return true;
    }
    default:
      return false;
  }
}

// --- The main window's events ---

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

// The window and its tab strip take files and text.
class TDropFilter : public QObject {
 public:
  explicit TDropFilter(TQDMainFrm5 *Main) : QObject(Main), FMain(Main) {}
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
      auto *drag = static_cast<QDropEvent *>(Event);
      if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) {
        // Always a copy: a dropped file stays where it is.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
      }
      return false;
    }
    if (Event->type() != QEvent::Drop) {
      return false;
    }
    auto *drop = static_cast<QDropEvent *>(Event);
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    const QMimeData *data = drop->mimeData();
    QStringList files;
    QString link;
    for (const QUrl &url : data->urls()) {
      if (url.isLocalFile()) {
        files << url.toLocalFile();
      } else if (link.isEmpty()) {
        link = url.toString(QUrl::FullyEncoded);
      }
    }
    // A link dragged from a page carries its words as text: the link first.
    if (!files.isEmpty()) {
      DropFilesOnMain(FMain, files);
    } else if (!link.isEmpty()) {
      DropTextOnMain(FMain, link);
    } else if (data->hasText()) {
      DropTextOnMain(FMain, data->text());
    }
    return true;
  }

 private:
  TQDMainFrm5 *FMain;
};

}  // namespace

void ShowPageProperties(TQdWB *Browser) {
  QPointer<TQdWB> browser = Browser;
  Browser->RunScript(
      QStringLiteral("[document.title, location.href, document.contentType, "
                     "document.documentElement ? document.documentElement.outerHTML.length : 0, "
                     "document.lastModified]"),
      [browser](const Variant &Value) {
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

void DropFilesOnMain(TQDMainFrm5 *Main, const QStringList &Files) {
  for (const QString &file : Files) {
    if (!IsBookTextFile(file)) {
      continue;
    }
    QString id;
    try {
      id = TReadThread::ImportBook(file);
    } catch (const std::exception &e) {
      Main->ShowStatusText(QString::fromUtf8(e.what()));
      continue;
    }
    if (id.isEmpty()) {
      continue;
    }
    Main->OpenReaderPage(id, QStringLiteral("url"), true);
  }
}

void DropTextOnMain(TQDMainFrm5 *Main, const QString &Text) {
  const QString target = DroppedTextTarget(Text);
  if (!target.isEmpty()) {
    Main->OpenInNewTab(target, QString(), QString(), QString(), -1);
  }
}

TAppEventFilter *InstallAppEvents(TQDMainFrm5 *Main) {
  auto *host = new TMainEventHost(Main);
  auto *filter = new TAppEventFilter(*host, host);
  qApp->installEventFilter(filter);
  auto *drops = new TDropFilter(Main);
  Main->setAcceptDrops(true);
  Main->installEventFilter(drops);
  if (Main->MainPage() && Main->MainPage()->Tabs()) {
    Main->MainPage()->Tabs()->setAcceptDrops(true);
    Main->MainPage()->Tabs()->installEventFilter(drops);
  }
  // Ahead of the edit's own drop, which would insert the text.
  if (Main->AddressEdit()) {
    Main->AddressEdit()->installEventFilter(drops);
  }
  return filter;
}

const char *const PageDragListenerScript = R"((function () {
  if (window.__qdPageDrag) return;
  window.__qdPageDrag = true;
  function chain(e) {
    var out = [];
    for (var n = e.target; n && n.nodeType === 1; n = n.parentElement) {
      var m = n.hasAttribute('move');
      out.push({tag: n.tagName, hasMove: m, move: m ? n.getAttribute('move') : '',
                cursor: m ? (n.style.cursor || '') : ''});
    }
    return out;
  }
  function send(e, dbl) {
    if (e.isTrusted !== true || e.button !== 0 || !window.external || !window.external.pagedrag) return;
    try { window.external.pagedrag(chain(e), dbl); } catch (x) {}
  }
  document.addEventListener('mousedown', function (e) { send(e, false); }, true);
  document.addEventListener('dblclick', function (e) { send(e, true); }, true);
})();)";

namespace {

QString ReadText(const TPageObjectRef &Object, const char *Name) {
  Variant value;
  try {
    if (Object->ReadMember(QString::fromLatin1(Name), value) && !value.IsEmptyOrNull()) {
      return value.ToString();
    }
  } catch (const std::exception &) {
  }
  return QString();
}

}  // namespace

QList<TPageElement> PageElementsFrom(const Variant &Chain) {
  QList<TPageElement> elements;
  if (!Chain.IsDispatch()) {
    return elements;
  }
  const auto list = std::dynamic_pointer_cast<TPageObject>(Chain.ToDispatch());
  if (!list) {
    return elements;
  }
  // The page's order is the walk's: the element under the mouse first.
  const QStringList names = list->MemberNames();
  for (int i = 0; i < names.size() && i < 256; ++i) {
    Variant item;
    try {
      if (!list->ReadMember(QString::number(i), item) || !item.IsDispatch()) {
        break;
      }
    } catch (const std::exception &) {
      break;
    }
    const auto element = std::dynamic_pointer_cast<TPageObject>(item.ToDispatch());
    if (!element) {
      break;
    }
    TPageElement e;
    e.Tag = ReadText(element, "tag");
    Variant hasMove;
    try {
      e.HasMove =
          element->ReadMember(QStringLiteral("hasMove"), hasMove) && !hasMove.IsEmptyOrNull() && hasMove.ToBool();
    } catch (const std::exception &) {
      e.HasMove = false;
    }
    e.Move = ReadText(element, "move");
    e.Cursor = ReadText(element, "cursor");
    elements.append(e);
  }
  return elements;
}

namespace {

// Moves or resizes a window by the mouse while the left button is held.
class TPageDragFollower : public QObject {
 public:
  TPageDragFollower(QWidget *Window, Qt::Edges Edges, QPoint Start)
      : QObject(Window), FWindow(Window), FEdges(Edges), FStart(Start), FGeometry(Window->geometry()) {
    setObjectName(QStringLiteral("pageDragFollower"));
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::MouseMove) {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      if (!(mouse->buttons() & Qt::LeftButton)) {
        Stop();
        return false;
      }
      const QPoint now = mouse->globalPosition().toPoint();
      if (now == FLast || !FWindow) {
        return false;
      }
      FLast = now;
      const QRect target = DraggedGeometry(FGeometry, FEdges, now - FStart, FWindow->minimumSize());
      if (FEdges == Qt::Edges()) {
        FWindow->move(target.topLeft());
      } else {
        FWindow->setGeometry(target);
      }
    } else if (Event->type() == QEvent::MouseButtonRelease) {
      Stop();
    }
    return false;
  }

 private:
  void Stop() {
    qApp->removeEventFilter(this);
    deleteLater();
  }
  QPointer<QWidget> FWindow;
  Qt::Edges FEdges;
  QPoint FStart;
  QPoint FLast{-1, -1};
  QRect FGeometry;
};

}  // namespace

TPageDrag WindowDragByPage(QWidget *Window, const Variant &Chain, bool DoubleClick) {
  const QList<TPageElement> elements = PageElementsFrom(Chain);
  if (!Window) {
    return TPageDrag::None;
  }
  QWidget *top = Window->window();
  if (DoubleClick) {
    if (DecidePageMaximize(elements)) {
      if (top->isMaximized()) {
        top->showNormal();
      } else {
        top->showMaximized();
      }
      return TPageDrag::Move;
    }
    return TPageDrag::None;
  }
  const TPageDrag drag = DecidePageDrag(elements);
  QWindow *handle = top->windowHandle();
  if (!handle) {
    return drag;
  }
  if (drag == TPageDrag::None) {
    return drag;
  }
  const Qt::Edges edges = drag == TPageDrag::Move ? Qt::Edges() : (Qt::BottomEdge | Qt::RightEdge);
  const bool started = drag == TPageDrag::Move ? handle->startSystemMove() : handle->startSystemResize(edges);
  if (!started && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    // The window system has neither: the window follows the mouse until the
    // release (unless the button is up already: the page's word came late).
    const QPoint start = LastLeftPress().x() >= 0 ? LastLeftPress() : QCursor::pos();
    new TPageDragFollower(top, edges, start);
  }
  return drag;
}

void AppEventException(const std::exception &E) {
  try {
    QString name = QString::fromLatin1(typeid(E).name());
    int status = 0;
    if (char *readable = abi::__cxa_demangle(typeid(E).name(), nullptr, nullptr, &status)) {
      name = QString::fromLatin1(readable);
      std::free(readable);
    }
    WriteLog(name + QLatin1Char(':') + QString::fromUtf8(E.what()), QStringLiteral("error"));
  } catch (...) {
    // A failure while logging is swallowed.
  }
}

bool DeliverGuarded(const std::function<bool()> &Deliver) {
  try {
    return Deliver();
  } catch (const std::exception &e) {
    AppEventException(e);
  } catch (...) {
    WriteLog(QStringLiteral("unknown exception"), QStringLiteral("error"));
  }
  return false;
}

bool TQdApplication::notify(QObject *Receiver, QEvent *Event) {
  return DeliverGuarded([&] { return QApplication::notify(Receiver, Event); });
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
  AddProgramScript(Browser, QStringLiteral("qdPageDrag"), QString::fromUtf8(PageDragListenerScript));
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
