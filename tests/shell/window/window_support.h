// What the window's engine tests and the window's benchmarks share: the
// program started and ended around them as the program does, the event loop
// turned until a condition holds, a script's value, a dialog answered once it
// shows, the contrast of what a screenshot shows, and the screenshot folder.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "controls/mPublic.h"
#include "controls/qdAddress.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "fixtures/qdTestSite.h"
#include "platform/uProgramFolder.h"
#include "script/host/extension/uExtension.h"
#include "script/host/thread/uDoScript.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/popup/fWindow.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebWire.h"
#include "shell/web/uCookieMirror.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"
#include "shell/web/web_engine_support.h"
#include "shell/window/fMain.h"
#include "shell/window/fMainTimer.h"
#include "shell/window/qdPageControl.h"
#include "shell/window/uMainDispatcher.h"
#include "support/qdTestSupport.h"

namespace qdwindow {

using qdtest::Pump;
using qdtest::WaitBoundMs;
using qdweb::EvalIn;
using qdweb::TLoadEnds;

// Prepares the engine of a test or benchmark process, offscreen unless the
// environment names a platform; before the application object exists.
inline void PrepareTestEngine() {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  PrepareWebEngine(qdtest::EngineSwitches());
}

// Runs Body in the program folder Dir (laid out by the caller) between the
// program's own start (the foundation, the main-thread dispatcher, the script
// host, the skin and the main unit) and its end (the windows left open
// closed, the script threads stopped, the engine's profile freed); Body's
// result, 4 or 5 when the start failed.
inline int RunInProgram(const QString &Dir, const std::function<int()> &Body) {
  SetProgramFolder(Dir);
  if (!InitPublicDef()) {
    return 4;
  }
  auto dispatcher = std::make_shared<TQtMainThreadDispatcher>();
  SetMainThreadDispatcher(dispatcher);
  RegisterScriptHost();
  int result = 5;
  {
    TPublicModule skin;
    if (InitMainUnit()) {
      result = Body();
    }
    // What the run left open goes as the program's exit lets it go.
    for (TWindowFrm *window : TWindowFrm::Windows()) {
      window->ForceClose();
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ScriptManage()->StopThread(-1);
  }
  dispatcher->Shutdown();
  StopProgramCookieMirror();
  DynamicProtocol().SetActive(false);
  FreeProgramProfile();
  FreeIconList();
  FreeScriptManage();
  FreePublicDef();
  return result;
}

// The same through the browser's own script run (in the page's world, or
// the program's when Program), as the program's Variant.
inline std::optional<Variant> EvalScript(TQdWB &Browser, const QString &Code, int Ms = WaitBoundMs,
                                         bool Program = false) {
  struct TAnswer {
    bool Done = false;
    Variant Value;
  };
  auto answer = std::make_shared<TAnswer>();
  const auto take = [answer](const Variant &Value) {
    answer->Value = Value;
    answer->Done = true;
  };
  Program ? Browser.RunProgramScript(Code, take) : Browser.RunScript(Code, take);
  if (!Pump([&answer] { return answer->Done; }, Ms)) {
    return std::nullopt;
  }
  return answer->Value;
}

// EvalIn's value, a failure of the test when no answer came (invalid then).
inline QVariant Eval(TQdWB *Browser, const QString &Code, quint32 World = QWebEngineScript::MainWorld,
                     int Ms = WaitBoundMs) {
  const std::optional<QVariant> value = EvalIn(*Browser, Code, World, Ms);
  EXPECT_TRUE(value.has_value()) << Code.toStdString();
  return value.value_or(QVariant());
}

// What Code gives as JSON in the page's world (null when it gives nothing).
inline QJsonValue Json(TQdWB *Browser, const QString &Code) {
  const QString text = Eval(Browser, QStringLiteral("JSON.stringify(") + Code + QLatin1Char(')')).toString();
  return QJsonDocument::fromJson((QStringLiteral("[") + text + QLatin1Char(']')).toUtf8()).array().first();
}

// EvalScript's value (empty when no answer came).
inline Variant EvalValue(TQdWB *Browser, const QString &Code) {
  return EvalScript(*Browser, Code).value_or(Variant());
}

// EvalScript's value as text, Null where it is empty or null; a failure of
// the test when no answer came (empty then).
inline QString EvalText(TQdWB *Browser, const QString &Code, const QString &Null = QString(), bool Program = false) {
  const std::optional<Variant> value = EvalScript(*Browser, Code, WaitBoundMs, Program);
  EXPECT_TRUE(value.has_value()) << Code.toStdString();
  if (!value) {
    return QString();
  }
  return value->IsEmptyOrNull() ? Null : value->ToString();
}

// EvalText's value with "null" where the script gives nothing.
inline QString EvalOrNull(TQdWB *Browser, const QString &Code) {
  return EvalText(Browser, Code, QStringLiteral("null"));
}

// Text written to Path as UTF-8, its folder made.
inline void WriteText(const QString &Path, const QString &Text) {
  qdtest::WriteBytes(Path, Text.toUtf8());
}

// A whole HTML document of Title and Body, in UTF-8.
inline QString HtmlDocument(const QString &Title, const QString &Body) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>%2</body>"
             "</html>")
      .arg(Title, Body);
}

// The title of the local test site's first book, which both of its sites
// list.
inline const QString TestSiteBookTitle = QString::fromUtf8("星河旅人");

// The page-API test pages Names (files of tests/fixtures/pageapi/) as the
// program pages qd://pageapi/NAME, replacing what stood there; false when one
// could not be copied.
inline bool InstallPageApiPages(std::initializer_list<const char *> Names) {
  const QString pages = AppDir() + QStringLiteral("system/pageapi/");
  QDir().mkpath(pages);
  bool all = true;
  for (const char *name : Names) {
    QFile::remove(pages + QLatin1String(name));
    all = QFile::copy(qdtest::SourceDir() + QStringLiteral("/tests/fixtures/pageapi/") + QLatin1String(name),
                      pages + QLatin1String(name)) &&
          all;
  }
  return all;
}

// A main window of class TForm as the window tests hold one: not maximised,
// of Size (1100 by 700 unless given), shown (the caller waits for it to be
// exposed).
template <class TForm = TQDMainFrm5>
TForm *ShowMainWindow(const QSize &Size = QSize(1100, 700)) {
  TForm *window = TqdForm::Create<TForm>();
  window->setWindowState(Qt::WindowNoState);
  window->resize(Size);
  window->show();
  return window;
}

// Serves events for Ms.
inline void Wait(int Ms) {
  Pump([] { return false; }, Ms);
}

// Closes the window's tabs, waits until their sheets are gone and deletes it.
template <class TForm>
void CloseMainWindow(TForm *&Window) {
  QList<QPointer<QObject>> sheets;
  for (int i = 0; i < Window->MainPage()->Count(); ++i) {
    sheets.append(Window->MainPage()->GetSheet(i));
  }
  Window->CloseAllTabs();
  Pump([&sheets] { return std::all_of(sheets.cbegin(), sheets.cend(), [](const auto &S) { return S.isNull(); }); });
  delete Window;
  Window = nullptr;
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sheet shows Url, loaded to its end.
inline bool SheetLoaded(TqdTabSheet *Sheet, const QString &Url) {
  return Pump([&] {
    return Sheet && Sheet->Browser()->LocationURL() == Url && Sheet->Browser()->ReadyState() == "complete" &&
           !Sheet->Browser()->Busy();
  });
}

// Closes the tabs of Window, the window that takes the program's messages,
// waits up to Ms for their script threads to end, and deletes it.
inline void CloseTargetWindow(TQDMainFrm5 *&Window, int Ms) {
  Window->CloseAllTabs();
  Pump([] { return ScriptManage()->Count() == 0; }, Ms);
  SetMainWindowTarget(nullptr);
  delete Window;
  Window = nullptr;
}

// Tab Index of Window shows Url, loaded, with a title.
inline bool TabLoaded(TQDMainFrm5 *Window, int Index, const QString &Url) {
  return Pump([&] {
    TqdTabSheet *sheet = Window->MainPage()->GetSheet(Index);
    return sheet && sheet->Browser()->LocationURL() == Url && sheet->Browser()->ReadyState() == "complete" &&
           !sheet->Browser()->DocumentTitle().isEmpty();
  });
}

// Url in a new tab of Window, loaded with the title Title; null, a failure of
// the test, when it did not load.
inline TQdWB *OpenLoaded(TQDMainFrm5 *Window, const QString &Url, const QString &Title) {
  TQdWB *browser = Window->OpenTab(Url)->Browser();
  const bool loaded = Pump([&] { return browser->ReadyState() == "complete" && browser->DocumentTitle() == Title; });
  EXPECT_TRUE(loaded) << Url.toStdString();
  return loaded ? browser : nullptr;
}

// Browser's page has drawn a frame since the call (two animation frames
// passed), so that a screenshot shows what the page shows now; false at
// once for a hidden page (it draws none), or when none came within Ms. For
// screenshots only: a view the engine keeps from drawing (as just after a
// change of skin) tells of no frame, so the bound is short.
inline bool PagePainted(TQdWB &Browser, int Ms = 5000) {
  const std::optional<QVariant> shown =
      EvalIn(Browser,
             QStringLiteral("window.__qdPainted = false; requestAnimationFrame(function () {"
                            "requestAnimationFrame(function () { window.__qdPainted = true; }); });"
                            "document.visibilityState === 'visible'"),
             QWebEngineScript::ApplicationWorld, Ms);
  if (!shown || !shown->toBool()) {
    return false;
  }
  return Pump(
      [&Browser, Ms] {
        const std::optional<QVariant> painted =
            EvalIn(Browser, QStringLiteral("window.__qdPainted === true"), QWebEngineScript::ApplicationWorld, Ms);
        return painted && painted->toBool();
      },
      Ms, 20);
}

// Closes the browser windows (pop-ups) left open as the program's exit does,
// and waits until they are gone.
inline bool CloseBrowserWindows() {
  for (TWindowFrm *window : TWindowFrm::Windows()) {
    window->ForceClose();
  }
  return Pump([] { return TWindowFrm::Windows().isEmpty(); });
}

// A main window of class TForm shown for a suite of cases, each case
// starting on one tab (blank unless StartUrl says).
template <class TForm = TQDMainFrm5>
class TWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    FWindow = ShowMainWindow<TForm>();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
  }
  static void TearDownTestSuite() { CloseMainWindow(FWindow); }
  void SetUp() override {
    FWindow->CloseAllTabs();
    FWindow->OpenTab(StartUrl());
    ASSERT_TRUE(Pump([] { return Tabs()->Count() == 1; }));
  }
  // The address of the one tab each case starts on (empty: the home page).
  virtual QString StartUrl() const { return QStringLiteral("about:blank"); }

  static TqdMainPage *Tabs() { return FWindow->MainPage(); }
  static bool Loaded(TqdTabSheet *Sheet, const QString &Url) { return SheetLoaded(Sheet, Url); }
  // Url in the active tab, loaded.
  static TqdTabSheet *Go(const QString &Url) {
    TqdTabSheet *sheet = Tabs()->ActiveSheet();
    FWindow->OpenInActiveTab(Url);
    EXPECT_TRUE(Loaded(sheet, Url)) << Url.toStdString() << " at " << sheet->Browser()->LocationURL().toStdString();
    return sheet;
  }
  // Url in a new tab, loaded and made the active one.
  static TqdTabSheet *Open(const QString &Url) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    EXPECT_TRUE(Loaded(sheet, Url)) << Url.toStdString();
    Tabs()->SetActiveTab(Tabs()->IndexOfSheet(sheet));
    return sheet;
  }

  static inline TForm *FWindow = nullptr;
};

// Moves the mouse over Browser's page, at At of its view, until the page
// hears it: then its view is up and takes input, and a click that follows
// reaches the page (a page just loaded, shown or resized can miss input sent
// before). The listener is the program world's: the page sees nothing of it.
inline bool PageHearsMouse(TQdWB &Browser, const QPoint &At) {
  const auto holds = [&Browser](const QString &Code) {
    const std::optional<QVariant> value = EvalIn(Browser, Code, QWebEngineScript::ApplicationWorld);
    return value && value->toBool();
  };
  if (!holds(QStringLiteral("(function () { window.__qdTestHeard = false; if (!window.__qdTestListens) {"
                            "window.__qdTestListens = true; document.addEventListener('mousemove', function () {"
                            "window.__qdTestHeard = true; }, true); } return true; })()"))) {
    return false;
  }
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; clock.elapsed() < WaitBoundMs; ++i) {
    QWidget *view = Browser.focusProxy() ? Browser.focusProxy() : &Browser;
    QTest::mouseMove(view, At + QPoint(i % 2, 0));
    Wait(20);
    if (holds(QStringLiteral("window.__qdTestHeard === true"))) {
      return true;
    }
  }
  return false;
}

// Runs Action once a widget of class TDialog shows (from within the dialog's
// own loop, which holds the caller until the dialog closes).
template <class TDialog>
void WhenShown(std::function<void(TDialog *)> Action) {
  auto *timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, Action] {
    for (QWidget *w : QApplication::topLevelWidgets()) {
      if (auto *dialog = qobject_cast<TDialog *>(w); dialog != nullptr && dialog->isVisible()) {
        timer->stop();
        timer->deleteLater();
        Action(dialog);
        return;
      }
    }
  });
  timer->start();
}

// The relative luminance of a colour and the contrast ratio of two (1 to
// 21), as the web's accessibility guidelines define them.
inline double Luminance(QRgb Colour) {
  const auto channel = [](int Value) {
    const double s = Value / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(Colour)) + 0.7152 * channel(qGreen(Colour)) + 0.0722 * channel(qBlue(Colour));
}
inline double ContrastRatio(QRgb A, QRgb B) {
  const double a = Luminance(A);
  const double b = Luminance(B);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
// The contrast of what is drawn on Region of Image: its commonest colour is
// the ground, its pixel farthest from that the ink (the core of a glyph).
inline double InkContrast(const QImage &Image, const QRect &Region) {
  QHash<QRgb, int> counts;
  const QRect area = Region & Image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ++counts[Image.pixel(x, y) | 0xff000000u];
    }
  }
  QRgb ground = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      ground = it.key();
    }
  }
  double best = 1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    best = std::max(best, ContrastRatio(ground, it.key()));
  }
  return best;
}

// Types Text into the window's address box key by key (replacing what it
// held), as the keyboard does; the drop-down is made by the keys.
inline void TypeAddress(TQDMainFrm5 *Window, const QString &Text) {
  TUrlEdit *edit = Window->AddressEdit();
  QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(10, edit->height() / 2));
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  for (const QChar c : Text) {
    QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, Qt::NoModifier,
                      QString(c));
    QApplication::sendEvent(edit, &release);
  }
  Pump([edit] { return edit->GetDropDownList() != nullptr; }, 2000);
}

// Answers the next file dialog of that name (or title) by simulated input:
// types Path into its file name box and presses Enter once the dialog holds
// the path, or presses Escape when Path is empty; again, as a user would,
// while the dialog stays (it may still be reading its folder). Seen: the name
// the box held when the dialog came; Filters: the filters it offered; with a
// Shot name, a screenshot of it as it came. A dialog that outlasts the tries
// is rejected (Stuck), so that a failing case never hangs the run.
class TFileDialogAnswer : public QObject {
 public:
  TFileDialogAnswer(const QString &Name, const QString &Path, const QString &Shot = QString())
      : FName(Name), FPath(Path), FShot(Shot) {
    FTimer.setInterval(30);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Poll(); });
    FTimer.start();
  }
  bool Answered() const { return FTries > 0; }
  bool Stuck() const { return FStuck; }
  QString Seen() const { return FSeen; }
  QStringList Filters() const { return FFilters; }

 private:
  static constexpr int MaxTries = 10;
  static constexpr int PollsPerTry = 10;

  void Poll();

  QString FName;
  QString FPath;
  QString FShot;
  QString FSeen;
  QStringList FFilters;
  int FTries = 0;
  int FPolls = 0;
  bool FStuck = false;
  QTimer FTimer;
};

// The file dialog shown now, once one shows (null when none came).
inline QFileDialog *ShownFileDialog(int Ms = WaitBoundMs) {
  QFileDialog *found = nullptr;
  Pump(
      [&found] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
          if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog != nullptr && dialog->isVisible()) {
            found = dialog;
            return true;
          }
        }
        return false;
      },
      Ms);
  return found;
}

// Answers Dialog (Qt's own) as a person does: Down pressed TypeSteps times
// in its list of types, Name put into its name box, Enter.
inline void AnswerFileDialog(QFileDialog *Dialog, int TypeSteps, const QString &Name) {
  auto *types = Dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
  auto *name = Dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(types, nullptr);
  ASSERT_NE(name, nullptr);
  for (int i = 0; i < TypeSteps; ++i) {
    QTest::keyClick(types, Qt::Key_Down);
  }
  name->setFocus();
  name->setText(Name);
  QTest::keyClick(name, Qt::Key_Return);
}

inline QString ScreenshotPath(const QString &Name) {
  const QString dir = qdtest::BinaryDir() + QStringLiteral("/screenshots/");
  QDir().mkpath(dir);
  return dir + Name + QStringLiteral(".png");
}

inline void TFileDialogAnswer::Poll() {
  auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
  if (!dialog || (dialog->objectName() != FName && dialog->windowTitle() != FName) || !dialog->isVisible()) {
    if (FTries > 0) {
      FTimer.stop();  // answered and gone
    }
    return;
  }
  if (FTries > 0 && ++FPolls < PollsPerTry) {
    return;
  }
  FPolls = 0;
  if (FTries == 0) {
    FFilters = dialog->nameFilters();
    if (!FShot.isEmpty()) {
      dialog->grab().save(ScreenshotPath(FShot));
    }
  }
  if (FTries++ == MaxTries) {
    FStuck = true;
    FTimer.stop();
    dialog->reject();
    return;
  }
  auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
  if (!edit || FPath.isEmpty()) {
    QTest::keyClick(dialog, Qt::Key_Escape);
    return;
  }
  if (FTries == 1) {
    FSeen = edit->text();
  }
  // The box's completer would take the Enter key when its list comes.
  edit->setCompleter(nullptr);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, FPath);
  // While the dialog still reads a folder its list may take the selection
  // from the typed text: Enter only once the dialog holds the path.
  if (dialog->selectedFiles() != QStringList{FPath}) {
    return;
  }
  QTest::keyClick(edit, Qt::Key_Return);
}

// Marks the document the browser shows, so that ShowsNew waits for the
// next one.
inline void MarkShowing(TQdWB &Browser) {
  EvalIn(Browser, QStringLiteral("window.__qdOld = true"));
}

// The browser shows a document of Url (the start of its address), loaded,
// other than the one MarkShowing marked; false when none came within Ms.
inline bool ShowsNew(TQdWB &Browser, const QString &Url, int Ms = WaitBoundMs) {
  const QString code = QStringLiteral(
                           "document.readyState === 'complete' && location.href.indexOf(%1) === 0 && "
                           "!window.__qdOld")
                           .arg(QdWire::JsStringLiteral(Url));
  return Pump(
      [&] {
        const std::optional<QVariant> shows = EvalIn(Browser, code, QWebEngineScript::MainWorld, Ms);
        return shows && shows->toBool();
      },
      Ms);
}

// Counts the frames a web view takes in from the engine: its compositor
// widget renders each one from a timer of its own.
class TFrameCount : public QObject {
 public:
  explicit TFrameCount(QWidget *View) {
    for (QWidget *child : View->findChildren<QWidget *>()) {
      if (child->inherits("QQuickWidget")) {
        FWidget = child;
        child->installEventFilter(this);
        break;
      }
    }
    FLast.start();
  }
  ~TFrameCount() override {
    if (FWidget) {
      FWidget->removeEventFilter(this);
    }
  }
  // Whether the view has such a widget (an engine of another make may not).
  bool Counts() const { return !FWidget.isNull(); }
  int Count() const { return FCount; }
  qint64 SinceLast() const { return FLast.elapsed(); }

 protected:
  bool eventFilter(QObject *, QEvent *Event) override {
    if (Event->type() == QEvent::Timer) {
      ++FCount;
      FLast.restart();
    }
    return false;
  }

 private:
  QPointer<QWidget> FWidget;
  int FCount = 0;
  QElapsedTimer FLast;
};

// The program's pages in a window of their own, by simulated input: the two
// sites of the local test site installed, the program's skin, the interface
// in Chinese; the page of the last Open is the one the helpers work on.
class TPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qdtest::TTestSite &site = qdtest::TTestSite::Instance();
    ASSERT_TRUE(site.Ready());
    site.CopyExtension(QStringLiteral("testsite"), ExtensionDir() + QStringLiteral("testsite"));
    site.CopyExtension(QStringLiteral("testsite2"), ExtensionDir() + QStringLiteral("testsite2"));
    ExtensionManage().Reload();
    // The pages follow the skin: the program's own.
    qdtest::CopyFiles(qdtest::SourceDir() + QStringLiteral("/program/skin"), AppDir() + QStringLiteral("skin"));
    QdTheme().LoadSkin(QStringLiteral("default"));
    SettingValue(QString(), QStringLiteral("language"), QStringLiteral("zh"), true);
    OpenWindow();
  }
  // Also removes the extension a case installed from its package.
  static void TearDownTestSuite() {
    CloseWindow();
    for (const char *name : {"testsite", "testsite2", "testmirror"}) {
      QDir(ExtensionDir() + QLatin1String(name)).removeRecursively();
    }
    ExtensionManage().Reload();
  }

  static void OpenWindow() {
    FWindow = ShowMainWindow(QSize(1100, 760));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FWindow));
    SetMainWindowTarget(FWindow);
    FBrowser = nullptr;
  }
  static void CloseWindow() {
    if (!FWindow) {
      return;
    }
    CloseTargetWindow(FWindow, 10000);
    FBrowser = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A page of the program in a tab of its own, its script done.
  static TQdWB *Open(const QString &Url) {
    TqdTabSheet *sheet = FWindow->OpenTab(Url);
    FBrowser = sheet->Browser();
    EXPECT_TRUE(WaitPage(Url.section(QLatin1Char('?'), 0, 0))) << Url.toStdString();
    return FBrowser;
  }
  static bool WaitPage(const QString &Prefix) {
    return Wait(QStringLiteral("document.readyState === 'complete' && location.href.indexOf('%1') === 0 && !!window.QD")
                    .arg(Prefix));
  }
  static QVariant Js(const QString &Code) { return qdweb::Eval(*FBrowser, Code); }
  static QString Text(const QString &Selector) {
    return Js(QStringLiteral("(function(){var e=document.querySelector(%1);return e?e.innerText:'';})()")
                  .arg(Quote(Selector)))
        .toString();
  }
  static QString Quote(const QString &S) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{S}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  }
  static bool Wait(const QString &Code, int Ms = WaitBoundMs) { return qdweb::WaitTrue(*FBrowser, Code, Ms); }
  // Waits until the element's text holds Part (what a click brought).
  static bool WaitText(const QString &Selector, const QString &Part, int Ms = WaitBoundMs) {
    return Wait(
        QStringLiteral("(function(){var e=document.querySelector(%1);return !!e&&e.innerText.indexOf(%2)>=0;})()")
            .arg(Quote(Selector), Quote(Part)),
        Ms);
  }
  static QWidget *View() {
    Pump([] { return FBrowser->focusProxy() != nullptr; }, 5000);
    return FBrowser->focusProxy();
  }
  // The centre of the first element matching Selector, scrolled into view
  // (null, a failure of the test, when none matches).
  static QPoint Centre(const QString &Selector) {
    const QVariantList xy =
        Js(QStringLiteral(
               "(function(){var e=document.querySelector(%1);if(!e)return [];e.scrollIntoView({block:'center'});"
               "var r=e.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
               .arg(Quote(Selector)))
            .toList();
    EXPECT_EQ(xy.size(), 2) << Selector.toStdString();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
  }
  // A click on the element, apart from the last by more than the
  // double-click time, as a person clicks; none when no element matches.
  static void Click(const QString &Selector) {
    qdwindow::Wait(QApplication::doubleClickInterval() + 50);
    const QPoint at = Centre(Selector);
    if (at.isNull()) {
      return;
    }
    QTest::mouseMove(View(), at);
    QTest::mouseClick(View(), Qt::LeftButton, {}, at);
  }
  static void Shot(const QString &Name) {
    if (FBrowser) {
      TFrameCount frames(FBrowser);
      PagePainted(*FBrowser);
      // The engine hands the view its frame a while after the page's own
      // frames: a grab before that shows the page as it was, or an empty
      // one. Wait until the frames have come in (one came, and none more
      // for a moment; or none in half a second, when nothing changed) and
      // two grabs a few frames apart agree on a page that shows something.
      QElapsedTimer waited;
      waited.start();
      QImage last;
      Pump(
          [&last, &frames, &waited] {
            const QImage now = FBrowser->grab().toImage();
            const bool same = now == last;
            last = now;
            if (OneColour(now) || !same) {
              return false;
            }
            if (!frames.Counts()) {
              return true;
            }
            return frames.Count() > 0 ? frames.SinceLast() >= 100 : waited.elapsed() >= 500;
          },
          3000, 60);
    }
    FWindow->grab().save(ScreenshotPath(QStringLiteral("pages_") + Name));
  }
  // Whether every fourth pixel of every fourth row is the first one's colour.
  static bool OneColour(const QImage &Image) {
    if (Image.isNull()) {
      return true;
    }
    const QRgb first = Image.pixel(0, 0);
    for (int y = 0; y < Image.height(); y += 4) {
      for (int x = 0; x < Image.width(); x += 4) {
        if (Image.pixel(x, y) != first) {
          return false;
        }
      }
    }
    return true;
  }

  static inline TQDMainFrm5 *FWindow = nullptr;
  static inline TQdWB *FBrowser = nullptr;
};

}  // namespace qdwindow
