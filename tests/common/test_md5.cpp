// MD5 digests: the RFC 1321 test suite, the short digit forms and files.
#include <QFile>

#include "common/umd5.h"
#include "support/qdTestSupport.h"

namespace {

struct TVector {
  QByteArray Message;
  QString Digest;
};

std::vector<TVector> Rfc1321Vectors() {
  std::vector<TVector> vectors;
  QByteArray tsv = qdtest::ReadBytes(qdtest::SharedTestData(QStringLiteral("md5/rfc1321-test-suite.tsv")));
  for (const QByteArray &line : tsv.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) {
      continue;
    }
    qsizetype tab = line.indexOf('\t');
    if (tab < 0) {
      ADD_FAILURE() << "bad vector line " << line.toStdString();
      continue;
    }
    vectors.push_back({line.left(tab), QString::fromLatin1(line.mid(tab + 1).trimmed())});
  }
  return vectors;
}

}  // namespace

TEST(MD5, Rfc1321TestSuite) {
  std::vector<TVector> vectors = Rfc1321Vectors();
  ASSERT_EQ(vectors.size(), 7u);
  for (const TVector &v : vectors) {
    EXPECT_EQ(MD5HexOfBytes(v.Message), v.Digest) << v.Message.toStdString();
    EXPECT_EQ(MD5Hex(QString::fromLatin1(v.Message)), v.Digest) << v.Message.toStdString();
  }
}

TEST(MD5, IncrementalUpdatesAgreeAcrossBlockBoundaries) {
  // Pieces of every length from 1 to 130 bytes fed one after another must
  // give the digest of the whole.
  QByteArray whole;
  for (int i = 0; i < 5000; ++i) {
    whole.append(static_cast<char>((i * 131 + 7) & 0xFF));
  }
  QString expected = MD5HexOfBytes(whole);
  for (int piece : {1, 3, 55, 56, 63, 64, 65, 130}) {
    TMD5Context context;
    for (qsizetype at = 0; at < whole.size(); at += piece) {
      context.Update(whole.mid(at, piece));
    }
    EXPECT_EQ(QString::fromLatin1(context.Final().toHex()), expected) << "piece " << piece;
  }
}

TEST(MD5, PaddingLengthsAroundOneBlock) {
  // Known digests of runs of "a" around the 56- and 64-byte padding edges.
  struct Case {
    int Length;
    const char *Digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"}, {56, "3b0c8ac703f828b04c6c197006d17218"},
      {57, "652b906d60af96844ebd21b674f35e93"}, {63, "b06521f39153d618550606be297466d5"},
      {64, "014842d480b571495a4a0363793f7367"}, {65, "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(MD5HexOfBytes(QByteArray(c.Length, 'a')), QLatin1String(c.Digest)) << c.Length;
  }
}

TEST(MD5, TextsAreHashedAsUtf8) {
  // "中文" in UTF-8 is E4 B8 AD E6 96 87.
  EXPECT_EQ(MD5Hex(QString::fromUtf8("中文")), MD5HexOfBytes(QByteArray("\xE4\xB8\xAD\xE6\x96\x87")));
}

TEST(MD5, ShortDigitForms) {
  const QString abc = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
  struct Case {
    int Len;
    QString Expected;
  } cases[] = {
      {8, abc.left(8)}, {16, abc.left(16)}, {32, abc}, {40, abc}, {0, QString()}, {-3, QString()},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(md5(QStringLiteral("abc"), c.Len), c.Expected) << c.Len;
    EXPECT_EQ(md5OfBytes(QByteArray("abc"), c.Len), c.Expected) << c.Len;
  }
  // Bytes are taken as they are: 0xD6 0xD0 is not the UTF-8 of any text.
  EXPECT_EQ(md5OfBytes(QByteArray("\xD6\xD0")), MD5HexOfBytes(QByteArray("\xD6\xD0")));
}

TEST(MD5, FileDigestsAndTheFifthDigitForm) {
  QString dir = qdtest::FreshDir(QStringLiteral("md5"));
  QString path = dir + QStringLiteral("abc.txt");
  qdtest::WriteBytes(path, QByteArray("abc"));
  const QString abc = QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(FileMD5Hex(path), abc);
  // md5file starts at the fifth digit: Len 32 gives the last 28 digits.
  EXPECT_EQ(md5file(path), abc.mid(4));
  EXPECT_EQ(md5file(path, 32).size(), 28);
  EXPECT_EQ(md5file(path, 8), abc.mid(4, 8));
  EXPECT_EQ(md5file(path, 0), QString());
  // A relative name is a file of the program folder, whatever the current folder.
  qdtest::WriteBytes(qdtest::ProgramDir() + QStringLiteral("tmp/md5-relative.txt"), QByteArray("abc"));
  EXPECT_EQ(FileMD5Hex(QStringLiteral("tmp\\md5-relative.txt")), abc);

  // A file larger than the read buffer.
  QByteArray big(200 * 1024 + 17, 'q');
  qdtest::WriteBytes(dir + QStringLiteral("big.bin"), big);
  EXPECT_EQ(FileMD5Hex(dir + QStringLiteral("big.bin")), MD5HexOfBytes(big));

  qdtest::WriteBytes(dir + QStringLiteral("empty.bin"), QByteArray());
  EXPECT_EQ(FileMD5Hex(dir + QStringLiteral("empty.bin")), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(MD5, MissingOrUnreadableFilesGiveEmptyText) {
  QString dir = qdtest::FreshDir(QStringLiteral("md5-missing"));
  for (const QString &path : {dir + QStringLiteral("nothing.txt"), QString(), dir}) {
    EXPECT_EQ(FileMD5Hex(path), QString()) << path.toStdString();
    EXPECT_EQ(md5file(path), QString()) << path.toStdString();
  }
}
