// The loopback servers of the HTTP tests: makes a test certificate
// authority with the openssl tool, starts http_test_server.py (plain HTTP,
// TLS with the authority's certificate, TLS with a self-signed certificate,
// a proxy) and reads its ports. Header-only: each test executable includes
// it. One server per test process, started by the first test that asks.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "common/uHttpGet.h"
#include "support/qdTestSupport.h"

namespace qdtest {

class THttpTestServer {
 public:
  static constexpr const char *ProxyUser = "puser";
  static constexpr const char *ProxyPassword = "pp@ss:word";

  // The running servers; fails the calling test when they cannot start.
  static THttpTestServer &Instance() {
    static THttpTestServer *server = [] {
      auto *made = new THttpTestServer;
      // Ended while the application object still stands.
      qAddPostRoutine([] { delete Instance().FSelf; });
      made->FSelf = made;
      return made;
    }();
    return *server;
  }

  bool Ready() const { return FReady; }
  int HttpPort() const { return FHttp; }
  int HttpsPort() const { return FHttps; }
  int SelfSignedPort() const { return FSelfSigned; }
  int ProxyPort() const { return FProxy; }
  const QString &CaFile() const { return FCaFile; }

  QString Http(const QString &pathAndQuery) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FHttp).arg(pathAndQuery);
  }
  QString Https(const QString &pathAndQuery) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FHttps).arg(pathAndQuery);
  }
  QString SelfSigned(const QString &pathAndQuery) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(FSelfSigned).arg(pathAndQuery);
  }

  // A plain GET on a client of its own (server bookkeeping).
  QByteArray Fetch(const QString &pathAndQuery) const {
    THttpGet client;
    client.Proxy().Mode = PROXY_NONE;
    client.ApplyProxy(QStringLiteral("http"));
    return client.Get(Http(pathAndQuery));
  }
  // Requests the server saw for a route (and an id).
  int Hits(const QString &route, const QString &id = QString()) const {
    return Fetch(QStringLiteral("/stats?route=%1&key=%2").arg(route, id)).toInt();
  }
  // Waits until the server has seen count requests of a route (and an id);
  // false when they did not come within 10 seconds.
  bool AwaitHits(const QString &route, const QString &id, int count) const {
    return Fetch(QStringLiteral("/await?route=%1&key=%2&count=%3").arg(route, id).arg(count)).toInt() >= count;
  }
  // The last request of a route: method, path, headers (lower-case names), body_hex.
  QJsonObject Last(const QString &route) const {
    return QJsonDocument::fromJson(Fetch(QStringLiteral("/last?route=") + route)).object();
  }
  QJsonObject ProxyStats() const { return QJsonDocument::fromJson(Fetch(QStringLiteral("/proxystats"))).object(); }

  ~THttpTestServer() { FProcess.Finish(); }  // the server ends when its input closes

 private:
  THttpTestServer() { Start(); }

  static bool RunTool(const QString &folder, const QStringList &args) {
    QByteArray output;
    if (TChildProcess::Run(QStringLiteral("openssl"), args, folder, &output) != 0) {
      ADD_FAILURE() << "openssl " << args.join(' ').toStdString() << ": " << output.toStdString();
      return false;
    }
    return true;
  }

  bool MakeCertificates(const QString &dir) {
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    WriteBytes(dir + QStringLiteral("server.ext"),
               "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    return RunTool(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                        QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=Quenda Test CA"),
                                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                        QStringLiteral("-addext"),
                                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           RunTool(dir, QStringList{QStringLiteral("req")} + ec +
                            QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                        QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                        QStringLiteral("/CN=127.0.0.1")}) &&
           RunTool(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                         QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                         QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                         QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")}) &&
           RunTool(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                            QStringList{QStringLiteral("-keyout"), QStringLiteral("ss.key"), QStringLiteral("-out"),
                                        QStringLiteral("ss.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                        QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
  }

  void Start() {
    const QString dir = FreshDir(QStringLiteral("http-test-certs"));
    if (!MakeCertificates(dir)) {
      return;
    }
    FCaFile = dir + QStringLiteral("ca.pem");
    const QString script = SourceDir() + QStringLiteral("/tests/common/servers/http_test_server.py");
    if (!FProcess.Start(
            QStringLiteral("python3"),
            {script, QStringLiteral("--cert"), dir + QStringLiteral("server.pem"), QStringLiteral("--key"),
             dir + QStringLiteral("server.key"), QStringLiteral("--ss-cert"), dir + QStringLiteral("ss.pem"),
             QStringLiteral("--ss-key"), dir + QStringLiteral("ss.key"), QStringLiteral("--proxy-auth"),
             QStringLiteral("%1:%2").arg(QLatin1String(ProxyUser), QLatin1String(ProxyPassword))})) {
      ADD_FAILURE() << "python3 did not start";
      return;
    }
    QByteArray line;
    if (!FProcess.ReadLine(&line, 60000)) {
      ADD_FAILURE() << "the test server printed no ports";
      return;
    }
    const QJsonObject ports = QJsonDocument::fromJson(line).object();
    FHttp = ports.value(QStringLiteral("http")).toInt();
    FHttps = ports.value(QStringLiteral("https")).toInt();
    FSelfSigned = ports.value(QStringLiteral("selfsigned")).toInt();
    FProxy = ports.value(QStringLiteral("proxy")).toInt();
    FReady = FHttp > 0 && FHttps > 0 && FSelfSigned > 0 && FProxy > 0;
  }

  THttpTestServer *FSelf = nullptr;
  TChildProcess FProcess;
  bool FReady = false;
  int FHttp = 0;
  int FHttps = 0;
  int FSelfSigned = 0;
  int FProxy = 0;
  QString FCaFile;
};

// Base fixture: the servers, no proxy from the environment, online.
class THttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) {
      qunsetenv(name);
    }
    SetOnlineProvider([] { return true; });
    ASSERT_TRUE(Server().Ready());
  }
  void TearDown() override { SetOnlineProvider(nullptr); }
  static THttpTestServer &Server() { return THttpTestServer::Instance(); }
};

}  // namespace qdtest
