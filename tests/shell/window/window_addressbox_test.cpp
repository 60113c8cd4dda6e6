// The address box and what a person tries on it in the real window,
// offscreen, by simulated input: its text readable without the focus; a
// search's address shown with its key as typed; Enter doing what the row
// marked "[Enter]" says and taking the row chosen by the keys; the address
// of the tab in front after every close and switch; the rows' icons; links
// and text dropped on the tab strip, the window and the box (no data:,
// file: or javascript: address opens); Ctrl+Tab and Ctrl+Shift+Tab; a zoom
// message that goes with its tab; the page picture's type and folder; the
// favourites by their titles, removed on the user page.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <cmath>

#include "common/uPublicDef.h"
#include "controls/qdAddress.h"
#include "controls/qdGlassButton.h"
#include "controls/qdTabs.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "shell/services/uFavorites.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"
#include "shell/web/web_engine_support.h"
#include "shell/window/fMain.h"
#include "shell/window/qdPageControl.h"
#include "support/qdTestSupport.h"
#include "window_loop_server.h"
#include "window_support.h"

namespace window_addressbox_test {
namespace {

using qdwindow::Pump;
using qdwindow::ScreenshotPath;
using qdwindow::TLoopServer;
using qdwindow::TypeAddress;
using qdwindow::Wait;

// The test server hands these bytes out as they are, so the Chinese text in a body must already be
// UTF-8 here.
QByteArray Page(const QString &Title, const QString &Body) {
  return qdwindow::HtmlDocument(Title, Body).toUtf8();
}

// Packs the text in a one-element JSON array and cuts off the two brackets, which leaves a quoted
// and escaped JavaScript literal: G: becomes ["G:"] and then "G:" with its quotes. Quotes or
// backslashes in the text therefore can't end the literal early when it is put into a script.
QString Quote(const QString &Text) {
  return QString::fromUtf8(QJsonDocument(QJsonArray{Text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString Eval(TQdWB *Browser, const QString &Code) {
  return qdwindow::EvalText(Browser, Code);
}

// The contrast of a colour on white (WCAG's ratio).
double ContrastOnWhite(QColor Colour) {
  // Undoes the sRGB curve of one channel in the range 0 to 1. The straight branch covers the
  // darkest values, the power the rest; 0x6D is 0.427 and comes out at about 0.153.
  const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const double l = 0.2126 * linear(Colour.redF()) + 0.7152 * linear(Colour.greenF()) + 0.0722 * linear(Colour.blueF());
  // White has luminance 1, so the upper term is 1 + 0.05. Black gives 1.05 / 0.05 = 21, white
  // gives 1, and the grey 0x6D gives 1.05 / 0.203, about 5.2.
  return 1.05 / (l + 0.05);
}

// The darkest pixel of a picture (the strokes of its text).
QColor Darkest(const QImage &Image) {
  // Starting from white means that a picture with no text, or an empty one, returns white, whose
  // contrast of 1 fails the checks made on the result.
  QColor darkest(Qt::white);
  for (int y = 0; y < Image.height(); ++y) {
    for (int x = 0; x < Image.width(); ++x) {
      const QColor c = Image.pixelColor(x, y);
      // Compared by grey value, so coloured pixels count by their brightness; of equally dark
      // pixels the first one found is kept.
      if (qGray(c.rgb()) < qGray(darkest.rgb())) {
        darkest = c;
      }
    }
  }
  return darkest;
}

// Shared helpers for the tests below, on top of the fixture's window and tabs. They send events to
// real widgets and read the state back from them, so each test goes through the window's own event
// handling instead of calling its handlers.
class AddressBoxTest : public qdwindow::TWindowTest<> {
 protected:
  static TUrlEdit *Box() { return FWindow->AddressEdit(); }
  // A key where the keyboard's keys go now.
  static void Key(Qt::Key K, Qt::KeyboardModifiers Mods = Qt::NoModifier) {
    // With no focus widget, as can happen right after a tab is closed, the key goes to the window
    // itself, so a shortcut still has a receiver.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : FWindow;
    QTest::keyClick(target, K, Mods);
  }
  static int ActiveIndex() { return Tabs()->IndexOfSheet(Tabs()->ActiveSheet()); }
  static QString Shown() { return Box()->text(); }
  // The owner rows of the open drop-down: (code, the key hint it shows).
  static QList<QPair<int, QString>> OwnerRows() {
    // Stays empty when the box has no drop-down list, so a comparison with expected rows fails
    // instead of crashing.
    QList<QPair<int, QString>> rows;
    TDropDownList *list = Box()->GetDropDownList();
    for (int k = 0; list && k < list->RowCount(); ++k) {
      if (list->Row(k)->OwnerRow) {
        // Copies of the row's strings: AddressDrawRow gets them to work on, and the title is read
        // after the call, so the result holds the hint as it would be painted and not the title
        // stored in the row.
        QString text = list->Row(k)->Text;
        QString title = list->Row(k)->Entry.Title;
        FWindow->AddressDrawRow(Box(), k, text, title);
        rows.append({list->Row(k)->Code, title});
      }
    }
    return rows;
  }
  // A drag of Data entering Target and dropped there; whether it was taken.
  static bool Drop(QWidget *Target, QMimeData *Data, QPoint At = QPoint(20, 10)) {
    // Both events only borrow Data, which stays with the caller; the tests keep it on the stack.
    QDragEnterEvent enter(At, Qt::CopyAction | Qt::LinkAction, Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &enter);
    QDropEvent dropped(QPointF(At), Qt::CopyAction | Qt::LinkAction, Data, Qt::LeftButton, Qt::NoModifier);
    // The drop is sent even if the enter event was not accepted, so a refused kind of data still
    // reaches the target's drop handling. The return value speaks only for the enter event.
    QApplication::sendEvent(Target, &dropped);
    return enter.isAccepted();
  }
  static void ClickTool(const QString &Name) {
    TqdGlassButton *button = FWindow->FindToolButton(Name);
    // A fatal assertion leaves only this helper, not the test that called it; the failure is
    // recorded and the caller goes on to its next line.
    ASSERT_NE(button, nullptr) << Name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  }
};

TEST_F(AddressBoxTest, TheAddressReadsWithoutTheFocusAndIsBlackWithIt) {
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/grey.html"), Page(QStringLiteral("grey"), QStringLiteral("g")));
  TqdTabSheet *sheet = Go(server.Url(QStringLiteral("/grey.html")));
  // The focus in the page: the box shows the address in its grey.
  ASSERT_TRUE(Pump([sheet] { return sheet->Browser()->focusProxy() != nullptr; }));
  // Keyboard input of a web view goes to its focus proxy, which can be absent until the page's
  // widget exists; hence the wait before it.
  sheet->Browser()->focusProxy()->setFocus();
  ASSERT_TRUE(Pump([] { return !Box()->hasFocus(); }));
  // The palette check pins the chosen colour; the picture below checks what is really painted,
  // which font smoothing can make lighter.
  EXPECT_EQ(Box()->palette().color(QPalette::Text), QColor(0x6D, 0x6D, 0x6D));
  // Selected text would be painted in the highlight colours, and the darkest pixel would then no
  // longer tell the text colour.
  Box()->deselect();
  const QImage unfocused = Box()->grab().toImage();
  ASSERT_TRUE(unfocused.save(ScreenshotPath(QStringLiteral("addressbox_unfocused"))));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("addressbox_unfocused_window"))));
  const QColor grey = Darkest(unfocused);
  // A ratio of 4.5 is WCAG's minimum for normal text. The full grey 0x6D reaches about 5.2, so
  // there is only a little room for strokes thinned by smoothing.
  EXPECT_GE(ContrastOnWhite(grey), 4.5) << grey.name().toStdString();
  // With the focus: black.
  Box()->setFocus();
  ASSERT_TRUE(Pump([] { return Box()->hasFocus(); }));
  EXPECT_EQ(Box()->palette().color(QPalette::Text), QColor(Qt::black));
  Box()->deselect();
  const QImage focused = Box()->grab().toImage();
  ASSERT_TRUE(focused.save(ScreenshotPath(QStringLiteral("addressbox_focused"))));
  // Pure black would give 21; 12 leaves room for smoothing, yet the unfocused grey with its 5.2
  // could not pass.
  EXPECT_GE(ContrastOnWhite(Darkest(focused)), 12.0);
}

TEST_F(AddressBoxTest, ASearchsAddressShowsItsKeyAsTyped) {
  TypeAddress(FWindow, QStringLiteral("星河"));
  // Taken before Enter because the search is expected to load in this same tab, and the checks
  // below follow this sheet.
  TqdTabSheet *sheet = Tabs()->ActiveSheet();
  QTest::keyClick(Box(), Qt::Key_Return);
  // The key stands here unescaped. A percent-encoded form in the box would be the same address but
  // would fail the comparison.
  const QString shown = QStringLiteral("qd://search/?key=星河&t=key&from=addressbar");
  ASSERT_TRUE(Pump([&] { return sheet->Browser()->LocationURL().startsWith(QLatin1String("qd://search/")); }));
  EXPECT_TRUE(Pump([&] { return Shown() == shown; })) << Shown().toStdString();
  // The page's own script must have run before its key field is read, so a complete document alone
  // is not enough; window.QD has to exist too.
  ASSERT_TRUE(qdweb::WaitTrue(*sheet->Browser(), QStringLiteral("document.readyState === 'complete' && !!window.QD")));
  EXPECT_EQ(Eval(sheet->Browser(), QStringLiteral("document.getElementById('key').value")), QStringLiteral("星河"));
  // Entered again, the text shown opens the same address.
  Box()->setFocus();
  QTest::keyClick(Box(), Qt::Key_Return);
  EXPECT_TRUE(Pump([&] { return Shown() == shown && sheet->Browser()->ReadyState() == "complete"; }));
  // The text in the box must survive a round trip: read back as an address, it has to give the
  // same key and the same origin parameter, not a search for the whole text.
  EXPECT_EQ(sheet->Browser()->LocationURL(), shown);
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("addressbox_search_key"))));
}

TEST_F(AddressBoxTest, EnterDoesWhatTheRowMarkedEnterSaysAndTakesTheRowChosenByTheKeys) {
  // A word: Enter searches it, and no row says Enter visits it.
  TypeAddress(FWindow, QStringLiteral("星河"));
  const QList<QPair<int, QString>> word = OwnerRows();
  // The whole list is compared, so an additional visit row, code -5, would fail here as well as a
  // wrong hint or order.
  EXPECT_EQ(word, (QList<QPair<int, QString>>{{-1, QStringLiteral("[Ctrl + Enter]")},
                                              {-2, QStringLiteral("[Shift + Enter]")}}));
  ASSERT_TRUE(Pump([] { return Box()->DropDown() && Box()->DropDown()->isVisible(); }));
  ASSERT_TRUE(Box()->DropDown()->grab().save(ScreenshotPath(QStringLiteral("addressbox_rows_word"))));
  // Down twice chooses the author search; Enter takes it.
  TqdTabSheet *sheet = Tabs()->ActiveSheet();
  QTest::keyClick(Box(), Qt::Key_Down);
  QTest::keyClick(Box(), Qt::Key_Down);
  // Rows count from 0 and the first Down selects row 0, so the second one lands on row 1, the row
  // with code -2.
  EXPECT_EQ(Box()->GetDropDownList()->Selected(), 1);
  QTest::keyClick(Box(), Qt::Key_Return);
  // The address differs from that of a plain Enter, which ends in t=key&from=addressbar; t=author
  // shows that the chosen row was taken and not the default action.
  EXPECT_TRUE(Pump([&] { return sheet->Browser()->LocationURL() == QStringLiteral("qd://search/?key=星河&t=author"); }))
      << sheet->Browser()->LocationURL().toStdString();
  // An address: the visit row says Enter, and Enter visits it.
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/visit.html"), Page(QStringLiteral("visit"), QStringLiteral("v")));
  const QString typed = QStringLiteral("127.0.0.1:%1/visit.html").arg(server.Port());
  TypeAddress(FWindow, typed);
  const QList<QPair<int, QString>> address = OwnerRows();
  // Fatal, because the next line looks at the third row; the first two are the searches and the
  // visit row comes last.
  ASSERT_EQ(address.size(), 3);
  EXPECT_EQ(address.value(2), (QPair<int, QString>{-5, QStringLiteral("[Enter]")}));
  QTest::keyClick(Box(), Qt::Key_Return);
  EXPECT_TRUE(qdwindow::SheetLoaded(sheet, QStringLiteral("http://") + typed));
  // Exactly one request: Enter must not open the address twice, once for the key and once for the
  // row.
  EXPECT_EQ(server.Hits(QStringLiteral("/visit.html")), 1);
}

TEST_F(AddressBoxTest, TheBoxShowsTheAddressOfTheTabInFrontAfterEveryCloseAndSwitch) {
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/web.html"), Page(QStringLiteral("web"), QStringLiteral("w")));
  const QString web = server.Url(QStringLiteral("/web.html"));
  TqdTabSheet *sheet = Go(web);
  Box()->setFocus();
  ASSERT_TRUE(Pump([&] { return Shown() == web; }));
  // The steps form one sequence, each starting from the tabs the one before left behind, so they
  // can't be reordered or dropped singly. The last Ctrl+T leaves the home tab open beside the web
  // tab, which gives F2 and F3 something to switch between.
  struct Step {
    const char *What;
    std::function<void()> Do;
    QString Shown;
  } const steps[] = {
      {"Ctrl+T", [] { Key(Qt::Key_T, Qt::ControlModifier); }, QStringLiteral("qd://home/")},
      {"Ctrl+W", [] { Key(Qt::Key_W, Qt::ControlModifier); }, web},
      {"Ctrl+T again", [] { Key(Qt::Key_T, Qt::ControlModifier); }, QStringLiteral("qd://home/")},
      {"the new tab's close button",
       [] {
         // The close rectangle is asked for at the moment of the click, since the index and place
         // of the new tab are known only then.
         TqdTabs *strip = Tabs()->Tabs();
         QTest::mouseClick(strip, Qt::LeftButton, {}, strip->Geometry().CloseRect(ActiveIndex()).center());
       },
       web},
      {"Ctrl+T once more", [] { Key(Qt::Key_T, Qt::ControlModifier); }, QStringLiteral("qd://home/")},
      {"F2", [] { Key(Qt::Key_F2); }, web},
      {"F3", [] { Key(Qt::Key_F3); }, QStringLiteral("qd://home/")},
      {"F2 again", [] { Key(Qt::Key_F2); }, web},
      {"Ctrl+R", [] { Key(Qt::Key_R, Qt::ControlModifier); }, web},
      {"F11", [] { Key(Qt::Key_F11); }, web},
      {"F11 again", [] { Key(Qt::Key_F11); }, web},
  };
  for (const Step &step : steps) {
    step.Do();
    // Polled, because a switch or a reload may settle only after some events; a step that never
    // gets there is named in the message.
    EXPECT_TRUE(Pump([&] { return Shown() == step.Shown && Tabs()->ActiveSheet() != nullptr; }))
        << step.What << ": " << Shown().toStdString();
  }
  ASSERT_EQ(Tabs()->ActiveSheet(), sheet);
  // Leaving full screen is animated; the picture and the next keys wait until the slide has ended.
  ASSERT_TRUE(Pump([] { return !FWindow->FullScreen() && !FWindow->FullScreenSliding(); }));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("addressbox_after_close"))));
  // Enter there loads the web page again, not the home page.
  const int hits = server.Hits(QStringLiteral("/web.html"));
  // The hit count was taken just before this, since the first load and the reload have already
  // raised it; only the increase by one matters.
  Box()->setFocus();
  QTest::keyClick(Box(), Qt::Key_Return);
  EXPECT_TRUE(Pump([&] { return server.Hits(QStringLiteral("/web.html")) == hits + 1; }));
  EXPECT_TRUE(qdwindow::SheetLoaded(sheet, web));
  // What the user typed stays while the tab's buttons follow its page.
  TypeAddress(FWindow, QStringLiteral("edited"));
  // Refreshing the buttons also runs as a page changes state, and must not write the tab's address
  // over text still being edited.
  FWindow->RefreshBtnStatus();
  EXPECT_EQ(Shown(), QStringLiteral("edited"));
  QTest::keyClick(Box(), Qt::Key_Escape);
}

TEST_F(AddressBoxTest, EverySuggestionRowCarriesItsIcon) {
  // The program's own icons in the skin.
  for (const char *name : {"page.png", "search_key.png", "search_author.png"}) {
    // The icons are looked up in the skin folder beside the test program; one that is missing
    // there is copied from the source tree, an existing one is left alone.
    const QString target = AppDir() + QStringLiteral("skin/default/toolbar/") + QLatin1String(name);
    if (!QFileInfo::exists(target)) {
      qdtest::WriteBytes(target,
                         qdtest::ReadBytes(qdtest::SourceDir() + QStringLiteral("/program/skin/default/toolbar/") +
                                           QLatin1String(name)));
    }
  }
  const auto icon = [](const char *File) {
    const int index = GetIconIndex(QLatin1String(File));
    EXPECT_GE(index, 0) << File;
    // The rows are painted on white, so the icon is laid over white here too; its transparent
    // pixels would otherwise differ. Both pictures are ARGB32 because QImage's comparison also
    // takes the format into account.
    QImage expected(16, 16, QImage::Format_ARGB32);
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.drawImage(0, 0, GetIconList()->Image(index));
    return expected;
  };
  const QImage page = icon("toolbar/page.png");
  const QImage key = icon("toolbar/search_key.png");
  const QImage author = icon("toolbar/search_author.png");
  // If two of the icons were the same picture, the row checks below could not tell a wrong icon
  // from the right one.
  ASSERT_NE(page, key);
  ASSERT_NE(page, author);
  // The icon drawn at x 5, centred in the row.
  const auto drawn = [](int Row) {
    TDropDownList *list = Box()->GetDropDownList();
    // Cuts out the 16 by 16 square of one row: for row 2 it starts at x 5 and y 2 * RowHeight + 2.
    return list->grab()
        .toImage()
        .convertToFormat(QImage::Format_ARGB32)
        .copy(5, Row * TDropDownList::RowHeight + 2, 16, 16);
  };
  // Gives the second case its history row: the typed text is the beginning of this address.
  AddUrlHistory(QStringLiteral("http://127.0.0.1:9/icons/a.html"), QStringLiteral("图标"));
  const struct {
    const char *Typed;
    QList<int> Codes;  // the rows in order; 0 a history row
  } cases[] = {
      {"星河", {-1, -2}},
      {"http://127.0.0.1:9/icons/", {-3, -5, 0}},
  };
  for (const auto &c : cases) {
    TypeAddress(FWindow, QString::fromUtf8(c.Typed));
    ASSERT_TRUE(Pump([] { return Box()->DropDown() && Box()->DropDown()->isVisible(); })) << c.Typed;
    TDropDownList *list = Box()->GetDropDownList();
    ASSERT_GE(list->RowCount(), c.Codes.size()) << c.Typed;
    // The rows once their owners are known.
    Pump([&] {
      // The wait's result is not checked; when it runs out, the assertions after it name the row
      // that differs.
      for (int k = 0; k < c.Codes.size(); ++k) {
        if ((list->Row(k)->OwnerRow ? list->Row(k)->Code : 0) != c.Codes.at(k)) {
          return false;
        }
      }
      return true;
    });
    for (int k = 0; k < c.Codes.size(); ++k) {
      const int code = list->Row(k)->OwnerRow ? list->Row(k)->Code : 0;
      ASSERT_EQ(code, c.Codes.at(k)) << c.Typed << " row " << k;
      // Code -2 has the author icon, -1 and -3 the key icon; the visit row, -5, and history rows,
      // counted as 0, have the page icon.
      const QImage &expected = code == -2 ? author : code == -1 || code == -3 ? key : page;
      EXPECT_EQ(drawn(k), expected) << c.Typed << " row " << k;
    }
    // The number of codes, 2 or 3, keeps the two file names apart.
    ASSERT_TRUE(
        Box()->DropDown()->grab().save(ScreenshotPath(QStringLiteral("addressbox_icons_%1").arg(c.Codes.size()))));
    QTest::keyClick(Box(), Qt::Key_Escape);
  }
}

TEST_F(AddressBoxTest, LinksAndTextDroppedOnTheStripTheWindowAndTheBoxOpenButNoDataFileOrScriptAddress) {
  TLoopServer server;
  for (const char *path : {"/linked.html", "/text.html", "/box.html"}) {
    server.Pages.insert(QLatin1String(path), Page(QLatin1String(path), QStringLiteral("d")));
  }
  TqdTabs *strip = Tabs()->Tabs();
  // Near the right end of the strip, where no tab lies as long as only a few are open; over a tab
  // the drop would test something else.
  const QPoint empty(strip->width() - 40, strip->height() / 2);
  const auto opens = [&](const QString &Url) {
    // A dropped address is expected in a new tab at the end, so callers wait for the count to grow
    // before they ask for the last sheet.
    TqdTabSheet *last = Tabs()->GetSheet(Tabs()->Count() - 1);
    return qdwindow::SheetLoaded(last, Url);
  };
  // A link dragged from a page: its address, not its words.
  QMimeData link;
  // The data carries an address, words and HTML together, as a link dragged out of a page does.
  // Were the words used, a search for them would open instead.
  link.setUrls({QUrl(server.Url(QStringLiteral("/linked.html")))});
  link.setText(QStringLiteral("第一章 开始"));
  link.setHtml(QStringLiteral("<a href=\"%1\">第一章 开始</a>").arg(server.Url(QStringLiteral("/linked.html"))));
  int count = Tabs()->Count();
  EXPECT_TRUE(Drop(strip, &link, empty));
  ASSERT_TRUE(Pump([&] { return Tabs()->Count() == count + 1; }));
  EXPECT_TRUE(opens(server.Url(QStringLiteral("/linked.html"))));
  EXPECT_EQ(server.Hits(QStringLiteral("/linked.html")), 1);
  // Text on the window, outside the pages: as if typed.
  QMimeData text;
  text.setText(QStringLiteral("127.0.0.1:%1/text.html").arg(server.Port()));
  count = Tabs()->Count();
  // Eight pixels above the lower edge, below the page area, so the window itself and not a web
  // view is the intended target.
  EXPECT_TRUE(Drop(FWindow, &text, QPoint(FWindow->width() / 2, FWindow->height() - 8)));
  ASSERT_TRUE(Pump([&] { return Tabs()->Count() == count + 1; }));
  EXPECT_TRUE(opens(server.Url(QStringLiteral("/text.html"))));
  // Text on the address box: a new tab, nothing inserted.
  QMimeData boxed;
  boxed.setText(server.Url(QStringLiteral("/box.html")));
  count = Tabs()->Count();
  EXPECT_TRUE(Drop(Box(), &boxed));
  ASSERT_TRUE(Pump([&] { return Tabs()->Count() == count + 1; }));
  EXPECT_TRUE(opens(server.Url(QStringLiteral("/box.html"))));
  // This also shows that the new tab came to the front and that the box did not take the text at
  // the cursor.
  EXPECT_EQ(Shown(), server.Url(QStringLiteral("/box.html")));
  // A word on the strip: the search page.
  QMimeData word;
  word.setText(QStringLiteral("星河"));
  count = Tabs()->Count();
  EXPECT_TRUE(Drop(strip, &word, empty));
  ASSERT_TRUE(Pump([&] { return Tabs()->Count() == count + 1; }));
  EXPECT_TRUE(opens(QStringLiteral("qd://search/?key=星河&t=key&from=addressbar")));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("addressbox_drops"))));
  // What a page may hand the user to drop opens nothing, wherever it lands.
  const struct {
    const char *Text;
    bool AsLink;
  } refused[] = {
      {"data:text/html,<title>dropped</title><script>document.title='ran'</script>", false},
      {"data:text/html,<title>dropped</title>", true},
      {"file:///etc/passwd", false},
      {"javascript:document.title='ran'", false},
      {"javascript:document.title='ran'", true},
  };
  count = Tabs()->Count();
  const QString before = Shown();
  for (const auto &r : refused) {
    // Every text goes to all three targets, fifteen drops in all. The casts give the list one
    // element type, without which the loop would not compile.
    for (QWidget *target :
         {static_cast<QWidget *>(strip), static_cast<QWidget *>(FWindow), static_cast<QWidget *>(Box())}) {
      QMimeData data;
      if (r.AsLink) {
        data.setUrls({QUrl(QString::fromUtf8(r.Text))});
        data.setText(QStringLiteral("链接"));
      } else {
        data.setText(QString::fromUtf8(r.Text));
      }
      // The result is ignored on purpose: a target may accept the drag and still open nothing, and
      // only the tabs and the box are judged.
      Drop(target, &data, target == strip ? empty : QPoint(20, 10));
    }
  }
  Wait(500);  // fixed: a drop that is refused shows nothing to wait for
  EXPECT_EQ(Tabs()->Count(), count);
  EXPECT_EQ(Shown(), before);
}

TEST_F(AddressBoxTest, CtrlTabAndCtrlShiftTabGoRoundTheTabs) {
  TLoopServer server;
  for (const char *path : {"/t0.html", "/t1.html", "/t2.html"}) {
    server.Pages.insert(QLatin1String(path), Page(QLatin1String(path), QStringLiteral("t")));
  }
  Go(server.Url(QStringLiteral("/t0.html")));
  for (const char *path : {"/t1.html", "/t2.html"}) {
    TqdTabSheet *sheet = FWindow->OpenTab(server.Url(QLatin1String(path)));
    ASSERT_TRUE(qdwindow::SheetLoaded(sheet, server.Url(QLatin1String(path))));
  }
  // The tabs now stand as t0, t1, t2 at 0, 1, 2; starting on the last makes the very first key go
  // round the end.
  Tabs()->SetActiveTab(2);
  // The active index runs 2, 0, 1, 0, 2. Qt reports Shift+Tab as Key_Backtab, so that is the key
  // sent for the way back.
  const struct {
    const char *What;
    Qt::Key K;
    Qt::KeyboardModifiers Mods;
    int Active;
  } keys[] = {
      {"Ctrl+Tab on the last", Qt::Key_Tab, Qt::ControlModifier, 0},
      {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, 1},
      {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
      {"Ctrl+Shift+Tab on the first", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
  };
  for (const auto &k : keys) {
    Key(k.K, k.Mods);
    // Checked without waiting: the switch and the new address must both be done when the key event
    // returns.
    EXPECT_EQ(ActiveIndex(), k.Active) << k.What;
    EXPECT_EQ(Shown(), server.Url(QStringLiteral("/t%1.html").arg(k.Active))) << k.What;
  }
  // In the page too.
  TQdWB *browser = Tabs()->ActiveBrowser();
  ASSERT_TRUE(Pump([browser] { return browser->focusProxy() != nullptr; }));
  // Sent to the page's own input widget, where the web view could take Tab for itself; from index
  // 2 it goes round to 0.
  QTest::keyClick(browser->focusProxy(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(ActiveIndex(), 0);
}

TEST_F(AddressBoxTest, AZoomMessageGoesWithItsTab) {
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/z0.html"), Page(QStringLiteral("z0"), QStringLiteral("z")));
  server.Pages.insert(QStringLiteral("/z1.html"), Page(QStringLiteral("z1"), QStringLiteral("z")));
  TqdTabSheet *first = Go(server.Url(QStringLiteral("/z0.html")));
  TqdTabSheet *second = FWindow->OpenTab(server.Url(QStringLiteral("/z1.html")));
  ASSERT_TRUE(qdwindow::SheetLoaded(second, server.Url(QStringLiteral("/z1.html"))));
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(first));
  FWindow->SetStatusTip(QStringLiteral("提示"));
  // Clears any message, so that the status tip is what remains to be seen once the zoom message
  // has gone.
  FWindow->ShowStatusText(QString());
  ASSERT_TRUE(Pump([first] { return first->Browser()->focusProxy() != nullptr; }));
  QWidget *view = first->Browser()->focusProxy();
  // An angle delta of 120 is one notch of an ordinary wheel; with Ctrl held it raises the zoom
  // from 100 to 105 percent.
  QWheelEvent wheel(QPointF(200, 200), view->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &wheel);
  const QString zoom = GetUIText(QStringLiteral("zoom")) + QStringLiteral(" 105%");
  ASSERT_EQ(FWindow->StatusText().trimmed(), zoom);
  Key(Qt::Key_Tab, Qt::ControlModifier);
  ASSERT_EQ(Tabs()->ActiveSheet(), second);
  EXPECT_EQ(FWindow->StatusText().trimmed(), QStringLiteral("提示"));
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("addressbox_zoom_other_tab"))));
  // A message of the tab in front stays through a change back to it.
  FWindow->ShowStatusText(QStringLiteral("别的消息"));
  // With two tabs, Ctrl+Tab on the second goes round to the first. The message is not about zoom,
  // so the switch must leave it standing.
  Key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(FWindow->StatusText().trimmed(), QStringLiteral("别的消息"));
  // Puts the zoom back so that the 105 percent is not left set when the test ends.
  first->Browser()->SetZoomPercent(100);
}

TEST_F(AddressBoxTest, ThePagePictureTakesTheChosenTypeAndStartsInTheFolderLastUsed) {
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/pic.html"), Page(QStringLiteral("pic"), QStringLiteral("<h1>图</h1>")));
  Go(server.Url(QStringLiteral("/pic.html")));
  const QString dir = QDir(qdtest::FreshDir(QStringLiteral("addressbox-pictures"))).absolutePath();
  // Opens the dialog through the menu with a real click on the entry's rectangle. The check inside
  // is not a fatal one because those can't be used in a lambda that returns a value; callers test
  // the dialog for null.
  const auto choose = [] {
    QMenu *menu = FWindow->ShowMenuModel(FWindow->BuildSettingMenu(), nullptr);
    EXPECT_TRUE(Pump([menu] { return menu->isVisible(); }));
    for (QAction *action : menu->actions()) {
      if (action->text() == GetUIText(QStringLiteral("get page image")) + QStringLiteral("(&P)")) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      }
    }
    return qdwindow::ShownFileDialog();
  };
  // GIF chosen, a name without an extension: a GIF named ".gif".
  QFileDialog *dialog = choose();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->nameFilters(), PageImageNameFilters());
  // The number picks the name filter counted from 0: 2 is GIF here and 1 is PNG below. The name
  // has no extension, so the filter alone decides both format and ending.
  qdwindow::AnswerFileDialog(dialog, 2, dir + QStringLiteral("/shot"));
  ASSERT_TRUE(Pump([&] { return QFileInfo(dir + QStringLiteral("/shot.gif")).size() > 0; }));
  // Both GIF versions, GIF87a and GIF89a, begin with these four bytes; the check proves the
  // content and not just the ending.
  EXPECT_TRUE(qdtest::ReadBytes(dir + QStringLiteral("/shot.gif")).startsWith("GIF8"));
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/shot.jpg")));
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/shot")));
  // The next time the dialog starts there; PNG chosen.
  dialog = choose();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(QDir(dialog->directory()).absolutePath(), dir);
  ASSERT_TRUE(dialog->grab().save(ScreenshotPath(QStringLiteral("addressbox_picture_dialog"))));
  // A bare name, so the file lands in the test's folder only if the dialog really started there.
  qdwindow::AnswerFileDialog(dialog, 1, QStringLiteral("second"));
  ASSERT_TRUE(Pump([&] { return QFileInfo(dir + QStringLiteral("/second.png")).size() > 0; }));
  EXPECT_TRUE(qdtest::ReadBytes(dir + QStringLiteral("/second.png")).startsWith("\x89PNG"));
}

TEST_F(AddressBoxTest, FavouritesAreListedByTheirTitlesAndTheUserPageRemovesThem) {
  TLoopServer server;
  server.Pages.insert(QStringLiteral("/g.html"), Page(QStringLiteral("G:"), QStringLiteral("g")));
  const QString url = server.Url(QStringLiteral("/g.html"));
  TqdTabSheet *sheet = Go(url);
  FWindow->RefreshBtnStatus();
  ClickTool(QStringLiteral("fav"));
  ASSERT_TRUE(FWindow->Favorite());
  // A colon can't stand in a Windows file name, so the title G: is stored as G_. The tests below
  // use that difference: a list built from file names would show G_.
  const QString file = FavoritesFolder() + QStringLiteral("G_.url");
  ASSERT_TRUE(QFileInfo::exists(file));
  // The nav button's favourites.
  ClickTool(QStringLiteral("nav"));
  QMenu *menu = FWindow->PopupMenu();
  ASSERT_NE(menu, nullptr);
  QStringList listed;
  // Only entries with a submenu count, and the texts are gathered before the menu is closed.
  for (QAction *action : menu->actions()) {
    if (action->menu() && action->text() == GetUIText(QStringLiteral("favourites"))) {
      for (QAction *item : action->menu()->actions()) {
        listed << item->text();
      }
    }
  }
  menu->close();
  EXPECT_TRUE(listed.contains(QStringLiteral("G:"))) << listed.join(QLatin1Char(',')).toStdString();
  EXPECT_FALSE(listed.contains(QStringLiteral("G_")));
  // The drop-down's row of a favourite never visited.
  AddFavorite(QStringLiteral("http://127.0.0.1:9/fav/h.html"), QStringLiteral("H: 第二"));
  // This address was added as a favourite but never opened, so its title can't have come from a
  // page visit.
  TypeAddress(FWindow, QStringLiteral("127.0.0.1:9/fav/"));
  QStringList titles;
  for (const TUrlEditRow &row : Box()->GetDropDownList()->Rows()) {
    titles << row.Entry.Title;
  }
  EXPECT_TRUE(titles.contains(QStringLiteral("H: 第二"))) << titles.join(QLatin1Char(',')).toStdString();
  QTest::keyClick(Box(), Qt::Key_Escape);
  // Taken out again so that the user page below does not list it.
  DeleteFavoriteUrl(QStringLiteral("http://127.0.0.1:9/fav/h.html"));
  // The user page: the title, and a button that removes it.
  TqdTabSheet *user = FWindow->OpenTab(QStringLiteral("qd://user/?full=1"));
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(user));
  TQdWB *page = user->Browser();
  ASSERT_TRUE(qdweb::WaitTrue(*page, QStringLiteral("document.readyState === 'complete' && !!window.QD && "
                                                    "document.querySelectorAll('#favorites li').length > 0")));
  const QString favourites = QStringLiteral("document.getElementById('favorites').innerText");
  EXPECT_TRUE(Eval(page, favourites).contains(QStringLiteral("G:"))) << Eval(page, favourites).toStdString();
  EXPECT_FALSE(Eval(page, favourites).contains(QStringLiteral("G_")));
  // Finds the list item whose link text is exactly the title and returns the middle of its button
  // in page coordinates, or an empty list if item or button is missing, which the size check then
  // reports.
  const QVariantList at =
      qdweb::Eval(*page,
                  QStringLiteral("(function(){var li=[].filter.call(document.querySelectorAll('#favorites li'),"
                                 "function(l){var a=l.querySelector('a');return a&&a.textContent===%1;})[0];"
                                 "var b=li&&li.querySelector('button');if(!b)return [];"
                                 "var r=b.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                      .arg(Quote(QStringLiteral("G:"))))
          .toList();
  ASSERT_EQ(at.size(), 2) << "no button to remove the favourite";
  const QPoint button(at[0].toInt(), at[1].toInt());
  // The page must already be receiving mouse events at this point, or the single click below could
  // be lost.
  ASSERT_TRUE(qdwindow::PageHearsMouse(*page, button));
  qdwindow::PagePainted(*page);
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("addressbox_user_favourites"))));
  QTest::mouseClick(page->focusProxy(), Qt::LeftButton, {}, button);
  // The favourite is its file, so the removal has to reach the disk and not just the list on the
  // page.
  EXPECT_TRUE(Pump([&] { return !QFileInfo::exists(file); }));
  EXPECT_TRUE(
      qdweb::WaitTrue(*page, QStringLiteral("document.getElementById('favoritesNote').innerText.indexOf(%1) >= 0")
                                 .arg(Quote(QStringLiteral("已从收藏夹移除“G:”。")))));
  EXPECT_FALSE(Eval(page, favourites).contains(QStringLiteral("G:")));
  qdwindow::PagePainted(*page);
  ASSERT_TRUE(FWindow->grab().save(ScreenshotPath(QStringLiteral("addressbox_user_favourite_removed"))));
  // The page's tab: no favourite any more.
  Tabs()->SetActiveTab(Tabs()->IndexOfSheet(sheet));
  // Looked at with the web tab in front again, since the window's answer is about the active page;
  // the second check asks the favourites store directly.
  EXPECT_FALSE(FWindow->Favorite());
  EXPECT_FALSE(IsFavoriteUrl(url));
}

}  // namespace
}  // namespace window_addressbox_test
