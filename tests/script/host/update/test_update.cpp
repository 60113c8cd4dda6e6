// Keeping the installation current: the update query and answers as values,
// the update check against the local HTTPS service (200 and 304,
// If-Modified-Since, refused plain http, refused error pages), the bundles
// unpacked over their folders (stamps, broken bundles, a folder that cannot
// be made), and a new version applied in the test's program folder by the
// helper script (replaced and started again; the old program kept and
// started again when the copy fails; a folder that cannot be written).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "common/servers/qdHttpTestServer.h"
#include "common/uAppInfo.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uZipFile.h"
#include "platform/uPath.h"
#include "script/engine/fs_iinterpreter.h"
#include "script/host/host_support.h"
#include "script/host/update/uUpdateThread.h"

namespace {

using qdtest::ReadBytes;
using qdtest::WriteBytes;

// The path ends in a slash: callers append "logs/", "data/" or a file name to it directly.
QString App() {
  return AppDir();
}

// The result of the read is not looked at, so a log that was not written yet gives empty text.
// Tests that expect no log line depend on this.
QString LogText(const QString &log) {
  QByteArray bytes;
  Path::ReadWholeFile(App() + QStringLiteral("logs/") + log + QStringLiteral(".log"), bytes);
  return QString::fromUtf8(bytes);
}
// The last line of a log, with its time.
QString LastLogLine(const QString &log) {
  // Log lines end in CR LF. Skipping empty parts drops the piece after the final line end, so the
  // last element is the last real entry and not an empty string.
  const QStringList lines = LogText(log).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  return lines.isEmpty() ? QString() : lines.last();
}

// Modification time in whole seconds since 1970, or -1 when the file cannot be looked up. A
// missing file therefore differs from the times the tests set.
qint64 MTime(const QString &path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? static_cast<qint64>(st.st_mtime) : -1;
}

// The permission bits together with the set-id and sticky bits; 0 when the file cannot be looked
// up, which matches none of the modes expected here.
unsigned Mode(const QString &path) {
  struct stat st;
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// ---- values ----

TEST(UpdateQuery, ZoneAndPlaceholders) {
  // Bias is in minutes and counts from local time to UTC, so -480 is UTC+8. Half hours go to the
  // even hour: -330 is -5.5 and gives -6, -390 is -6.5 and gives -6 too, 570 is 9.5 and gives 10.
  // Whatever comes to -8 has no zone text, so -510 (-8.5) and -450 (-7.5) are empty like -480.
  const struct {
    int Bias;
    const char *Zone;
  } zones[] = {{-480, ""},    {0, "#0"},    {-330, "#-6"}, {-510, ""},   {-450, ""},
               {-390, "#-6"}, {570, "#10"}, {60, "#1"},    {-540, "#-9"}};
  for (const auto &z : zones) {
    EXPECT_EQ(UpdateZoneText(z.Bias), QLatin1String(z.Zone)) << z.Bias;
  }
  TUpdateQueryValues values;
  values.Version = QStringLiteral("5.0.1.3");
  // The 59 seconds must be cut and not rounded: the query below carries 202403090705, down to the
  // minute.
  values.LocalNow = EncodeDateTime(2024, 3, 9, 7, 5, 59, 0);
  values.TimeZoneBias = 0;
  values.UseTime = QStringLiteral("3600");
  values.MachineId = QStringLiteral("5013-ABC");
  const QString base = QStringLiteral("https://u.example/update/?v=%v%&d=%date%%zone%&t=%t%&u=%u%%ov%");
  // The "#" of the zone text "#0" arrives as %23. Left bare it would begin the fragment of the
  // address, and t and u after it would be lost. NewVersion is still unset, so %ov% leaves nothing
  // behind.
  EXPECT_EQ(BuildUpdateQuery(base, values),
            QStringLiteral("https://u.example/update/?v=5.0.1.3&d=202403090705%230&t=3600&u=5013-ABC"));
  values.TimeZoneBias = -480;
  values.UseTime = QStringLiteral("-2");
  // The blank and the "&" have to be escaped, or "c" would become a query item of its own.
  values.NewVersion = QStringLiteral("5.0.1.2 b&c");
  // Placeholders are found in upper, lower or mixed case. %ov% brings its own "&ov=" along, which
  // is why the template has no such item. With a bias of -480 the zone placeholder vanishes.
  EXPECT_EQ(BuildUpdateQuery(QStringLiteral("https://u.example/?V=%V%&d=%Date%%ZONE%&t=%t%&u=%U%%Ov%"), values),
            QStringLiteral("https://u.example/?V=5.0.1.3&d=202403090705&t=-2&u=5013-ABC&ov=5.0.1.2%20b%26c"));
}

TEST(UpdateQuery, AddressesAndAnswers) {
  EXPECT_TRUE(IsUpdateAddress(QStringLiteral("https://u.example/x")));
  // A leading blank and an upper-case scheme are accepted; the scheme decides, not the exact
  // spelling.
  EXPECT_TRUE(IsUpdateAddress(QStringLiteral(" HTTPS://u.example/x")));
  EXPECT_FALSE(IsUpdateAddress(QStringLiteral("http://u.example/x")));
  EXPECT_FALSE(IsUpdateAddress(QStringLiteral("ftp://u.example/x")));
  EXPECT_FALSE(IsUpdateAddress(QString()));
  // An answer counts as a script when it begins, after white space or a byte order mark, with the
  // lower-case "#language" or XML marker and can also be compiled. So a page that merely contains
  // the marker, well-formed XML whose root is not a program, a program cut off in its tag and a
  // source with a syntax error are all turned down.
  const struct {
    const char *Text;
    bool Script;
  } answers[] = {
      {"#language js\r\necho(1);", true},
      {"\r\n  \t#language pascal\r\nbegin end.", true},
      {"\xEF\xBB\xBF#language js\r\n", true},
      {"<?xml version=\"1.0\"?><program/>", true},
      {"<?xml version=\"1.0\"?>\r\n<program language=\"js\"><statements/></program>", true},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
       "<head><title>502 Bad Gateway</title></head><body><h1>502</h1></body></html>",
       false},
      {"<?xml version=\"1.0\"?><html><body>error</body></html>", false},
      {"<?xml version=\"1.0\"?><program", false},
      {"#language js\r\nthis is ) not a script (", false},
      {"<html><body>#language js echo(1)</body></html>", false},
      {"<!DOCTYPE html><?xml version=\"1.0\"?>", false},
      {"#LANGUAGE js", false},
      {"<?XML version=\"1.0\"?>", false},
      {"", false},
      {"404", false},
  };
  for (const auto &a : answers) {
    EXPECT_EQ(IsUpdateScript(QString::fromUtf8(a.Text)), a.Script) << a.Text;
  }
  // The intermediate form the engine writes is taken.
  TfsScript script;
  // The intermediate text comes from compiling a real script here, so this keeps checking the form
  // that the engine writes today and not a copied sample.
  script.SetText(QStringLiteral("#language js\r\necho(1);"));
  QString il;
  // An assertion and not an expectation: after a failed compile the text in il would say nothing
  // about IsUpdateScript.
  ASSERT_TRUE(script.CompileToIL(il));
  // The message is cut to 200 characters to keep a failure readable.
  EXPECT_TRUE(IsUpdateScript(il)) << il.left(200).toStdString();
}

TEST(BundleStamp, TextAndParse) {
  // The second number has 19 digits and needs a 64-bit integer; a double could not hold it exactly
  // and the round trip below would fail.
  const TBundleStamp stamp{12345, 1700000000123456789};
  EXPECT_EQ(stamp.Text(), QByteArray("12345 1700000000123456789\n"));
  EXPECT_EQ(TBundleStamp::Parse(stamp.Text()), stamp);
  // The line end that Text writes is optional when reading, and zeros are valid numbers.
  EXPECT_EQ(TBundleStamp::Parse("0 0"), (TBundleStamp{0, 0}));
  // The form is strict: two unsigned decimal numbers, one blank between them and at most one line
  // feed after them. Signs, tabs, a doubled blank, a third number and a value past 64 bits (twenty
  // nines) give no stamp rather than a half-read one.
  for (const char *bad : {"", "\n", "12", "12 ", " 12", "a 1", "1 2 3", "-1 5", "1  2", "1 2\n\n",
                          "1 99999999999999999999", "1\t2", "+1 2"}) {
    EXPECT_FALSE(TBundleStamp::Parse(bad).has_value()) << bad;
  }
}

// ---- the update check ----

class UpdateCheck : public hosttest::THostTest {
 protected:
  // The fixture runs real checks against the local service. Serve sets the answer, Check runs one
  // update thread to its end, and LastQuery and Header show what the service was asked. What the
  // scripts print is gathered in Lines. The service is shared by the tests, so a test compares hit
  // counts as differences and sets its own answer first.
  static void SetUpTestSuite() { ASSERT_TRUE(InitPublicDef()); }
  static void TearDownTestSuite() { FreePublicDef(); }
  void SetUp() override {
    THostTest::SetUp();
    // A proxy named in the environment could draw the requests away from the local service, so
    // both spellings of the variables are cleared.
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    // The online state is fixed to true, so the result does not hang on the network of the machine
    // that runs the tests.
    SetOnlineProvider([] { return true; });
    ASSERT_TRUE(Server().Ready());
    // The local service has its own certificate authority. Without this file the https requests
    // would fail before the service saw them.
    THttpGet::SetDefaultCaFile(Server().CaFile());
    // The script manager is dropped and made anew by the next call, so scripts and handlers of an
    // earlier test do not reach into this one.
    FreeScriptManage();
    ScriptManage()->OnOutput = [this](const TSScripterPtr &, const TDoScriptPtr &, const QString &text, bool isError) {
      Lines.push_back(hosttest::TLine{QString(), text, isError});
    };
    // With no stored script the first check has no file time to send, and a log from an earlier
    // test would spoil the counts of its entries.
    QFile::remove(TUpdateThread::ScriptFileName());
    QFile::remove(App() + QStringLiteral("logs/update_error.log"));
  }
  void TearDown() override {
    // Scripts are stopped first because the output handler writes into Lines of this fixture. The
    // manager, which holds that handler, is freed before the fixture object goes.
    ScriptManage()->StopThread(-1);
    THostTest::TearDown();
    FreeScriptManage();
    THttpGet::SetDefaultCaFile(QString());
    SetOnlineProvider(nullptr);
  }
  static qdtest::THttpTestServer &Server() { return qdtest::THttpTestServer::Instance(); }
  // %zone% directly follows %date% and %ov% directly follows %u%: the one extends the date item,
  // the other adds an item of its own when there is something to tell.
  static QString Template(const QString &address) {
    return address + QStringLiteral("?v=%v%&d=%date%%zone%&t=%t%&u=%u%%ov%");
  }
  // Sets the answer of /update/ through the control address of the service. The body is
  // percent-encoded so that its line ends, "#" and "&" survive as one value. modified is in
  // seconds since 1970. The answer stays in force until the next Serve, which a repeated check
  // relies on.
  static void Serve(const QString &body, qint64 modified, int code = 200) {
    Server().Fetch(QStringLiteral("/set?update_body=") + QString::fromLatin1(QUrl::toPercentEncoding(body)) +
                   QStringLiteral("&update_modified=") + QString::number(modified) + QStringLiteral("&update_code=") +
                   QString::number(code));
  }
  // One check to its end, as the settings menu starts it.
  TUpdateThreadPtr Check(const QString &queryTemplate) {
    // StartUpdate hands back a thread that is not running yet, so its query template can still be
    // set before Start.
    TUpdateThreadPtr thread = TUpdateManage::StartUpdate(-1);
    EXPECT_GT(thread->Id(), 0);
    // The mark is already there before Start, so a script or menu that looks at it sees the check
    // as under way from the beginning.
    EXPECT_EQ(SettingValue(QString(), QStringLiteral("_updateversion"), QString(), false), QStringLiteral("updating"));
    thread->QueryTemplate = queryTemplate;
    EXPECT_TRUE(thread->Start());
    // Waiting covers the stored script that the check starts as well, so Lines is complete and the
    // manager empty when the thread is handed back.
    EXPECT_TRUE(WaitAll());
    EXPECT_EQ(ScriptManage()->Count(), 0);
    return thread;
  }
  // The query the service saw last, decoded.
  static QUrlQuery LastQuery() {
    // The service reports only path and query, so a host is put in front to let QUrl split it. The
    // query stays encoded here; decoding it now would turn %23 or %26 inside a value into
    // separators. Item decodes single values later.
    const QString path = Server().Last(QStringLiteral("/update/")).value(QStringLiteral("path")).toString();
    return QUrlQuery(QUrl(QStringLiteral("https://x") + path).query(QUrl::FullyEncoded));
  }
  static QString Item(const QUrlQuery &query, const char *name) {
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
  }
  // The service keeps header names in lower case. A header that was not sent gives an empty
  // string, as missing JSON values do.
  static QString Header(const char *name) {
    return Server()
        .Last(QStringLiteral("/update/"))
        .value(QStringLiteral("headers"))
        .toObject()
        .value(QLatin1String(name))
        .toString();
  }
  // The last argument of SettingValue decides: false reads the key, true stores the given value.
  static QString Setting(const char *key) { return SettingValue(QString(), QLatin1String(key), QString(), false); }
};

TEST_F(UpdateCheck, AnswerStoredAndRunThenNotModified) {
  // Before the first check of the run "usetime" still holds the last run's
  // length; the service is told it once and then it is 0.
  const bool first = TUpdateThread::CheckCount() == 0;
  // Both values are put in place before the check, because the query has to carry them and the
  // check then resets them.
  SettingValue(QString(), QStringLiteral("usetime"), QStringLiteral("1234"), true);
  SettingValue(QString(), QStringLiteral("newversion"), QStringLiteral("5.0.1.2"), true);
  // 1700000000 is 14 Nov 2023 22:13:20 GMT; the 5000 seconds more are 1:23:20, which gives the
  // 23:36:40 expected in the header of the second check.
  const qint64 modified = 1700005000;
  // The text holds a Chinese character, so the way from the answer through the stored file to the
  // script output is checked for UTF-8 too.
  Serve(QStringLiteral("#language js\r\necho('from the service 一');"), modified);
  const QString address = Server().Https(QStringLiteral("/update/"));

  TUpdateThreadPtr thread = Check(Template(address));
  EXPECT_EQ(thread->Outcome(), TUpdateOutcome::Updated);
  EXPECT_EQ(thread->Failure(), TUpdateFailure::None);
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("from the service 一")});
  QUrlQuery query = LastQuery();
  EXPECT_EQ(Item(query, "v"), AppVersion());
  EXPECT_EQ(Item(query, "d").size(), 12) << Item(query, "d").toStdString();  // UTC+8: no zone part
  // The first check of the process reports the stored 1234, a later one -2. Which case applies
  // depends on the tests that ran before, hence the flag.
  EXPECT_EQ(Item(query, "t"), first ? QStringLiteral("1234") : QStringLiteral("-2"));
  EXPECT_EQ(Item(query, "u"), MachineId());
  EXPECT_EQ(Item(query, "ov"), QStringLiteral("5.0.1.2"));
  EXPECT_TRUE(Header("if-modified-since").isEmpty());
  // The file is stored with a byte order mark in front of the UTF-8 text, although the answer
  // itself came without one.
  EXPECT_EQ(ReadBytes(TUpdateThread::ScriptFileName()),
            QByteArray("\xEF\xBB\xBF") + QStringLiteral("#language js\r\necho('from the service 一');").toUtf8());
  // The stored file takes the time the service gave and not the time of the download. The next
  // check sends that time back as If-Modified-Since.
  EXPECT_EQ(MTime(TUpdateThread::ScriptFileName()), modified);
  if (first) {
    EXPECT_EQ(Setting("usetime"), QStringLiteral("0"));
  }
  // The new version is reported once: after a check that reached the service the setting is empty,
  // and the next query has no "ov".
  EXPECT_EQ(Setting("newversion"), QString());

  // The next check asks with the file's time: 304, and the stored script
  // runs again.
  Lines.clear();
  // The service still has the same answer with the same time, so this request can end in 304.
  thread = Check(Template(address));
  EXPECT_EQ(thread->Outcome(), TUpdateOutcome::NotModified);
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("from the service 一")});
  EXPECT_EQ(Header("if-modified-since"), QStringLiteral("Tue, 14 Nov 2023 23:36:40 GMT"));
  query = LastQuery();
  EXPECT_EQ(Item(query, "t"), QStringLiteral("-2"));
  EXPECT_FALSE(query.hasQueryItem(QStringLiteral("ov")));

  // A newer answer replaces the file, and its new text runs.
  Lines.clear();
  // 60 seconds later than the stored file, so the service sends the body again instead of 304.
  Serve(QStringLiteral("#language js\r\necho('second');"), modified + 60);
  thread = Check(Template(address));
  EXPECT_EQ(thread->Outcome(), TUpdateOutcome::Updated);
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("second")});
  EXPECT_EQ(MTime(TUpdateThread::ScriptFileName()), modified + 60);
  // None of the three checks may have left an entry in the error log.
  EXPECT_TRUE(LastLogLine(QStringLiteral("update_error")).isEmpty());
}

TEST_F(UpdateCheck, ZoneOutsideUtcPlus8TravelsInTheQuery) {
  // The time zone belongs to the whole process and the update thread reads it, so it is changed
  // before the check and put back before the first expectation.
  const QByteArray zone = qgetenv("TZ");
  qputenv("TZ", "UTC");
  // The C library takes over a changed TZ when tzset is called.
  tzset();
  Serve(QStringLiteral("#language js\r\necho('utc');"), 1700006000);
  TUpdateThreadPtr thread = Check(Template(Server().Https(QStringLiteral("/update/"))));
  qputenv("TZ", zone);
  tzset();
  EXPECT_EQ(thread->Outcome(), TUpdateOutcome::Updated);
  const QUrlQuery query = LastQuery();
  // UTC has a bias of 0 and so the zone text "#0". That it comes back after decoding shows it
  // travelled as %230.
  EXPECT_TRUE(Item(query, "d").endsWith(QStringLiteral("#0"))) << Item(query, "d").toStdString();
  EXPECT_EQ(Item(query, "u"), MachineId());  // not cut off as a fragment
  EXPECT_FALSE(Item(query, "t").isEmpty());
}

TEST_F(UpdateCheck, PlainHttpAddressIsRefused) {
  // A script is already stored, so its output "old" would show up in Lines if the refused check
  // ran it after all.
  WriteBytes(TUpdateThread::ScriptFileName(), "#language js\r\necho('old');");
  // The count runs on through the tests, so the value from before is needed to show that no
  // request was added.
  const int before = Server().Hits(QStringLiteral("/update/"));
  TUpdateThreadPtr thread = Check(Template(Server().Http(QStringLiteral("/update/"))));
  EXPECT_EQ(thread->Outcome(), TUpdateOutcome::Refused);
  EXPECT_EQ(thread->Failure(), TUpdateFailure::NotHttps);
  // Refusing the address is an outcome of the check and not a script error, so the thread itself
  // ends normally.
  EXPECT_EQ(thread->ExitStatus(), TDoScript::esOk);
  EXPECT_EQ(Server().Hits(QStringLiteral("/update/")), before);
  EXPECT_TRUE(Lines.empty()) << Texts().join(u'|').toStdString();
  const QString line = LastLogLine(QStringLiteral("update_error"));
  EXPECT_TRUE(line.contains(QStringLiteral("update Error: the update address is not HTTPS"))) << line.toStdString();
  // The log is a plain file, so the entry must not give away the machine id that the filled-in
  // query would hold.
  EXPECT_FALSE(line.contains(MachineId()));
}

// Answers that are no script, a status that is no answer, a certificate no
// authority vouches for and a redirect to plain http: three tries (or none
// reach the service), one log line, nothing stored, nothing run.
TEST_F(UpdateCheck, FailedChecksKeepTheStoredScript) {
  const struct {
    const char *Name;
    const char *Body;
    int Code;
    // 3 stands for the tries that reached /update/. It is 0 for the self-signed certificate, where
    // the connection ends before a request is sent, and for the redirect, where the tries hit
    // /redirect and the http target is not followed.
    int Hits;  // requests the service sees
    const char *Logged;
    TUpdateFailure Failure;  // why, for the user's words
  } cases[] = {
      {"contains #language", "<html><body>#language js\r\necho('page');</body></html>", 200, 3,
       "update Error<html><body>#language js", TUpdateFailure::NotAScript},
      {"captive portal", "<!DOCTYPE html>\n<?xml version=\"1.0\"?><p>log in</p>", 200, 3, "update Error<!DOCTYPE html>",
       TUpdateFailure::NotAScript},
      {"XHTML error page",
       "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>busy</body></html>", 200, 3,
       "update Error<?xml version=\"1.0\"?>", TUpdateFailure::NotAScript},
      {"source that does not compile", "#language js\r\necho('half", 200, 3, "update Error#language js",
       TUpdateFailure::NotAScript},
      {"server error", "#language js\r\necho('500');", 500, 3, "update Error500", TUpdateFailure::BadStatus},
      {"long page",
       "<p>"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
       "xx"
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</p>",
       200, 3, "update Error<p>", TUpdateFailure::NotAScript},
      {"self-signed", "#language js\r\necho('x');", 200, 0, "update Error", TUpdateFailure::Unreachable},
      {"redirect to http", "#language js\r\necho('x');", 200, 0, "is refused", TUpdateFailure::Unreachable},
  };
  const QByteArray stored = "#language js\r\necho('stored');";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Lines.clear();
    // Script, time, usetime and log are set up afresh in each round, so one case cannot hide what
    // another one changed.
    WriteBytes(TUpdateThread::ScriptFileName(), stored);
    // Older than the 1700007000 served below, so the service sends the body and not 304. It is
    // also unlike the present time, so a rewritten file would be noticed.
    Path::SetModifiedTime(TUpdateThread::ScriptFileName(), 1600000000);
    SettingValue(QString(), QStringLiteral("usetime"), QStringLiteral("77"), true);
    Serve(QString::fromUtf8(c.Body), 1700007000, c.Code);
    QString address = Server().Https(QStringLiteral("/update/"));
    if (QLatin1String(c.Name) == QLatin1String("self-signed")) {
      address = Server().SelfSigned(QStringLiteral("/update/"));
    } else if (QLatin1String(c.Name) == QLatin1String("redirect to http")) {
      // The target is percent-encoded to stay one value. The template appends "?v=..." to the
      // address, and the trailing "&x=1" catches that text, which would otherwise become part of
      // the redirect target.
      address = Server().Https(QStringLiteral("/redirect?to=") +
                               QString::fromLatin1(QUrl::toPercentEncoding(Server().Http(QStringLiteral("/update/")))) +
                               QStringLiteral("&x=1"));
    }
    const int before = Server().Hits(QStringLiteral("/update/"));
    TUpdateThreadPtr thread = Check(Template(address));
    EXPECT_EQ(thread->Outcome(), TUpdateOutcome::Failed);
    EXPECT_EQ(thread->Failure(), c.Failure);
    // A bad status gives its number as the detail. For an unreachable service the detail is the
    // wording of the transport, so it is only required not to be empty.
    if (c.Failure == TUpdateFailure::BadStatus) {
      EXPECT_EQ(thread->FailureDetail(), QString::number(c.Code));
    } else if (c.Failure == TUpdateFailure::Unreachable) {
      EXPECT_FALSE(thread->FailureDetail().isEmpty());
    }
    EXPECT_EQ(Server().Hits(QStringLiteral("/update/")) - before, c.Hits);
    EXPECT_TRUE(Lines.empty()) << Texts().join(u'|').toStdString();
    EXPECT_EQ(ReadBytes(TUpdateThread::ScriptFileName()), stored);
    EXPECT_EQ(MTime(TUpdateThread::ScriptFileName()), 1600000000);
    // One entry: the time, "update Error" and at most 200 characters.
    const QString log = LogText(QStringLiteral("update_error"));
    // Three failed tries must come to one entry, not three.
    EXPECT_EQ(log.count(QStringLiteral("update Error")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String(c.Logged))) << log.toStdString();
    // The parts are 21 characters for the time, 12 for "update Error", at most 200 of the answer
    // and 2 for the line end, 235 in sum. The long page is the case that would exceed it.
    EXPECT_LE(log.size(), 21 + 12 + 200 + 2);
    // Removed after each case, or the count of one entry would fail in the next round.
    QFile::remove(App() + QStringLiteral("logs/update_error.log"));
    EXPECT_EQ(Setting("usetime"), QStringLiteral("77"));  // kept for a check that reaches the service
  }
  // With no stored script and a failing service nothing runs either.
  QFile::remove(TUpdateThread::ScriptFileName());
  // A 503 with nothing stored: there is no older script to fall back on, and the error text must
  // not be saved in its place.
  Serve(QStringLiteral("busy"), 1700007000, 503);
  EXPECT_EQ(Check(Template(Server().Https(QStringLiteral("/update/"))))->Outcome(), TUpdateOutcome::Failed);
  EXPECT_TRUE(Lines.empty()) << Texts().join(u'|').toStdString();
  EXPECT_FALSE(QFileInfo::exists(TUpdateThread::ScriptFileName()));
  EXPECT_EQ(LogText(QStringLiteral("update_error")).count(QStringLiteral("update Error503")), 1);
}

// ---- the bundles ----

class Bundles : public ::testing::Test {
 protected:
  // The fixture records the messages of TUpdateManage instead of showing them, with "!" in front
  // of the fatal ones. The tests build bundles with chosen times, unpack them and compare the
  // folder, the stamp file beside the bundle and the leftovers.
  void SetUp() override {
    TUpdateManage::SetMessageHandler(
        [this](const QString &text, bool fatal) { Messages << (fatal ? QStringLiteral("!") : QString()) + text; });
    QFile::remove(App() + QStringLiteral("logs/error.log"));
  }
  // The handler points at this fixture and has to go before it does.
  void TearDown() override { TUpdateManage::SetMessageHandler(nullptr); }

  // A bundle of entries (name, data) written at path with the given time.
  static void MakeBundle(const QString &path, const std::vector<std::pair<QString, QByteArray>> &entries,
                         qint64 mtime) {
    // Writes the archive first and sets its time last, since writing would set the time to now.
    // Whether a bundle is due depends on that time.
    TZipFile zip;
    for (const auto &[name, data] : entries) {
      const int index = zip.AddEntry(name);
      zip.SetUncompressed(index, data);
    }
    WriteBytes(path, zip.SaveToBytes());
    Path::SetModifiedTime(path, mtime);
  }
  // Every file under folder with its content, for comparing a folder with
  // what it was.
  static QStringList Snapshot(const QString &folder) {
    QStringList out;
    QDir dir(folder);
    // Subfolders are walked recursively and their files listed as "sub/name=content". An empty
    // subfolder leaves no entry, so a snapshot compares files and not bare folders.
    for (const QString &name : Path::List(folder)) {
      const QString path = folder + QLatin1Char('/') + name;
      if (QFileInfo(path).isDir()) {
        for (const QString &inner : Snapshot(path)) {
          out << name + QLatin1Char('/') + inner;
        }
      } else {
        out << name + QLatin1Char('=') + QString::fromUtf8(ReadBytes(path));
      }
    }
    return out;
  }
  // Unpacking works in hidden folders next to the target. After success as after failure none of
  // them may remain.
  static QStringList Leftovers() { return Path::List(App(), QStringLiteral(".*.unpack*")); }
  QStringList Messages;
};

TEST_F(Bundles, NewerBundleUnpackedOverItsFolderOnce) {
  const QString folder = App() + QStringLiteral("b1");
  Path::RemoveTree(folder);
  WriteBytes(folder + QStringLiteral("/keep.txt"), "mine");
  WriteBytes(folder + QStringLiteral("/over.txt"), "old");
  // Another name for the old file: the unpack must not write through it.
  ASSERT_EQ(::link(QFile::encodeName(folder + QStringLiteral("/over.txt")).constData(),
                   QFile::encodeName(App() + QStringLiteral("tmp/over-link.txt")).constData()),
            0);
  // Set after the files are written, because creating a file in the folder changes its time. The
  // bundle is 100 seconds newer and there is no matching stamp, so it is due.
  Path::SetModifiedTime(folder, 1700000000);
  const QString bundle = App() + QStringLiteral("data/_b1.cfg");
  MakeBundle(bundle, {{QStringLiteral("over.txt"), "new"}, {QStringLiteral("sub/中文.txt"), "added"}}, 1700000100);

  // Read before unpacking, so the folder's new time has to be equal or later.
  const qint64 before = std::time(nullptr);
  EXPECT_TRUE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b1.cfg"), QStringLiteral("b1")));
  EXPECT_EQ(Snapshot(folder), (QStringList{QStringLiteral("keep.txt=mine"), QStringLiteral("over.txt=new"),
                                           QStringLiteral("sub/中文.txt=added")}));
  // The link still shows the old content: over.txt was replaced by a new file and not overwritten
  // in place, which would have changed both names.
  EXPECT_EQ(ReadBytes(App() + QStringLiteral("tmp/over-link.txt")), QByteArray("old"));
  EXPECT_GE(MTime(folder), before);
  // The stamp file lies beside the bundle and describes it as it is now; the next call compares
  // the two.
  EXPECT_EQ(TBundleStamp::Parse(ReadBytes(bundle + QStringLiteral(".stamp"))), TBundleStamp::Of(bundle));
  EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(u',').toStdString();
  EXPECT_TRUE(QFileInfo::exists(bundle));
  // Once: the same bundle is not unpacked again.
  WriteBytes(folder + QStringLiteral("/over.txt"), "edited");
  EXPECT_FALSE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b1.cfg"), QStringLiteral("b1")));
  EXPECT_EQ(ReadBytes(folder + QStringLiteral("/over.txt")), QByteArray("edited"));
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(Bundles, WhenABundleIsDue) {
  const QString folder = App() + QStringLiteral("b2");
  const QString bundle = App() + QStringLiteral("data/_b2.cfg");
  Path::RemoveTree(folder);
  // A stamp left from an earlier run would settle the question in place of the folder's time,
  // which this test starts with.
  QFile::remove(bundle + QStringLiteral(".stamp"));
  EXPECT_FALSE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));  // no bundle
  WriteBytes(folder + QStringLiteral("/a.txt"), "local");
  Path::SetModifiedTime(folder, 1700000000);
  // 1690000000 is earlier than the folder's 1700000000, and no stamp exists yet.
  MakeBundle(bundle, {{QStringLiteral("a.txt"), "v1"}}, 1690000000);
  // Older than its folder, no stamp yet: left alone.
  EXPECT_FALSE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));
  EXPECT_EQ(ReadBytes(folder + QStringLiteral("/a.txt")), QByteArray("local"));
  // A missing folder is made and filled.
  Path::RemoveTree(folder);
  // The same old bundle is now due: with no folder there is nothing to be newer than it.
  EXPECT_TRUE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));
  EXPECT_EQ(ReadBytes(folder + QStringLiteral("/a.txt")), QByteArray("v1"));
  // Something installed into the folder makes it newer than any bundle; a
  // changed bundle is still unpacked, by its stamp.
  Path::SetModifiedTime(folder, std::time(nullptr) + 1000);
  // Size and time both differ from the bundle unpacked before, so the stamp no longer fits. That
  // outweighs the folder's time, which lies 1000 seconds in the future.
  MakeBundle(bundle, {{QStringLiteral("a.txt"), "v2 longer"}}, 1690000500);
  EXPECT_TRUE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));
  EXPECT_EQ(ReadBytes(folder + QStringLiteral("/a.txt")), QByteArray("v2 longer"));
  // A bundle dated in the future is unpacked once, not at every start.
  MakeBundle(bundle, {{QStringLiteral("a.txt"), "v3"}}, std::time(nullptr) + 86400);
  EXPECT_TRUE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));
  WriteBytes(folder + QStringLiteral("/a.txt"), "edited");
  // The bundle's time is still a day ahead of the folder's, and by times alone it would be due at
  // each start. The matching stamp prevents that.
  EXPECT_FALSE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));
  EXPECT_EQ(ReadBytes(folder + QStringLiteral("/a.txt")), QByteArray("edited"));
  // A damaged stamp counts as none: the folder's time decides again.
  Path::SetModifiedTime(bundle, 1650000000);
  // With the stamp unreadable the bundle's 1650000000 is held against the folder's time, which is
  // recent after the last unpack, so nothing happens. Setting the folder back to 1600000000 makes
  // the bundle the newer one again.
  WriteBytes(bundle + QStringLiteral(".stamp"), "junk");
  EXPECT_FALSE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));
  Path::SetModifiedTime(folder, 1600000000);
  EXPECT_TRUE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b2.cfg"), QStringLiteral("b2")));
  EXPECT_EQ(ReadBytes(folder + QStringLiteral("/a.txt")), QByteArray("v3"));
}

// A bundle that cannot be read or extracted whole is logged and deleted;
// its folder stays exactly as it was, and nothing lands outside it.
TEST_F(Bundles, BrokenBundleLoggedAndDeleted) {
  // Two entries, so that the damage can sit in the second one. The first can still be extracted,
  // and the test sees whether any of it reaches the folder.
  TZipFile good;
  good.AddEntry(QStringLiteral("one.txt"));
  good.SetUncompressed(0, QByteArray("first ").repeated(50));
  good.AddEntry(QStringLiteral("two.txt"));
  good.SetUncompressed(1, QByteArray("second ").repeated(50));
  const QByteArray whole = good.SaveToBytes();
  QByteArray crc = whole;
  const QByteArray second = good.Files()[1].CompressedData;
  // One byte in the middle of the second entry's compressed data is changed. XOR with a value
  // other than zero is sure to alter it, while the sizes and the directory of the archive stay
  // right.
  crc[crc.indexOf(second) + second.size() / 2] = static_cast<char>(crc[crc.indexOf(second) + second.size() / 2] ^ 0x55);
  // A name that climbs out of the folder, after a good entry.
  TZipFile climb;
  climb.AddEntry(QStringLiteral("fine.txt"));
  climb.SetUncompressed(0, "fine");
  climb.AddEntry(QStringLiteral("up.txt"));
  climb.SetUncompressed(1, "escaped");
  // Both names are six bytes long, so lengths and offsets in the archive stay valid. The
  // replacement changes the local header and the central directory alike. Unpacked into b3, the
  // entry would land as b3x in the program folder.
  const QByteArray slip = climb.SaveToBytes().replace(QByteArray("up.txt"), QByteArray("../b3x"));
  // The archive cut to two thirds lacks its end, where a zip keeps its directory. The other cases
  // fail at the opening, at the checksum and at the name.
  const struct {
    const char *Name;
    QByteArray Bytes;
  } cases[] = {
      {"not a zip", QByteArray("this is not an archive at all")},
      {"cut short", whole.left(whole.size() * 2 / 3)},
      {"crc error in the second entry", crc},
      {"a name that leaves the folder", slip},
  };
  const QString folder = App() + QStringLiteral("b3");
  const QString bundle = App() + QStringLiteral("data/_b3.cfg");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    Path::RemoveTree(folder);
    WriteBytes(folder + QStringLiteral("/one.txt"), "kept");
    WriteBytes(folder + QStringLiteral("/x/y.txt"), "deep");
    Path::SetModifiedTime(folder, 1700000000);
    WriteBytes(bundle, c.Bytes);
    // 100 seconds newer than the folder, so the bundle is due and the refusal comes from its
    // content.
    Path::SetModifiedTime(bundle, 1700000100);
    QFile::remove(App() + QStringLiteral("logs/error.log"));
    EXPECT_FALSE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b3.cfg"), QStringLiteral("b3")));
    EXPECT_EQ(Snapshot(folder), (QStringList{QStringLiteral("one.txt=kept"), QStringLiteral("x/y.txt=deep")}));
    // Even the folder's time is kept, so nothing was written into it and then taken back.
    EXPECT_EQ(MTime(folder), 1700000000);
    // A broken bundle is removed and gets no stamp, so the next start does not stumble over it
    // again.
    EXPECT_FALSE(QFileInfo::exists(bundle));
    EXPECT_FALSE(QFileInfo::exists(bundle + QStringLiteral(".stamp")));
    EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral("b3x")));
    // The entry begins with the time in brackets; what follows the first "]" is compared exactly.
    EXPECT_EQ(LastLogLine(QStringLiteral("error")).section(QLatin1Char(']'), 1),
              QStringLiteral("zipFileError:") + bundle);
    EXPECT_TRUE(Leftovers().isEmpty()) << Leftovers().join(u',').toStdString();
  }
  EXPECT_TRUE(Messages.isEmpty());
}

TEST_F(Bundles, FolderThatCannotBeMadeEndsTheProgram) {
  // A plain file takes the name of the parent folder, so "blocked/sub" cannot be created even by
  // root.
  WriteBytes(App() + QStringLiteral("blocked"), "a file where a folder should be");
  MakeBundle(App() + QStringLiteral("data/_b4.cfg"), {{QStringLiteral("a.txt"), "a"}}, 1700000000);
  EXPECT_FALSE(TUpdateManage::UnpackPackage(QStringLiteral("data/_b4.cfg"), QStringLiteral("blocked/sub")));
  // The size is asserted because the next line reads the first element.
  ASSERT_EQ(Messages.size(), 1);
  // The "!" comes from the fixture's handler and shows that the message was sent as fatal.
  EXPECT_EQ(Messages[0], QStringLiteral("!Error:Unable to create directory ") + App() + QStringLiteral("blocked/sub"));
  EXPECT_TRUE(LastLogLine(QStringLiteral("error"))
                  .endsWith(QStringLiteral("Unable to create directory ") + App() + QStringLiteral("blocked/sub")));
  EXPECT_TRUE(QFileInfo::exists(App() + QStringLiteral("data/_b4.cfg")));  // not the bundle's fault
}

TEST_F(Bundles, TheThreeBundlesOfStartUp) {
  for (const char *name : {"_extension.cfg", "_system.cfg", "_skin.cfg"}) {
    // Without stamps the times of folders and bundles decide, whatever an earlier run left behind.
    QFile::remove(App() + QStringLiteral("data/") + QLatin1String(name) + QStringLiteral(".stamp"));
  }
  Path::SetModifiedTime(App() + QStringLiteral("system"), 1700000000);
  Path::SetModifiedTime(App() + QStringLiteral("skin"), 1700000000);
  MakeBundle(App() + QStringLiteral("data/_system.cfg"), {{QStringLiteral("tips.dat"), "tip"}}, 1700000100);
  MakeBundle(App() + QStringLiteral("data/_skin.cfg"), {{QStringLiteral("old/skin.ini"), "x"}}, 1600000000);
  // The answer is true although the skin bundle was left alone: being older than its folder is not
  // a failure.
  EXPECT_TRUE(TUpdateManage::UnpackPackages());
  EXPECT_EQ(ReadBytes(App() + QStringLiteral("system/tips.dat")), QByteArray("tip"));
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral("skin/old")));  // older than its folder
  EXPECT_TRUE(QFileInfo::exists(App() + QStringLiteral("data/_system.cfg.stamp")));
}

// ---- applying a new version ----

// A stand-in for the executable: it reports which version started by
// writing into a FIFO that the test reads.
QByteArray StandIn(const QString &version, const QString &fifo, qint64 padding = 0) {
  // The result is used twice, as the content of the program file and as the expected bytes
  // afterwards, so the same arguments must give the same text.
  QByteArray text = "#!/bin/sh\nprintf '" + version.toUtf8() + "\\n' >'" + QFile::encodeName(fifo) + "'\n";
  // The padding goes into a comment line of the shell script. The file gets larger but still runs
  // in the same way.
  if (padding > 0) {
    text += "# " + QByteArray(padding, 'x') + '\n';
  }
  return text;
}

// Each test puts a new version into the update folder, has ApplyUpdate start the helper script and
// then looks at the result. The program file is a shell script that writes its version into a
// FIFO, so Started tells which version the helper launched. The FIFO is opened for reading before
// a helper runs, and leftovers of earlier tests are removed first.
class ApplyUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitPublicDef()); }
  static void TearDownTestSuite() { FreePublicDef(); }
  void SetUp() override {
    TUpdateManage::SetMessageHandler(
        [this](const QString &text, bool fatal) { Messages << (fatal ? QStringLiteral("!") : QString()) + text; });
    Update = TUpdateManage::UpdateFolder();
    Program = App() + QStringLiteral("quenda");
    Fifo = App() + QStringLiteral("started.fifo");
    // The folders of a former test are cleared away: a waiting new version or a helper file would
    // change what ApplyUpdate does and what the expectations find.
    Path::RemoveTree(Update);
    Path::RemoveTree(App() + QStringLiteral("data/_update.failed"));
    QFile::remove(App() + TUpdateManage::HelperFileName());
    QFile::remove(App() + QStringLiteral("logs/update_error.log"));
    // The program gets mode 0750 next, unlike the 0644 of a downloaded file, so the tests can tell
    // whether the old mode was carried over.
    WriteBytes(Program, StandIn(QStringLiteral("old"), Fifo));
    ::chmod(QFile::encodeName(Program).constData(), 0750);
    ::unlink(QFile::encodeName(Fifo).constData());
    // mkfifo fails when the name exists, which is why a FIFO left over is unlinked just before.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0666), 0);
    // Opened without blocking, since no writer exists yet. With the reader in place the started
    // program does not hang when it opens the FIFO for writing. Close-on-exec keeps the descriptor
    // out of the helper and the program.
    FFifo = ::open(QFile::encodeName(Fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(FFifo, 0);
  }
  void TearDown() override {
    ::close(FFifo);
    ::unlink(QFile::encodeName(Fifo).constData());
    TUpdateManage::SetMessageHandler(nullptr);
  }
  // The line the started program wrote; empty when none came in 20 s.
  QString Started() {
    QByteArray got;
    while (!got.endsWith('\n')) {
      pollfd p{FFifo, POLLIN, 0};
      // The 20 seconds count for each wait, not for the whole loop; a program that was not started
      // ends the loop here with empty text.
      if (::poll(&p, 1, 20000) <= 0) {
        break;
      }
      char buffer[64];
      const ssize_t n = ::read(FFifo, buffer, sizeof buffer);
      // 0 means that the writers have closed the FIFO and nothing more will come. A negative
      // result, such as an interrupted read, goes back to the poll.
      if (n <= 0) {
        if (n == 0) {
          break;
        }
        continue;
      }
      got.append(buffer, n);
    }
    return QString::fromUtf8(got).trimmed();
  }
  TApplyUpdateOptions Options(std::unique_ptr<TProcessHandle> *helper) const {
    TApplyUpdateOptions options;
    options.ProgramFile = Program;
    options.WaitForProcess = 0;
    options.WaitDelayMs = 20;
    options.Helper = helper;
    return options;
  }
  QString Update, Program, Fifo;
  QStringList Messages;
  // -1 until SetUp has opened the FIFO.
  int FFifo = -1;
};

TEST_F(ApplyUpdate, NewVersionReplacesTheProgramAndStartsIt) {
  WriteBytes(Update + QLatin1String(ExeFileName), StandIn(QStringLiteral("new"), Fifo));  // 0644 as downloaded
  // An existing file with mode 0750 meets a new one with default rights; content must change and
  // mode must stay.
  WriteBytes(App() + QStringLiteral("system/run.sh"), "old script");
  ::chmod(QFile::encodeName(App() + QStringLiteral("system/run.sh")).constData(), 0750);
  WriteBytes(Update + QStringLiteral("system/run.sh"), "new script");
  // The quote, the dollar sign, the backquotes, the blanks and the Chinese characters would break
  // or change the name if the script did not quote it fully.
  const QString odd = QStringLiteral("system/it's $HOME `x` 中文.txt");
  WriteBytes(Update + odd, "odd name");
  // The helper waits for the old program to end: here a process of the
  // test's that ends soon.
  std::unique_ptr<TProcessHandle> old = RunProcess(QStringLiteral("/bin/sleep 0.3"), 0);
  ASSERT_TRUE(old);
  // An ended child stays in the process table until its parent waits for it, and the helper would
  // go on seeing its process id. The thread collects it as soon as it ends.
  std::thread reaper([&] { old->WaitFor(); });
  std::unique_ptr<TProcessHandle> helper;
  TApplyUpdateOptions options = Options(&helper);
  options.WaitForProcess = old->ProcessId();
  ASSERT_TRUE(TUpdateManage::ApplyUpdate(true, options));
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->WaitFor(), 0);
  // Joined before old goes out of scope, since the thread uses it by reference.
  reaper.join();
  EXPECT_EQ(Started(), QStringLiteral("new"));
  EXPECT_EQ(ReadBytes(Program), StandIn(QStringLiteral("new"), Fifo));
  // The replaced program has to be executable although the new file arrived as 0644, so the mode
  // of the old file is carried over.
  EXPECT_EQ(Mode(Program), 0750u);
  EXPECT_EQ(ReadBytes(App() + QStringLiteral("system/run.sh")), QByteArray("new script"));
  EXPECT_EQ(Mode(App() + QStringLiteral("system/run.sh")), 0750u);
  EXPECT_EQ(ReadBytes(App() + odd), QByteArray("odd name"));
  EXPECT_FALSE(QFileInfo::exists(Update));
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral(".update-stage")));
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral(".update-backup")));
  // The setting now holds the version that applied the update. The next check sends it as "ov".
  EXPECT_EQ(SettingValue(QString(), QStringLiteral("newversion"), QString(), false), AppVersion());
  EXPECT_TRUE(Messages.isEmpty()) << Messages.join(u'|').toStdString();
  // The helper stays until the next start finds no new version.
  EXPECT_TRUE(QFileInfo::exists(App() + TUpdateManage::HelperFileName()));
  // With no new version waiting there is nothing to do: the call answers false and removes the
  // helper file.
  EXPECT_FALSE(TUpdateManage::ApplyUpdate(true, Options(&helper)));
  EXPECT_FALSE(QFileInfo::exists(App() + TUpdateManage::HelperFileName()));
}

TEST_F(ApplyUpdate, CopyFailingPartWayKeepsTheOldProgram) {
  // The new program is in place before a file of the new version meets a
  // folder of the old one: everything goes back, and the old one starts.
  WriteBytes(Update + QStringLiteral("quenda"), StandIn(QStringLiteral("new"), Fifo));
  // A file named like the existing skin folder cannot take its place. The program file has been
  // replaced by then, so this tests the way back and not a failure at the start.
  WriteBytes(Update + QStringLiteral("skin"), "a file where the skins are");
  WriteBytes(App() + QStringLiteral("skin/mine/skin.ini"), "mine");
  std::unique_ptr<TProcessHandle> helper;
  ASSERT_TRUE(TUpdateManage::ApplyUpdate(true, Options(&helper)));
  ASSERT_TRUE(helper);
  // The exit code 1 reports the failed update, though the old program has been started again.
  EXPECT_EQ(helper->WaitFor(), 1);
  EXPECT_EQ(Started(), QStringLiteral("old"));
  EXPECT_EQ(ReadBytes(Program), StandIn(QStringLiteral("old"), Fifo));
  EXPECT_EQ(Mode(Program), 0750u);
  EXPECT_EQ(ReadBytes(App() + QStringLiteral("skin/mine/skin.ini")), QByteArray("mine"));
  EXPECT_FALSE(QFileInfo::exists(Update));  // set aside, so the next start does not try again
  // The failed version is moved and not deleted, so its files can still be looked at.
  EXPECT_TRUE(QFileInfo::exists(App() + QStringLiteral("data/_update.failed/quenda")));
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral(".update-stage")));
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral(".update-backup")));
  EXPECT_TRUE(LastLogLine(QStringLiteral("update_error"))
                  .contains(QStringLiteral("update failed: skin could not be put in place")));
}

TEST_F(ApplyUpdate, NamesWithPercentMarkersRollBackAndRestart) {
  // Files whose names hold "%1" and "%3" are put in place before a step
  // fails: every one goes back, the new one goes, and the old program starts.
  WriteBytes(Update + QLatin1String(ExeFileName), StandIn(QStringLiteral("new"), Fifo));
  WriteBytes(App() + QStringLiteral("system/a%1b.txt"), "old a");
  WriteBytes(Update + QStringLiteral("system/a%1b.txt"), "new a");
  WriteBytes(Update + QStringLiteral("system/b%3.txt"), "new b");
  // zz is a folder in the program folder, and its name sorts after the program and system files.
  // They are already in place when this step fails.
  WriteBytes(Update + QStringLiteral("zz"), "a file where a folder is");
  WriteBytes(App() + QStringLiteral("zz/kept.txt"), "kept");
  std::unique_ptr<TProcessHandle> helper;
  ASSERT_TRUE(TUpdateManage::ApplyUpdate(true, Options(&helper)));
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->WaitFor(), 1);
  EXPECT_EQ(Started(), QStringLiteral("old"));
  EXPECT_EQ(ReadBytes(Program), StandIn(QStringLiteral("old"), Fifo));
  EXPECT_EQ(ReadBytes(App() + QStringLiteral("system/a%1b.txt")), QByteArray("old a"));
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral("system/b%3.txt")));
  // "a2b.txt" is the name that would come out if a number were filled into the "%1" of the file
  // name while the script text is put together.
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral("system/a2b.txt")));
  EXPECT_EQ(ReadBytes(App() + QStringLiteral("zz/kept.txt")), QByteArray("kept"));
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral(".update-backup")));
  EXPECT_TRUE(QFileInfo::exists(App() + QStringLiteral("data/_update.failed/system/a%1b.txt")));
  EXPECT_TRUE(LastLogLine(QStringLiteral("update_error"))
                  .contains(QStringLiteral("update failed: zz could not be put in place")));
  // SetUp does not clear these, and they would stay in the program folder for the tests that
  // follow.
  QFile::remove(App() + QStringLiteral("system/a%1b.txt"));
  Path::RemoveTree(App() + QStringLiteral("zz"));
}

TEST_F(ApplyUpdate, FullDiskKeepsTheOldProgram) {
  // Copies past 64 KiB fail as on a full disk; the new program is larger.
  WriteBytes(Update + QLatin1String(ExeFileName), StandIn(QStringLiteral("new"), Fifo, 200000));
  const int result = qdtest::RunWithFileSizeLimit(64 * 1024, [&] {
    std::unique_ptr<TProcessHandle> helper;
    // The lambda passes its findings out as a number: 9 means that no helper came about, other
    // values are the helper's own exit code.
    if (!TUpdateManage::ApplyUpdate(true, Options(&helper)) || !helper) {
      return 9;
    }
    return helper->WaitFor();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Started(), QStringLiteral("old"));
  EXPECT_EQ(ReadBytes(Program), StandIn(QStringLiteral("old"), Fifo));
  // The failure comes while copying, before the old program is touched, so it is the copy that the
  // log names.
  EXPECT_TRUE(LastLogLine(QStringLiteral("update_error")).contains(QStringLiteral("quenda could not be copied")));
  // The partly written copy must be gone too.
  EXPECT_FALSE(QFileInfo::exists(App() + QStringLiteral(".update-stage")));
}

TEST_F(ApplyUpdate, ProgramFolderNotWritableIsRefused) {
  WriteBytes(Update + QLatin1String(ExeFileName), StandIn(QStringLiteral("new"), Fifo));
  const QByteArray app = QFile::encodeName(App());
  struct stat st;
  // The mode is kept to be restored after the run, because one of the two ways below takes away
  // the write permission of the folder.
  ASSERT_EQ(::stat(app.constData(), &st), 0);
  // Root writes anywhere, so the check runs as another user; the folders on
  // the way are opened for reading to that user.
  const int result = qdtest::RunWithFileSizeLimit(qint64(1) << 40, [&] {
    QStringList messages;
    // The fixture's list is replaced by a local one, so the messages can be judged inside the
    // lambda and told by its number.
    TUpdateManage::SetMessageHandler([&](const QString &text, bool) { messages << text; });
    if (::geteuid() == 0) {
      for (const QString &path : {App(), App() + QStringLiteral("data"), Update, App() + QStringLiteral("tmp")}) {
        ::chmod(QFile::encodeName(path).constData(), 0755);
      }
      ::chmod(QFile::encodeName(Update + QLatin1String(ExeFileName)).constData(), 0644);
      // The group is given up first: once the user is no longer root, setgid would be refused.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
        return 8;
      }
    } else if (::chmod(app.constData(), 0555) != 0) {
      return 8;
    }
    std::unique_ptr<TProcessHandle> helper;
    const bool applied = TUpdateManage::ApplyUpdate(true, Options(&helper));
    // The numbers tell what went wrong: 1 an update that was begun after all, 2 a wrong or missing
    // message, 3 a new version that is gone, 8 a set-up that failed, 0 for success.
    if (applied || helper || QFileInfo::exists(App() + TUpdateManage::HelperFileName())) {
      return 1;
    }
    if (messages.size() != 1 || !messages[0].contains(QStringLiteral("cannot be written"))) {
      return 2;
    }
    return QFileInfo::exists(Update + QLatin1String(ExeFileName)) ? 0 : 3;
  });
  ::chmod(app.constData(), st.st_mode & 07777);
  // The mode of the program folder has been put back by now, so the tests that follow can write
  // there again.
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(QFileInfo::exists(Update + QLatin1String(ExeFileName)));  // still waiting
}

TEST(UpdateHelper, ScriptText) {
  TUpdateHelperPlan plan;
  // The apostrophe in each path makes the script close the quotes, add an escaped quote and open
  // them again: it's becomes 'it'\''s'.
  plan.AppDir = QStringLiteral("/opt/it's/");
  plan.UpdateDir = QStringLiteral("/opt/it's/data/_update/");
  plan.Program = QStringLiteral("/opt/it's/quenda");
  plan.StageDir = QStringLiteral("/opt/it's/.update-stage/");
  plan.BackupDir = QStringLiteral("/opt/it's/.update-backup/");
  plan.LogFile = QStringLiteral("/opt/it's/logs/update_error.log");
  plan.WaitForProcess = 4321;
  plan.WaitDelayMs = 1500;
  plan.Restart = false;
  // The second name would run a command if the shell expanded it, and the third holds "%" markers
  // that must come through unchanged.
  plan.Files = {TUpdateFile{QStringLiteral("quenda"), QString(), 0755},
                TUpdateFile{QStringLiteral("system/$(rm -rf ~).txt"), QStringLiteral("system/"), 0640},
                TUpdateFile{QStringLiteral("system/a%1b%3.txt"), QStringLiteral("system/"), 0644}};
  const QString script = TUpdateManage::HelperScript(plan);
  EXPECT_TRUE(script.startsWith(QStringLiteral("#!/bin/sh\n")));
  // 1500 ms become 1.500 seconds. The undo lines run from the last file to the first. If step 1
  // fails, file 2 is skipped, file 1 is undone with 0 as its step was not completed, and file 0 is
  // undone with 1 as it was fully in place.
  for (const char *expected : {"app='/opt/it'\\''s/'\n", "pid=4321\n", "delay=1.500\n", "restart=0\n",
                               "copy 'quenda' '' 0755 || fail 'quenda could not be copied'\n",
                               "copy 'system/$(rm -rf ~).txt' 'system/' 0640 ||",
                               "  [ \"$step\" -ge 2 ] && undo 'system/a%1b%3.txt' $((step >= 3))\n"
                               "  [ \"$step\" -ge 1 ] && undo 'system/$(rm -rf ~).txt' $((step >= 2))\n"
                               "  [ \"$step\" -ge 0 ] && undo 'quenda' $((step >= 1))\n"}) {
    EXPECT_TRUE(script.contains(QString::fromUtf8(expected))) << expected;
  }
  // The shell reads it.
  const QString file = qdtest::FreshDir(QStringLiteral("helper")) + QStringLiteral("check.sh");
  WriteBytes(file, script.toUtf8());
  // With -n the shell parses the script without running it, so neither the process id 4321 nor the
  // paths in the plan are touched. Exit code 0 means that the quoting left valid syntax.
  EXPECT_EQ(RunAndWait(QStringLiteral("/bin/sh -n \"%1\"").arg(file), 0), 0);
  plan.Restart = true;
  // The line feeds on both sides make sure that it is a line of its own and not the end of a
  // longer name.
  EXPECT_TRUE(TUpdateManage::HelperScript(plan).contains(QStringLiteral("\nrestart=1\n")));
}

}  // namespace
