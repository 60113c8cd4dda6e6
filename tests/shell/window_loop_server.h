// The loopback HTTP server of the window tests: pages by path, attachments
// (one named by the query), a body cut short, a page that never ends, and a
// test's own answers (held ones among them); it counts the requests of each
// path. Beside it, a GET by Qt's own client.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "support/qdTestSupport.h"

namespace qdwindow {

// The body of a GET of Url by Qt's own client (empty when none came within
// ten seconds).
inline QByteArray HttpGet(const QString &Url) {
  QNetworkAccessManager manager;
  QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(Url)));
  qdtest::Pump([reply] { return reply->isFinished(); }, 10000);
  const QByteArray body = reply->readAll();
  delete reply;
  return body;
}

// A request as it reached the server: its path without the query, the query,
// and the whole head.
struct TLoopRequest {
  QString Path;
  QByteArray Query;
  QByteArray Head;
  // The value of the header Name (any case), empty when it is absent.
  QByteArray Header(const QByteArray &Name) const {
    for (const QByteArray &line : Head.split('\n')) {
      const int colon = line.indexOf(':');
      if (colon > 0 && line.left(colon).trimmed().toLower() == Name.toLower()) {
        return line.mid(colon + 1).trimmed();
      }
    }
    return QByteArray();
  }
};

class TLoopServer : public QObject {
 public:
  explicit TLoopServer(quint16 Port = 0) {
    FServer.listen(QHostAddress::LocalHost, Port);
    connect(&FServer, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  ~TLoopServer() override {
    for (const QPointer<QTcpSocket> &socket : FHeld) {
      if (socket) {
        socket->abort();
      }
    }
  }
  bool Listening() const { return FServer.isListening(); }
  quint16 Port() const { return FServer.serverPort(); }
  QString Url(const QString &Path) const { return UrlAt(QStringLiteral("127.0.0.1"), Path); }
  // The same under another name of loopback (another site to the engine).
  QString UrlAt(const QString &Host, const QString &Path) const {
    return QStringLiteral("http://%1:%2%3").arg(Host).arg(Port()).arg(Path);
  }
  int Hits(const QString &Path) const { return FHits.value(Path); }
  QHash<QString, QByteArray> Pages;  // path -> HTML
  // Asked first: true when it answered the request (or held it).
  std::function<bool(QTcpSocket *Socket, const TLoopRequest &Request)> Handler;

  // Answers Socket with Body of Type and closes the connection.
  static void Answer(QTcpSocket *Socket, const QByteArray &Type, const QByteArray &Body,
                     const QByteArray &Status = "200 OK") {
    Socket->write("HTTP/1.1 " + Status + "\r\nContent-Type: " + Type +
                  "\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\nConnection: close\r\n\r\n" + Body);
    Socket->disconnectFromHost();
  }
  // Keeps Socket unanswered until TakeHeld gives it back (or the server ends).
  void Hold(QTcpSocket *Socket) { FHeld.append(Socket); }
  // The held connections still open.
  int Held() const {
    int count = 0;
    for (const QPointer<QTcpSocket> &socket : FHeld) {
      count += socket ? 1 : 0;
    }
    return count;
  }
  // The oldest held connection still open, no longer held; null when none.
  QTcpSocket *TakeHeld() {
    while (!FHeld.isEmpty()) {
      if (QPointer<QTcpSocket> socket = FHeld.takeFirst()) {
        return socket;
      }
    }
    return nullptr;
  }

 private:
  void Serve(QTcpSocket *Socket) {
    FBuffer[Socket] += Socket->readAll();
    if (!FBuffer[Socket].contains("\r\n\r\n")) {
      return;
    }
    const QByteArray head = FBuffer.take(Socket);
    QString path = QString::fromLatin1(head.split(' ').value(1));
    const QByteArray query =
        path.indexOf(QLatin1Char('?')) < 0 ? QByteArray() : path.mid(path.indexOf(QLatin1Char('?')) + 1).toLatin1();
    path = path.left(path.indexOf(QLatin1Char('?')) < 0 ? path.size() : path.indexOf(QLatin1Char('?')));
    FHits[path] += 1;
    if (Handler && Handler(Socket, TLoopRequest{path, query, head})) {
      return;
    }
    if (path == QLatin1String("/named.bin")) {
      // An attachment named by the query, percent-encoded UTF-8 as it came.
      const QByteArray body(3000, 'd');
      Socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
          "filename*=UTF-8''" +
          query + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      Socket->disconnectFromHost();
      return;
    }
    if (path == QLatin1String("/attach.bin")) {
      QByteArray body;
      for (int k = 0; k < 5000; ++k) {
        body += QByteArray::number(k) + ';';
      }
      Socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
          "filename=\"report.bin\"\r\nContent-Length: " +
          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      Socket->disconnectFromHost();
      return;
    }
    if (path == QLatin1String("/cut.html")) {
      // Promises far more than it sends, then closes.
      Socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 100000\r\n"
          "Connection: close\r\n\r\n<!DOCTYPE html><html><head><title>cut</title></head><body>"
          "<p id=\"p\">arrived before the cut</p>");
      Socket->flush();
      // Closed a little later, as a connection that breaks does.
      QTimer::singleShot(300, Socket, [Socket] { Socket->disconnectFromHost(); });
      return;
    }
    if (path == QLatin1String("/slow.html")) {
      // The head and a first part; the rest never comes.
      Socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 100000\r\n\r\n"
          "<!DOCTYPE html><html><head><title>slow</title></head><body><p>first part</p>");
      Socket->flush();
      Hold(Socket);
      return;
    }
    const bool known = Pages.contains(path);
    Answer(Socket, "text/html; charset=utf-8",
           known ? Pages.value(path) : QByteArray("<html><body>missing</body></html>"),
           known ? "200 OK" : "404 Not Found");
  }

  QTcpServer FServer;
  QHash<QTcpSocket *, QByteArray> FBuffer;
  QHash<QString, int> FHits;
  QList<QPointer<QTcpSocket>> FHeld;
};

}  // namespace qdwindow
