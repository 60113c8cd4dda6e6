// Screen-area capture on the offscreen platform: a window with a known
// pattern stands at a known place; the overlay is driven by mouse events;
// the save dialog is answered here; the saved files are decoded and
// compared with the pattern.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QThread>
#include <cmath>

#include "common/uPublicDef.h"
#include "controls/qdControlsTestSupport.h"
#include "controls/uOpenDlg.h"
#include "controls/uQdTheme.h"
#include "shell/capture/fCacthScreen.h"
#include "support/qdTestSupport.h"

namespace {

using namespace qdtest;

constexpr QPoint PatternAt(120, 90);
constexpr QSize PatternSize(200, 150);

// Four colours in blocks and stripes: few colours, sharp edges.
class TPatternWindow : public QWidget {
 public:
  TPatternWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setGeometry(QRect(PatternAt, PatternSize));
  }
  static QImage Pattern() {
    QImage image(PatternSize, QImage::Format_RGB32);
    QPainter painter(&image);
    Paint(painter);
    return image;
  }
  static void Paint(QPainter &Painter) {
    Painter.fillRect(0, 0, 100, 75, QColor(200, 30, 30));
    Painter.fillRect(100, 0, 100, 75, QColor(30, 160, 40));
    Painter.fillRect(0, 75, 100, 75, QColor(20, 40, 210));
    Painter.fillRect(100, 75, 100, 75, QColor(250, 240, 20));
    for (int x = 10; x < 200; x += 20) {
      Painter.fillRect(x, 60, 6, 30, Qt::white);
    }
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    Paint(painter);
  }
};

void Settle(int Ms = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Ms) {
    QApplication::processEvents();
    QThread::msleep(5);
  }
}

void Mouse(QWidget *Target, QEvent::Type Type, QPoint Pos) {
  const Qt::MouseButton button = Type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  const Qt::MouseButtons buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(Type, QPointF(Pos), Target->mapToGlobal(QPointF(Pos)), button,
                    Type == QEvent::MouseMove ? Qt::NoButton : buttons, Qt::NoModifier);
  QApplication::sendEvent(Target, &event);
}

double Psnr(const QImage &A, const QImage &B) {
  double sum = 0;
  for (int y = 0; y < A.height(); ++y) {
    for (int x = 0; x < A.width(); ++x) {
      const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
      for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
        sum += d * d;
      }
    }
  }
  const double mse = sum / (3.0 * A.width() * A.height());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class CatchScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = FreshDir(QStringLiteral("catchscreen"));
    FPattern = std::make_unique<TPatternWindow>();
    FPattern->show();
    Settle(100);
    SetCaptureSaveDialog([this](QWidget *, const QString &Filter, const QString &DefaultExt) {
      ++FDialogs;
      FFilter = Filter;
      FDefaultExt = DefaultExt;
      return FAnswer;
    });
  }
  void TearDown() override {
    SetCaptureSaveDialog({});
    SetCapturePlatformForTests(QString());
    delete OpenCatchScreenFrm();
    // A closed capture goes by deleteLater; gone before the next test's
    // photo, since the offscreen screen's grab reads any window still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FPattern.reset();
  }

  // Starts a capture and waits for its photo and overlay.
  TCatchScreenFrm *Start() {
    TCatchScreenFrm *frm = StartCatchScreen([this](const QString &Text) { FStatus << Text; });
    if (frm) {
      QElapsedTimer timer;
      timer.start();
      while (!frm->isVisible() && timer.elapsed() < 3000) {
        Settle(20);
      }
    }
    return frm;
  }

  // Marks From..To on a new capture (press, drag, release) answering Name.
  void Capture(const QString &Name, QPoint From, QPoint To) {
    FAnswer = Name;
    TCatchScreenFrm *frm = Start();
    ASSERT_NE(frm, nullptr);
    ASSERT_TRUE(frm->isVisible());
    Mouse(frm, QEvent::MouseButtonPress, From);
    Mouse(frm, QEvent::MouseMove, (From + To) / 2);
    Mouse(frm, QEvent::MouseMove, To);
    Mouse(frm, QEvent::MouseButtonRelease, To);
    Settle(20);
  }

  QString FDir;
  std::unique_ptr<TPatternWindow> FPattern;
  QString FAnswer;
  QString FFilter, FDefaultExt;
  int FDialogs = 0;
  QStringList FStatus;
};

TEST(CatchScreenValues, FormatTableAndNames) {
  const struct {
    const char *Chosen;
    const char *Saved;
    const char *Format;
    int Quality;
  } cases[] = {
      {"/d/a.jpg", "/d/a.jpg", "jpg", 60},     {"/d/a.JPEG", "/d/a.jpg", "jpg", 60},
      {"/d/a.jpeg", "/d/a.jpg", "jpg", 60},    {"/d/a", "/d/a.jpg", "jpg", 60},
      {"/d.x/a", "/d.x/a.jpg", "jpg", 60},     {"/d/a.png", "/d/a.png", "png", -1},
      {"/d/a.BMP", "/d/a.bmp", "bmp", -1},     {"/d/a.gif", "/d/a.gif", "gif", -1},
      {"/d/a.tif", "/d/a.tif", "tif", -1},     {"/d/a.txt", "/d/a.bmp", "bmp", -1},
      {"  /d/b.png  ", "/d/b.png", "png", -1}, {"   ", "", "", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Chosen);
    const QString saved = CaptureFileName(QString::fromUtf8(c.Chosen));
    EXPECT_EQ(saved, QString::fromUtf8(c.Saved));
    if (!saved.isEmpty()) {
      const TCaptureFormat format = CaptureFormatFor(saved.mid(saved.lastIndexOf(QLatin1Char('.'))));
      EXPECT_EQ(format.Format, QByteArray(c.Format));
      EXPECT_EQ(format.Quality, c.Quality);
    }
  }
}

TEST(CatchScreenValues, BothDragDirectionsGiveOneRectangle) {
  const QRect expected(10, 20, 30, 40);
  EXPECT_EQ(CaptureRect({10, 20}, {40, 60}), expected);
  EXPECT_EQ(CaptureRect({40, 60}, {10, 20}), expected);
  EXPECT_EQ(CaptureRect({10, 60}, {40, 20}), expected);
  EXPECT_TRUE(CaptureRect({7, 7}, {7, 7}).isEmpty());
}

TEST(CatchScreenValues, GifKeepsUpToTheColoursOfAPaletteAndQuantisesMore) {
  const QImage pattern = TPatternWindow::Pattern();
  QImage decoded = QImage::fromData(EncodeCapture(pattern, CaptureFormatFor(QStringLiteral(".gif"))), "GIF");
  ASSERT_FALSE(decoded.isNull());
  EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), pattern);
  // A gradient of far more than 256 colours, long enough to fill the code table many times.
  QImage gradient(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < gradient.height(); ++y) {
    for (int x = 0; x < gradient.width(); ++x) {
      gradient.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    }
  }
  decoded = QImage::fromData(EncodeCapture(gradient, CaptureFormatFor(QStringLiteral(".gif"))), "GIF");
  ASSERT_EQ(decoded.size(), gradient.size());
  // Even a cube of 6 levels a channel (51 / sqrt(12) on average) gives 24.8 dB.
  EXPECT_GT(Psnr(decoded.convertToFormat(QImage::Format_RGB32), gradient), 24.5);
}

TEST_F(CatchScreen, SavesTheMarkedAreaInEveryFormat) {
  const QImage pattern = TPatternWindow::Pattern();
  const QRect area(PatternAt + QPoint(10, 5), QSize(170, 130));
  const QImage expected = pattern.copy(area.translated(-PatternAt));
  const struct {
    const char *Name;
    const char *Format;
    bool Exact;
  } cases[] = {{"c.png", "PNG", true},
               {"c.bmp", "BMP", true},
               {"c.gif", "GIF", true},
               {"c.tif", "TIFF", true},
               {"c.jpg", "JPEG", false}};
  bool reverse = false;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = FDir + QLatin1Char('/') + QLatin1String(c.Name);
    // Both drag directions cut the same area.
    if (reverse) {
      Capture(file, area.topLeft() + QPoint(area.width(), area.height()), area.topLeft());
    } else {
      Capture(file, area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
    }
    reverse = !reverse;
    EXPECT_EQ(OpenCatchScreenFrm(), nullptr);
    EXPECT_TRUE(FStatus.isEmpty()) << FStatus.join(QLatin1Char('\n')).toStdString();
    const QImage saved = QImage(file, c.Format).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), expected.size());
    if (c.Exact) {
      EXPECT_EQ(saved, expected);
    } else {
      // Quality 60 with halved chroma blurs the sharp colour edges of the pattern.
      EXPECT_GT(Psnr(saved, expected), 25.0);
    }
  }
  EXPECT_EQ(FDialogs, 5);
  EXPECT_EQ(FFilter, CaptureSaveFilter());
  EXPECT_EQ(FDefaultExt, QStringLiteral("jpg"));
}

TEST_F(CatchScreen, RenamedExtensionsAndNoExtension) {
  const QRect area(PatternAt, QSize(50, 40));
  const QImage expected = TPatternWindow::Pattern().copy(0, 0, 50, 40);
  Capture(FDir + QStringLiteral("/a.jpeg"), area.topLeft(), area.bottomRight() + QPoint(1, 1));
  Capture(FDir + QStringLiteral("/b.txt"), area.topLeft(), area.bottomRight() + QPoint(1, 1));
  Capture(FDir + QStringLiteral("/c"), area.topLeft(), area.bottomRight() + QPoint(1, 1));
  EXPECT_FALSE(QFile::exists(FDir + QStringLiteral("/a.jpeg")));
  EXPECT_EQ(QImage(FDir + QStringLiteral("/a.jpg"), "JPEG").size(), expected.size());
  EXPECT_FALSE(QFile::exists(FDir + QStringLiteral("/b.txt")));
  EXPECT_EQ(QImage(FDir + QStringLiteral("/b.bmp"), "BMP").convertToFormat(QImage::Format_RGB32), expected);
  EXPECT_EQ(QImage(FDir + QStringLiteral("/c.jpg"), "JPEG").size(), expected.size());
}

TEST_F(CatchScreen, ASecondStartDoesNothingAndAPointCutAsksNothing) {
  TCatchScreenFrm *frm = Start();
  ASSERT_NE(frm, nullptr);
  EXPECT_EQ(StartCatchScreen({}), nullptr);
  EXPECT_EQ(OpenCatchScreenFrm(), frm);
  Mouse(frm, QEvent::MouseButtonPress, {30, 30});
  Mouse(frm, QEvent::MouseButtonRelease, {30, 30});
  Settle(20);
  EXPECT_EQ(FDialogs, 0);
  EXPECT_EQ(OpenCatchScreenFrm(), nullptr);
  // A cancelled dialog saves nothing and closes the window.
  Capture(QString(), {10, 10}, {60, 60});
  EXPECT_EQ(FDialogs, 1);
  EXPECT_EQ(OpenCatchScreenFrm(), nullptr);
  EXPECT_TRUE(FStatus.isEmpty());
}

TEST_F(CatchScreen, OnWaylandTheStatusLineSaysWhy) {
  SetCapturePlatformForTests(QStringLiteral("wayland"));
  EXPECT_EQ(Start(), nullptr);
  EXPECT_EQ(OpenCatchScreenFrm(), nullptr);
  ASSERT_EQ(FStatus.size(), 1);
  EXPECT_EQ(FStatus[0], QStringLiteral("截屏需要在 X11 会话中运行"));
}

TEST_F(CatchScreen, AFailedSaveSaysWhyAndLeavesTheOldFile) {
  // Under a plain file there is no folder.
  WriteBytes(FDir + QStringLiteral("/plain"), "x");
  Capture(FDir + QStringLiteral("/plain/a.png"), {10, 10}, {50, 50});
  ASSERT_EQ(FStatus.size(), 1);
  EXPECT_TRUE(FStatus[0].startsWith(GetUIText(QStringLiteral("save failed")) + QStringLiteral(": ") + FDir +
                                    QStringLiteral("/plain/a.png: ")))
      << FStatus[0].toStdString();
  FStatus.clear();
  // A full disk: the old picture stays whole and no temporary file is left.
  const QString file = FDir + QStringLiteral("/old.bmp");
  WriteBytes(file, "old picture");
  const QImage big = TakeScreenPhoto();
  ASSERT_FALSE(big.isNull());
  const int result = RunWithFileSizeLimit(4096, [&] {
    QString error;
    return SaveCapture(big, file, &error) ? 1 : (error.isEmpty() ? 2 : 0);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(file), QByteArray("old picture"));
  EXPECT_EQ(QDir(FDir).entryList(QDir::Files | QDir::Hidden).size(), 2);  // plain, old.bmp
}

TEST(CatchScreenValues, TheFilterListsEveryTypeInTheInterfaceLanguage) {
  for (const char *language : {"zh", "en"}) {
    SCOPED_TRACE(language);
    SettingValue(QString(), QStringLiteral("language"), QLatin1String(language), true);
    const QStringList filters = DialogFilterToQt(CaptureSaveFilter());
    ASSERT_EQ(filters.size(), 7);
    // The first filter names all five types and matches them all.
    for (const char *ext : {"*.jpg", "*.png", "*.gif", "*.bmp", "*.tif"}) {
      EXPECT_TRUE(
          CaptureSaveFilter().section(QLatin1Char('|'), 1, 1).split(QLatin1Char(';')).contains(QLatin1String(ext)))
          << ext;
    }
    const bool english = QLatin1String(language) == QLatin1String("en");
    EXPECT_TRUE(filters.first().startsWith(english ? QStringLiteral("Pictures(") : QStringLiteral("图片(")));
    EXPECT_TRUE(filters.last().startsWith(english ? QStringLiteral("All files(") : QStringLiteral("所有文件(")));
  }
  SettingValue(QString(), QStringLiteral("language"), QStringLiteral(" "), true);
}

TEST_F(CatchScreen, EscapeAndARightClickCancelAndTheOverlayShowsThatItIsThere) {
  TCatchScreenFrm *frm = Start();
  ASSERT_NE(frm, nullptr);
  // Off the column the cross-hair test reads: the offscreen screen's grab
  // can still hold this overlay's last frame when the next photo is taken.
  Mouse(frm, QEvent::MouseMove, {260, 300});
  QImage shot = SaveScreenshot(frm, QStringLiteral("catchscreen_overlay"));
  // Dimmed: the pattern's white stripe shows darker than in the photo.
  const QPoint stripe = PatternAt + QPoint(12, 70);
  EXPECT_LT(qGray(shot.pixel(stripe)), qGray(frm->Photo().pixel(stripe)) - 40);
  // The line that says how to cut and cancel, on its dark plate at the top.
  int dark = 0;
  int light = 0;
  for (int x = shot.width() / 2 - 60; x < shot.width() / 2 + 60; ++x) {
    for (int y = 16; y < 40; ++y) {
      const int g = qGray(shot.pixel(x, y));
      dark += g < 60 ? 1 : 0;
      light += g > 200 ? 1 : 0;
    }
  }
  EXPECT_GT(dark, 200);
  EXPECT_GT(light, 20) << "the hint's letters";
  // Escape cancels.
  QTest::keyClick(frm, Qt::Key_Escape);
  Settle(20);
  EXPECT_EQ(OpenCatchScreenFrm(), nullptr);
  // A right click cancels, also in the middle of a drag; the marked area
  // shows undimmed meanwhile.
  frm = Start();
  ASSERT_NE(frm, nullptr);
  Mouse(frm, QEvent::MouseButtonPress, PatternAt + QPoint(5, 5));
  Mouse(frm, QEvent::MouseMove, PatternAt + QPoint(150, 120));
  shot = SaveScreenshot(frm, QStringLiteral("catchscreen_overlay_marked"));
  EXPECT_EQ(shot.pixel(PatternAt + QPoint(50, 30)), frm->Photo().pixel(PatternAt + QPoint(50, 30)));
  EXPECT_NE(shot.pixel(PatternAt + QPoint(180, 30)), frm->Photo().pixel(PatternAt + QPoint(180, 30)));
  QMouseEvent right(QEvent::MouseButtonPress, QPointF(PatternAt + QPoint(150, 120)),
                    frm->mapToGlobal(QPointF(PatternAt + QPoint(150, 120))), Qt::RightButton,
                    Qt::RightButton | Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frm, &right);
  Settle(20);
  EXPECT_EQ(OpenCatchScreenFrm(), nullptr);
  EXPECT_EQ(FDialogs, 0);
  EXPECT_TRUE(FStatus.isEmpty());
}

TEST_F(CatchScreen, ScreenshotsOfTheCrossHairAndTheRubberBand) {
  TCatchScreenFrm *frm = Start();
  ASSERT_NE(frm, nullptr);
  Mouse(frm, QEvent::MouseMove, {200, 160});
  EXPECT_TRUE(frm->CrossHair());
  QImage shot = SaveScreenshot(frm, QStringLiteral("catchscreen_crosshair"));
  // The marks are painted over the photo, the photo itself stays clean.
  EXPECT_EQ(shot.pixel(200, 20) & 0xffffff, 0xff0000u);
  EXPECT_NE(frm->Photo().pixel(200, 20) & 0xffffff, 0xff0000u);
  Mouse(frm, QEvent::MouseButtonPress, {130, 100});
  Mouse(frm, QEvent::MouseMove, {300, 220});
  EXPECT_TRUE(frm->Dragging());
  EXPECT_FALSE(frm->CrossHair());
  shot = SaveScreenshot(frm, QStringLiteral("catchscreen_rubberband"));
  EXPECT_NE(shot.pixel(130, 150), frm->Photo().pixel(130, 150));
  delete frm;
  EXPECT_EQ(OpenCatchScreenFrm(), nullptr);
}

}  // namespace
