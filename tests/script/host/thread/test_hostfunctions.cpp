// Host functions and classes of script threads seen from the host: the
// progress events of downloads and uploads, a client read by another
// thread's script while its own thread works with it, thread objects that
// are gone, and the store texts on plain values.
#include <QLocale>
#include <atomic>

#include "common/JSON.h"
#include "common/servers/qdHttpTestServer.h"
#include "script/host/host_support.h"
#include "script/host/thread/uDoScriptJson.h"

namespace {

using hosttest::Source;

class HostFunctions : public hosttest::THostTest {};

// The transfers against the loopback server.
class HostTransfers : public hosttest::THostTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Server().Ready());
    THostTest::SetUp();
    for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    SetOnlineProvider([] { return true; });
  }
  void TearDown() override {
    SetOnlineProvider(nullptr);
    if (FDispatcher) {
      THostTest::TearDown();
    }
  }
  static qdtest::THttpTestServer &Server() { return qdtest::THttpTestServer::Instance(); }
};

TEST_F(HostTransfers, DownloadsAndUploadsReportProgress) {
  const QString dir = qdtest::FreshDir(QStringLiteral("progress"));
  qdtest::WriteBytes(dir + QStringLiteral("up.bin"), QByteArray(400000, 'u'));
  TDoScriptPtr thread = TDoScript::Create(Source({
      QStringLiteral("#language js"),
      QStringLiteral("echo(httpdownload('%1', '%2'));")
          .arg(Server().Http(QStringLiteral("/file?size=700000")), dir + QStringLiteral("down.bin")),
      QStringLiteral("echo(Length(httppost('%1', 'CHECK', 'a=1&up=file:%2')) > 0);")
          .arg(Server().Http(QStringLiteral("/echo")), dir + QStringLiteral("up.bin")),
  }));
  thread->OnOutput = Collect();
  // The events come on the script's thread; the counts are read after it.
  std::atomic<qint64> downloaded{0};
  std::atomic<int> begins{0};
  std::atomic<qint64> uploaded{0};
  std::atomic<qint64> uploadTotal{0};
  thread->OnWorkBegin = [&](THttpThread &, qint64) { ++begins; };
  thread->OnWork = [&](THttpThread &, qint64 count) { downloaded = std::max<qint64>(downloaded, count); };
  thread->OnUploadWork = [&](THttpThread &, qint64 sent, qint64 total) {
    uploaded = sent;
    uploadTotal = total;
  };
  ASSERT_TRUE(thread->Start());
  ASSERT_TRUE(WaitAll());
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("700000"), QStringLiteral("True")}));
  // The download came in ranges, each one a transfer of its own.
  EXPECT_GE(begins.load(), 3);
  EXPECT_GT(downloaded.load(), 0);
  EXPECT_GT(uploadTotal.load(), 400000);
  EXPECT_EQ(uploaded.load(), uploadTotal.load());
  EXPECT_EQ(qdtest::ReadBytes(dir + QStringLiteral("down.bin")).size(), 700000);
}

// A child reads and writes its parent's client (through PARENT._GET())
// while the parent's own requests use it (to a port where nothing listens,
// so each fails at once); each use waits for the other.
TEST_F(HostFunctions, AnotherThreadUsesTheClientBetweenRequests) {
  Run(Source({
      QStringLiteral("#language js"),
      QStringLiteral(
          "var kid = runthread('#language js'+#13#10+'var g = PARENT._GET(); var seen = 0; "
          "for (var i = 0; i < 300; i++) { g.Referer = ''x''; g.HTML = ''h''; seen = seen + Length(g.URL); } "
          "echo(''reads done'');', 'reader');"),
      QStringLiteral("for (var i = 0; i < 30; i++) { httpget('http://127.0.0.1:1/x'); GET.HTML = 'mine'; }"),
      QStringLiteral("waitthread(); echo(GET.ResponseCode);"),
  }));
  EXPECT_EQ(Texts(), (QStringList{QStringLiteral("reads done"), QStringLiteral("-1")}));
}

// A thread object that is gone: its members give nothing and do nothing.
// (Variables of a declared class reach the members; an untyped one needs
// the object to find its class, and a gone object is an invalid reference.)
TEST_F(HostFunctions, GoneThreadsGiveNothing) {
  Run(Source({
      QStringLiteral("#language pascal"),
      QStringLiteral("var t: TRuDirirevi; g: THttpGet; n: Integer;"),
      QStringLiteral("begin"),
      QStringLiteral("  t := runthread('#language js'+#13#10+'var x = 1;', 'kid');"),
      QStringLiteral("  g := t._GET();"),
      QStringLiteral("  waitthread;"),
      QStringLiteral("  while (t.ThreadName <> '') and (n < 2000) do begin sleep(5); n := n + 1; end;"),
      QStringLiteral("  t.Vars['x'] := 2; t.Start; t.Stop; t.Free;"),
      QStringLiteral("  echo('[' + t.ThreadName + '][' + VarToStr(t.Vars['x']) + '][' + g.UserAgent + ']');"),
      QStringLiteral("end."),
  }));
  EXPECT_EQ(Texts(), QStringList{QStringLiteral("[][][]")});
}

TEST(StoreText, KeysAreBareOnlyWhenTheyAreIdentifiers) {
  const struct {
    const char *Key;
    bool Bare;
  } rows[] = {{"a", true},    {"_x1", true},  {"$v", true},          {"书名", true}, {"1a", false},
              {"a b", false}, {"a-b", false}, {"x\":1,y:\"", false}, {"", false},    {"a\u2028", false}};
  for (const auto &row : rows) {
    EXPECT_EQ(IsObjectTextIdentifier(QString::fromUtf8(row.Key)), row.Bare) << row.Key;
  }
  TInfo info;
  info.SetItems(QStringLiteral("});alert(1);({"), QStringLiteral("v"));
  EXPECT_EQ(InfoToObjectText(info), QStringLiteral("{\"});alert(1);({\":\"v\"}"));
  EXPECT_EQ(InfoToObjectText(TInfo()), QStringLiteral("{}"));
}

TEST(StoreText, JsonValuesWithoutRegardToTheLocale) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TInfo info;
  JsonTextToInfo(QStringLiteral("{\"f\":1.25,\"i\":-7,\"big\":12345678901,\"e\":1e-7,\"s\":\"中\",\"n\":null,"
                                "\"b\":false,\"l\":[],\"o\":{}}"),
                 info);
  QLocale::setDefault(saved);
  const struct {
    const char *Key;
    const char *Value;
  } rows[] = {{"f", "1.25"}, {"i", "-7"},    {"big", "12345678901"}, {"e", "1E-7"},    {"s", "中"},
              {"n", ""},     {"b", "false"}, {"l", "{LISTOBJ}"},     {"o", "{OBJECT}"}};
  for (const auto &row : rows) {
    EXPECT_EQ(info.Items(QLatin1String(row.Key)), QString::fromUtf8(row.Value)) << row.Key;
  }
  TInfo empty;
  JsonTextToInfo(QString(), empty);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_THROW(JsonTextToInfo(QStringLiteral("{\"a\":"), empty), TJSONError);
}

}  // namespace
