// The wire of the channel between a browser control and the script of each
// of its frames (scripts/qdexternal.js): the header of a page's message, the
// JSON payloads, and values in both directions. Plain values only: no
// engine is needed, so the page's side of the channel is tested and fuzzed
// without one. Everything here reads untrusted text and never fails on it:
// a text that is not a well-formed message is refused (false).
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>

#include "script/host/bridge/QdWebBridge.h"

namespace QdWire {

// The start of every channel text; no page text begins so by chance.
inline const QString Mark = QStringLiteral("\x01qd\x02");
constexpr int SecretLength = 32;    // hexadecimal digits of the program world's secret
constexpr int FrameKeyLength = 16;  // hexadecimal digits, random per frame document
// Characters of payload per prompt text (the engine cuts prompt texts at
// 10240 characters); longer messages travel in parts.
constexpr int ChunkSize = 8000;
// The most characters one message may have in all its parts.
constexpr qsizetype MaxMessageChars = 64 * 1024 * 1024;
// Nesting of values the host writes for a page.
constexpr int MaxWriteDepth = 64;

enum class TPart { Complete, Part, Final };

struct THeader {
  TPart Kind = TPart::Complete;
  bool ProgramWorld = false;  // the program's own script world, else the page's main world
  QString Secret;             // empty for the main world
  QString FrameKey;
};

// Splits a prompt text into its header and payload; false when the text is
// not a channel text.
bool SplitChannelText(const QString &Text, THeader &Header, QString &Payload);

// One member of an object copy: a plain value, or (ObjectId not 0) an
// object of the same message's table.
struct TMember {
  QString Name;
  Variant Value;
  qint64 ObjectId = 0;
};
struct TObjectCopy {
  TPageObject::TPageKind Kind = TPageObject::pkObject;
  bool Registered = true;  // kept in the frame's registry (callable, refreshable)
  QList<TMember> Members;
};
using TObjectTable = QHash<qint64, TObjectCopy>;

// A value as it arrived: a plain value, or ObjectId of the table.
struct TValue {
  Variant Value;
  qint64 ObjectId = 0;
};

// Reads one value. References to objects missing from Table read as Null.
TValue ReadValue(const QJsonValue &Wire, const TObjectTable &Table);
// Reads a table ({"id": {"k": "o"|"a"|"f", "m": [[name, value], ...], "x": 1}});
// malformed entries are left out.
TObjectTable ReadTable(const QJsonValue &Wire);

// A page's message.
struct TMessage {
  enum TType { mtCall, mtResults, mtEvent, mtLoad, mtNewDocument, mtHostUse };
  // mtHostUse: a method call, a property read or a property write.
  enum THostUse { huMethod, huGet, huPut };
  struct TResult {
    qint64 CallId = 0;
    bool Ok = false;
    bool Gone = false;
    TValue Value;
    TObjectTable Table;
    QString Error;
  };
  TType Type = mtCall;
  QString Name;        // the method (mtCall) or event (mtEvent) name
  QList<TValue> Args;  // in the page's order
  TObjectTable Table;  // objects of Args
  bool Top = false;    // sent by the top frame
  QString Url;         // mtLoad, mtNewDocument: the frame's address
  QList<TResult> Results;
  // mtHostUse: the program object (QdWebHost.h) by its handle, the use of
  // its member Name, and the page's wrapper of it (an object of Table).
  qint64 Host = 0;
  THostUse Use = huMethod;
  TValue Wrapper;
  // mtCall and mtHostUse: handles of program objects the page let go.
  QList<qint64> HostReleases;
};
bool ParseMessage(const QString &Payload, TMessage &Message);

// An answer of the page to a call or refresh the host asked for through
// the page's entry function: ok with a value and its table, an error, or
// gone.
TMessage::TResult ParseResult(const QJsonObject &Wire);

// Writes a value for the page. Page objects become references when
// ObjectId gives them an id (not 0) of the receiving frame, else null;
// snapshots of the JavaScript evaluator become plain objects, arrays
// arrays; other late-bound objects null.
using TObjectIdOf = std::function<qint64(const TPageObjectRef &Object)>;
QJsonValue WriteValue(const Variant &Value, const TObjectIdOf &ObjectId, int Depth = 0);

// The handle of a program object for the page: {"h": id, "c": class name,
// "m": [[member, kind], ...]} with the kinds "f" method, "r" read-only,
// "w" read-write and "e" handler.
struct THostMember {
  QString Name;
  char Kind = 'f';
};
QJsonValue WriteHostHandle(qint64 Id, const QString &ClassName, const QList<THostMember> &Members);

// The answer to a call whose value is a text and that brings nothing else
// (no error, no queued calls, no releases): TextAnswerMark and the text as
// it stands, which the page takes without parsing; every other answer is
// a JSON object. Large texts (a file's) so cross with one copy.
inline constexpr char16_t TextAnswerMark = u'=';
QString TextAnswer(const QString &Text);

// A JavaScript string literal of Text in double quotes (EscapeJsString).
QString JsStringLiteral(const QString &Text);
// Value as a literal of page script, whatever it holds: a string as
// JsStringLiteral; a number, a Boolean or null as JSON writes it (a number
// that is not finite as null); an array or an object as JSON.parse of its
// JSON text in a string literal (so that a key such as "__proto__" stays a
// key). No value can end the literal, the script or a script element.
QString ScriptLiteral(const QJsonValue &Value);

// An object as compact JSON text, the form every payload travels in.
inline QString JsonText(const QJsonObject &Object) {
  return QString::fromUtf8(QJsonDocument(Object).toJson(QJsonDocument::Compact));
}

}  // namespace QdWire
