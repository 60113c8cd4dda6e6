// window.external of one browser control (see QdWebExternal.h).
#include "shell/web/QdWebExternal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QWebEngineScript>
#include <utility>

#include "platform/uException.h"
#include "shell/web/QdWeb.h"
#include "shell/web/uQdHandler.h"
#include "shell/web/uWebEngine.h"

namespace {

// Serves the texts that frame scripts send to one browser control and builds the script that sends
// them. Answer lets a text through the gate, joins messages that come in parts and hands the
// parsed message to Serve, which passes calls and object uses on to ServeCall and ServeHostUse and
// handles the reports itself. While a message is served, the session of its world gathers calls to
// the frame's objects, and they travel back with the answer. Program objects given to a page stay
// in a table per world until the page lets them go or NewDocument clears it.
constexpr int MaxOpenMessages = 16;  // frames of one browser sending a long message at once

// Each round adds exactly 16 digits: the padding keeps leading zeros, so 0x1f becomes fourteen
// zeros and 1f. Twelve digits take one round, cut to 12.
QString RandomHex(int digits) {
  QString text;
  while (text.size() < digits) {
    text += QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
  }
  return text.left(digits);
}

// Goes through the whole text even after a difference, so the time taken does not tell how many
// leading characters were right. Only a wrong length ends early.
bool SameSecret(const QString &a, const QString &b) {
  if (a.size() != b.size()) {
    return false;
  }
  char16_t diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) {
    diff |= a[i].unicode() ^ b[i].unicode();
  }
  return diff == 0;
}

const QString &ScriptTemplate() {
  static const QString text = [] {
    QFile file(QStringLiteral(":/quenda/web/qdexternal.js"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
  }();
  return text;
}

using QdWire::JsonText;

// The answer to a call: Answer (its error or value) with the calls queued
// for the frame and the objects let go; a text value (Text) alone goes as
// it stands.
QString CallAnswer(QJsonObject Answer, const QString *Text, const QJsonArray &Calls, const QJsonArray &Releases) {
  if (Text && Calls.isEmpty() && Releases.isEmpty()) {
    return QdWire::TextAnswer(*Text);
  }
  if (Text) {
    Answer.insert(QStringLiteral("v"), *Text);
  }
  if (!Calls.isEmpty()) {
    Answer.insert(QStringLiteral("c"), Calls);
  }
  if (!Releases.isEmpty()) {
    Answer.insert(QStringLiteral("x"), Releases);
  }
  return JsonText(Answer);
}

}  // namespace

// Secret and entry name are fixed for the life of the control, so a script built once fits later
// documents too; NewDocument leaves both alone. FEntry has to be set before MakeSession hands it
// on.
TQdExternal::TQdExternal(TQdWB &Browser)
    : FBrowser(Browser), FSecret(RandomHex(QdWire::SecretLength)), FEntry(QStringLiteral("__qd") + RandomHex(12)) {
  FSessions[0] = MakeSession(false);
  FSessions[1] = MakeSession(true);
}

std::shared_ptr<TQdPageSession> TQdExternal::MakeSession(bool ProgramWorld) {
  TQdWB *browser = &FBrowser;
  const quint32 world = ProgramWorld ? QWebEngineScript::ApplicationWorld : QWebEngineScript::MainWorld;
  return std::make_shared<TQdPageSession>(
      FEntry, [browser, world](const QString &Script, std::function<void(const QVariant &)> Done) {
        browser->RunInWorld(Script, world, std::move(Done));
      });
}

std::shared_ptr<TQdPageSession> TQdExternal::Session(bool ProgramWorld) const {
  return FSessions[ProgramWorld ? 1 : 0];
}

void TQdExternal::NewDocument(bool BothWorlds) {
  for (int i = 0; i < (BothWorlds ? 2 : 1); ++i) {
    EndHosts(i == 1);
    FSessions[i]->End();
    FSessions[i] = MakeSession(i == 1);
  }
  // Parts are kept by frame key, without the world, and go in either case; otherwise the start of
  // a message from the old document could end up in front of a new one.
  FParts.clear();
}

QString TQdExternal::Script(bool ProgramWorld) const {
  QJsonObject config{{QStringLiteral("world"), ProgramWorld ? QStringLiteral("p") : QStringLiteral("m")},
                     {QStringLiteral("noSecret"), QString(QdWire::SecretLength, QLatin1Char('-'))},
                     {QStringLiteral("mark"), QdWire::Mark},
                     {QStringLiteral("chunk"), QdWire::ChunkSize},
                     {QStringLiteral("entry"), FEntry},
                     {QStringLiteral("webOrigins"), QJsonArray{QdScheme + QStringLiteral("://") + ClaimedContentHost,
                                                               QdScheme + QStringLiteral("://") + CachedBodyHost}}};
  if (ProgramWorld) {
    config.insert(QStringLiteral("secret"), FSecret);
  }
  QString text = ScriptTemplate();
  text.replace(QLatin1String("/*QD_CONFIG*/"), JsonText(config));
  return text;
}

bool TQdExternal::IsChannelText(const QString &Text) {
  return Text.startsWith(QdWire::Mark);
}

// The program world runs in documents of any origin, so there the secret decides and the origin is
// ignored. For the main world it is the other way round.
bool TQdExternal::Allowed(const QUrl &Origin, const QdWire::THeader &Header) const {
  if (Header.ProgramWorld) {
    return SameSecret(Header.Secret, FSecret);
  }
  return IsProgramOrigin(Origin);
}

bool TQdExternal::Answer(const QUrl &Origin, const QString &Text, QString &Answer) {
  QdWire::THeader header;
  QString payload;
  // Splitting and gate come before any change of state, so a refused text leaves FParts and the
  // sessions as they were.
  if (!QdWire::SplitChannelText(Text, header, payload) || !Allowed(Origin, header)) {
    return false;
  }
  if (header.Kind == QdWire::TPart::Part) {
    auto it = FParts.find(header.FrameKey);
    if (it == FParts.end()) {
      // Only a frame that starts a message needs a free place. With 16 frames collecting, a
      // seventeenth is refused, while the 16 can go on sending parts.
      if (FParts.size() >= MaxOpenMessages) {
        return false;
      }
      it = FParts.insert(header.FrameKey, QString());
    }
    if (it->size() + payload.size() > QdWire::MaxMessageChars) {
      FParts.erase(it);
      return false;
    }
    it->append(payload);
    Answer.clear();
    return true;
  }
  if (header.Kind == QdWire::TPart::Final) {
    // take also removes the entry. Parts ab and cd followed by a final ef give abcdef; without
    // earlier parts the payload stays as it is.
    payload.prepend(FParts.take(header.FrameKey));
  }
  QdWire::TMessage message;
  if (!QdWire::ParseMessage(payload, message)) {
    Answer = QStringLiteral("{}");
    return true;
  }
  Answer = Serve(Origin, header, message);
  return true;
}

QString TQdExternal::Serve(const QUrl &Origin, const QdWire::THeader &Header, const QdWire::TMessage &Message) {
  // The session may end while this call runs (a dispatcher that navigates).
  const std::shared_ptr<TQdPageSession> session = Session(Header.ProgramWorld);
  // Handles the page has let go are freed before the call, so that an object it returns finds
  // their places free in HandOver. Both branches open and close their own serving.
  if (Message.Type == QdWire::TMessage::mtCall || Message.Type == QdWire::TMessage::mtHostUse) {
    ReleaseHosts(Header.ProgramWorld, Message.HostReleases);
    return Message.Type == QdWire::TMessage::mtCall ? ServeCall(Origin, Header, Message, *session)
                                                    : ServeHostUse(Origin, Header, Message, *session);
  }
  if (Message.Type == QdWire::TMessage::mtNewDocument) {
    // Every document of the top frame announces itself from each world it
    // has a script in, before any of its own scripts run; the program world
    // is in every document, and in every sub-frame's, where the answer
    // brings the host's style sheet.
    if (Message.Top) {
      // A report from the program world ends both sessions, one from the main world only its own,
      // so a later main world report leaves the program world's new session in place.
      NewDocument(Header.ProgramWorld);
    }
    if (!Header.ProgramWorld) {
      return QStringLiteral("{}");
    }
    const QString css = FBrowser.HostStyleOfNewDocument(Message.Url, Message.Top, Header.FrameKey);
    return css.isEmpty() ? QStringLiteral("{}") : JsonText(QJsonObject{{QStringLiteral("hs"), css}});
  }
  QJsonObject answer;
  // From here to EndServing, calls made to objects of this frame are gathered for the answer.
  // Callbacks run by Resolve may make such calls too, so this has to come first.
  session->BeginServing(Header.FrameKey);
  if (Message.Type == QdWire::TMessage::mtResults) {
    session->Resolve(Header.FrameKey, Message.Results);
  } else if (Header.ProgramWorld && Message.Type == QdWire::TMessage::mtEvent &&
             Message.Name == QLatin1String("catchword")) {
    // Catch word: the frame's report, answered with whether catching is on.
    if (!Message.Args.isEmpty()) {
      const Variant report = session->ValueOf(session->AddGraph(Header.FrameKey, Message.Table), Message.Args.first());
      if (report.IsText()) {
        FBrowser.CatchWordReported(Header.FrameKey, report.ToString());
      }
    }
    answer.insert(QStringLiteral("cw"), TQdWB::CatchingWords());
  } else if (Header.ProgramWorld && Message.Type == QdWire::TMessage::mtEvent &&
             Message.Name == QLatin1String("paint")) {
    if (Message.Top) {
      FBrowser.Painted();
    }
  } else if (Header.ProgramWorld && Message.Type == QdWire::TMessage::mtEvent && !Message.Args.isEmpty()) {
    const TQdPageGraphRef graph = session->AddGraph(Header.FrameKey, Message.Table);
    FBrowser.PageDomEvent(Message.Name, session->ValueOf(graph, Message.Args.first()), Message.Top);
  } else if (Header.ProgramWorld && Message.Type == QdWire::TMessage::mtLoad) {
    // While SubFrameLoaded runs, RunInLoadingFrame accepts code for this frame and gathers it in
    // FLoadingScript. The outer values are put back afterwards, so a load report served inside
    // another one does not mix its script with the outer one.
    const QString outerFrame = std::exchange(FLoadingFrame, Header.FrameKey);
    const QString outerScript = std::exchange(FLoadingScript, QString());
    FBrowser.SubFrameLoaded(Message.Url, Header.FrameKey);
    if (!FLoadingScript.isEmpty()) {
      answer.insert(QStringLiteral("s"), FLoadingScript);
    }
    FLoadingFrame = outerFrame;
    FLoadingScript = outerScript;
  }
  // Graphs made in the branches are out of scope by now, so the ids of objects nobody kept are
  // already waiting for TakeReleases below.
  const QJsonArray calls = session->EndServing();
  if (!calls.isEmpty()) {
    answer.insert(QStringLiteral("c"), calls);
  }
  const QJsonArray releases = session->TakeReleases(Header.FrameKey);
  if (!releases.isEmpty()) {
    answer.insert(QStringLiteral("x"), releases);
  }
  return JsonText(answer);
}

bool TQdExternal::RunInLoadingFrame(const QString &FrameKey, const QString &Code) {
  // With no report being served FLoadingFrame is empty, and an empty FrameKey would match it
  // without the first test.
  if (FLoadingFrame.isEmpty() || FrameKey != FLoadingFrame) {
    return false;
  }
  FLoadingScript += (FLoadingScript.isEmpty() ? QString() : QStringLiteral(";\n")) + Code;
  return true;
}

QString TQdExternal::ServeCall(const QUrl &Origin, const QdWire::THeader &Header, const QdWire::TMessage &Message,
                               TQdPageSession &Session) {
  TQdPageGraphRef graph = Session.AddGraph(Header.FrameKey, Message.Table);
  TArrVar args;
  args.reserve(Message.Args.size());
  for (const QdWire::TValue &a : Message.Args) {
    args.append(Session.ValueOf(graph, a));
  }
  Variant result;
  QString error;
  bool failed = false;
  Session.BeginServing(Header.FrameKey);
  FCalls.append({Origin, Header.ProgramWorld, Message.Top, Header.FrameKey});
  // An unknown name raises no error: result keeps its initial value. A known name with no
  // dispatcher set gives Null.
  const int index = FBrowser.FindName(Message.Name);
  if (index >= 0) {
    if (FBrowser.OnCallMethod) {
      FBrowser.Lock();
      // Nothing may leave this block as an exception, or Unlock, the removal from FCalls and
      // EndServing would be skipped.
      try {
        FBrowser.OnCallMethod(&FBrowser, FBrowser.Names.at(index).toUpper(), result, args.size(), args);
      } catch (const Exception &e) {
        failed = true;
        error = e.Message();
      } catch (const std::exception &e) {
        failed = true;
        error = QString::fromUtf8(e.what());
      } catch (...) {
        failed = true;
        error = QStringLiteral("Unknown error");
      }
      FBrowser.Unlock();
    } else {
      result = Variant::NullValue();
    }
  }
  FCalls.removeLast();
  QJsonObject answer;
  TQdHostObjectRef host;
  if (!failed && result.IsDispatch()) {
    host = std::dynamic_pointer_cast<TQdHostObject>(result.ToDispatch());
  }
  const bool text = !failed && result.IsText();
  const QString value = text ? result.ToString() : QString();
  if (failed) {
    answer.insert(QStringLiteral("e"), error);
  } else if (host) {
    const QJsonValue handle = HandOver(host, Header.ProgramWorld);
    if (handle.isNull()) {
      answer.insert(QStringLiteral("e"), QStringLiteral("Out of memory: the page holds too many objects"));
    } else {
      answer.insert(QStringLiteral("v"), handle);
    }
  } else if (!text) {
    answer.insert(QStringLiteral("v"), Session.Write(result, Header.FrameKey));
  }
  // Objects the dispatcher did not keep are released with the answer (let
  // go while the frame is still served, so they wait for nothing else); the
  // frame drops them after it ran the queued calls.
  result = Variant();
  args.clear();
  // May drop the last hold on the graph, whose destructor then queues its ids. After EndServing
  // they would need a script run of their own.
  graph.reset();
  const QJsonArray calls = Session.EndServing();
  return CallAnswer(answer, text ? &value : nullptr, calls, Session.TakeReleases(Header.FrameKey));
}

// --- program objects of the pages -------------------------------------------------------------

QJsonValue TQdExternal::HandOver(const TQdHostObjectRef &Object, bool ProgramWorld) {
  QHash<qint64, TQdHostObjectRef> &hosts = FHosts[ProgramWorld ? 1 : 0];
  if (hosts.size() >= TQdHostObject::MaxHostObjects) {
    Object->HostRelease();
    return QJsonValue(QJsonValue::Null);
  }
  // Numbers run on through both worlds and all documents, so an old handle cannot name a newer
  // object: after 1 and 2, the next document starts at 3. An object returned twice gets two
  // handles, and HostRelease runs for each.
  const qint64 id = FNextHost++;
  hosts.insert(id, Object);
  QList<QdWire::THostMember> members;
  for (const TQdHostObject::TMember &m : Object->HostMembers()) {
    // Indexed by TMemberKind, so the letters must keep the order of that enum: hmReadOnly is 1 and
    // gives r.
    static const char kinds[] = {'f', 'r', 'w', 'e'};
    members.append({m.Name, kinds[m.Kind]});
  }
  return QdWire::WriteHostHandle(id, Object->TypeName(), members);
}

void TQdExternal::ReleaseHosts(bool ProgramWorld, const QList<qint64> &Ids) {
  for (const qint64 id : Ids) {
    // take gives null for an id that is unknown or came twice, so HostRelease runs once for a
    // handle.
    if (const TQdHostObjectRef object = FHosts[ProgramWorld ? 1 : 0].take(id)) {
      object->HostRelease();
    }
  }
}

void TQdExternal::EndHosts(bool ProgramWorld) {
  const QHash<qint64, TQdHostObjectRef> hosts = std::exchange(FHosts[ProgramWorld ? 1 : 0], {});
  for (const TQdHostObjectRef &object : hosts) {
    object->HostRelease();
  }
}

QString TQdExternal::ServeHostUse(const QUrl &Origin, const QdWire::THeader &Header, const QdWire::TMessage &Message,
                                  TQdPageSession &Session) {
  // Held for the use: the document may go while it runs (a local loop).
  const TQdHostObjectRef object = FHosts[Header.ProgramWorld ? 1 : 0].value(Message.Host);
  TQdPageGraphRef graph = Session.AddGraph(Header.FrameKey, Message.Table);
  TArrVar args;
  args.reserve(Message.Args.size());
  for (const QdWire::TValue &a : Message.Args) {
    args.append(Session.ValueOf(graph, a));
  }
  TQdHostObject::TUse use;
  use.Browser = &FBrowser;
  use.Session = Session.shared_from_this();
  // Resolved from this message's table, so the object can later call handlers kept in the wrapper;
  // while it keeps the wrapper, the graph lives too.
  use.Wrapper = VarToDispatchEx(Session.ValueOf(graph, Message.Wrapper));
  use.FrameKey = Header.FrameKey;
  Variant result;
  QString error;
  bool failed = false;
  Session.BeginServing(Header.FrameKey);
  FCalls.append({Origin, Header.ProgramWorld, Message.Top, Header.FrameKey});
  if (!object) {
    failed = true;
    error = QStringLiteral("The object is no longer available");
  } else {
    const TDispatchObject::TInvokeKind kind = Message.Use == QdWire::TMessage::huGet   ? TDispatchObject::ikPropertyGet
                                              : Message.Use == QdWire::TMessage::huPut ? TDispatchObject::ikPropertyPut
                                                                                       : TDispatchObject::ikMethod;
    FBrowser.Lock();
    try {
      result = object->HostUse(use, Message.Name, kind, args);
    } catch (const Exception &e) {
      failed = true;
      error = e.Message();
    } catch (const std::exception &e) {
      failed = true;
      error = QString::fromUtf8(e.what());
    } catch (...) {
      failed = true;
      error = QStringLiteral("Unknown error");
    }
    FBrowser.Unlock();
  }
  FCalls.removeLast();
  QJsonObject answer;
  const bool text = !failed && result.IsText();
  const QString value = text ? result.ToString() : QString();
  if (failed) {
    answer.insert(QStringLiteral("e"), error);
  } else if (!text) {
    answer.insert(QStringLiteral("v"), Session.Write(result, Header.FrameKey));
  }
  result = Variant();
  args.clear();
  // use.Wrapper holds the graph, so it has to go before EndServing, or the ids would miss this
  // answer.
  use = TQdHostObject::TUse();
  graph.reset();
  const QJsonArray calls = Session.EndServing();
  return CallAnswer(answer, text ? &value : nullptr, calls, Session.TakeReleases(Header.FrameKey));
}
