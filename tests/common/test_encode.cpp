// The byte coders (Base16, Base32, both Base64 coders), gzip, their
// combinations and file forms, and the keyed text obfuscation.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/uPublicFuncEncode.h"
#include "common/uencode.h"
#include "common/umd5.h"
#include "platform/uCodePage.h"
#include "platform/uProgramFolder.h"
#include "support/qdTestSupport.h"

namespace {

QByteArray AllBytes() {
  QByteArray bytes;
  for (int i = 0; i < 256; ++i) {
    bytes.append(static_cast<char>(i));
  }
  return bytes;
}

// Inputs of every length around the coders' group sizes, plus binary data.
std::vector<QByteArray> RoundTripInputs() {
  std::vector<QByteArray> inputs = {QByteArray(),
                                    QByteArray("f"),
                                    QByteArray("fo"),
                                    QByteArray("foo"),
                                    QByteArray("foob"),
                                    QByteArray("fooba"),
                                    QByteArray("foobar"),
                                    QByteArray("\x00\x00\x00", 3),
                                    QByteArray("\xFF\xFE\xFD"),
                                    AllBytes()};
  QByteArray noise;
  for (int i = 0; i < 10007; ++i) {
    noise.append(static_cast<char>((i * 7919) >> 3));
  }
  inputs.push_back(noise);
  return inputs;
}

QString Dir(const char *name) {
  return qdtest::FreshDir(QString::fromLatin1(name));
}

}  // namespace

TEST(Encode, Rfc4648TestVectors) {
  // RFC 4648 section 10 (Base32 written without padding here).
  struct Case {
    const char *Plain;
    const char *B16;
    const char *B32;
    const char *B64;
  } cases[] = {
      {"", "", "", ""},
      {"f", "66", "MY", "Zg=="},
      {"fo", "666F", "MZXQ", "Zm8="},
      {"foo", "666F6F", "MZXW6", "Zm9v"},
      {"foob", "666F6F62", "MZXW6YQ", "Zm9vYg=="},
      {"fooba", "666F6F6261", "MZXW6YTB", "Zm9vYmE="},
      {"foobar", "666F6F626172", "MZXW6YTBOI", "Zm9vYmFy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Plain);
    EXPECT_EQ(base16encode(c.Plain), QByteArray(c.B16));
    EXPECT_EQ(base32encode(c.Plain), QByteArray(c.B32));
    EXPECT_EQ(base64encode(c.Plain), QByteArray(c.B64));
    EXPECT_EQ(Base64EncodeRfc(c.Plain, true), QByteArray(c.B64));
    EXPECT_EQ(base16decode(c.B16), QByteArray(c.Plain));
    EXPECT_EQ(base32decode(c.B32), QByteArray(c.Plain));
    EXPECT_EQ(base64decode(c.B64), QByteArray(c.Plain));
    EXPECT_EQ(Base64DecodeRfc(c.B64), QByteArray(c.Plain));
  }
  EXPECT_EQ(base16encode(QByteArray("\x0A\xFF")), QByteArray("0AFF"));
}

TEST(Encode, EveryCoderRoundTrips) {
  for (const QByteArray &x : RoundTripInputs()) {
    SCOPED_TRACE(x.size());
    EXPECT_EQ(base64decode(base64encode(x)), x);
    EXPECT_EQ(Base64DecodeRfc(Base64EncodeRfc(x, true)), x);
    EXPECT_EQ(Base64DecodeRfc(Base64EncodeRfc(x, false)), x);
    EXPECT_EQ(base16decode(base16encode(x)), x);
    EXPECT_EQ(base32decode(base32encode(x)), x);
    EXPECT_EQ(gzdecode(gzencode(x)), x);
    EXPECT_EQ(gzbase64decode(gzbase64encode(x)), x);
  }
}

TEST(Encode, ProgramBase64Decoding) {
  struct Case {
    QByteArray Input;
    QByteArray Expected;
  } cases[] = {
      {"YWJj", "abc"},
      {"YWI=", "ab"},
      {"YQ==", "a"},
      {"YWI=YWJj", "ab"},  // ends at the first padding character
      {"YWJjYWI=YWJj", "abcab"},
      {"YWJ", ""},          // fewer than four characters give nothing
      {"YWJjYW", "abc"},    // a shorter tail is ignored
      {"YW\r\nJj", "abc"},  // line breaks, tabs and blanks are skipped
      {"Y W\tJ j\n", "abc"},
      {"YWJj\r\nYWJj\r\n", "abcabc"},
      {"=WJj", ""},  // padding where no whole byte is left
      {"Y=Jj", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(base64decode(c.Input), c.Expected) << c.Input.toStdString();
  }
  // A character outside the alphabet is decoded as -1: garbage, not a stop.
  EXPECT_EQ(base64decode("YW*j").size(), 3);
  EXPECT_EQ(base64decode("YW*j").left(1), QByteArray("a"));
}

TEST(Encode, FailureValuesOfTheRfcDecoders) {
  struct Case {
    QByteArray (*Decode)(const QByteArray &);
    QByteArray Input;
    QByteArray Expected;
    const char *Why;
  } cases[] = {
      {base16decode, "666", "f", "odd last digit ignored"},
      {base16decode, "66G6", "f", "stops at a pair with a bad digit"},
      {base16decode, "6f6F", "oo", "either case"},
      {base16decode, "zz", "", "nothing valid"},
      {base32decode, "MZXW6===", "foo", "padding ends the data"},
      {base32decode, "mzxw6", "foo", "either case"},
      {base32decode, "MZXW1YQ", "fo", "stops at a character outside the alphabet"},
      {base32decode, "M", "", "bits that fill no byte"},
      {base32decode, "MZXW 6", "fo", "a blank is a foreign character"},
      {Base64DecodeRfc, "Zm9v\r\nYmFy", "foobar", "line breaks skipped"},
      {Base64DecodeRfc, " Zm9v\tYm Fy ", "foobar", "blanks and tabs skipped"},
      {Base64DecodeRfc, "Zm9v*YmFy", "foo", "stops at a foreign character"},
      {Base64DecodeRfc, "Zm8=Zm9v", "fo", "padding ends the data"},
      {Base64DecodeRfc, "Zm9vYg", "foob", "missing padding accepted"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.Decode(c.Input), c.Expected) << c.Why;
  }
}

TEST(Encode, GzipFormatAndFailures) {
  QByteArray packed = gzencode("hello hello hello");
  ASSERT_GE(packed.size(), 18);
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8B);

  // Members that follow one another are joined; trailing junk is ignored.
  EXPECT_EQ(gzdecode(gzencode("ab") + gzencode("cd")), QByteArray("abcd"));
  EXPECT_EQ(gzdecode(gzencode("ab") + "junk"), QByteArray("ab"));

  const QByteArray bad[] = {QByteArray(), QByteArray("plain text, not gzip"), packed.left(packed.size() - 5),
                            packed.left(10)};
  for (const QByteArray &b : bad) {
    EXPECT_THROW(gzdecode(b), EZDecompressionError) << b.size();
  }
  EXPECT_THROW(gzbase64decode(base64encode("not gzip")), EZDecompressionError);

  // A limit refuses data that inflates past it, across joined members too.
  const QByteArray zeros = gzencode(QByteArray(1 << 20, '\0'));
  EXPECT_EQ(gzdecode(zeros, 1 << 20).size(), 1 << 20);
  EXPECT_THROW(gzdecode(zeros, (1 << 20) - 1), EZDecompressionError);
  EXPECT_THROW(gzdecode(gzencode("abc") + gzencode("def"), 5), EZDecompressionError);
}

TEST(Encode, InflateIsAlwaysBounded) {
  // 64 KiB of compressed zeros that would inflate to 64 MiB.
  const QByteArray member = gzencode(QByteArray(4 << 20, '\0'));
  const QByteArray bomb = member.repeated(16);
  QByteArray out;
  EXPECT_EQ(Inflate(bomb, TInflateFormat::Gzip, 1 << 20, out), TInflateResult::TooLarge);
  EXPECT_TRUE(out.isEmpty());
  try {
    gzdecode(bomb, 1 << 20);
    ADD_FAILURE() << "no exception";
  } catch (const EZDecompressionError &e) {
    EXPECT_EQ(e.Message(), InflateFailure(TInflateResult::TooLarge, 1 << 20));
  }
  EXPECT_EQ(Inflate(member, TInflateFormat::Gzip, 4 << 20, out), TInflateResult::Done);
  EXPECT_EQ(out.size(), 4 << 20);
  EXPECT_EQ(Inflate(member.left(member.size() / 2), TInflateFormat::Gzip, 4 << 20, out), TInflateResult::Cut);
  EXPECT_EQ(Inflate("plain", TInflateFormat::Gzip, 100, out), TInflateResult::Broken);
  // Raw deflate, as zip entries hold it: the gzip member without its
  // 10-byte header and 8-byte trailer.
  const QByteArray raw = gzencode("raw deflate body").mid(10).chopped(8);
  EXPECT_EQ(Inflate(raw, TInflateFormat::RawDeflate, 100, out), TInflateResult::Done);
  EXPECT_EQ(out, QByteArray("raw deflate body"));
  EXPECT_EQ(Inflate(raw, TInflateFormat::RawDeflate, 5, out), TInflateResult::TooLarge);
}

TEST(Encode, GzipStreams) {
  QByteArray text(100000, 'x');
  QBuffer source;
  source.setData(text);
  source.open(QIODevice::ReadOnly);
  source.seek(500);  // the whole source counts, whatever its position

  QIODevice *made = nullptr;
  GZCompressToStream(&source, made);
  ASSERT_NE(made, nullptr);
  std::unique_ptr<QIODevice> packed(made);
  EXPECT_EQ(gzdecode(static_cast<QBuffer *>(made)->data()), text);

  QBuffer target;
  target.open(QIODevice::ReadWrite);
  QIODevice *given = &target;
  GZDecompressToStream(made, given);
  EXPECT_EQ(given, &target);
  EXPECT_EQ(target.data(), text);

  QBuffer notGzip;
  notGzip.setData("plain");
  notGzip.open(QIODevice::ReadOnly);
  QIODevice *none = &target;
  EXPECT_THROW(GZDecompressToStream(&notGzip, none), EZDecompressionError);
}

TEST(Encode, Base64EncodeStreamWritesNoPadding) {
  for (const QByteArray &x : RoundTripInputs()) {
    QBuffer source;
    source.setData(QByteArray("skip") + x);
    source.open(QIODevice::ReadOnly);
    source.seek(4);  // from the source's position
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    qint64 n = Base64EncodeStream(&source, &target);
    EXPECT_EQ(target.data(), Base64EncodeRfc(x, false)) << x.size();
    EXPECT_EQ(n, target.data().size());
  }
  QBuffer closed;
  QBuffer target;
  target.open(QIODevice::WriteOnly);
  EXPECT_EQ(Base64EncodeStream(&closed, &target), 0);
  EXPECT_EQ(Base64EncodeStream(nullptr, &target), 0);
}

TEST(Encode, FileForms) {
  QString dir = Dir("encode-files");
  QByteArray bytes = AllBytes();

  EXPECT_TRUE(base64decodeToFile(base64encode(bytes), dir + QStringLiteral("a.bin")));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("a.bin")), bytes);
  EXPECT_TRUE(gzbase64decodeToFile(gzbase64encode(bytes), dir + QStringLiteral("b.bin")));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("b.bin")), bytes);

  EXPECT_EQ(base64encodefile(dir + QStringLiteral("a.bin")), QString::fromLatin1(Base64EncodeRfc(bytes, true)));
  EXPECT_TRUE(base64encodefile(dir + QStringLiteral("a.bin"), dir + QStringLiteral("a.b64")));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("a.b64")), Base64EncodeRfc(bytes, true));

  QString text = QString::fromLatin1(Base64EncodeRfc(bytes, true));
  EXPECT_EQ(base64decodefile(dir + QStringLiteral("c.bin"), text), 256);
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("c.bin")), bytes);
  // Replacing a longer file leaves nothing of the old one behind.
  EXPECT_EQ(base64decodefile(dir + QStringLiteral("c.bin"), QStringLiteral("YWJj")), 3);
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("c.bin")), QByteArray("abc"));
}

TEST(Encode, FileFormsReportFailures) {
  QString dir = Dir("encode-failures");
  QString noFolder = dir + QStringLiteral("missing/x.bin");
  EXPECT_FALSE(base64decodeToFile("YWJj", noFolder));
  EXPECT_FALSE(gzbase64decodeToFile(gzbase64encode("abc"), noFolder));
  EXPECT_FALSE(gzbase64decodeToFile(base64encode("not gzip"), dir + QStringLiteral("y.bin")));
  EXPECT_FALSE(QFile::exists(dir + QStringLiteral("y.bin")));
  EXPECT_FALSE(base64decodeToFile("YWJj", QString()));
  EXPECT_EQ(base64encodefile(dir + QStringLiteral("none.bin")), QString());
  EXPECT_FALSE(base64encodefile(dir + QStringLiteral("none.bin"), dir + QStringLiteral("out.b64")));
  EXPECT_EQ(base64decodefile(noFolder, QStringLiteral("YWJj")), 0);
  EXPECT_EQ(base64decodefile(QStringLiteral("c:\\x.bin"), QStringLiteral("YWJj")), 0);  // a drive is refused
}

TEST(Encode, FileFormsResolveAgainstTheProgramFolder) {
  Dir("encode-relative");
  EXPECT_TRUE(base64decodeToFile("YWJj", QStringLiteral("tmp\\encode-relative\\r.bin")));
  EXPECT_EQ(qdtest::ReadBytes(qdtest::ProgramDir() + QStringLiteral("tmp/encode-relative/r.bin")), QByteArray("abc"));
  EXPECT_EQ(base64encodefile(QStringLiteral("tmp/Encode-Relative/R.bin")), QStringLiteral("YWJj"));
}

TEST(Encode, FileFormsResolveNamesAsEveryFileFunction) {
  // Relative names resolve against the program folder (never the current
  // folder), "\\" is a separator and an existing name is found in any case.
  const QString dir = Dir("encode-relative");
  ASSERT_TRUE(dir.startsWith(ProgramFolder()));
  const QString relative = dir.mid(ProgramFolder().size()).replace(QLatin1Char('/'), QLatin1Char('\\'));
  EXPECT_TRUE(base64decodeToFile(base64encode("abc"), relative + QStringLiteral("Rel.bin")));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("Rel.bin")), QByteArray("abc"));
  EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + QLatin1Char('/') + relative + QStringLiteral("Rel.bin")));
  EXPECT_EQ(base64encodefile(relative.toUpper() + QStringLiteral("REL.BIN")), QStringLiteral("YWJj"));
  EXPECT_EQ(base64decodefile(relative + QStringLiteral("rel.bin"), QStringLiteral("ZGVm")), 3);
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("Rel.bin")), QByteArray("def"));
  EXPECT_EQ(FileMD5Hex(relative + QStringLiteral("REL.bin")), MD5HexOfBytes("def"));
  EXPECT_EQ(FileMD5Hex(dir), QString());
  EXPECT_FALSE(base64decodeToFile("YWJj", QStringLiteral("c:\\x.bin")));
}

TEST(Encrypt, RoundTripsAndIsStable) {
  const QString texts[] = {QString(), QStringLiteral("a"), QStringLiteral("Hello, world! 0123456789"),
                           QString::fromUtf8("第1章 天下大势"), QString(1000, QLatin1Char('x'))};
  const QString keys[] = {QStringLiteral("846"), QStringLiteral("0123456789abcdef0123456789abcdef"), QString()};
  for (const QString &key : keys) {
    for (const QString &text : texts) {
      bool lossy = true;
      QString scrambled = Encrypt(text, key, &lossy);
      EXPECT_EQ(Decrypt(scrambled, key), text) << text.toStdString() << " / " << key.toStdString();
      // ASCII text with a digit key always survives the code page.
      if (text.toLatin1() == text.toUtf8()) {
        EXPECT_FALSE(lossy);
      }
    }
  }
  // The XOR of "abc" with "846" is the three bytes 0x59 0x56 0x55 ("YVU").
  EXPECT_EQ(Encrypt(QStringLiteral("abc"), QStringLiteral("846")), QString::fromLatin1(base64encode("YVU")));
}

TEST(Encrypt, TheTextFormGivesBackEveryText) {
  QString lone;
  lone.append(QChar(0xD800)).append(QLatin1Char('a')).append(QChar(0xDFFF));
  const QString texts[] = {QString(), QStringLiteral("abc"),
                           QString::fromUtf8("\xE9\xBE\xA0 U+9FA0 and \xF0\x9F\x98\x80"), lone,
                           QString(300, QChar(0x9FA0))};
  for (const QString &key : {QStringLiteral("846"), QStringLiteral("k"), QString()}) {
    for (const QString &text : texts) {
      EXPECT_EQ(DecryptText(EncryptText(text, key), key), text) << key.toStdString();
    }
  }
  // The XORed units of "abc" and "846" as UTF-16LE bytes.
  EXPECT_EQ(EncryptText(QStringLiteral("abc"), QStringLiteral("846")),
            QString::fromLatin1(base64encode(QByteArray("Y\0V\0U\0", 6))));
  EXPECT_EQ(EncryptText(QStringLiteral("abc"), QString()), EncryptText(QStringLiteral("abc"), QStringLiteral("846")));
  // A cut text decodes what it holds.
  EXPECT_EQ(DecryptText(QString::fromLatin1(base64encode(QByteArray("Y\0V", 3))), QStringLiteral("846")),
            QStringLiteral("a"));
}

TEST(Encrypt, EmptyKeyMeansTheDefaultKeySetting) {
  EXPECT_EQ(EncryptDefaultKey(), QStringLiteral("846"));
  EXPECT_EQ(Encrypt(QStringLiteral("abc"), QString()), Encrypt(QStringLiteral("abc"), QStringLiteral("846")));
  EXPECT_EQ(Decrypt(Encrypt(QStringLiteral("abc"), QString()), QStringLiteral("846")), QStringLiteral("abc"));

  SetEncryptKeyProvider([] { return QStringLiteral("123"); });
  EXPECT_EQ(EncryptDefaultKey(), QStringLiteral("123"));
  EXPECT_EQ(Encrypt(QStringLiteral("abc"), QString()), Encrypt(QStringLiteral("abc"), QStringLiteral("123")));
  SetEncryptKeyProvider([] { return QString(); });  // an empty setting falls back
  EXPECT_EQ(EncryptDefaultKey(), QStringLiteral("846"));
  SetEncryptKeyProvider(nullptr);
  EXPECT_EQ(EncryptDefaultKey(), QStringLiteral("846"));
}

TEST(Encrypt, ReportsLossyConversion) {
  // U+9FA5 xor '0' (0x30) is U+9F95, inside GBK; xor 'f' (0x66) is U+9FC3,
  // outside it: that unit becomes "?" and Decrypt cannot restore it.
  const QString last = QString(QChar(0x9FA5));
  bool lossy = true;
  Encrypt(last, QStringLiteral("0"), &lossy);
  EXPECT_FALSE(lossy);
  Encrypt(last, QStringLiteral("f"), &lossy);
  EXPECT_TRUE(lossy);
  EXPECT_NE(Decrypt(Encrypt(last, QStringLiteral("f")), QStringLiteral("f")), last);
  // A character outside the BMP cannot be held as two XORed halves.
  Encrypt(QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("846"), &lossy);
  EXPECT_TRUE(lossy);
}

TEST(Encrypt, DecryptsMimeWrappedText) {
  // Base64 wrapped into lines (as mail and some editors write it) decodes.
  QString scrambled = Encrypt(QString(200, QLatin1Char('q')), QStringLiteral("846"));
  QString wrapped;
  for (qsizetype i = 0; i < scrambled.size(); i += 76) {
    wrapped += scrambled.mid(i, 76) + QStringLiteral("\r\n");
  }
  EXPECT_EQ(Decrypt(wrapped, QStringLiteral("846")), QString(200, QLatin1Char('q')));
}

TEST(CodePageHelpers, ExplicitPagesAndDoubleByteCounts) {
  QByteArray gbk(
      "\xD6\xD0\xCE\xC4"
      "ab");
  EXPECT_EQ(AnsiToWideCP(gbk, CodePages::GBK), QString::fromUtf8("中文ab"));
  EXPECT_EQ(WideToAnsiCP(QString::fromUtf8("中文ab"), CodePages::GBK), gbk);
  EXPECT_EQ(WideToAnsiCP(QString::fromUtf8("中"), CodePages::UTF8), QByteArray("\xE4\xB8\xAD"));

  struct Case {
    QByteArray Bytes;
    int Count;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {gbk, 4},
      {"a\xD6", 0},
      {"\xD6"
       "a",
       2},
      {"\x80\x80\x81", 0},
      {"\x81\x40\x81", 2},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(CountDbcsBytes(c.Bytes), c.Count) << c.Bytes.toHex().toStdString();
  }
  EXPECT_TRUE(IsSimplifiedChineseSystem());  // the tests' system is simplified Chinese
}
