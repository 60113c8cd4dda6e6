// The shell's services: the desktop folder of the XDG user folders, the
// resident set and its trim, and launchers for a program folder whose path
// holds blanks and shell characters, written, read back by the Desktop Entry
// rules and started through GLib's own launcher where it is installed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include "shell/services/uShellServices.h"
#include "support/qdTestSupport.h"

namespace {

// HOME and the XDG folders inside a temporary folder for one test.
class ShellServices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FHome.isValid());
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      FSaved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
    }
    qputenv("HOME", Home().toUtf8());
    qputenv("XDG_CONFIG_HOME", (Home() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (Home() + QStringLiteral("/share")).toUtf8());
    QDir().mkpath(Home() + QStringLiteral("/config"));
  }
  void TearDown() override {
    for (const TSaved &s : FSaved) {
      if (s.Set) {
        qputenv(s.Name, s.Value);
      } else {
        qunsetenv(s.Name);
      }
    }
  }
  QString Home() const { return FHome.path(); }
  void SetDesktopDir(const QString &line) {
    qdtest::WriteBytes(Home() + QStringLiteral("/config/user-dirs.dirs"), line.toUtf8() + '\n');
  }

 private:
  struct TSaved {
    const char *Name;
    QByteArray Value;
    bool Set;
  };
  QTemporaryDir FHome;
  QList<TSaved> FSaved;
};

// The Exec value read back as a launcher does: the string escapes, then
// the arguments with their double quotes and backslashes, then "%%".
QStringList ParseExec(const QString &value) {
  QString text;
  for (qsizetype i = 0; i < value.size(); ++i) {
    if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size()) {
      const QChar n = value.at(++i);
      text += n == QLatin1Char('s')   ? QChar(' ')
              : n == QLatin1Char('n') ? QChar('\n')
              : n == QLatin1Char('t') ? QChar('\t')
              : n == QLatin1Char('r') ? QChar('\r')
                                      : n;
    } else {
      text += value.at(i);
    }
  }
  QStringList args;
  QString arg;
  bool inQuotes = false;
  bool have = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (inQuotes) {
      if (c == QLatin1Char('\\') && i + 1 < text.size()) {
        arg += text.at(++i);
      } else if (c == QLatin1Char('"')) {
        inQuotes = false;
      } else {
        arg += c;
      }
    } else if (c == QLatin1Char('"')) {
      inQuotes = true;
      have = true;
    } else if (c == QLatin1Char(' ')) {
      if (have) {
        args.append(arg);
      }
      arg.clear();
      have = false;
    } else {
      arg += c;
      have = true;
    }
  }
  if (have) {
    args.append(arg);
  }
  for (QString &a : args) {
    a.replace(QStringLiteral("%%"), QStringLiteral("%"));
  }
  return args;
}

QString EntryValue(const QString &entry, const QString &key) {
  for (const QString &line : entry.split(QLatin1Char('\n'))) {
    if (line.startsWith(key + QLatin1Char('='))) {
      return line.mid(key.size() + 1);
    }
  }
  return QString();
}

}  // namespace

TEST_F(ShellServices, DesktopFolderFollowsTheUserFoldersAndIsEmptyWhenMissing) {
  SetDesktopDir(QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/桌 面\""));
  EXPECT_EQ(GetDesktopFolder(), QString()) << "not made yet";
  ASSERT_TRUE(QDir().mkpath(Home() + QStringLiteral("/桌 面")));
  EXPECT_EQ(GetDesktopFolder(), QDir::cleanPath(Home() + QStringLiteral("/桌 面")));
  // Without the file: ~/Desktop.
  QFile::remove(Home() + QStringLiteral("/config/user-dirs.dirs"));
  ASSERT_TRUE(QDir().mkpath(Home() + QStringLiteral("/Desktop")));
  EXPECT_EQ(GetDesktopFolder(), QDir::cleanPath(Home() + QStringLiteral("/Desktop")));
  EXPECT_EQ(GetApplicationsFolder(), QDir::cleanPath(Home() + QStringLiteral("/share/applications")));
}

TEST_F(ShellServices, WorkingSetIsTheResidentSetAndTrimGivesMemoryBack) {
  const qint64 before = GetWorkingSetSize();
  EXPECT_GT(before, 1 << 20);
  // 64 MiB in blocks of 64 KiB, each followed by a small block that stays:
  // the freed blocks are holes in the heap that free itself cannot give
  // back, only a trim can.
  std::vector<char *> blocks;
  std::vector<char *> pins;
  for (int i = 0; i < 64 * 16; ++i) {
    char *b = static_cast<char *>(malloc(64 * 1024));
    ASSERT_NE(b, nullptr);
    memset(b, i & 0xFF, 64 * 1024);
    blocks.push_back(b);
    pins.push_back(static_cast<char *>(malloc(1024)));
  }
  const qint64 full = GetWorkingSetSize();
  EXPECT_GT(full, before + (48 << 20));
  for (char *b : blocks) {
    free(b);
  }
  const qint64 freed = GetWorkingSetSize();
  TrimWorkingSet();
#ifdef QUENDA_ASAN
  // AddressSanitizer's allocator keeps freed blocks in its quarantine: there
  // is no heap of the C library to trim.
  (void)freed;
#else
  EXPECT_GT(freed, full - (16 << 20)) << "free alone kept the pages";
  EXPECT_LT(GetWorkingSetSize(), full - (32 << 20));
#endif
  for (char *p : pins) {
    free(p);
  }
}

TEST_F(ShellServices, ShortcutFileNames) {
  EXPECT_EQ(ShortcutFileName(QStringLiteral("我的阅读器"), QStringLiteral("Quenda"), QStringLiteral("5.0.1")),
            QStringLiteral("我的阅读器.desktop"));
  EXPECT_EQ(ShortcutFileName(QStringLiteral("Quenda"), QStringLiteral("Quenda"), QStringLiteral("5.0.1")),
            QStringLiteral("Quenda5.desktop"));
}

TEST_F(ShellServices, ExecArgumentsAreQuotedWhenTheyHoldReservedCharacters) {
  struct TCase {
    QString Argument;
    QString Quoted;
  };
  const TCase cases[] = {
      {QStringLiteral("/opt/quenda/quenda"), QStringLiteral("/opt/quenda/quenda")},
      {QStringLiteral("/opt/中文/quenda"), QStringLiteral("/opt/中文/quenda")},
      {QStringLiteral("/opt/my app/quenda"), QStringLiteral("\"/opt/my app/quenda\"")},
      {QStringLiteral("/opt/100%/quenda"), QStringLiteral("/opt/100%%/quenda")},
      {QStringLiteral("/a$b/`c`/\"d\"/e\\f"), QStringLiteral("\"/a\\$b/\\`c\\`/\\\"d\\\"/e\\\\f\"")},
      {QStringLiteral("/x'y/a;b&c|d"), QStringLiteral("\"/x'y/a;b&c|d\"")},
      {QStringLiteral("/p(1)/*?#~<>"), QStringLiteral("\"/p(1)/*?#~<>\"")},
      {QString(), QStringLiteral("\"\"")},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(DesktopExecArgument(c.Argument), c.Quoted) << c.Argument.toStdString();
    EXPECT_EQ(ParseExec(DesktopEntryValue(DesktopExecArgument(c.Argument))), QStringList{c.Argument})
        << c.Argument.toStdString();
  }
  EXPECT_EQ(DesktopEntryValue(QStringLiteral(" a\\b\nc\td")), QStringLiteral("\\sa\\\\b\\nc\\td"));
}

TEST_F(ShellServices, LaunchersForAProgramFolderWithShellCharactersStartIt) {
  SetDesktopDir(QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/Desktop\""));
  ASSERT_TRUE(QDir().mkpath(Home() + QStringLiteral("/Desktop")));
  // No "%" here: GLib looks the program up before it undoes "%%" (the rules
  // of the table above cover it).
  const QString folder = Home() + QStringLiteral("/prog a b $HOME `id` \"q\" 'z' \\w 中文;&|");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString exe = folder + QStringLiteral("/quenda");
  const QString marker = Home() + QStringLiteral("/ran.txt");
  qdtest::WriteBytes(exe, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$PWD\" > '" + marker.toUtf8() + "'\n");
  ASSERT_EQ(chmod(exe.toLocal8Bit().constData(), 0755), 0);

  ASSERT_TRUE(CreateProgramShortcuts(exe, QStringLiteral("Quenda 阅读.desktop"), QStringLiteral("Quenda v5.0")));
  const QString onDesktop = Home() + QStringLiteral("/Desktop/Quenda 阅读.desktop");
  const QString inMenu = Home() + QStringLiteral("/share/applications/Quenda 阅读.desktop");
  const QString entry = QString::fromUtf8(qdtest::ReadBytes(onDesktop));
  EXPECT_EQ(qdtest::ReadBytes(inMenu), entry.toUtf8());
  EXPECT_TRUE(QFileInfo(onDesktop).isExecutable());
  EXPECT_TRUE(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
  EXPECT_EQ(EntryValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
  EXPECT_EQ(EntryValue(entry, QStringLiteral("Name")), QStringLiteral("Quenda 阅读"));
  EXPECT_EQ(EntryValue(entry, QStringLiteral("Comment")), QStringLiteral("Quenda v5.0"));
  EXPECT_EQ(ParseExec(EntryValue(entry, QStringLiteral("Exec"))), QStringList{exe});

  // GLib's launcher, where it is installed, reads the entry as desktops do.
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (gio.isEmpty()) {
    GTEST_SKIP() << "gio is not installed: the entry was checked by the rules alone";
  }
  QProcess launch;
  launch.start(gio, {QStringLiteral("launch"), onDesktop});
  ASSERT_TRUE(launch.waitForFinished(20000));
  EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
  QElapsedTimer clock;
  clock.start();
  // The shell makes the marker before the script's printf fills it.
  const QString expected = exe + QLatin1Char('|') + folder;
  while (!(QFileInfo::exists(marker) && QString::fromUtf8(qdtest::ReadBytes(marker)) == expected) &&
         clock.elapsed() < 10000) {
    QThread::msleep(20);
  }
  EXPECT_EQ(QString::fromUtf8(qdtest::ReadBytes(marker)), expected);
}

TEST_F(ShellServices, LaunchersRefuseBadNamesAndReportAFailedWrite) {
  SetDesktopDir(QStringLiteral("XDG_DESKTOP_DIR=\"$HOME/Desktop\""));
  ASSERT_TRUE(QDir().mkpath(Home() + QStringLiteral("/Desktop")));
  for (const QString &name : {QStringLiteral("../x.desktop"), QStringLiteral("a/b.desktop"), QStringLiteral(".desktop"),
                              QStringLiteral("x.lnk"), QString()}) {
    EXPECT_FALSE(CreateProgramShortcuts(QStringLiteral("/opt/q/quenda"), name, QString())) << name.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(Home() + QStringLiteral("/x.desktop")));
  // A desktop that cannot be written: the menu entry still goes, the
  // result says that not all did.
  ASSERT_EQ(chmod((Home() + QStringLiteral("/Desktop")).toLocal8Bit().constData(), 0500), 0);
  const bool root = geteuid() == 0;
  const bool ok = CreateProgramShortcuts(QStringLiteral("/opt/q/quenda"), QStringLiteral("Q.desktop"), QString());
  chmod((Home() + QStringLiteral("/Desktop")).toLocal8Bit().constData(), 0700);
  EXPECT_TRUE(QFileInfo::exists(Home() + QStringLiteral("/share/applications/Q.desktop")));
  if (!root) {
    EXPECT_FALSE(ok);
  }
  // A full disk: the old launcher stays whole.
  const QString menuEntry = Home() + QStringLiteral("/share/applications/Q.desktop");
  const QByteArray old = qdtest::ReadBytes(menuEntry);
  const int status = qdtest::RunWithFileSizeLimit(16, [] {
    return CreateProgramShortcuts(QStringLiteral("/opt/q/quenda"), QStringLiteral("Q.desktop"), QString()) ? 0 : 1;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(qdtest::ReadBytes(menuEntry), old);
}
