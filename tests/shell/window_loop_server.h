// A loopback HTTP server of the window tests: pages by path, attachments (one
// named by the query), a body cut short, a page that never ends; it counts the
// requests of each path.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace qdwindow {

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
  QString Url(const QString &Path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(Path); }
  int Hits(const QString &Path) const { return FHits.value(Path); }
  QHash<QString, QByteArray> Pages;  // path -> HTML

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
      FHeld.append(Socket);
      return;
    }
    const bool known = Pages.contains(path);
    const QByteArray body = known ? Pages.value(path) : QByteArray("<html><body>missing</body></html>");
    Socket->write((known ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                  QByteArray("\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ") +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    Socket->disconnectFromHost();
  }

  QTcpServer FServer;
  QHash<QTcpSocket *, QByteArray> FBuffer;
  QHash<QString, int> FHits;
  QList<QPointer<QTcpSocket>> FHeld;
};

}  // namespace qdwindow
