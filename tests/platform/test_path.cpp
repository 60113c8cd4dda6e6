// The path layer: refused forms, resolution against the program folder,
// case-insensitive lookup, sorted listings, link-safe tree operations, and
// the one save and the one bounded read, tried against a full disk (a
// file-size limit), FIFOs and devices.
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/uPath.h"
#include "platform/uProgramFolder.h"
#include "support/qdTestSupport.h"

namespace {

void Touch(const QString &path, const QByteArray &bytes = QByteArray("x")) {
  qdtest::WriteBytes(path, bytes);
}

void Symlink(const QString &target, const QString &link) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// The names in a folder, hidden ones included (a temporary left behind).
QStringList AllNames(const QString &dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

mode_t ModeOf(const QString &path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(Path, NormalizeTurnsBackslashesAndCollapsesRuns) {
  struct Row {
    const char *in;
    const char *out;
  };
  const Row rows[] = {
      {"a\\b\\c", "a/b/c"}, {"a//b///c", "a/b/c"}, {"//x", "/x"}, {"\\\\x\\y", "/x/y"}, {"a/", "a/"}, {"", ""},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(Path::Normalize(QString::fromUtf8(r.in)), QString::fromUtf8(r.out)) << r.in;
  }
}

TEST(Path, AcceptabilityRefusesDrivesUncAndForbiddenCharacters) {
  struct Row {
    QString path;
    bool ok;
  };
  const Row rows[] = {
      {QStringLiteral("data/x.txt"), true},
      {QStringLiteral("/tmp/x"), true},
      {QStringLiteral("a\\b"), true},
      {QStringLiteral("中文/名字.txt"), true},
      {QStringLiteral("c:\\windows"), false},
      {QStringLiteral("C:/x"), false},
      {QStringLiteral("\\\\host\\share"), false},
      {QStringLiteral("//host/share"), false},
      {QStringLiteral("http://x/y"), false},
      {QStringLiteral("a*b"), false},
      {QStringLiteral("a?b"), false},
      {QStringLiteral("a\"b"), false},
      {QStringLiteral("a<b"), false},
      {QStringLiteral("a>b"), false},
      {QStringLiteral("a|b"), false},
      {QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b"), false},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(Path::IsAcceptable(r.path), r.ok) << r.path.toStdString();
  }
}

TEST(Path, ResolveAgainstProgramFolderNeverTheCurrentFolder) {
  const QString app = ProgramFolder();
  ASSERT_TRUE(QDir::setCurrent(QStringLiteral("/")));
  EXPECT_EQ(Path::Resolve(QStringLiteral("data\\x.txt")), app + QStringLiteral("data/x.txt"));
  EXPECT_EQ(Path::Resolve(QStringLiteral("data/../logs/./a")), app + QStringLiteral("logs/a"));
  EXPECT_EQ(Path::Resolve(QStringLiteral("/a/b/../../../c")), QStringLiteral("/c"));
  EXPECT_EQ(Path::Resolve(QStringLiteral("x"), QStringLiteral("/base/dir")), QStringLiteral("/base/dir/x"));
  EXPECT_EQ(Path::Resolve(QStringLiteral("sub/")), app + QStringLiteral("sub/"));
  EXPECT_EQ(Path::Resolve(QString()), app);
  EXPECT_TRUE(Path::Resolve(QStringLiteral("c:\\x")).isEmpty());
  EXPECT_TRUE(Path::Resolve(QStringLiteral("x"), QStringLiteral("a|b")).isEmpty());
}

TEST(Path, IsInsideResolvesDotsButNotPrefixesOfNames) {
  EXPECT_TRUE(Path::IsInside(QStringLiteral("/a/b/c"), QStringLiteral("/a/b")));
  EXPECT_TRUE(Path::IsInside(QStringLiteral("/a/b"), QStringLiteral("/a/b/")));
  EXPECT_FALSE(Path::IsInside(QStringLiteral("/a/bc"), QStringLiteral("/a/b")));
  EXPECT_FALSE(Path::IsInside(QStringLiteral("/a/b/../c"), QStringLiteral("/a/b")));
  EXPECT_TRUE(Path::IsInside(QStringLiteral("data/x"), ProgramFolder()));
}

TEST(Path, FindExistingIgnoresCaseWhenExactNameIsMissing) {
  const QString dir = qdtest::FreshDir(QStringLiteral("find"));
  QDir().mkpath(dir + QStringLiteral("Sub/Deep"));
  Touch(dir + QStringLiteral("Sub/Deep/File.TXT"));
  EXPECT_EQ(Path::FindExisting(dir + QStringLiteral("sub/deep/file.txt")), dir + QStringLiteral("Sub/Deep/File.TXT"));
  EXPECT_EQ(Path::FindExisting(dir + QStringLiteral("SUB\\DEEP")), dir + QStringLiteral("Sub/Deep"));
  EXPECT_EQ(Path::FindExisting(dir + QStringLiteral("sub/deep/")), dir + QStringLiteral("Sub/Deep/"));
  const QString missing = dir + QStringLiteral("sub/none.txt");
  EXPECT_EQ(Path::FindExisting(missing), missing);
  // The exact name wins over a case variant.
  Touch(dir + QStringLiteral("Sub/Deep/file.txt"));
  EXPECT_EQ(Path::FindExisting(dir + QStringLiteral("Sub/Deep/file.txt")), dir + QStringLiteral("Sub/Deep/file.txt"));
}

TEST(Path, ListIsSortedAndFiltered) {
  const QString dir = qdtest::FreshDir(QStringLiteral("list"));
  for (const char *name : {"b.txt", "A.txt", "a.txt", "c.dat", "noext", "B.TXT"}) {
    Touch(dir + QLatin1String(name));
  }
  QDir().mkpath(dir + QStringLiteral("folder"));
  QDir().mkpath(dir + QStringLiteral("Alpha"));
  Symlink(dir + QStringLiteral("folder"), dir + QStringLiteral("linkdir"));
  Symlink(dir + QStringLiteral("gone"), dir + QStringLiteral("broken"));

  EXPECT_EQ(Path::List(dir, QStringLiteral("*"), Path::lkFiles),
            (QStringList{"A.txt", "a.txt", "B.TXT", "b.txt", "broken", "c.dat", "noext"}));
  EXPECT_EQ(Path::List(dir, QStringLiteral("*"), Path::lkDirs), (QStringList{"Alpha", "folder", "linkdir"}));
  EXPECT_EQ(Path::List(dir, QStringLiteral("*.txt"), Path::lkFiles), (QStringList{"A.txt", "a.txt", "B.TXT", "b.txt"}));
  EXPECT_EQ(Path::List(dir, QStringLiteral("?.TXT"), Path::lkFiles), (QStringList{"A.txt", "a.txt", "B.TXT", "b.txt"}));
  EXPECT_EQ(Path::List(dir, QStringLiteral("*.*"), Path::lkFiles).size(), 7);
  EXPECT_EQ(Path::List(dir, QStringLiteral("noext.*"), Path::lkFiles), QStringList{"noext"});
  EXPECT_EQ(Path::List(dir).size(), 10);
  EXPECT_TRUE(Path::List(dir + QStringLiteral("missing")).isEmpty());
}

TEST(Path, ListSortsAsAnNtfsFolderDoes) {
  // Names compare upper-cased unit by unit: "_", "[" and "~" come after the
  // letters, and "." before them.
  const QString dir = qdtest::FreshDir(QStringLiteral("ntfsorder"));
  for (const char *name : {"a_b.txt", "ab.txt", "[x].txt", "AC.txt", "~.txt", "B.txt", "a.txt", "1_2.txt", "10.txt"}) {
    Touch(dir + QLatin1String(name));
  }
  EXPECT_EQ(Path::List(dir, QStringLiteral("*"), Path::lkFiles),
            (QStringList{"10.txt", "1_2.txt", "a.txt", "ab.txt", "AC.txt", "a_b.txt", "B.txt", "[x].txt", "~.txt"}));
}

TEST(Path, RemoveTreeNeverFollowsALinkedFolder) {
  const QString dir = qdtest::FreshDir(QStringLiteral("remove"));
  const QString outside = dir + QStringLiteral("outside/");
  QDir().mkpath(outside + QStringLiteral("keep"));
  Touch(outside + QStringLiteral("precious.txt"));
  Touch(outside + QStringLiteral("keep/inner.txt"));

  const QString tree = dir + QStringLiteral("tree/");
  QDir().mkpath(tree + QStringLiteral("a/b"));
  Touch(tree + QStringLiteral("a/b/f.txt"));
  Touch(tree + QStringLiteral("top.txt"));
  Symlink(outside, tree + QStringLiteral("a/link"));
  Symlink(outside + QStringLiteral("precious.txt"), tree + QStringLiteral("filelink"));

  EXPECT_TRUE(Path::RemoveTree(tree));
  EXPECT_FALSE(QFileInfo::exists(tree));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("precious.txt")));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("keep/inner.txt")));

  // A link given as the folder itself: the link goes, its target stays.
  Symlink(outside, dir + QStringLiteral("direct"));
  EXPECT_TRUE(Path::RemoveTree(dir + QStringLiteral("direct")));
  EXPECT_FALSE(QFileInfo(dir + QStringLiteral("direct")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("keep/inner.txt")));

  EXPECT_FALSE(Path::RemoveTree(dir + QStringLiteral("missing")));
  EXPECT_FALSE(Path::RemoveTree(outside + QStringLiteral("precious.txt")));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("precious.txt")));
}

TEST(Path, RemoveTreeReportsAFolderThatStays) {
  if (::geteuid() == 0) {
    GTEST_SKIP() << "permissions do not bind root";
  }
  const QString dir = qdtest::FreshDir(QStringLiteral("remove-locked"));
  QDir().mkpath(dir + QStringLiteral("tree/locked"));
  Touch(dir + QStringLiteral("tree/locked/f.txt"));
  QFile::setPermissions(dir + QStringLiteral("tree/locked"), QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_FALSE(Path::RemoveTree(dir + QStringLiteral("tree")));
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("tree")));
  QFile::setPermissions(dir + QStringLiteral("tree/locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_TRUE(Path::RemoveTree(dir + QStringLiteral("tree")));
}

TEST(Path, CopyTreeSkipsLinksAndOverwrites) {
  const QString dir = qdtest::FreshDir(QStringLiteral("copy"));
  const QString src = dir + QStringLiteral("src/");
  QDir().mkpath(src + QStringLiteral("sub/deeper"));
  Touch(src + QStringLiteral("a.txt"), "one");
  Touch(src + QStringLiteral("sub/deeper/b.txt"), "two");
  QDir().mkpath(dir + QStringLiteral("elsewhere"));
  Touch(dir + QStringLiteral("elsewhere/secret.txt"));
  Symlink(dir + QStringLiteral("elsewhere"), src + QStringLiteral("linkdir"));
  Symlink(src + QStringLiteral("a.txt"), src + QStringLiteral("linkfile"));

  const QString dst = dir + QStringLiteral("dst/");
  QDir().mkpath(dst);
  Touch(dst + QStringLiteral("a.txt"), "old");
  EXPECT_TRUE(Path::CopyTree(src, dst));
  EXPECT_EQ(qdtest::ReadBytes(dst + QStringLiteral("a.txt")), QByteArray("one"));
  EXPECT_EQ(qdtest::ReadBytes(dst + QStringLiteral("sub/deeper/b.txt")), QByteArray("two"));
  EXPECT_FALSE(QFileInfo::exists(dst + QStringLiteral("linkdir")));
  EXPECT_FALSE(QFileInfo(dst + QStringLiteral("linkfile")).exists() ||
               QFileInfo(dst + QStringLiteral("linkfile")).isSymLink());

  EXPECT_FALSE(Path::CopyTree(src, src + QStringLiteral("sub/inner")));
  EXPECT_FALSE(Path::CopyTree(dir + QStringLiteral("missing"), dst));
}

// A mirror shares the files of its source; a save into the mirror replaces
// the mirror's name and leaves the source's file as it was.
TEST(Path, LinkTreeMirrorsAndSavesLeaveTheSource) {
  const QString dir = qdtest::FreshDir(QStringLiteral("mirror"));
  const QString src = dir + QStringLiteral("src/");
  Touch(src + QStringLiteral("a.txt"), "one");
  Touch(src + QStringLiteral("sub/run.sh"), "two");
  ASSERT_EQ(::chmod(QFile::encodeName(src + QStringLiteral("sub/run.sh")).constData(), 0751), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(src + QStringLiteral("sub")).constData(), 0710), 0);
  Symlink(QStringLiteral("../a.txt"), src + QStringLiteral("sub/link"));
  const QString dst = dir + QStringLiteral("dst");
  ASSERT_TRUE(Path::LinkTree(src, dst));
  struct stat a {};
  struct stat b {};
  ASSERT_EQ(::stat(QFile::encodeName(src + QStringLiteral("a.txt")).constData(), &a), 0);
  ASSERT_EQ(::stat(QFile::encodeName(dst + QStringLiteral("/a.txt")).constData(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  char text[32] = {};
  ASSERT_EQ(::readlink(QFile::encodeName(dst + QStringLiteral("/sub/link")).constData(), text, sizeof text - 1), 8);
  EXPECT_STREQ(text, "../a.txt");
  ASSERT_EQ(::stat(QFile::encodeName(dst + QStringLiteral("/sub")).constData(), &b), 0);
  EXPECT_EQ(b.st_mode & 07777, 0710u);
  ASSERT_EQ(::stat(QFile::encodeName(dst + QStringLiteral("/sub/run.sh")).constData(), &b), 0);
  EXPECT_EQ(b.st_mode & 07777, 0751u);
  ASSERT_TRUE(Path::WriteWholeFile(dst + QStringLiteral("/a.txt"), "changed"));
  EXPECT_EQ(qdtest::ReadBytes(src + QStringLiteral("a.txt")), QByteArray("one"));
  EXPECT_EQ(qdtest::ReadBytes(dst + QStringLiteral("/a.txt")), QByteArray("changed"));
  // The target must be new, and may not lie inside the source.
  EXPECT_FALSE(Path::LinkTree(src, dst));
  EXPECT_FALSE(Path::LinkTree(src, src + QStringLiteral("sub/inner")));
  EXPECT_FALSE(Path::LinkTree(dir + QStringLiteral("missing"), dir + QStringLiteral("other")));
}

TEST(Path, SetModifiedTime) {
  const QString file = qdtest::FreshDir(QStringLiteral("mtime")) + QStringLiteral("f.txt");
  Touch(file);
  ASSERT_TRUE(Path::SetModifiedTime(file, 1700000000));
  EXPECT_EQ(QFileInfo(file).lastModified().toSecsSinceEpoch(), 1700000000);
  ASSERT_TRUE(Path::SetModifiedTime(QFileInfo(file).absolutePath(), 1600000000));
  EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).lastModified().toSecsSinceEpoch(), 1600000000);
  EXPECT_FALSE(Path::SetModifiedTime(file + QStringLiteral(".missing"), 1));
}

TEST(Path, MakeDirsCreatesChains) {
  const QString dir = qdtest::FreshDir(QStringLiteral("mk"));
  EXPECT_TRUE(Path::MakeDirs(dir + QStringLiteral("a\\b\\c")));
  EXPECT_TRUE(QFileInfo(dir + QStringLiteral("a/b/c")).isDir());
  EXPECT_TRUE(Path::MakeDirs(dir + QStringLiteral("a/b/c")));
  EXPECT_FALSE(Path::MakeDirs(dir + QStringLiteral("bad|name")));
  Touch(dir + QStringLiteral("file"));
  EXPECT_FALSE(Path::MakeDirs(dir + QStringLiteral("file/x")));
}

TEST(Path, WriteWholeFileNeverReplacesADevice) {
  // A device named as the target is written in place (and /dev/full refuses
  // the bytes); a rename over it would swap a device node for a plain file.
  QString error;
  EXPECT_FALSE(Path::WriteWholeFile(QStringLiteral("/dev/full"), QByteArray(4096, 'x'), &error));
  EXPECT_FALSE(error.isEmpty());
  struct stat st {};
  ASSERT_EQ(::stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(Path::WriteWholeFile(QStringLiteral("/dev/null"), QByteArray("x")));

  const QString file = qdtest::FreshDir(QStringLiteral("whole")) + QStringLiteral("f.txt");
  ASSERT_TRUE(Path::WriteWholeFile(file, QByteArray("first, longer")));
  ASSERT_TRUE(Path::WriteWholeFile(file, QByteArray("second")));
  EXPECT_EQ(qdtest::ReadBytes(file), QByteArray("second"));
}

TEST(Path, ReadRegularFileRefusesFifosDevicesFoldersAndLargeFiles) {
  const QString dir = qdtest::FreshDir(QStringLiteral("readregular"));
  const QString file = dir + QStringLiteral("a.txt");
  Touch(file, QByteArray("0123456789"));
  const QString fifo = dir + QStringLiteral("pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString link = dir + QStringLiteral("link.txt");
  Symlink(file, link);

  QByteArray bytes;
  EXPECT_TRUE(Path::ReadRegularFile(file, 10, &bytes));
  EXPECT_EQ(bytes, QByteArray("0123456789"));
  EXPECT_TRUE(Path::ReadRegularFile(link, 100, &bytes));  // a link to a regular file counts
  EXPECT_EQ(bytes, QByteArray("0123456789"));
  EXPECT_FALSE(Path::ReadRegularFile(file, 9, &bytes));  // larger than allowed
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_TRUE(Path::ReadRegularFilePrefix(file, 4, &bytes));
  EXPECT_EQ(bytes, QByteArray("0123"));
  // A FIFO without a writer would block a plain open; it is refused at once.
  EXPECT_FALSE(Path::ReadRegularFile(fifo, 100, &bytes));
  EXPECT_FALSE(Path::ReadRegularFilePrefix(fifo, 100, &bytes));
  EXPECT_FALSE(Path::ReadRegularFile(QStringLiteral("/dev/zero"), 100, &bytes));
  EXPECT_FALSE(Path::ReadRegularFile(dir, 100, &bytes));
  EXPECT_FALSE(Path::ReadRegularFile(dir + QStringLiteral("missing"), 100, &bytes));
  EXPECT_TRUE(Path::IsRegularFile(file));
  EXPECT_TRUE(Path::IsRegularFile(link));
  EXPECT_FALSE(Path::IsRegularFile(fifo));
  EXPECT_FALSE(Path::IsRegularFile(dir));
  EXPECT_FALSE(Path::IsRegularFile(QStringLiteral("/dev/null")));
  EXPECT_FALSE(Path::IsRegularFile(QString()));
}

TEST(Path, LocateSpellsWhatExistsAsOnDisk) {
  const QString dir = qdtest::FreshDir(QStringLiteral("locate"));
  QDir().mkpath(dir + QStringLiteral("Data/Sub"));
  Touch(dir + QStringLiteral("Data/Sub/File.txt"));
  EXPECT_EQ(Path::Locate(dir + QStringLiteral("data\\sub\\file.TXT")), dir + QStringLiteral("Data/Sub/File.txt"));
  EXPECT_EQ(Path::Locate(dir + QStringLiteral("DATA/sub/new.txt")), dir + QStringLiteral("Data/Sub/new.txt"));
  EXPECT_EQ(Path::Locate(QStringLiteral("tmp/locate/data/")), dir + QStringLiteral("Data"));
  EXPECT_EQ(Path::Locate(QStringLiteral("x.txt"), dir + QStringLiteral("data")), dir + QStringLiteral("Data/x.txt"));
  EXPECT_TRUE(Path::Locate(QStringLiteral("c:\\x.txt")).isEmpty());
  EXPECT_TRUE(Path::Locate(QStringLiteral("a|b")).isEmpty());
}

// Every whole-file save under a full disk: a file-size limit in a child
// process (writes past it fail with EFBIG, as they fail with ENOSPC). A body
// under the write buffer's size is the case buffered writers report as
// saved; the old file must stay whole whatever fails.
TEST(PathSave, FullDiskTable) {
  struct TCase {
    const char *Name;
    qint64 Limit;
    qint64 Size;
    bool Streamed;
    bool Saved;
  };
  const TCase cases[] = {
      {"small body past the limit", 4096, 9000, false, false},
      {"one byte past the limit", 4096, 4097, false, false},
      {"large body past the limit", 4096, 300000, false, false},
      {"streamed body past the limit", 4096, 9000, true, false},
      {"body at the limit", 4096, 4096, false, true},
      {"small body", 4096, 100, true, true},
      {"empty body", 4096, 0, false, true},
  };
  const QString dir = qdtest::FreshDir(QStringLiteral("save_full"));
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const QString file = dir + QStringLiteral("settings.cfg");
    const QByteArray good("the good old content");
    Touch(file, good);
    ::chmod(QFile::encodeName(file).constData(), 0640);
    const QByteArray body(static_cast<qsizetype>(c.Size), 'n');
    const int result = qdtest::RunWithFileSizeLimit(c.Limit, [&] {
      if (c.Streamed) {
        Path::TFileSaver saver(file);
        bool ok = saver.Open();
        for (qint64 at = 0; ok && at < body.size(); at += 1000) {
          ok = saver.Write(body.mid(at, 1000));
        }
        return ok && saver.Commit() ? 0 : (saver.Error().isEmpty() ? 2 : 1);
      }
      QString error;
      if (Path::WriteWholeFile(file, body, &error)) {
        return 0;
      }
      return error.isEmpty() ? 2 : 1;
    });
    EXPECT_EQ(result, c.Saved ? 0 : 1);
    EXPECT_EQ(qdtest::ReadBytes(file), c.Saved ? body : good);
    EXPECT_EQ(ModeOf(file), mode_t(0640));
    EXPECT_EQ(AllNames(dir), QStringList{QStringLiteral("settings.cfg")});  // no temporary left
  }
}

TEST(PathSave, FifosAndDevicesAreWrittenInPlaceNeverReplaced) {
  const QString dir = qdtest::FreshDir(QStringLiteral("save_special"));
  const QByteArray body(200000, 'f');

  // A FIFO without a reader fails at once instead of waiting for one.
  QString error;
  EXPECT_FALSE(qdtest::ReturnsWithoutAReader(dir + QStringLiteral("lonely.fifo"), [&] {
    return Path::WriteWholeFile(dir + QStringLiteral("lonely.fifo"), QByteArray("x"), &error);
  }));
  EXPECT_FALSE(error.isEmpty());

  // A reader that takes part of the body and goes: a short write, reported.
  const QString shortFifo = dir + QStringLiteral("short.fifo");
  {
    qdtest::TShortReadingFifo reader(shortFifo, 1000);
    EXPECT_FALSE(Path::WriteWholeFile(shortFifo, body, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(reader.Finish(), 1000);
  }
  // A reader that takes everything: saved, and the FIFO is still a FIFO.
  {
    qdtest::TShortReadingFifo reader(shortFifo, body.size() + 1);
    EXPECT_TRUE(Path::WriteWholeFile(shortFifo, body));
    EXPECT_EQ(reader.Finish(), body.size());
  }
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(shortFifo).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  // A device that refuses the bytes fails; special files can be refused.
  EXPECT_FALSE(Path::WriteWholeFile(QStringLiteral("/dev/full"), body, &error));
  EXPECT_FALSE(error.isEmpty());
  Path::TSaveOptions plainOnly;
  plainOnly.SpecialFiles = false;
  EXPECT_FALSE(Path::WriteWholeFile(QStringLiteral("/dev/null"), body, plainOnly, &error));
  EXPECT_TRUE(Path::WriteWholeFile(QStringLiteral("/dev/null"), body));
}

TEST(PathSave, ModesLinksAndFolders) {
  const QString dir = qdtest::FreshDir(QStringLiteral("save_modes"));
  const QString made = dir + QStringLiteral("made.txt");
  ASSERT_TRUE(Path::WriteWholeFile(made, QByteArray("new")));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(ModeOf(made), mode_t(0666 & ~mask));
  Path::TSaveOptions secret;
  secret.NewFileMode = 0600;
  ASSERT_TRUE(Path::WriteWholeFile(dir + QStringLiteral("secret.txt"), QByteArray("s"), secret, nullptr));
  EXPECT_EQ(ModeOf(dir + QStringLiteral("secret.txt")), mode_t(0600));
  // An existing file keeps its mode, whatever a new one would get.
  ::chmod(QFile::encodeName(made).constData(), 0604);
  ASSERT_TRUE(Path::WriteWholeFile(made, QByteArray("again"), secret, nullptr));
  EXPECT_EQ(ModeOf(made), mode_t(0604));

  // A link saves into what it points to and stays a link.
  QDir().mkpath(dir + QStringLiteral("real"));
  Touch(dir + QStringLiteral("real/target.txt"), "old");
  Symlink(dir + QStringLiteral("real/target.txt"), dir + QStringLiteral("link.txt"));
  ASSERT_TRUE(Path::WriteWholeFile(dir + QStringLiteral("link.txt"), QByteArray("through")));
  EXPECT_TRUE(QFileInfo(dir + QStringLiteral("link.txt")).isSymLink());
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("real/target.txt")), QByteArray("through"));
  Path::TSaveOptions noLinks;
  noLinks.FollowLink = false;
  EXPECT_FALSE(Path::WriteWholeFile(dir + QStringLiteral("link.txt"), QByteArray("no"), noLinks, nullptr));
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("real/target.txt")), QByteArray("through"));

  // A folder in the way, a missing folder, a refused name.
  QString error;
  EXPECT_FALSE(Path::WriteWholeFile(dir + QStringLiteral("real"), QByteArray("x"), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(Path::WriteWholeFile(dir + QStringLiteral("missing/x.txt"), QByteArray("x")));
  EXPECT_FALSE(Path::WriteWholeFile(dir + QStringLiteral("bad|name"), QByteArray("x")));
  // A saver dropped before Commit changes nothing and leaves nothing.
  {
    Path::TFileSaver saver(made);
    ASSERT_TRUE(saver.Open());
    ASSERT_TRUE(saver.Write("half"));
  }
  EXPECT_EQ(qdtest::ReadBytes(made), QByteArray("again"));
  EXPECT_EQ(AllNames(dir), (QStringList{QStringLiteral("link.txt"), QStringLiteral("made.txt"), QStringLiteral("real"),
                                        QStringLiteral("secret.txt")}));
}

TEST(PathSave, AStreamedSavePatchesWhatItWrote) {
  const QString dir = qdtest::FreshDir(QStringLiteral("save_patch"));
  const QString file = dir + QStringLiteral("out.bin");
  Touch(file, "old");
  Path::TFileSaver saver(file);
  ASSERT_TRUE(saver.Open());
  ASSERT_TRUE(saver.Write("head----body"));
  EXPECT_TRUE(saver.WriteAt(4, "1234"));
  ASSERT_TRUE(saver.Write("!"));
  EXPECT_EQ(qdtest::ReadBytes(file), QByteArray("old"));  // nothing replaced before Commit
  ASSERT_TRUE(saver.Commit());
  EXPECT_EQ(qdtest::ReadBytes(file), QByteArray("head1234body!"));
  // Past what was written: the save fails and the old file stays.
  Path::TFileSaver past(file);
  ASSERT_TRUE(past.Open());
  ASSERT_TRUE(past.Write("abc"));
  EXPECT_FALSE(past.WriteAt(2, "xy"));
  EXPECT_FALSE(past.Commit());
  EXPECT_EQ(qdtest::ReadBytes(file), QByteArray("head1234body!"));
  EXPECT_EQ(AllNames(dir), QStringList{QStringLiteral("out.bin")});
}

TEST(PathRead, BoundedReads) {
  const QString dir = qdtest::FreshDir(QStringLiteral("read_bounded"));
  Touch(dir + QStringLiteral("ten.txt"), "0123456789");
  QByteArray bytes;
  QString error;
  EXPECT_TRUE(Path::ReadWholeFile(dir + QStringLiteral("ten.txt"), bytes, 10, &error));
  EXPECT_EQ(bytes, QByteArray("0123456789"));
  EXPECT_FALSE(Path::ReadWholeFile(dir + QStringLiteral("ten.txt"), bytes, 9, &error));
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_EQ(error, Path::TooLargeReason(9));
  // A device without end stops at the bound.
  EXPECT_FALSE(Path::ReadWholeFile(QStringLiteral("/dev/zero"), bytes, 100000, &error));
  EXPECT_EQ(error, Path::TooLargeReason(100000));
  // A FIFO without a writer is read as empty, never waited for.
  const QString fifo = dir + QStringLiteral("quiet.fifo");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  EXPECT_TRUE(Path::ReadWholeFile(fifo, bytes, 100, &error));
  EXPECT_TRUE(bytes.isEmpty());
  EXPECT_FALSE(Path::ReadWholeFile(dir + QStringLiteral("missing"), bytes, 100, &error));
  EXPECT_FALSE(Path::ReadWholeFile(dir, bytes, 100, &error));

  QBuffer buffer;
  buffer.setData(QByteArray(5000, 'b'));
  buffer.open(QIODevice::ReadOnly);
  buffer.seek(1000);
  EXPECT_TRUE(Path::ReadDevice(buffer, bytes, 4000, &error));
  EXPECT_EQ(bytes.size(), 4000);
  buffer.seek(999);
  EXPECT_FALSE(Path::ReadDevice(buffer, bytes, 4000, &error));
}

TEST(Path, MoveToTrashKeepsARecordAndNeverFollowsLinks) {
  const QString dir = qdtest::FreshDir(QStringLiteral("trash"));
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("data")));
  const QString trash = dir + QStringLiteral("data/Trash/");
  const QString outside = dir + QStringLiteral("outside/");
  QDir().mkpath(outside);
  Touch(outside + QStringLiteral("precious.txt"));
  for (int round = 0; round < 2; ++round) {
    QDir().mkpath(dir + QStringLiteral("doomed/sub"));
    Touch(dir + QStringLiteral("doomed/sub/f.txt"));
    Symlink(outside, dir + QStringLiteral("doomed/link"));
    EXPECT_TRUE(Path::MoveToTrash(dir + QStringLiteral("doomed/")));
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("doomed")));
  }
  // Two of one name: the second gets a name of its own.
  EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("files/doomed/sub/f.txt")));
  EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("files/doomed.2/sub/f.txt")));
  EXPECT_TRUE(QFileInfo(trash + QStringLiteral("files/doomed/link")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("precious.txt")));
  const QByteArray record = qdtest::ReadBytes(trash + QStringLiteral("info/doomed.2.trashinfo"));
  EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=")) << record.toStdString();
  EXPECT_TRUE(record.contains(QFile::encodeName(dir + QStringLiteral("doomed")))) << record.toStdString();
  EXPECT_TRUE(record.contains("\nDeletionDate=")) << record.toStdString();

  EXPECT_FALSE(Path::MoveToTrash(dir + QStringLiteral("missing")));
  EXPECT_FALSE(Path::MoveToTrash(QStringLiteral("/")));
  EXPECT_FALSE(Path::MoveToTrash(dir));  // the trash lies inside
  EXPECT_TRUE(QFileInfo::exists(trash));
  // A trash that cannot be made takes nothing (and nothing lands elsewhere).
  Touch(dir + QStringLiteral("blocker"));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir + QStringLiteral("blocker/data")));
  Touch(dir + QStringLiteral("kept.txt"));
  EXPECT_FALSE(Path::MoveToTrash(dir + QStringLiteral("kept.txt")));
  EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("kept.txt")));
  if (saved.isEmpty()) {
    qunsetenv("XDG_DATA_HOME");
  } else {
    qputenv("XDG_DATA_HOME", saved);
  }
}
