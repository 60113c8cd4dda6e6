// Pinyin: syllables and initials, the special GBK rows, flags, length and
// byte bounds.
#include "common/uPinYin2.h"
#include "platform/uCodePage.h"
#include "support/qdTestSupport.h"

namespace {
QString U(const char16_t *s) {
  return QString::fromUtf16(s);
}
}  // namespace

TEST(PinYin, Texts) {
  struct Case {
    const char16_t *text;
    int mode;
    const char *expected;
  } cases[] = {
      {u"中国", 1, "ZHONGGUO"},
      {u"中国", 0, "ZG"},
      {u"拼音汉字", 1, "PINYINHANZI"},
      {u"拼音汉字", 0, "PYHZ"},
      {u"吕女略", 1, "LVNVLVE"},  // u-umlaut as v
      {u"庄", 1, "ZHUANG"},       // six letters, the longest
      {u"儿童", 1, "ERTONG"},
      {u"ab中c-1", 1, "ABZHONGC1"},  // single bytes: letters and digits upper-cased
      {u"ab中c-1", 4, "ABZC-1"},     // flag 4 keeps every single byte
      {u"あ中", 0, "Z"},             // kana have no reading
      {u"あ中", 2, "?Z"},            // flag 2 marks them
      {u"ㄅ", 3, "?"},
      {u"😀", 1, ""},  // outside GBK: "?" as a single byte, dropped
      {u"😀", 4, "?"},
      {u"③", 0, "3"},  // enumerated symbols of row A2
      {u"⑩⒛⑴㈤ⅰⅫ", 0, "102015112"},
      {u"θΘωπ", 1, "THTHOP"},  // Greek of row A6
      {u"ａＺ５", 0, "aZ5"},   // full-width ASCII, not upper-cased
      {u"，！", 0, ""},
      {u"，！", 4, ",!"},
      {u"", 1, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(getpy(U(c.text), c.mode), QString::fromLatin1(c.expected))
        << QString::fromUtf16(c.text).toStdString() << " mode " << c.mode;
}

TEST(PinYin, RowA2GivesTheNumberForEveryMode) {
  for (int mode = 0; mode <= 7; ++mode) EXPECT_EQ(getpy(U(u"③"), mode), QStringLiteral("3")) << mode;
}

TEST(PinYin, MaxLengthAndNegativeMode) {
  const QString text = U(u"中华人民共和国");
  EXPECT_EQ(getpy(text, 1, 3), QStringLiteral("ZHO"));
  EXPECT_EQ(getpy(text, 0, 3), QStringLiteral("ZHR"));
  EXPECT_EQ(getpy(text, 1, 0), QString());
  EXPECT_EQ(getpy(text, 1, -5), QString());
  EXPECT_EQ(getpy(text, -1), QString());
  EXPECT_EQ(getpy(QString(1000, u'a')).size(), 255);  // the default maximum
}

TEST(PinYin, ByteBounds) {
  struct Case {
    QByteArray bytes;
    int mode;
    QString expected;
  } cases[] = {
      {QByteArray("\xD6"), 1, QString()},  // lead byte at the end
      {QByteArray("\xD6"), 4, QString(QChar(0xFFFD))},
      {QByteArray("a\xD6"), 1, QStringLiteral("A")},
      {QByteArray("\xD6"
                  "1"),
       1, QStringLiteral("1")},                          // successor below 0x40
      {QByteArray("\xFF\xA1"), 2, QStringLiteral("?")},  // lead outside the table
      {QByteArray("\xFF\xA1"), 1, QString()},
      {QByteArray("\x81\x7F"), 2, QStringLiteral("?")},  // no such trail byte
      {QByteArray("\xA2\x40"), 2, QStringLiteral("?")},  // row A2 below 0xA1
      {QByteArray("\xA2\x40"), 1, QString()},
      {QByteArray("\xA2\xAB\xA2\xE3\xA2\xFE"), 3, QString()},  // unused cells of row A2
      {QByteArray("\xA6\xB9\xA6\xE0"), 3, QString()},          // unused cells of row A6
      {QByteArray("\xA3\x40"), 2, QStringLiteral("?")},
      {QByteArray("\xD6\xD0\xB9\xFA"), 1, QStringLiteral("ZHONGGUO")},
  };
  for (const Case &c : cases)
    EXPECT_EQ(GetPinYinOfGbk(c.bytes, c.mode), c.expected) << c.bytes.toHex().toStdString() << " mode " << c.mode;
}

// Every character of GB2312's two hanzi levels has a reading.
TEST(PinYin, EveryGb2312HanziHasAReading) {
  int missing = 0;
  for (int lead = 0xB0; lead <= 0xF7; ++lead)
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      if (lead == 0xD7 && trail > 0xF9) continue;  // the five empty cells
      QByteArray bytes;
      bytes.append(char(lead)).append(char(trail));
      const QString initial = GetPinYinOfGbk(bytes, 0);
      if (initial.size() != 1 || initial[0] < u'A' || initial[0] > u'Z') {
        if (++missing < 10)
          ADD_FAILURE() << bytes.toHex().toStdString() << " " << DecodeCodePage(bytes, CodePages::GBK).toStdString();
      }
    }
  EXPECT_EQ(missing, 0);
}
