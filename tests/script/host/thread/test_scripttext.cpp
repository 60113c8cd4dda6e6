// Script text forms: templates to script source, the bytes of script files
// (plain, gzip, the three packaged formats, hostile files), and packaging
// folders of scripts.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uencode.h"
#include "common/umd5.h"
#include "platform/uCodePage.h"
#include "script/host/host_support.h"
#include "script/host/thread/uScriptText.h"

namespace {

using hosttest::Source;

struct TTemplateCase {
  const char *Template;
  const char *Script;
};

// The conversion, case by case (the first line, blocks, literal forms).
const TTemplateCase kTemplates[] = {
    {"", "#language js\r\n"},
    {"   ", "#language js\r\necho(\"   \");"},
    {"no blocks", "#language js\r\necho(\"no blocks\");"},
    {"<?x=1;?>tail", "#language js\r\nx=1;echo(\"tail\");"},
    {"a<?=x;; ?>", "#language js\r\necho(\"a\");echo(x);"},
    {"a<?b", "#language js\r\necho(\"a<?b\");"},
    {"say \"hi\"", "#language js\r\necho(\"say \"\"hi\"\"\");"},
    {"#language pascal\r\nIt's <?=n?>", "#language pascal\r\necho('It''s ');echo(n);"},
    {"<?#language pascal?>\nx", "#language pascal\r\necho('x');"},
    {"<? #language  Pascal ?>\r\nx", "#language pascal\r\necho('x');"},
    {"#language cobol\r\nx", "#language js\r\necho(\"x\");"},
    {"#languagepascal\r\nx", "#language js\r\necho(\"x\");"},
    {"  #language basic  \nA\nB", "#language basic\r\necho(\"A\"+ _\n#10\"B\"):\r\n"},
    {"#language js\r\na\r\nb", "#language js\r\necho(\"a\"+\r\n#13#10\"b\");"},
    {"#language c\na\rb", "#language c\r\necho(\"a\"+\r#13\"b\");"},
    {"#language basic\r\n<?=x?>", "#language basic\r\necho(x):\r\n"},
};

TEST(Templates, ConvertToScriptSource) {
  for (const TTemplateCase &c : kTemplates) {
    EXPECT_EQ(TemplateToScript(QString::fromUtf8(c.Template)), QString::fromUtf8(c.Script)) << c.Template;
  }
  EXPECT_EQ(TemplateLanguage(QStringLiteral("<?#language c?>\r\n")), QStringLiteral("c"));
  EXPECT_EQ(TemplateLanguage(QStringLiteral("hello")), QString());
}

const QString kIL = QStringLiteral(
    "<?xml version=\"1.0\"?>\r\n<program language=\"js\">\r\n<callstmt pos=\"1:1\"/>\r\n"
    "<!-- 中文 text -->\r\n</program>\r\n");

// Plain text in the encodings editors write, and gzip-compressed text.
TEST(ScriptFiles, PlainAndCompressedText) {
  // (readfile -1 turns the CR LF pairs of some encodings into LF.)
  const QString chinese = QStringLiteral("#language js\necho('中文');");
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    QString Text;
  } cases[] = {
      {"short UTF-8 with Chinese", chinese.toUtf8(), chinese},
      {"UTF-8 with a mark", QByteArray("\xEF\xBB\xBF") + chinese.toUtf8(), chinese},
      {"GBK", TextToAnsi(chinese), chinese},
      {"UTF-16LE with a mark",
       QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(chinese.utf16()), chinese.size() * 2),
       chinese},
      {"gzip", gzencode(chinese.toUtf8()), chinese},
      {"a packaged header in plain text", QByteArray("RUDIRIREVI3.0abc"), QStringLiteral("RUDIRIREVI3.0abc")},
      {"gzip of an unknown version", gzencode("RUDIRIREVI4.0abc"), QStringLiteral("RUDIRIREVI4.0abc")},
  };
  for (const TCase &c : cases) {
    const TScriptFileText text = DecodeScriptFile(c.Bytes);
    EXPECT_EQ(text.Text, c.Text) << c.Name;
    EXPECT_EQ(text.PackagedVersion, 0) << c.Name;
  }
  // The charset guess alone takes this short UTF-8 text for another
  // encoding; valid UTF-8 is read as UTF-8.
  const QString misread = QStringLiteral("#language js\r\necho('章节目录');");
  EXPECT_NE(DetectedText(misread.toUtf8()), misread);
  EXPECT_EQ(DecodeScriptFile(misread.toUtf8()).Text, misread);
  // A gzip header whose flags byte has bit 5, 6 or 7 set is text.
  QByteArray flagged = gzencode("x");
  flagged[3] = static_cast<char>(0x20);
  EXPECT_NO_THROW(DecodeScriptFile(flagged));
}

TEST(ScriptFiles, PackagedFormatsReadAndWritten) {
  for (int version = 1; version <= 3; ++version) {
    const QString packaged = PackageScriptText(kIL, version);
    ASSERT_TRUE(packaged.startsWith(QStringLiteral("RUDIRIREVI%1.0").arg(version)));
    const TScriptFileText text = DecodeScriptFile(PackagedFileBytes(packaged));
    EXPECT_EQ(text.PackagedVersion, version);
    EXPECT_EQ(text.Text, kIL) << version;
  }
  EXPECT_TRUE(PackageScriptText(kIL, 4).isEmpty());
  // The key of version 1 is the MD5 of the compiled text.
  EXPECT_EQ(PackageScriptText(kIL, 1).mid(13, 32), MD5Hex(kIL));
}

// Broken and hostile files are refused with a message, never read as
// garbage and never allowed to exhaust the memory.
TEST(ScriptFiles, HostileFilesRefused) {
  const QByteArray good = PackagedFileBytes(PackageScriptText(kIL, 3));
  QByteArray badCrc = good;
  badCrc[badCrc.size() - 6] = static_cast<char>(badCrc[badCrc.size() - 6] ^ 0x55);
  QByteArray badSize = good;
  badSize[badSize.size() - 1] = static_cast<char>(badSize[badSize.size() - 1] ^ 0x01);
  // Members are joined, so 65 members of 1 MiB of zeros inflate past the bound.
  const QByteArray member = gzencode(QByteArray(1 << 20, '\0'));
  QByteArray bomb;
  for (int i = 0; i < 65; ++i) {
    bomb += member;
  }
  const QString key = MD5Hex(QStringLiteral("k"));
  const QString v3 = QStringLiteral("RUDIRIREVI3.0") + key;
  const QByteArray innerBomb = PackagedFileBytes(v3 + Encrypt(QString::fromLatin1(base64encode(bomb)), key));
  const struct {
    const char *Name;
    QByteArray Bytes;
    const char *Message;
  } cases[] = {
      {"cut", good.left(good.size() - 5), "damaged compressed script"},
      {"wrong check sum", badCrc, "damaged compressed script"},
      {"wrong size", badSize, "damaged compressed script"},
      {"gzip bomb", bomb, "damaged compressed script"},
      {"no key", gzencode("RUDIRIREVI1.0short"), "damaged packaged script (no key)"},
      {"body not Base64", PackagedFileBytes(QStringLiteral("RUDIRIREVI2.0") + key + QStringLiteral("<%>")),
       "damaged packaged script (the body is not Base64 text)"},
      {"empty body", PackagedFileBytes(QStringLiteral("RUDIRIREVI2.0") + key), "damaged packaged script"},
      {"version 3 without gzip inside", PackagedFileBytes(v3 + Encrypt(QStringLiteral("QUJD"), key)),
       "damaged packaged script"},
      {"version 1 without intermediate form",
       PackagedFileBytes(QStringLiteral("RUDIRIREVI1.0") + key + Encrypt(QStringLiteral("begin end."), key)),
       "damaged packaged script (no intermediate form inside)"},
      {"gzip bomb inside version 3", innerBomb, "damaged packaged script"},
  };
  for (const auto &c : cases) {
    try {
      DecodeScriptFile(c.Bytes);
      ADD_FAILURE() << c.Name << ": read";
    } catch (const EScriptFileError &e) {
      EXPECT_TRUE(e.Message().startsWith(QLatin1String(c.Message))) << c.Name << ": " << e.Message().toStdString();
    }
  }
  EXPECT_THROW(DecodeScriptFile(QByteArray(MaxScriptFileSize + 1, 'a')), EScriptFileError);
}

class Packaging : public hosttest::THostTest {
 protected:
  TDoScriptPtr Packager() { return TDoScript::Create(QStringLiteral("#language js\r\n")); }
};

TEST_F(Packaging, FolderTreeWithTheTargetInside) {
  const QString dir = qdtest::FreshDir(QStringLiteral("pack"));
  qdtest::WriteBytes(dir + QStringLiteral("a.dst"), "#language js\r\necho('a 中文');");
  qdtest::WriteBytes(dir + QStringLiteral("sub/b.dst"), "#language pascal\r\nbegin echo('b'); end.");
  qdtest::WriteBytes(dir + QStringLiteral("sub/notes.txt"), "not a script");
  const QString target = dir + QStringLiteral("complie/");
  // Equal folders are refused.
  try {
    Packager()->PackageScripts(dir, dir, 3);
    ADD_FAILURE() << "packaged into itself";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("complie dir cant same source dir") + dir);
  }
  // The target inside the source is made once, not walked again.
  Packager()->PackageScripts(dir, target, 1);
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("complie")));
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("sub/notes.txt")));
  for (const char *name : {"a.dst", "sub/b.dst"}) {
    const TScriptFileText text = DecodeScriptFile(qdtest::ReadBytes(target + QLatin1String(name)));
    EXPECT_EQ(text.PackagedVersion, 3) << name;  // only format 3 is written
    EXPECT_TRUE(text.Text.startsWith(QLatin1String("<?xml"))) << name;
  }
  // Packaged files run, in their own language.
  Run(target + QStringLiteral("a.dst"));
  Run(target + QStringLiteral("sub/b.dst"));
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("a 中文"), QStringLiteral("b")}));
  // A target not older than its source is left as it is.
  qdtest::WriteBytes(target + QStringLiteral("a.dst"), "kept");
  Packager()->PackageScripts(dir, target, 3);
  EXPECT_EQ(qdtest::ReadBytes(target + QStringLiteral("a.dst")), QByteArray("kept"));
}

TEST_F(Packaging, FailuresRaise) {
  const QString dir = qdtest::FreshDir(QStringLiteral("packbad"));
  qdtest::WriteBytes(dir + QStringLiteral("bad.dst"), "#language js\r\nvar x = ;");
  try {
    Packager()->PackageScriptFile(dir + QStringLiteral("bad.dst"), dir + QStringLiteral("out/bad.dst"), 3);
    ADD_FAILURE() << "packaged a broken script";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), dir + QStringLiteral("bad.dst:Expression expected-2:9"));
  }
  // A text the system code page cannot hold is not packaged half.
  qdtest::WriteBytes(dir + QStringLiteral("emoji.dst"), QStringLiteral("#language js\r\necho('😀');").toUtf8());
  EXPECT_THROW(
      Packager()->PackageScriptFile(dir + QStringLiteral("emoji.dst"), dir + QStringLiteral("out/emoji.dst"), 3),
      Exception);
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("out/emoji.dst")));
  // Other versions write nothing.
  qdtest::WriteBytes(dir + QStringLiteral("ok.dst"), "#language js\r\necho(1);");
  Packager()->PackageScriptFile(dir + QStringLiteral("ok.dst"), dir + QStringLiteral("out/ok.dst"), 7);
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("out/ok.dst")));
}

// A file past the bound is named as it is, "%1" in its name and all.
TEST_F(Packaging, AScriptFilePastTheBoundIsNamedInTheError) {
  const QString file = qdtest::FreshDir(QStringLiteral("bigscript")) + QStringLiteral("big%1%2.dst");
  {
    QFile big(file);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(MaxScriptFileSize + 1));  // sparse: no disk is used
  }
  try {
    TDoScript::Create(file);
    ADD_FAILURE() << "loaded a script past the bound";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid script file \"%1\": larger than %2 bytes")
                               .arg(file, QString::number(MaxScriptFileSize)));
  }
}

}  // namespace
