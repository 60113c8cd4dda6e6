// File, picture and zip functions of script threads: the rules on plain
// values (open modes, where text is drawn, which reader and writer), files
// through handles at their edges, and pictures drawn by a script, saved and
// compared by size and pixels (saved under build/screenshots/ to look at).
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>

#include "script/host/host_support.h"
#include "script/host/thread/uDoFile.h"

namespace {

using hosttest::Source;

// Both script tests below work in one folder that SetUp makes anew. Files are prepared from C++
// and read back there, while the script reaches them through handles, so each check covers both
// what the script was told and what is on disk.
class HostFiles : public hosttest::THostTest {
 protected:
  void SetUp() override {
    THostTest::SetUp();
    Dir = qdtest::FreshDir(QStringLiteral("hostfiles"));
  }
  // Runs js lines as a thread; its output.
  QStringList RunJs(const QStringList &lines) {
    // Cleared first, so that a second run within one test gives back only its own output.
    Lines.clear();
    Run(Source(QStringList{QStringLiteral("#language js")} + lines));
    return Texts();
  }
  // Used as a plain prefix, with names joined straight on to it, so it has to end in a slash.
  QString Dir;
};

// The rows show that letter case and "b" or "t" change nothing, and that "+" adds the missing
// direction. An unknown letter such as "x" and an empty mode both fall to reading and writing a
// file that must already exist.
TEST(FileRules, OpenModes) {
  const struct {
    const char *Mode;
    bool Read, Write, Create, Truncate, AtEnd;
  } rows[] = {
      {"r", true, false, false, false, false},  {"rb", true, false, false, false, false},
      {"R", true, false, false, false, false},  {"r+", true, true, false, false, false},
      {"rb+", true, true, false, false, false}, {"w", false, true, true, true, false},
      {"wb", false, true, true, true, false},   {"w+", true, true, true, true, false},
      {"wt", false, true, true, true, false},   {"a", false, true, true, false, true},
      {"ab", false, true, true, false, true},   {"a+", true, true, true, false, true},
      {"x", true, true, false, false, false},   {"", true, true, false, false, false},
  };
  for (const auto &row : rows) {
    const TFileOpenMode m = FileOpenMode(QLatin1String(row.Mode));
    EXPECT_EQ(m.Read, row.Read) << row.Mode;
    EXPECT_EQ(m.Write, row.Write) << row.Mode;
    EXPECT_EQ(m.Create, row.Create) << row.Mode;
    EXPECT_EQ(m.Truncate, row.Truncate) << row.Mode;
    EXPECT_EQ(m.AtEnd, row.AtEnd) << row.Mode;
  }
}

// A picture of 100x50 and a text of 40x10 leave 60 and 40 free. So "center,middle" gives 30,20,
// and "right-4,bottom" gives 60-4=56 and 40. Where a word does not count, only the number after it
// stays: "bottom+3" is 3, not 43, and "center+1" is 1.
TEST(FileRules, TextPositionsAndFormats) {
  const struct {
    const char *Align;
    int X, Y;
  } rows[] = {
      {"left+2,top-2", 2, -2},
      {"center,middle", 30, 20},
      {"CENTER , Middle", 30, 20},
      {"right-4,bottom", 56, 40},
      {"10,20", 10, 20},
      {"right,bottom+3", 60, 3},
      {"nothing", 0, 0},
      {"x,y", 0, 0},
      {"center+1,middle-1", 1, -1},
      // Offsets past the int range are added wide and held far outside.
      {"right+2147483647,0", 1 << 28, 0},
      {"right+2147483647,bottom-2147483647", 1 << 28, -(1 << 28)},
      {"-2147483648,top-2147483647", -(1 << 28), -(1 << 28)},
      {"2147483647,bottom+2147483647", 1 << 28, 1 << 28},
  };
  // "right" counts wherever it stands, "center", "bottom" and "middle" only
  // as the whole part.
  for (const auto &row : rows) {
    // Letter case and blanks around the comma do not matter. In the wide rows 60+2147483647 no
    // longer fits an int, and the result is held at 1<<28, which leaves room for later sums with
    // the size of the text.
    EXPECT_EQ(PictureTextPosition(QLatin1String(row.Align), QSize(100, 50), QSize(40, 10)), QPoint(row.X, row.Y))
        << row.Align;
  }
  // Halves round to even.
  EXPECT_EQ(PictureTextPosition(QStringLiteral("center,middle"), QSize(101, 51), QSize(40, 10)), QPoint(30, 20));
  // Two sizes are needed to pin the rounding. Here 63/2=31.5 goes up to 32 and 43/2=21.5 to 22,
  // while above 30.5 goes down to 30 and 20.5 to 20. Cutting off would fail here, and rounding
  // halves up would fail above.
  EXPECT_EQ(PictureTextPosition(QStringLiteral("center,middle"), QSize(103, 53), QSize(40, 10)), QPoint(32, 22));

  // The reader is chosen by the leading bytes, not by a name. PNG has none, which is why the PNG
  // handle further down opens but cannot be drawn on or saved.
  EXPECT_STREQ(PictureReader("BM\x01"), "BMP");
  EXPECT_STREQ(PictureReader("\xFF\xD8\xFF"), "JPEG");
  EXPECT_EQ(PictureReader("\x89PNG"), nullptr);
  const struct {
    const char *Name;
    const char *Format;
  } writers[] = {{"a.JPG", "JPEG"}, {"a.jpeg", "JPEG"}, {"a.jp2", "JPEG"}, {"a.png", "PNG"},   {"a.gif", "GIF"},
                 {"a.bmp", "BMP"},  {"a.tiff", "TIFF"}, {"a.tif", "TIFF"}, {"a.xyz", nullptr}, {"noext", nullptr}};
  for (const auto &row : writers) {
    const char *format = PictureWriter(QLatin1String(row.Name));
    // Compared as strings, because equal text may sit at different addresses. A null pointer
    // becomes a null string, so the rows without a writer need no case of their own.
    EXPECT_EQ(QString::fromLatin1(format), QString::fromLatin1(row.Format)) << row.Name;
  }
}

TEST_F(HostFiles, FilesAtTheirEdges) {
  qdtest::WriteBytes(Dir + QStringLiteral("ten.txt"), "0123456789");
  qdtest::WriteBytes(Dir + QStringLiteral("crlf.txt"), "a\r\nb\r\n\r\nc");
  qdtest::WriteBytes(Dir + QStringLiteral("bytes.bin"), "A\x80\xff");
  // The append grows ten.txt to 12 bytes, which the later reads rely on. After the seek to 10,
  // reads of 0 and -1 bytes give nothing and do not move, so the read of one byte still finds "A".
  // Closing a handle twice, or handle 0, must not stop the script.
  const QStringList out = RunJs({
      QStringLiteral("var h = fopen('%1missing/deeper/x.txt', 'r'); echo(h);").arg(Dir),
      QStringLiteral("h = fopen('%1ten.txt', 'a'); echo(feof(h)); echo(fwrite(h, 'AB')); fclose(h);").arg(Dir),
      QStringLiteral("h = fopen('%1ten.txt', 'rb'); echo(fread(h, 1024)); echo('[' + fread(h) + ']');").arg(Dir),
      QStringLiteral("echo(fseek(h, 5000000000)); echo(feof(h)); echo(fseek(h, 10)); echo(fread(h, 0) + fread(h, -1) + "
                     "fread(h, 1));"),
      QStringLiteral("fclose(h); fclose(h); fclose(0);"),
      QStringLiteral("h = fopen('%1crlf.txt'); var s = ''; while (!feof(h)) s = s + '<' + fgets(h) + '>'; echo(s);")
          .arg(Dir),
      QStringLiteral("var b = fopen('%1bytes.bin', 'r'); var c = fopen('%1copy.bin', 'w');").arg(Dir),
      QStringLiteral("while (!feof(b)) fwrite(c, fgetc(b)); fclose(b); fclose(c);"),
      QStringLiteral(
          "var p = popen('%1ten.txt'); echo(fgets(p) + '|' + VarToStr(fwrite(p, 'x')) + '|' + VarToStr(feof(p)));")
          .arg(Dir),
      QStringLiteral(
          "var f = fopen('%1ten.txt', 'r'); echo(pclose(f)); echo(fgetc(f)); echo(pclose(p)); echo(pclose(p));")
          .arg(Dir),
  });
  // The first "0" is the failed open, but the one near the end is the first character of ten.txt:
  // pclose refused a handle from fopen and left it readable. fgets drops the line end, so an empty
  // line shows as "<>" and does not end the loop. A text file opened with popen gives a handle
  // that reads nothing and writes 0 bytes.
  EXPECT_EQ(out, (QStringList{QStringLiteral("0"), QStringLiteral("True"), QStringLiteral("2"),
                              QStringLiteral("0123456789AB"), QStringLiteral("[]"), QStringLiteral("1"),
                              QStringLiteral("False"), QStringLiteral("1"), QStringLiteral("A"),
                              QStringLiteral("<a><b><><c>"), QStringLiteral("|0|False"), QStringLiteral("False"),
                              QStringLiteral("0"), QStringLiteral("True"), QStringLiteral("False")}));
  // "r" made the folders of the missing file, not the file.
  EXPECT_TRUE(QFileInfo(Dir + QStringLiteral("missing/deeper")).isDir());
  EXPECT_FALSE(QFileInfo::exists(Dir + QStringLiteral("missing/deeper/x.txt")));
  // Bytes from 0x80 on do not survive fgetc and fwrite (the code page).
  const QByteArray copy = qdtest::ReadBytes(Dir + QStringLiteral("copy.bin"));
  // Without this check a missing or empty copy would also pass the comparison that follows.
  EXPECT_TRUE(copy.startsWith('A'));
  EXPECT_NE(copy, QByteArray("A\x80\xff"));
}

// The bounding box of the pixels that differ from white.
QRect InkOf(const QImage &image) {
  // Starts as a null rectangle, which a union ignores, so the first pixel found sets the box. A
  // picture that is all white gives an empty box.
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The match is exact: the faint edges of smoothed letters count as ink too.
      if (image.pixelColor(x, y) != QColor(Qt::white)) {
        box |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

TEST_F(HostFiles, PicturesDrawnSavedAndCompared) {
  QImage white(100, 50, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(Dir + QStringLiteral("white.bmp"), "BMP"));
  // Quality 100 keeps the plain white exact, as InkOf would take any compression noise for ink.
  ASSERT_TRUE(white.save(Dir + QStringLiteral("white.jpg"), "JPEG", 100));
  ASSERT_TRUE(white.save(Dir + QStringLiteral("white.png"), "PNG"));
  // TIFF depends on an image plug-in of Qt that may not be installed, so the expected answer for
  // centre.tif follows from this.
  const bool tiff = QImageWriter::supportedImageFormats().contains("tiff");
  // Not created here: the first psave into it has to make the folder.
  const QString out = Dir + QStringLiteral("out/");
  const QStringList lines = RunJs({
      QStringLiteral("var p = popen('%1white.bmp');").arg(Dir),
      QStringLiteral("echo(pdrawtext(p, 'Hi', 'center,middle', '#ff0000', 20, 'b'));"),
      QStringLiteral("echo(psave(p, '%1centre.png'));").arg(out),
      QStringLiteral("echo(psave(p, '%1centre.jpeg', 90)); echo(psave(p, '%1centre.jp2'));").arg(out),
      QStringLiteral("echo(psave(p, '%1centre.gif')); echo(psave(p, '%1centre.tif')); echo(psave(p, '%1centre.xyz'));")
          .arg(out),
      QStringLiteral("echo(pclose(p)); echo(pclose(p));"),
      QStringLiteral("var j = popen('%1white.jpg'); echo(pdrawtext(j, 'a very long text that cannot fit'));").arg(Dir),
      QStringLiteral("echo(psave(j, '%1corner.bmp')); pclose(j);").arg(out),
      QStringLiteral("var q = popen('%1white.png'); echo(q > 0); echo(pdrawtext(q, 'x')); echo(psave(q, '%1q.png'));")
          .arg(Dir, out),
      QStringLiteral("echo(popen('%1none.bmp')); echo(pdrawtext(12345, 'x'));").arg(Dir),
      QStringLiteral("var c = popen('%1white.bmp'); pdrawtext(c, '第一章 中文', 'center,middle', 'blue', 14);")
          .arg(Dir),
      QStringLiteral("psave(c, '%1cjk.png');").arg(out),
  });
  // The handle of the PNG is above 0, yet drawing and saving with it answer False. A missing
  // picture gives handle 0, and an unknown handle makes pdrawtext answer False.
  EXPECT_EQ(lines, (QStringList{QStringLiteral("True"), QStringLiteral("True"), QStringLiteral("True"),
                                QStringLiteral("True"), QStringLiteral("True"),
                                tiff ? QStringLiteral("True") : QStringLiteral("False"), QStringLiteral("False"),
                                QStringLiteral("True"), QStringLiteral("False"), QStringLiteral("True"),
                                QStringLiteral("True"), QStringLiteral("True"), QStringLiteral("False"),
                                QStringLiteral("False"), QStringLiteral("0"), QStringLiteral("False")}));
  QImage centre(out + QStringLiteral("centre.png"));
  // Stops here if the file did not load, since a null image has size 0x0 and the pixel reads below
  // would be out of range.
  ASSERT_EQ(centre.size(), QSize(100, 50));
  const QString shots = QStringLiteral(QUENDA_BINARY_DIR) + QStringLiteral("/screenshots/");
  QDir().mkpath(shots);
  centre.save(shots + QStringLiteral("script_pdrawtext_centre.png"));
  EXPECT_EQ(centre.pixelColor(0, 0), QColor(Qt::white));
  EXPECT_EQ(centre.pixelColor(99, 49), QColor(Qt::white));
  const QRect ink = InkOf(centre);
  ASSERT_FALSE(ink.isEmpty());
  // The text is centred by its measured box, not by its ink, and letters do not fill that box
  // evenly, hence the tolerance, wider in height.
  EXPECT_NEAR(ink.center().x(), 50, 4);
  EXPECT_NEAR(ink.center().y(), 25, 6);
  // The ink is red: its reddest pixel has no green or blue to speak of.
  int reddest = 255;
  // White and pale edge pixels also have red above 200, but their green and blue are high and
  // cannot bring the value under 40. With no such pixel it stays 255 and the check fails.
  for (int y = ink.top(); y <= ink.bottom(); ++y) {
    for (int x = ink.left(); x <= ink.right(); ++x) {
      const QColor c = centre.pixelColor(x, y);
      if (c.red() > 200) {
        reddest = std::min({reddest, c.green(), c.blue()});
      }
    }
  }
  EXPECT_LT(reddest, 40);
  EXPECT_TRUE(qdtest::ReadBytes(out + QStringLiteral("centre.jpeg")).startsWith("\xFF\xD8"));
  EXPECT_TRUE(qdtest::ReadBytes(out + QStringLiteral("centre.jp2")).startsWith("\xFF\xD8"));
  // GIF through the program's own writer: a picture of few colours, exact.
  EXPECT_TRUE(qdtest::ReadBytes(out + QStringLiteral("centre.gif")).startsWith("GIF8"));
  EXPECT_EQ(QImage(out + QStringLiteral("centre.gif")).size(), QSize(100, 50));
  // No writer for the extension means psave answers False and leaves no file behind.
  EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("centre.xyz")));
  // The default place, left+2,top-2, in black; the text cut to the width.
  QImage corner(out + QStringLiteral("corner.bmp"));
  // Saved before the checks, so that the picture can be looked at when one of them fails.
  corner.save(shots + QStringLiteral("script_pdrawtext_corner.png"));
  ASSERT_EQ(corner.size(), QSize(100, 50));
  const QRect cornerInk = InkOf(corner);
  ASSERT_FALSE(cornerInk.isEmpty());
  // The text starts at x=2, and the blank space before the first letter may push its ink a few
  // pixels further.
  EXPECT_GE(cornerInk.left(), 2);
  EXPECT_LE(cornerInk.left(), 6);
  EXPECT_LE(cornerInk.top(), 12);
  EXPECT_LE(cornerInk.right(), 99);
  EXPECT_LT(corner.pixelColor(cornerInk.center()).lightness(), 250);
  // Chinese text in a font that has it (no boxes: look at the screenshot).
  QImage cjk(out + QStringLiteral("cjk.png"));
  cjk.save(shots + QStringLiteral("script_pdrawtext_cjk.png"));
  // Shows that the text was laid out at about its full length. Boxes for missing letters would be
  // wide enough too, so only the screenshot tells them apart.
  EXPECT_GT(InkOf(cjk).width(), 60);
}

// Offsets past the int range put the text far outside: nothing is drawn and
// nothing overflows.
TEST_F(HostFiles, TextFarOutsideThePictureDrawsNothing) {
  QImage white(100, 50, QImage::Format_RGB32);
  white.fill(Qt::white);
  ASSERT_TRUE(white.save(Dir + QStringLiteral("far.bmp"), "BMP"));
  const QStringList lines = RunJs({
      QStringLiteral("var p = popen('%1far.bmp');").arg(Dir),
      QStringLiteral("echo(pdrawtext(p, 'x', 'right+2147483647,0'));"),
      QStringLiteral("echo(pdrawtext(p, 'x', '-2147483648,bottom+2147483647'));"),
      QStringLiteral("echo(pdrawtext(p, 'x', 'center-2147483647,middle-2147483647'));"),
      QStringLiteral("echo(psave(p, '%1far.png')); pclose(p);").arg(Dir),
  });
  // Drawing outside the picture is no failure: each call still answers True.
  EXPECT_EQ(lines, (QStringList{QStringLiteral("True"), QStringLiteral("True"), QStringLiteral("True"),
                                QStringLiteral("True")}));
  const QImage far(Dir + QStringLiteral("far.png"));
  // A picture that failed to load has no ink either, so without the size check the last line could
  // pass on nothing.
  ASSERT_EQ(far.size(), QSize(100, 50));
  EXPECT_TRUE(InkOf(far).isEmpty());
}

}  // namespace
