// Drops on the main window (files imported as books, links and text opened
// in a tab) and the page drag: program pages move, resize and maximise
// their window by elements marked "move".
#include "shell/fMainDragDrop.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QUrl>
#include <QWindow>

#include "controls/fNormal.h"
#include "controls/qdAddress.h"
#include "reader/uReadThread.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/fMain.h"
#include "shell/fMainEvents.h"
#include "shell/qdPageControl.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"

// Turns dropped files, links and text into reader pages and tabs, and lets a program page drag its
// window. A drop goes from one event filter to DropFilesOnMain or DropTextOnMain, and text passes
// DroppedTextTarget before a tab opens. For a drag, PageElementsFrom turns the script's array into
// plain elements, WalkPage reduces them to one result, and WindowDragByPage acts on it through the
// window system or, when that refuses, a follower object. The deciding functions touch no window
// and keep no state, so a caller can ask them before the window moves.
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
      // Only a control met before a stop counts: with the mouse on a SPAN with move="1" inside a
      // BUTTON, the walk ends at the SPAN and drags.
      return walk;
    }
    if (!element.HasMove) {
      continue;
    }
    // Taken before the stop tests, so the element that ends the walk sets the cursor too. A move
    // value other than 0 or 1 records its cursor and lets the walk go on: move="" with nw-resize
    // inside move="0" with default ends as "default", hence no resize.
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
  // Both cursors give the same Resize, which WindowDragByPage applies to the bottom-right corner.
  if (walk.Cursor == QLatin1String("se-resize") || walk.Cursor == QLatin1String("nw-resize")) {
    return TPageDrag::Resize;
  }
  return TPageDrag::None;
}

bool DecidePageMaximize(const QList<TPageElement> &Chain) {
  const TWalk walk = WalkPage(Chain);
  return !walk.FormControl && walk.Drag;
}

bool IsBookTextFile(const QString &Path) {
  return Path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

// Blank text is refused too, so a drop of spaces opens no tab.
bool DroppedTextOpensTab(const QString &Text) {
  return !Text.trimmed().isEmpty() && !Text.contains(QLatin1String("version:"), Qt::CaseInsensitive);
}

QString DroppedTextTarget(const QString &Text) {
  if (!DroppedTextOpensTab(Text)) {
    return QString();
  }
  const QString text = PasteIntoText(QString(), 0, 0, Text).Inserted.trimmed();
  const QString target = AddressNavigationTarget(text);
  // Text that yields no address is searched for. This return skips the scheme test, since the
  // search address is built here and not taken from the drop.
  if (target.isEmpty()) {
    return SearchPageAddress(text, AddressSearchKind);
  }
  const QString scheme = QUrl(target).scheme().toLower();
  for (const char *allowed : {"http", "https", "qd", "about"}) {
    if (scheme == QLatin1String(allowed)) {
      return target;
    }
  }
  // A target without a scheme ends here as well, because an empty scheme matches no entry.
  return QString();
}

namespace {

// The window and its tab strip take files and text.
class TDropFilter : public QObject {
 public:
  explicit TDropFilter(TQDMainFrm5 *Main) : QObject(Main), FMain(Main) {}
  bool eventFilter(QObject *Watched, QEvent *Event) override {
    if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove) {
      // Drag enter and drag move events both derive from QDropEvent in Qt, so one cast serves
      // both.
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
    // Files and links are gathered apart and files win: with one file and two links, neither link
    // opens. Without files, only the first link does.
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
    // Consumed even when nothing was opened, so the watched widget does not handle the drop a
    // second time.
    return true;
  }

 private:
  TQDMainFrm5 *FMain;
};

}  // namespace

// One filter serves all the widgets and is freed with the window as its child. A tab strip or
// address box that does not exist yet is skipped, so call this after they are built.
void InstallDrops(TQDMainFrm5 *Main) {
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
}

void DropFilesOnMain(TQDMainFrm5 *Main, const QStringList &Files) {
  for (const QString &file : Files) {
    if (!IsBookTextFile(file)) {
      continue;
    }
    QString id;
    try {
      // Caught for each file on its own, so a failed import does not keep the later files from
      // opening.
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

namespace {

// A member that is absent, null or throws gives an empty string, so one bad field does not lose
// the whole element.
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
  // The names serve only as a count; members are read by index, "0", "1" and so on. Of 300
  // elements the first 256 are taken. An entry that is not an object ends the list but keeps those
  // already read.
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
    // The mouse can leave the window during the drag, so the filter watches the whole application
    // and not one widget.
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::MouseMove) {
      auto *mouse = static_cast<QMouseEvent *>(Event);
      // Ends the drag when the release itself was never seen here.
      if (!(mouse->buttons() & Qt::LeftButton)) {
        Stop();
        return false;
      }
      const QPoint now = mouse->globalPosition().toPoint();
      // One mouse move can pass an application filter several times on its way through the
      // widgets; repeats are dropped.
      if (now == FLast || !FWindow) {
        return false;
      }
      FLast = now;
      // Measured from the press and the starting rectangle, not from the last step, so errors do
      // not add up: a press at (100, 100) and the mouse at (130, 90) give an offset of (30, -10).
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
  // Called from within this object's own eventFilter, so deletion must be deferred; removing the
  // filter first keeps further events out until then.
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

// The result is the decision, not proof that the window moved: without a native handle, Move or
// Resize still comes back. A double click that maximises or restores also reports Move.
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
  // Empty edges stand for a move, and the follower reads them the same way.
  const Qt::Edges edges = drag == TPageDrag::Move ? Qt::Edges() : (Qt::BottomEdge | Qt::RightEdge);
  const bool started = drag == TPageDrag::Move ? handle->startSystemMove() : handle->startSystemResize(edges);
  if (!started && (QGuiApplication::mouseButtons() & Qt::LeftButton)) {
    // The window system has neither: the window follows the mouse until the
    // release (unless the button is up already: the page's word came late).
    const QPoint start = LastLeftPress().x() >= 0 ? LastLeftPress() : QCursor::pos();
    // The follower belongs to the window and deletes itself when the drag ends. Starting from the
    // press makes up for the script's delay: pressed at x 400 and first followed at 420, the
    // window shifts by 20 at once.
    new TPageDragFollower(top, edges, start);
  }
  return drag;
}
