// Catch word: the note window that collects texts caught from the program's own pages (see fCatchWord.h).
#include "shell/capture/fCatchWord.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncFolder.h"
#include "common/uPublicFuncHtml.h"
#include "controls/qdVistaPanel.h"
#include "controls/uQdTheme.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "script/host/library/uScriptDesktop.h"
#include "shell/capture/uCaptureHost.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"

namespace {

// Reads one setting, with Default standing in when it is not set. The last argument of
// SettingValue is false here, while the places in this file that store a setting pass true.
QString Setting(const QString &Key, const QString &Default) {
  return SettingValue(QString(), Key, Default, false);
}

// The installed replacement for showing a saved file. As a function-local static it is made on
// first use; while it is empty, ShowSavedCatchWord takes the desktop's way.
TCatchWordShowFile &ShowFileSeam() {
  static TCatchWordShowFile show;
  return show;
}

}  // namespace

// Inside this function Setting is the text passed in and hides the helper of the same name. "utf8"
// has no branch of its own: it falls through to 0 together with unknown values.
int CatchWordCharset(const QString &Setting) {
  if (Setting == QLatin1String("ansi")) {
    return CHARSET_ANSI;
  }
  return Setting == QLatin1String("unicode") ? 2 : 0;
}

QString CatchWordFolder() {
  QString folder = Setting(QStringLiteral("catchword_dir"), QString()).trimmed();
  if (folder.isEmpty()) {
    folder = AppDir() + QStringLiteral("/text/");
  }
  // cleanPath drops trailing and doubled slashes, so the slash is put back afterwards:
  // "/data/notes//" becomes "/data/notes" and then "/data/notes/". The root "/" keeps its own and
  // gets no second one. Callers append the file name directly and rely on that slash.
  folder = QDir::cleanPath(ExpandAppPath(folder));
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString CatchWordFileTitle(const QString &Title) {
  const QString name = replacefilenamechars(Title);
  return name.isEmpty() ? QStringLiteral("untitled") : name;
}

QPoint CatchWordNotePlace(const QRect &Work, const QSize &Note, const QRect &Avoid) {
  // The corner is worked out from left plus width, because QRect::right() is one less than that
  // sum. A work area of 1920x1040 at (0,0) and a note of 379x219 give the corner (1541,821).
  QRect place(QPoint(Work.left() + Work.width() - Note.width(), Work.top() + Work.height() - Note.height()), Note);
  // Moves the note only when it really overlaps Avoid and its full height fits between the top of
  // the work area and Avoid. With Avoid starting at y 1020 the note's last row becomes 1019 and
  // its top 801. Without the room it stays in the corner and covers Avoid.
  if (!Avoid.isEmpty() && place.intersects(Avoid) && Avoid.top() - Note.height() >= Work.top()) {
    place.moveBottom(Avoid.top() - 1);
  }
  return place.topLeft();
}

// An empty function brings the default way of showing back.
void SetCatchWordShowFile(TCatchWordShowFile Show) {
  ShowFileSeam() = std::move(Show);
}

void ShowSavedCatchWord(const QString &File) {
  if (ShowFileSeam()) {
    ShowFileSeam()(File);
    return;
  }
  OpenFolderInFileManager(QFileInfo(File).absolutePath(), File);
}

// --- The note window ---

TCatchWordFrm::TCatchWordFrm(QWidget *Parent) : TqdForm(Parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::Tool) {
  // The note appears while the user is working in a page, so showing it must not take the focus
  // from there.
  setAttribute(Qt::WA_ShowWithoutActivating);
  FormCreate();
}

// Builds the widgets from the outside in: the panel, then the title row with label, edit and
// buttons, then the memo, which takes the remaining height. Runs once, from the constructor; the
// owner's callbacks are still empty at that point.
void TCatchWordFrm::FormCreate() {
  resize(379, 219);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  FContentPanel = new TqdVistaPanel(this);
  outer->addWidget(FContentPanel);
  auto *content = new QVBoxLayout(FContentPanel);
  content->setContentsMargins(4, 24, 4, 4);
  content->setSpacing(2);
  FTitlePanel = new QWidget(FContentPanel);
  FTitlePanel->setFixedHeight(25);
  auto *row = new QHBoxLayout(FTitlePanel);
  row->setContentsMargins(0, 0, 0, 0);
  FTitleLabel = new QLabel(FTitlePanel);
  row->addWidget(FTitleLabel);
  FTitle = new QLineEdit(FTitlePanel);
  // A first text for the title edit, which stays until SetTitleText replaces it. If the user saves
  // before that, it goes into the file name.
  FTitle->setText(GetUIText(QStringLiteral("title")) + QLatin1Char(':'));
  row->addWidget(FTitle, 1);
  FToolPanel = new QWidget(FTitlePanel);
  row->addWidget(FToolPanel);
  content->addWidget(FTitlePanel);
  FMemo = new QPlainTextEdit(FContentPanel);
  FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  content->addWidget(FMemo, 1);
  AddToolButton(
      QStringLiteral("setting"), QStringLiteral("toolbar/setting.png"), 999, [this] { CatchWordSettingsClick(); },
      FToolPanel);
  AddToolButton(
      QStringLiteral("folder"), QStringLiteral("toolbar/folder.png"), 999, [this] { OpenCatchWordFolder(); },
      FToolPanel);
  AddToolButton(
      QStringLiteral("save"), QStringLiteral("toolbar/save.png"), 999, [this] { SaveText(true); }, FToolPanel);
  // Sized to its row of buttons (AutoSizePanel counts only shown ones, and
  // the window is not shown yet).
  const QSize buttons = FToolPanel->layout() ? FToolPanel->layout()->sizeHint() : QSize(0, 0);
  FToolPanel->setFixedSize(buttons);
  // The row is at least 25 high but grows with the buttons: a height hint of 30 makes it 30, one
  // of 20 leaves it at 25.
  FTitlePanel->setFixedHeight(std::max(25, buttons.height()));
  // Comes last because it looks the three buttons up by name to set their hints.
  SetTexts();
}

// The names in the loop are those given to AddToolButton in FormCreate and must match them; a
// button that is not found is passed over.
void TCatchWordFrm::SetTexts() {
  SetCaption(GetUIText(QStringLiteral("catchwordform")));
  FTitleLabel->setText(GetUILabel(QStringLiteral("title")));
  for (const char *name : {"setting", "folder", "save"}) {
    if (TqdGlassButton *button = FindToolButton(QLatin1String(name))) {
      button->setToolTip(GetUIText(QLatin1String(name)));
    }
  }
}

void TCatchWordFrm::FormShow() {
  SetTexts();
  raise();
}

// Depends on the window's present size, so it is run again for each caught text and not just at
// the start. Without an AvoidRect callback the empty rectangle means there is nothing to keep
// clear of.
void TCatchWordFrm::Place() {
  if (QScreen *screen = QGuiApplication::primaryScreen()) {
    move(CatchWordNotePlace(screen->availableGeometry(), frameGeometry().size(), AvoidRect ? AvoidRect() : QRect()));
  }
}

void TCatchWordFrm::showEvent(QShowEvent *Event) {
  TqdForm::showEvent(Event);
  FormShow();
}

// ClosingByOwner tells the owner's own close from the others. TCatchWord::Stop sets it around its
// call of close(), so that OnClose does not lead back into Stop.
void TCatchWordFrm::closeEvent(QCloseEvent *Event) {
  TqdForm::closeEvent(Event);
  if (!ClosingByOwner && OnClose) {
    OnClose();
  }
}

void TCatchWordFrm::SetTitleText(const QString &Title) {
  FTitle->setText(Title);
}

// Replaces the former note, including anything the user typed into it; texts do not pile up. A
// page without title lends the first 20 characters of the text as title, and so as file name.
void TCatchWordFrm::SetNote(const QString &Title, const QString &Url, const QString &Text) {
  Place();
  SetTitleText(Title.isEmpty() ? Text.left(20) : Title);
  FMemo->setPlainText(Url + QStringLiteral("\n\n") + Text);
}

// Works in two steps: first an empty file is created to reserve a name, then savefile fills it by
// that name. In between, file holds the reserved name and why the reason of a failure. An empty
// file at the end means failure, whichever step it came from.
QString TCatchWordFrm::SaveText(bool FromButton, QString *Error) {
  const QString folder = CatchWordFolder();
  const QString name = CatchWordFileTitle(FTitle->text());
  QString file;
  QString why;
  if (!Path::MakeDirs(folder)) {
    why = QStringLiteral("cannot make the folder %1").arg(folder);
  } else {
    // The first free name, taken exclusively, so two saves never share one.
    for (int n = 0; n < 100000 && file.isEmpty(); ++n) {
      const QString candidate =
          folder + name + (n == 0 ? QString() : QStringLiteral("(%1)").arg(n)) + QStringLiteral(".txt");
      // O_EXCL lets the open fail with EEXIST when the name is taken, which makes the check and
      // the creation one step. With "a.txt" and "a(1).txt" present, the third round creates
      // "a(2).txt". Any other error would hit the next names too, so the loop ends there.
      const int fd = ::open(QFile::encodeName(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      // Only the reservation matters here, so the descriptor is closed at once. The leading colons
      // pick the system call over the window's own close().
      if (fd >= 0) {
        ::close(fd);
        file = candidate;
      } else if (errno != EEXIST) {
        why = QStringLiteral("%1: %2").arg(candidate, QString::fromLocal8Bit(strerror(errno)));
        break;
      }
    }
    if (!file.isEmpty()) {
      try {
        savefile(file, FMemo->toPlainText(), false,
                 CatchWordCharset(Setting(QStringLiteral("catchword_charset"), QStringLiteral("ansi"))));
      } catch (const Exception &e) {
        why = e.Message();
      }
      // The reserved file is ours, so it can be removed without touching an older note. Clearing
      // the name leads into the failure branch below.
      if (!why.isEmpty()) {
        QFile::remove(file);
        file.clear();
      }
    }
  }
  if (file.isEmpty()) {
    // Still empty only when every name tried was taken.
    if (why.isEmpty()) {
      why = QStringLiteral("no free name");
    }
    if (Error) {
      *Error = why;
    }
    if (OnStatus) {
      OnStatus(GetUIText(QStringLiteral("save failed")) + QStringLiteral(": ") + why);
    }
    return file;
  }
  if (FromButton) {
    ShowSavedCatchWord(file);
    // Closing runs OnClose, through which the owner stops catching. Hence it comes after the file
    // has been shown.
    close();
  }
  return file;
}

void TCatchWordFrm::CatchWordSettingsClick() {
  NewPopupMenu();
  AddMenuItem(GetUIText(QStringLiteral("set directory")) + QStringLiteral("(&D)"), QStringLiteral("toolbar/folder.png"),
              [this] { SelectCatchWordFolder(); });
  AddMenuItem(GetUIText(QStringLiteral("set charset")) + QStringLiteral("(&C)"), QStringLiteral("toolbar/font.png"),
              nullptr);
  // Read each time the menu opens, so the comparison below picks the entry stored now.
  const QString charset = Setting(QStringLiteral("catchword_charset"), QStringLiteral("ansi"));
  for (const char *key : {"utf8", "ansi", "unicode"}) {
    const QString caption = GetUIText(QLatin1String(key));
    // The caption is captured by value because the action runs after the loop variable is gone.
    AddMenuItem(
        caption, QString(), [this, caption] { CharsetMenuClick(caption); }, 1, true, charset == QLatin1String(key));
  }
  ShowPopupMenu(FindToolButton(QStringLiteral("setting")));
}

// Finds the setting by comparing the caption with the texts of the current interface language. Any
// caption that matches neither comparison stores "ansi".
void TCatchWordFrm::CharsetMenuClick(const QString &Caption) {
  QString value = QStringLiteral("ansi");
  if (Caption == GetUIText(QStringLiteral("utf8"))) {
    value = QStringLiteral("utf8");
  } else if (Caption == GetUIText(QStringLiteral("unicode"))) {
    value = QStringLiteral("unicode");
  }
  SettingValue(QString(), QStringLiteral("catchword_charset"), value, true);
}

void TCatchWordFrm::SelectCatchWordFolder() {
  const QString chosen =
      SelectFolderDialog(CatchWordFolder(), GetUIText(QStringLiteral("select directory")), QStringLiteral("Select"));
  // An empty choice leaves the stored folder as it is.
  if (!chosen.isEmpty()) {
    QString folder = ExpandAppPath(chosen);
    if (!folder.endsWith(QLatin1Char('/'))) {
      folder += QLatin1Char('/');
    }
    SettingValue(QString(), QStringLiteral("catchword_dir"), folder, true);
  }
}

void TCatchWordFrm::OpenCatchWordFolder() {
  const QString folder = CatchWordFolder();
  // The folder may not exist before the first save, and the desktop needs something to open.
  Path::MakeDirs(folder);
  OpenWithDesktop(folder);
}

// --- The window's catching ---

bool TCatchWord::TCaughtKey::operator==(const TCaughtKey &Other) const {
  // Browser is a QPointer and turns null when its browser is destroyed, so a new browser at the
  // same address does not pass for the old one.
  return Browser == Other.Browser && FrameKey == Other.FrameKey && Element == Other.Element;
}

TCatchWord::TCatchWord(TCaptureHost &Host) : FHost(Host) {}

TCatchWord::~TCatchWord() {
  // The callbacks set in Start capture this, so the note must not live on after it.
  delete FFrm.data();
}

void TCatchWord::Start() {
  // Override cursors form a stack. A second Start while catching must not push another one, as
  // Stop pops just one.
  if (!FCatching) {
    QGuiApplication::setOverrideCursor(Qt::DragMoveCursor);  // one to restore
  }
  FCatching = true;
  TQdWB::SetCatchingWords(true);
  FHost.ShowStatusText(GetUIText(QStringLiteral("hold mouse to capture the text")));
  // FFrm becomes null by itself if the window is destroyed; a new one is then made and wired up
  // again.
  if (!FFrm) {
    FFrm = TqdForm::Create<TCatchWordFrm>();
    FFrm->OnClose = [this] {
      if (FCatching) {
        Stop();
      }
    };
    FFrm->OnStatus = [this](const QString &Text) { FHost.ShowStatusText(Text); };
    FFrm->AvoidRect = [this] { return FHost.StatusTextRect(); };
  }
  FFrm->Place();
  FFrm->show();
}

void TCatchWord::Stop() {
  FHost.ShowStatusText(GetUIText(QStringLiteral("stop catch word")));
  if (FCatching) {
    QGuiApplication::restoreOverrideCursor();
  }
  FCatching = false;
  TQdWB::SetCatchingWords(false);
  // Forgetting the last key lets the next start catch the same element again.
  FLastCaught = {};
  if (FFrm && FFrm->isVisible() && FFrm->Memo()->toPlainText().trimmed().isEmpty()) {
    FFrm->ClosingByOwner = true;
    FFrm->close();
    FFrm->ClosingByOwner = false;
  }
}

void TCatchWord::Text(const QString &Title, const QString &Url, const QString &Text) {
  if (!FFrm) {
    return;
  }
  FFrm->SetNote(Title, Url, Text);
  FHost.ShowStatusText(GetUIText(QStringLiteral("hole ctrl key to stop capture the text, hole alt key to save file")));
}

// Also overwrites a title the user has typed into the note.
void TCatchWord::TitleChanged(const QString &Title) {
  if (FCatching && FFrm) {
    FFrm->SetTitleText(Title);
  }
}

void TCatchWord::Save() {
  if (!FFrm) {
    return;
  }
  // Where it went; a failed save says why itself.
  const QString file = FFrm->SaveText(false);
  if (!file.isEmpty()) {
    FHost.ShowStatusText(GetUILabel(QStringLiteral("save success")) + file);
  }
}

// Meant to be called again and again, so it gives up early: not catching, no browser, no report
// yet (Serial 0), or the same key as last time. The conversion from HTML comes after these checks
// and is not repeated for a text already handed over.
void TCatchWord::Feed() {
  if (!FCatching) {
    return;
  }
  TQdWB *browser = FHost.GetElementUnderMouse();
  if (!browser) {
    return;
  }
  const TCatchWordReport &report = browser->CatchWordReport();
  if (report.Serial == 0) {
    return;
  }
  // A selection is told apart by its negated serial, so each report with a new serial counts as a
  // new catch: serial 7 gives -7. An element is told apart by its own number, so resting on it
  // hands its text over once.
  const TCaughtKey key{browser, report.FrameKey, report.Selection ? -report.Serial : report.Element};
  if (key == FLastCaught) {
    return;  // handed over already
  }
  QString text = report.Selection ? html2txt(report.Text) : report.Text;
  // Leaves before the key is stored, so a blank selection neither clears the note nor counts as
  // the last catch.
  if (report.Selection && text.trimmed().isEmpty()) {
    return;
  }
  FLastCaught = key;
  Text(report.Title, report.Url, text);
}
