// Chinese numerals, simplified/traditional and full-width conversions, and
// the generated tables behind them.
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <climits>

#include "common/uPublicFuncChinese.h"
#include "platform/uCodePage.h"
#include "support/qdTestSupport.h"

// Digits without units are read by place, so 二零五 is 205, and a leading 十 counts as one ten. A
// group before 万 is multiplied as a whole: 三十五万 is 35 times 10000. Other characters are passed
// over, as in 第十二章, and text without any numeral gives 0, the same as 零.
TEST(ChineseNumerals, Char2Num) {
  struct Case {
    const char16_t *text;
    int value;
  } cases[] = {
      {u"一百零五", 105},
      {u"二十", 20},
      {u"十二", 12},
      {u"三万五千", 35000},
      {u"一二三", 123},
      {u"二零五", 205},
      {u"十万", 100000},
      {u"二十万", 200000},
      {u"三十五万", 350000},
      {u"百万", 1000000},
      {u"1000", 1000},
      {u"12万", 120000},
      {u"2万5千", 25000},
      {u"一亿零五", 100000005},
      {u"一千零一十", 1010},
      {u"一万零五百", 10500},
      {u"一百万一千", 1001000},
      {u"壹佰贰拾叁", 123},
      {u"两千", 2000},
      {u"伍仟陆佰柒拾捌", 5678},
      {u"第十二章", 12},
      {u"零", 0},
      {u"", 0},
      {u"abc", 0},
      {u"负五", -5},
      {u"负一百零五", -105},
      {u"二十一亿四千七百四十八万三千六百四十七", INT_MAX},
      {u"负二十一亿四千七百四十八万三千六百四十八", INT_MIN},
      {u"九十九亿", INT_MAX},  // beyond the range: clamped
      {u"负九十九亿", INT_MIN},
      {u"99999999999999999999999999", INT_MAX},    // a long run never overflows
      {u"99999999999999999999999999亿", INT_MAX},  // nor does a unit after it
      {u"99999999999999999999999999万万亿亿", INT_MAX},
      {u"负99999999999999999999999999千亿", INT_MIN},
  };
  for (const Case &c : cases) {
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(char2num(text), c.value) << text.toStdString();
  }
}

// The output is the full form, 一十 for 10, though char2num also reads the shorter 十. A gap of empty
// places gets a single 零: 10005 is 一万零五, while 1001000 is 一百万一千 because the thousands are filled.
// INT_MIN has its own row since its positive counterpart does not fit an int.
TEST(ChineseNumerals, Num2Char) {
  struct Case {
    int value;
    const char16_t *text;
  } cases[] = {
      {0, u"零"},
      {5, u"五"},
      {10, u"一十"},
      {12, u"一十二"},
      {20, u"二十"},
      {105, u"一百零五"},
      {1010, u"一千零一十"},
      {10005, u"一万零五"},
      {10500, u"一万零五百"},
      {20000, u"二万"},
      {1001000, u"一百万一千"},
      {1010000, u"一百零一万"},
      {100000000, u"一亿"},
      {100000005, u"一亿零五"},
      {100010000, u"一亿零一万"},
      {1000000001, u"一十亿零一"},
      {-5, u"负五"},
      {INT_MAX, u"二十一亿四千七百四十八万三千六百四十七"},
      {INT_MIN, u"负二十一亿四千七百四十八万三千六百四十八"},
  };
  for (const Case &c : cases) EXPECT_EQ(num2char(c.value), QString::fromUtf16(c.text)) << c.value;
}

TEST(ChineseNumerals, RoundTrip) {
  // Reports only a mismatch and shows all three stages, so the wrong direction can be told from
  // the message.
  auto check = [](int n) {
    const QString text = num2char(n);
    if (char2num(text) != n) ADD_FAILURE() << n << " -> " << text.toStdString() << " -> " << char2num(text);
  };
  for (int n = -20000; n <= 120000; ++n) check(n);
  // The counter is 64 bits wide because the last step passes the end: after 2146786453 comes
  // 2154564230, which an int can't hold.
  for (qint64 n = 120001; n <= INT_MAX; n += 7777777) check(int(n));  // every digit position
  for (int n : {INT_MAX, INT_MIN, INT_MIN + 1, 100000000, 999999999, 1000000000, 2000000000, 2100000001}) check(n);
}

TEST(ChineseConversions, SimplifiedTraditional) {
  struct Case {
    const char16_t *simplified;
    const char16_t *traditional;
  } cases[] = {
      {u"中华人民共和国", u"中華人民共和國"},
      {u"这是一个测试", u"這是一個測試"},
      {u"简体中文和繁体中文", u"簡體中文和繁體中文"},
      {u"长篇小说第一章：开始", u"長篇小說第一章：開始"},
      {u"abc 123", u"abc 123"},
  };
  for (const Case &c : cases) {
    // Each pair is checked in both directions and through both round trips, so the rows may hold
    // only characters that map back to themselves.
    const QString s = QString::fromUtf16(c.simplified), t = QString::fromUtf16(c.traditional);
    EXPECT_EQ(gb2big(s), t) << s.toStdString();
    EXPECT_EQ(big2gb(t), s) << t.toStdString();
    EXPECT_EQ(big2gb(gb2big(s)), s);
    EXPECT_EQ(gb2big(big2gb(t)), t);
  }
  // Characters that are the same in both scripts stay, even where ICU's
  // transform would merge related characters.
  EXPECT_EQ(big2gb(QString::fromUtf16(u"俱樂部")), QString::fromUtf16(u"俱乐部"));
  EXPECT_EQ(gb2big(QString::fromUtf16(u"沉没")), QString::fromUtf16(u"沉沒"));
  // Code unit for code unit: surrogate pairs and other scripts untouched.
  const QString mixed = QString::fromUtf16(u"发\U00020000あ😀");
  EXPECT_EQ(gb2big(mixed), QString::fromUtf16(u"發\U00020000あ😀"));
  // The length is six code units on both sides: one each for the first character and the kana, two
  // for each surrogate pair.
  EXPECT_EQ(gb2big(mixed).size(), mixed.size());
  EXPECT_EQ(gb2big(QString()), QString());
}

TEST(ChineseConversions, FullToHalf) {
  // The wide space U+3000 lies outside the block that the loop below covers, so it needs its own
  // check here, as do the currency signs further down.
  EXPECT_EQ(full2half(QString::fromUtf16(u"ＡＢＣ１２３！　ｘｙｚ")), QStringLiteral("ABC123! xyz"));
  EXPECT_EQ(full2half(QString::fromUtf16(u"你好，世界！（第１章）")), QString::fromUtf16(u"你好,世界!(第1章)"));
  EXPECT_EQ(full2half(QString::fromUtf16(u"￥￠￡")), QString::fromUtf16(u"¥¢£"));
  // CJK punctuation has no full-width form of its own and stays.
  EXPECT_EQ(full2half(QString::fromUtf16(u"。、「」")), QString::fromUtf16(u"。、「」"));
  // Every printable ASCII character comes back from its full-width form.
  for (char16_t c = 0x21; c <= 0x7E; ++c) {
    // Adding 0xFEE0 maps 0x21..0x7E onto U+FF01..U+FF5E; '!' becomes U+FF01, for example.
    EXPECT_EQ(full2half(QString(QChar(char16_t(c + 0xFEE0)))), QString(QChar(c))) << int(c);
    EXPECT_EQ(full2half(QString(QChar(c))), QString(QChar(c)));
  }
}

// These functions take and return bytes, so a call changes the code page and the script together.
// The result is decoded as Big5 to compare text, and the way back must restore the very same GBK
// bytes.
TEST(ChineseConversions, GbkBig5Bytes) {
  const QByteArray gbk = EncodeCodePage(QString::fromUtf16(u"中国发展"), CodePages::GBK);
  const QByteArray big5 = GbToBig5(gbk);
  EXPECT_EQ(DecodeCodePage(big5, CodePages::Big5), QString::fromUtf16(u"中國發展"));
  EXPECT_EQ(Big5ToGb(big5), gbk);
  EXPECT_EQ(GbToBig5(QByteArray("plain")), QByteArray("plain"));
}

// The committed tables match what the generator makes from the installed
// Debian data (skipped where the inputs are not installed).
TEST(ChineseTables, GeneratedTablesAreCurrent) {
  const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
  if (python.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("uconv")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("iconv")).isEmpty() ||
      !QFileInfo::exists(QStringLiteral("/usr/share/unicode/Unihan_Readings.txt.bz2")))
    GTEST_SKIP() << "python3, uconv, iconv or the Unihan data are not installed";
  // The generator's error output is merged into its normal output, so readAll below can show both
  // when the check fails.
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(python, {qdtest::SourceDir() + QStringLiteral("/tools/gen_chinese_tables.py"), QStringLiteral("--check")});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
}
