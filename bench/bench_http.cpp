// 1,000 requests answered from the response cache against the same 1,000
// requests sent to a small keep-alive HTTP server inside this process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

#include "common/uHttpGet.h"

namespace {

constexpr int RequestCount = 1000;

// Answers every request with the same page (no Last-Modified, so cached
// entries are used without a conditional request), keeping connections open.
class TTinyServer {
 public:
  TTinyServer() {
    FBody = QByteArray("<html><head><title>bench</title></head><body>");
    while (FBody.size() < 16 * 1024) {
      FBody += QByteArray("<p>第一章 测试内容 chapter text for the benchmark page.</p>\n");
    }
    FBody += "</body></html>";
    FListener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(FListener, reinterpret_cast<sockaddr *>(&address), sizeof(address));
    ::listen(FListener, 64);
    ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &length);
    FPort = ntohs(address.sin_port);
    FAcceptor = std::thread([this] { AcceptLoop(); });
  }
  ~TTinyServer() {
    FStop = true;
    FAcceptor.join();
    ::close(FListener);
    for (std::thread &t : FConnections) {
      t.join();
    }
  }
  int Port() const { return FPort; }

 private:
  void AcceptLoop() {
    while (!FStop) {
      pollfd p{FListener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        continue;
      }
      const int client = ::accept(FListener, nullptr, nullptr);
      if (client >= 0) {
        FConnections.emplace_back([this, client] { Serve(client); });
      }
    }
  }
  void Serve(int client) {
    const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              QByteArray::number(FBody.size()) + "\r\nConnection: keep-alive\r\n\r\n" + FBody;
    QByteArray pending;
    char buffer[8192];
    while (!FStop) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        continue;
      }
      const ssize_t got = ::recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) {
        break;
      }
      pending.append(buffer, got);
      qsizetype end;
      while ((end = pending.indexOf("\r\n\r\n")) >= 0) {
        pending.remove(0, end + 4);
        ::send(client, answer.constData(), answer.size(), MSG_NOSIGNAL);
      }
    }
    ::close(client);
  }

  QByteArray FBody;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FAcceptor;
  std::vector<std::thread> FConnections;
};

TTinyServer &Server() {
  static TTinyServer server;
  return server;
}

QTemporaryDir &CacheFolder() {
  static QTemporaryDir folder;
  return folder;
}

QString UrlOf(int i) {
  return QStringLiteral("http://127.0.0.1:%1/book/chapter_%2.html").arg(Server().Port()).arg(i);
}

std::unique_ptr<THttpThread> MakeThread() {
  auto thread = std::make_unique<THttpThread>();
  thread->SetCacheDir(CacheFolder().path() + QLatin1Char('/'));
  thread->Http().Proxy().Mode = PROXY_NONE;
  return thread;
}

// The same 1,000 pages from the cache: lookup in a folder of 1,000 entries,
// reading the store, gunzip and decoding.
void BM_CachedRequests(benchmark::State &state) {
  SetOnlineProvider([] { return true; });
  auto thread = MakeThread();
  for (int i = 0; i < RequestCount; ++i) {  // fill the cache
    thread->HttpRequest(UrlOf(i), QStringLiteral("CHECK"), QStringLiteral("GET"), QString(), QStringLiteral(":bench"),
                        3600, false);
  }
  qint64 characters = 0;
  for (auto _ : state) {
    for (int i = 0; i < RequestCount; ++i) {
      characters += thread
                        ->HttpRequest(UrlOf(i), QStringLiteral("CHECK"), QStringLiteral("GET"), QString(),
                                      QStringLiteral(":bench"), 3600, false)
                        .ToString()
                        .size();
    }
  }
  benchmark::DoNotOptimize(characters);
  state.SetItemsProcessed(state.iterations() * RequestCount);
}
BENCHMARK(BM_CachedRequests)->Unit(benchmark::kMillisecond);

// The same 1,000 pages from the server over one kept-alive connection.
void BM_ServerRequests(benchmark::State &state) {
  auto thread = MakeThread();
  qint64 characters = 0;
  for (auto _ : state) {
    for (int i = 0; i < RequestCount; ++i) {
      characters +=
          thread->HttpRequest(UrlOf(i), QStringLiteral("CHECK"), QStringLiteral("GET"), QString(), QString(), 0, false)
              .ToString()
              .size();
    }
  }
  benchmark::DoNotOptimize(characters);
  state.SetItemsProcessed(state.iterations() * RequestCount);
}
BENCHMARK(BM_ServerRequests)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
