// What the window's engine tests share: the event loop turned until a
// condition holds or a time passes, a dialog answered once it shows, the
// contrast of what a screenshot shows, and the screenshot folder.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEngineScript>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "controls/qdAddress.h"
#include "shell/fMain.h"
#include "shell/qdPageControl.h"
#include "shell/web/QdWeb.h"
#include "support/qdTestSupport.h"

namespace qdwindow {

// The bound of a wait for what must come. It ends only a test that fails, so
// it is generous: beside another test process on a busy two-core machine, a
// page of the engine under the sanitizers can take many seconds.
constexpr int WaitBoundMs = 60000;

// Serves events (deferred deletes included) until Done or Ms pass; false
// when Done never held.
inline bool Pump(const std::function<bool()> &Done, int Ms = WaitBoundMs) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > Ms) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// The value of Code in World of the browser's top frame, or nothing when no
// answer came within Ms. The answer may still come later, even from the
// browser's end (the engine answers pending scripts then), so it lands in a
// state of its own and never in the caller's frame.
inline std::optional<QVariant> EvalIn(TQdWB &Browser, const QString &Code, quint32 World = QWebEngineScript::MainWorld,
                                      int Ms = WaitBoundMs) {
  struct TAnswer {
    bool Done = false;
    QVariant Value;
  };
  auto answer = std::make_shared<TAnswer>();
  Browser.RunInWorld(Code, World, [answer](const QVariant &Value) {
    answer->Value = Value;
    answer->Done = true;
  });
  if (!Pump([&answer] { return answer->Done; }, Ms)) {
    return std::nullopt;
  }
  return answer->Value;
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

// A main window of class TForm as the window tests hold one: not maximised,
// 1100 by 700, shown (the caller waits for it to be exposed).
template <class TForm = TQDMainFrm5>
TForm *ShowMainWindow() {
  TForm *window = TqdForm::Create<TForm>();
  window->setWindowState(Qt::WindowNoState);
  window->resize(1100, 700);
  window->show();
  return window;
}

// Sheet shows Url, loaded to its end.
inline bool SheetLoaded(TqdTabSheet *Sheet, const QString &Url) {
  return Pump([&] {
    return Sheet && Sheet->Browser()->LocationURL() == Url && Sheet->Browser()->ReadyState() == "complete" &&
           !Sheet->Browser()->Busy();
  });
}

inline void Wait(int Ms);

// Closes the window's tabs, lets their ends be served and deletes it.
template <class TForm>
void CloseMainWindow(TForm *&Window) {
  Window->CloseAllTabs();
  Wait(100);
  delete Window;
  Window = nullptr;
  Wait(100);
}

inline void Wait(int Ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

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

}  // namespace qdwindow
