// window.external of one browser control: the scripts injected into its
// frames, the gate, and the host's side of the channel (scripts/qdexternal.js).
//
// The gate, by what the engine reports, never by what a page claims: a
// message from the page's main world is served only when the engine gives
// the calling frame an origin of the program's own pages (IsProgramOrigin:
// qd:, except the hosts of claimed web content and of cached bodies of web
// sites); a message from the program's own script
// world is served only with that world's secret, which the program puts
// into that world's script and page scripts cannot read. Any other text is
// refused: the prompt answers null and nothing else happens, the
// dispatcher least of all. The main world of web frames gets no script at
// all: window.external there is the engine's own object, on which every
// program name reads as undefined.
#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <memory>

#include "shell/web/QdWebHost.h"
#include "shell/web/QdWebObjects.h"
#include "shell/web/QdWebWire.h"

class TQdWB;

// The call being served: where it came from, as the engine reported it.
struct TQdCallContext {
  QUrl Origin;
  bool ProgramWorld = false;
  bool TopFrame = false;
  QString FrameKey;
};

class TQdExternal {
 public:
  explicit TQdExternal(TQdWB &Browser);
  TQdExternal(const TQdExternal &) = delete;
  TQdExternal &operator=(const TQdExternal &) = delete;

  // The script for every frame of the main world or of the program world.
  QString Script(bool ProgramWorld) const;
  static bool IsChannelText(const QString &Text);
  // Answers one prompt text of a frame whose origin the engine gave. True
  // with the answer when the gate let the message through; false for
  // anything else.
  bool Answer(const QUrl &Origin, const QString &Text, QString &Answer);

  // The top frame has another document: the sessions end (of both worlds,
  // or of the main world only), new ones start.
  void NewDocument(bool BothWorlds = true);
  std::shared_ptr<TQdPageSession> Session(bool ProgramWorld) const;
  // The name of the entry function of the frames' scripts.
  const QString &EntryName() const { return FEntry; }
  // The innermost call being served, or nullptr.
  const TQdCallContext *CurrentCall() const { return FCalls.isEmpty() ? nullptr : &FCalls.last(); }
  // While the load report of the sub-frame FrameKey is served: Code goes
  // back with the answer and runs in that frame's program world. False
  // (nothing kept) at any other time.
  bool RunInLoadingFrame(const QString &FrameKey, const QString &Code);

 private:
  bool Allowed(const QUrl &Origin, const QdWire::THeader &Header) const;
  QString Serve(const QUrl &Origin, const QdWire::THeader &Header, const QdWire::TMessage &Message);
  QString ServeCall(const QUrl &Origin, const QdWire::THeader &Header, const QdWire::TMessage &Message,
                    TQdPageSession &Session);
  std::shared_ptr<TQdPageSession> MakeSession(bool ProgramWorld);
  // Program objects handed to the pages (QdWebHost.h), per world.
  QString ServeHostUse(const QUrl &Origin, const QdWire::THeader &Header, const QdWire::TMessage &Message,
                       TQdPageSession &Session);
  QJsonValue HandOver(const TQdHostObjectRef &Object, bool ProgramWorld);
  void ReleaseHosts(bool ProgramWorld, const QList<qint64> &Ids);
  void EndHosts(bool ProgramWorld);

  TQdWB &FBrowser;
  const QString FSecret;
  const QString FEntry;
  std::shared_ptr<TQdPageSession> FSessions[2];
  QHash<QString, QString> FParts;  // frame key -> the parts of a message so far
  QList<TQdCallContext> FCalls;
  QString FLoadingFrame;  // the sub-frame whose load report is served
  QString FLoadingScript;
  QHash<qint64, TQdHostObjectRef> FHosts[2];
  qint64 FNextHost = 1;
};
