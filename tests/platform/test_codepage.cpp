// Code pages: decoding and encoding with the replacement rules.
#include "platform/uCodePage.h"
#include "support/qdTestSupport.h"

TEST(CodePage, GbkRoundTrip) {
  QString text = QString::fromUtf8("中文abc");
  QByteArray gbk = EncodeCodePage(text, CodePages::GBK);
  EXPECT_EQ(gbk, QByteArray("\xD6\xD0\xCE\xC4"
                            "abc"));
  EXPECT_EQ(DecodeCodePage(gbk, CodePages::GBK), text);
  EXPECT_EQ(AnsiToText(gbk), text);  // the default system page is 936
}

TEST(CodePage, ReplacementRules) {
  struct Case {
    const char *bytes;
    int cp;
    const char *utf8;
  } cases[] = {
      {"a\xFF"
       "b",
       CodePages::UTF8,
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE4\xB8", CodePages::UTF8, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xD6", CodePages::GBK, "\xEF\xBF\xBD"},
      {"\xD6\xD0\xD6", CodePages::GBK, "\xE4\xB8\xAD\xEF\xBF\xBD"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(DecodeCodePage(QByteArray(c.bytes), c.cp), QString::fromUtf8(c.utf8)) << c.bytes;
  }
  bool lossy = false;
  EXPECT_EQ(EncodeCodePage(QString::fromUtf8("a\xF0\x9F\x98\x80z"), CodePages::GBK, &lossy), QByteArray("a?z"));
  EXPECT_TRUE(lossy);
  EXPECT_EQ(EncodeCodePage(QString(QChar(0xD800)), CodePages::UTF8), QByteArray("\xEF\xBF\xBD"));
}

TEST(CodePage, StrictUtf8Check) {
  EXPECT_TRUE(IsValidUtf8(QByteArray("\xE4\xB8\xAD")));
  EXPECT_FALSE(IsValidUtf8(QByteArray("\xC0\x80")));
  EXPECT_FALSE(IsValidUtf8(QByteArray("\xED\xA0\x80")));
}

// ASCII runs of every length around the eight bytes read at once, with a
// character, a stray byte and a cut sequence after them, decode and check as
// they read byte by byte.
TEST(CodePage, Utf8AcrossAsciiRuns) {
  for (int run = 0; run <= 17; ++run) {
    const QByteArray ascii(run, 'a');
    struct Case {
      QByteArray Tail;
      QString Text;
      bool Valid;
    } cases[] = {
        {QByteArray("\xE4\xB8\xAD") + ascii, QString::fromUtf8("\xE4\xB8\xAD") + QString(run, u'a'), true},
        {QByteArray("\xFF") + ascii, QString(QChar(0xFFFD)) + QString(run, u'a'), false},
        {QByteArray("\xE4\xB8"), QString(2, QChar(0xFFFD)), false},
        {QByteArray(), QString(), true},
    };
    for (const Case &c : cases) {
      const QByteArray bytes = ascii + c.Tail;
      EXPECT_EQ(DecodeCodePage(bytes, CodePages::UTF8), QString(run, u'a') + c.Text) << run;
      EXPECT_EQ(IsValidUtf8(bytes), c.Valid) << run;
    }
  }
}

TEST(CodePage, HzBothWays) {
  // The public HZ sample decodes to its UTF-8 twin and encodes back.
  QByteArray hz = qdtest::ReadBytes(qdtest::SharedTestData("charsets/cpython-cjkencodings/hz.txt"));
  QByteArray utf8 = qdtest::ReadBytes(qdtest::SharedTestData("charsets/cpython-cjkencodings/hz-utf8.txt"));
  QString text = DecodeCodePage(hz, CodePages::HZ);
  EXPECT_EQ(text, QString::fromUtf8(utf8));
  EXPECT_EQ(DecodeCodePage(EncodeCodePage(text, CodePages::HZ), CodePages::HZ), text);
  EXPECT_EQ(EncodeCodePage(QString::fromUtf8("a~中"), CodePages::HZ), QByteArray("a~~~{VP~}"));
  EXPECT_TRUE(IsCodePageSupported(CodePages::HZ));
}
