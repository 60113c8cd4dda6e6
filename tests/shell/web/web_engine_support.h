// Helpers of the engine tests: waiting on the event loop, loading a page,
// running a script and taking its value, a dispatcher that records its
// calls, and the content callback that serves files of the program folder.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEngineScript>
#include <functional>
#include <memory>

#include "common/uAppInfo.h"
#include "platform/uPath.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "support/qdTestSupport.h"

namespace qdweb {

// The bound of a wait for what must come. It ends only a test that fails, so
// it is generous: beside another test process on a busy two-core machine, a
// page of the engine under the sanitizers can take many seconds.
constexpr int WaitBoundMs = 60000;

// Runs the event loop until Done holds; false after Ms.
inline bool Pump(const std::function<bool()> &Done, int Ms = WaitBoundMs) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > Ms) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Navigates and waits for the top frame's load to finish.
inline bool Load(TQdWB &Browser, const QString &Url, bool *Ok = nullptr) {
  bool finished = false;
  const auto connection = QObject::connect(Browser.page(), &QWebEnginePage::loadFinished, [&](bool ok) {
    finished = true;
    if (Ok) {
      *Ok = ok;
    }
  });
  Browser.NavigateUrl(Url);
  const bool done = Pump([&] { return finished; });
  QObject::disconnect(connection);
  return done;
}

// Runs Code in a world of the top frame and waits for its value.
// The answer may come after the wait, or from the browser's end, so it
// lands in a state of its own.
inline QVariant Eval(TQdWB &Browser, const QString &Code, quint32 World = QWebEngineScript::MainWorld) {
  struct TAnswer {
    bool Done = false;
    QVariant Value;
  };
  auto answer = std::make_shared<TAnswer>();
  Browser.RunInWorld(Code, World, [answer](const QVariant &value) {
    answer->Value = value;
    answer->Done = true;
  });
  // Longer still: a page holding megabytes of text lays out slowly under the
  // sanitizers on a busy machine (well over 40 s on two loaded cores).
  EXPECT_TRUE(Pump([&answer] { return answer->Done; }, 2 * WaitBoundMs)) << Code.toStdString();
  return answer->Value;
}

// Waits until a script's value is true.
inline bool WaitTrue(TQdWB &Browser, const QString &Code, int Ms = WaitBoundMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < Ms) {
    if (Eval(Browser, Code).toBool()) {
      return true;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return false;
}

// A dispatcher that records every call and answers through Answer.
struct TRecorder {
  struct TCall {
    QString Name;
    int Count = 0;
    TArrVar Args;
    TQdCallContext Context;
  };
  QList<TCall> Calls;
  std::function<void(TQdWB &Browser, const TCall &Call, Variant &Result)> Answer;

  void Install(TQdWB &Browser) {
    Browser.OnCallMethod = [this](TQdWB *Sender, const QString &Name, Variant &Result, int Count, const TArrVar &Args) {
      TCall call;
      call.Name = Name;
      call.Count = Count;
      call.Args = Args;
      if (const TQdCallContext *context = Sender->CurrentCall()) {
        call.Context = *context;
      }
      Calls.append(call);
      if (Answer) {
        Answer(*Sender, call, Result);
      }
    };
  }
  QStringList Names() const {
    QStringList names;
    for (const TCall &c : Calls) {
      names.append(c.Name);
    }
    return names;
  }
};

// The content callback of the tests: the path of a qd: URL names a file of
// the program folder (a folder its index.htm); nothing for anything else,
// and nothing outside the program folder, whatever the text holds.
inline bool ServeProgramFile(const QString &Url, const QString &, QByteArray &Content) {
  const QUrl url(Url);
  if (url.scheme() != QdScheme) {
    return false;
  }
  QString path = AppDir() + url.host() + url.path();
  if (!Path::IsInside(path, AppDir())) {
    return false;
  }
  if (QFileInfo(path).isDir()) {
    path += QStringLiteral("/index.htm");
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  Content = file.readAll();
  return true;
}

// A page of the loopback server with this HTML.
inline QString HtmlPage(const QString &Base, const QString &Html) {
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(Html)));
  return Base + QStringLiteral("/html?") + query.toString(QUrl::FullyEncoded);
}

}  // namespace qdweb
