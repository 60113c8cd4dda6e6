// The request core of the XML HTTP request objects: the scripts'
// createobject stand-in (uScriptAutomation.h) and the pages' object of the
// page API (the shell's THostXmlHttp) are both this one request over the
// program's HTTP client (THttpGet: the program's cookie jar and proxy,
// http and https only, GET, POST and HEAD).
//
// States as the Windows class has them: 0 before open, 1 opened (also
// while the request runs), 4 answered. Every failure raises Exception with
// the text the object reports.
//
// A core belongs to one thread at a time; its owner may hand Send to
// another thread and must not touch the core until Send returned, except
// Disconnect, which takes any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

#include "common/uHttpGet.h"

class TXmlHttpCore {
 public:
  TXmlHttpCore();
  TXmlHttpCore(const TXmlHttpCore &) = delete;
  TXmlHttpCore &operator=(const TXmlHttpCore &) = delete;

  // A new request: the method (GET, POST or HEAD, any case) and an http or
  // https address; headers and the answer of the one before are dropped.
  void Open(const QString &Method, const QString &Url);
  // Only after Open; no line breaks, a name without ":".
  void SetRequestHeader(const QString &Name, const QString &Value);
  // Raises unless a request is open and not yet sent.
  void CheckSend() const;
  // Runs the request and waits for its answer (blocking); a transfer that
  // fails (no answer, a time-out, stopped by Disconnect) raises, the state
  // staying 1.
  void Send(const QByteArray &Body);
  // Back to state 0.
  void Abort();
  // Ends a Send in progress (any thread).
  void Disconnect() { FClient.Disconnect(); }
  // A flag that ends every Send while it is set (a thread's terminate flag,
  // THttpGet::SetStopFlag); nullptr for none. The flag must outlive the
  // sends it is set for.
  void SetStopFlag(const std::atomic<bool> *Flag) { FClient.SetStopFlag(Flag); }
  // Connection and read (without a byte) time-outs in milliseconds; 0
  // leaves the client's own.
  void SetTimeouts(int ConnectMs, int ReadMs);
  // The last Send failed by a time-out.
  bool TimedOut() const { return FClient.RequestTimedOut(); }

  int ReadyState() const { return FReadyState; }
  const QString &Url() const { return FUrl; }
  const QString &Method() const { return FMethod; }
  // The answer; each raises until a request was answered.
  int Status() const;
  QString StatusText() const;
  QString ResponseText() const;
  QString ResponseHeader(const QString &Name) const;
  QString AllResponseHeaders() const;

 private:
  void NeedAnswer() const;

  THttpGet FClient;
  QString FMethod;
  QString FUrl;
  QByteArray FBody;
  bool FSent = false;
  int FReadyState = 0;
};
