// Helpers of the engine tests: waiting on the event loop, loading a page,
// running a script and taking its value, a dispatcher that records its
// calls, and the content callback that serves files of the program folder.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEngineScript>
#include <functional>
#include <memory>
#include <optional>

#include "common/uAppInfo.h"
#include "platform/uPath.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "support/qdTestSupport.h"

namespace qdweb {

using qdtest::Pump;
using qdtest::WaitBoundMs;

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

// The value of Code in World of the browser's top frame, or nothing when no
// answer came within Ms. The answer may still come later, even from the
// browser's end (the engine answers pending scripts then), so it lands in a
// state of its own and never in the caller's frame.
inline std::optional<QVariant> EvalIn(TQdWB &Browser, const QString &Code, quint32 World = QWebEngineScript::MainWorld,
                                      int Ms = WaitBoundMs) {
  struct TAnswer {
    bool Done = false;
    QVariant Value;
  };
  auto answer = std::make_shared<TAnswer>();
  Browser.RunInWorld(Code, World, [answer](const QVariant &Value) {
    answer->Value = Value;
    answer->Done = true;
  });
  if (!Pump([&answer] { return answer->Done; }, Ms)) {
    return std::nullopt;
  }
  return answer->Value;
}

// EvalIn's value, a failure of the test when no answer came (invalid then).
// The bound is longer still: a page holding megabytes of text lays out
// slowly under the sanitizers on a busy machine (well over 40 s on two loaded
// cores).
inline QVariant Eval(TQdWB &Browser, const QString &Code, quint32 World = QWebEngineScript::MainWorld) {
  const std::optional<QVariant> value = EvalIn(Browser, Code, World, 2 * WaitBoundMs);
  EXPECT_TRUE(value.has_value()) << Code.toStdString();
  return value.value_or(QVariant());
}

// Waits until a script's value is true.
inline bool WaitTrue(TQdWB &Browser, const QString &Code, int Ms = WaitBoundMs) {
  return Pump([&] { return Eval(Browser, Code).toBool(); }, Ms, 20);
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
