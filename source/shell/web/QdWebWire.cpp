// Channel texts, payloads and values on the wire (see QdWebWire.h).
#include "shell/web/QdWebWire.h"

#include <QDateTime>
#include <QJsonDocument>
#include <cmath>

#include "common/uGlobalJS.h"
#include "common/uPublicFuncText.h"
#include "platform/uException.h"
#include "platform/uRtl.h"

namespace QdWire {

namespace {

// Takes channel texts apart, reads their JSON payloads into messages, and writes program values
// back as JSON or script literals. SplitChannelText separates the header from the payload, and
// ParseMessage reads a payload. Object tables are read before the values that point into them,
// because a reference counts only when its id is in the table. What JSON cannot express travels as
// an object with a marker key: u for undefined, n for a non-finite number, d for a date in
// milliseconds, o for an object id. The functions keep no state between calls.
bool IsHex(const QString &text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))) {
      return false;
    }
  }
  return true;
}

// JSON has a single number type, so whole numbers in the 32-bit range become integers and the rest
// stay doubles: 5.0 gives the integer 5, while 2.5 and 2147483648 stay doubles. The range is
// tested before the cast, which would be undefined for a value outside it.
Variant FromNumber(double number) {
  if (std::isfinite(number) && number == std::floor(number) && number >= -2147483648.0 && number <= 2147483647.0) {
    return Variant(static_cast<int>(number));
  }
  return Variant(number);
}

Variant DateFromMs(double ms) {
  // 8.64e15 ms is the limit of a JavaScript Date; testing it, and NaN, first keeps the cast to
  // qint64 defined.
  if (!std::isfinite(ms) || std::fabs(ms) > 8.64e15) {
    return Variant::NullValue();
  }
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toLocalTime();
  const QDate date = local.date();
  const QTime time = local.time();
  // Checked on the local date, since the shift from UTC can move a time near the limit into
  // another year.
  if (!date.isValid() || date.year() < 1 || date.year() > 9999) {
    return Variant::NullValue();
  }
  return Variant::FromDate(
      EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec()));
}

// The way back from DateFromMs: the fields are read as local time. A date that cannot be decoded
// gives NaN, which WriteValue turns into null.
double MsFromDate(TDateTime value) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  try {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
  } catch (const Exception &) {
    return std::nan("");
  }
  return static_cast<double>(QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec)).toMSecsSinceEpoch());
}

// Zero means "no usable id", so callers test for it instead of a separate flag. The bound lies
// below 2^53, where doubles still hold whole numbers exactly. 2.5 gives 0; -7 stays -7, so callers
// that need a positive id must check the sign themselves.
qint64 ReadId(const QJsonValue &v) {
  if (!v.isDouble()) {
    return 0;
  }
  const double d = v.toDouble();
  if (d != std::floor(d) || std::fabs(d) > 9.0e15) {
    return 0;
  }
  return static_cast<qint64>(d);
}

// At most this many handles a message lets go of (the page's script sends
// them in batches no larger).
constexpr qsizetype MaxHostReleases = 4096;

void ReadHostReleases(const QJsonObject &o, TMessage &Message) {
  const QJsonArray ids = o.value(QLatin1String("x")).toArray();
  // The limit counts entries, usable or not; those past it are ignored and the message still
  // parses.
  for (qsizetype i = 0; i < ids.size() && i < MaxHostReleases; ++i) {
    const qint64 id = ReadId(ids.at(i));
    if (id > 0) {
      Message.HostReleases.append(id);
    }
  }
}

}  // namespace

bool SplitChannelText(const QString &Text, THeader &Header, QString &Payload) {
  // The 2 stands for the kind letter and the world letter. With this length assured, the fixed
  // offsets below stay inside the text; the payload may be empty.
  const qsizetype headerLength = Mark.size() + 2 + SecretLength + FrameKeyLength;
  if (Text.size() < headerLength || !Text.startsWith(Mark)) {
    return false;
  }
  qsizetype at = Mark.size();
  switch (Text.at(at).unicode()) {
    case 'C':
      Header.Kind = TPart::Complete;
      break;
    case 'P':
      Header.Kind = TPart::Part;
      break;
    case 'F':
      Header.Kind = TPart::Final;
      break;
    default:
      return false;
  }
  ++at;
  const char16_t world = Text.at(at).unicode();
  if (world != 'm' && world != 'p') {
    return false;
  }
  Header.ProgramWorld = world == 'p';
  ++at;
  const QString secret = Text.mid(at, SecretLength);
  at += SecretLength;
  // Both worlds fill the secret's place, so the frame key starts at the same offset: lowercase hex
  // digits for the program's world, dashes for the page's. Only the form is tested here; the value
  // goes to the caller in Header.Secret.
  if (Header.ProgramWorld) {
    if (!IsHex(secret)) {
      return false;
    }
    Header.Secret = secret;
  } else {
    if (secret != QString(SecretLength, QLatin1Char('-'))) {
      return false;
    }
    Header.Secret.clear();
  }
  Header.FrameKey = Text.mid(at, FrameKeyLength);
  if (!IsHex(Header.FrameKey)) {
    return false;
  }
  at += FrameKeyLength;
  Payload = Text.mid(at);
  return true;
}

// The result holds either a plain Value or an ObjectId that is present in Table. Unusable input
// gives Null, not a failure, so one bad value does not cost the whole message.
TValue ReadValue(const QJsonValue &Wire, const TObjectTable &Table) {
  TValue out;
  switch (Wire.type()) {
    case QJsonValue::Null:
      out.Value = Variant::NullValue();
      return out;
    case QJsonValue::Bool:
      out.Value = Variant(Wire.toBool());
      return out;
    case QJsonValue::Double:
      out.Value = FromNumber(Wire.toDouble());
      return out;
    case QJsonValue::String:
      out.Value = Variant(Wire.toString());
      return out;
    case QJsonValue::Object:
      break;
    // Reached by bare arrays and by keys absent from the wire object, which Qt returns as
    // Undefined.
    default:
      out.Value = Variant::NullValue();
      return out;
  }
  const QJsonObject o = Wire.toObject();
  if (o.contains(QLatin1String("u"))) {
    return out;  // undefined: Empty
  }
  if (o.contains(QLatin1String("n"))) {
    const QString text = o.value(QLatin1String("n")).toString();
    // The starting value serves for "NaN" and for any text other than the two infinities.
    double number = std::nan("");
    if (text == QLatin1String("Infinity")) {
      number = HUGE_VAL;
    } else if (text == QLatin1String("-Infinity")) {
      number = -HUGE_VAL;
    }
    out.Value = Variant(number);
    return out;
  }
  if (o.contains(QLatin1String("d"))) {
    out.Value = DateFromMs(o.value(QLatin1String("d")).toDouble(std::nan("")));
    return out;
  }
  const qint64 id = ReadId(o.value(QLatin1String("o")));
  // A reference to an id outside the table becomes Null, so users of ObjectId can count on finding
  // its copy.
  if (id != 0 && Table.contains(id)) {
    out.ObjectId = id;
    return out;
  }
  out.Value = Variant::NullValue();
  return out;
}

TObjectTable ReadTable(const QJsonValue &Wire) {
  TObjectTable table;
  const QJsonObject o = Wire.toObject();
  // Ids first, so that members may refer to entries listed after them.
  QList<std::pair<qint64, QJsonObject>> entries;
  for (auto it = o.begin(); it != o.end(); ++it) {
    bool ok = false;
    const qint64 id = it.key().toLongLong(&ok);
    if (!ok || id == 0 || !it.value().isObject()) {
      continue;
    }
    const QJsonObject entry = it.value().toObject();
    const QString kind = entry.value(QLatin1String("k")).toString();
    TObjectCopy copy;
    if (kind == QLatin1String("o")) {
      copy.Kind = TPageObject::pkObject;
    } else if (kind == QLatin1String("a")) {
      copy.Kind = TPageObject::pkArray;
    } else if (kind == QLatin1String("f")) {
      copy.Kind = TPageObject::pkFunction;
    } else {
      continue;
    }
    // A negative id still enters the table and can be referred to, but its copy never counts as
    // registered.
    copy.Registered = !entry.contains(QLatin1String("x")) && id > 0;
    table.insert(id, copy);
    entries.append({id, entry});
  }
  // With the ids in place, object 1 may have a member pointing to 2 while 2 points back to 1:
  // references are stored as ids, so cycles need no recursion. This loop adds no keys, so the
  // reference to copy stays good.
  for (const auto &[id, entry] : entries) {
    TObjectCopy &copy = table[id];
    const QJsonArray members = entry.value(QLatin1String("m")).toArray();
    copy.Members.reserve(members.size());
    for (const QJsonValue &m : members) {
      const QJsonArray pair = m.toArray();
      // A malformed member is skipped alone; the others keep their order.
      if (pair.size() != 2 || !pair.at(0).isString()) {
        continue;
      }
      const TValue value = ReadValue(pair.at(1), table);
      TMember member;
      member.Name = pair.at(0).toString();
      member.Value = value.Value;
      member.ObjectId = value.ObjectId;
      copy.Members.append(std::move(member));
    }
  }
  return table;
}

// The first key found decides, in the order gone, e, ok. Table and Value are filled only for ok,
// and CallId is set in each case.
TMessage::TResult ParseResult(const QJsonObject &Wire) {
  TMessage::TResult result;
  result.CallId = ReadId(Wire.value(QLatin1String("i")));
  if (Wire.contains(QLatin1String("gone"))) {
    result.Gone = true;
    return result;
  }
  if (Wire.contains(QLatin1String("e"))) {
    result.Error = Wire.value(QLatin1String("e")).toString();
    return result;
  }
  if (!Wire.contains(QLatin1String("ok"))) {
    // A result with none of the three keys counts as an error, not as a success with an empty
    // value.
    result.Error = QStringLiteral("no answer");
    return result;
  }
  result.Ok = true;
  result.Table = ReadTable(Wire.value(QLatin1String("o")));
  result.Value = ReadValue(Wire.value(QLatin1String("v")), result.Table);
  return result;
}

// Message is reset only once the payload has proved to be a JSON object. After a later false it
// may be partly filled, so its contents count only on true.
bool ParseMessage(const QString &Payload, TMessage &Message) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(Payload.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) {
    return false;
  }
  const QJsonObject o = document.object();
  const QString type = o.value(QLatin1String("t")).toString();
  Message = TMessage();
  Message.Top = o.value(QLatin1String("top")).toBool();
  if (type == QLatin1String("c") || type == QLatin1String("e")) {
    Message.Type = type == QLatin1String("c") ? TMessage::mtCall : TMessage::mtEvent;
    if (!o.value(QLatin1String("n")).isString()) {
      return false;
    }
    Message.Name = o.value(QLatin1String("n")).toString();
    // The table must come before the arguments, which all resolve against it.
    Message.Table = ReadTable(o.value(QLatin1String("o")));
    const QJsonArray args = o.value(QLatin1String("a")).toArray();
    Message.Args.reserve(args.size());
    for (const QJsonValue &a : args) {
      Message.Args.append(ReadValue(a, Message.Table));
    }
    if (Message.Type == TMessage::mtCall) {
      ReadHostReleases(o, Message);
    }
    return true;
  }
  if (type == QLatin1String("h")) {
    Message.Type = TMessage::mtHostUse;
    Message.Host = ReadId(o.value(QLatin1String("h")));
    const QString use = o.value(QLatin1String("k")).toString();
    // ReadId gives 0 for a malformed handle, so this test refuses that as well as negative ones.
    if (Message.Host <= 0 || !o.value(QLatin1String("n")).isString()) {
      return false;
    }
    if (use == QLatin1String("m")) {
      Message.Use = TMessage::huMethod;
    } else if (use == QLatin1String("g")) {
      Message.Use = TMessage::huGet;
    } else if (use == QLatin1String("p")) {
      Message.Use = TMessage::huPut;
    } else {
      return false;
    }
    Message.Name = o.value(QLatin1String("n")).toString();
    Message.Table = ReadTable(o.value(QLatin1String("o")));
    for (const QJsonValue &a : o.value(QLatin1String("a")).toArray()) {
      Message.Args.append(ReadValue(a, Message.Table));
    }
    // Resolved against the arguments' table; Null when the key is absent.
    Message.Wrapper = ReadValue(o.value(QLatin1String("s")), Message.Table);
    ReadHostReleases(o, Message);
    return true;
  }
  if (type == QLatin1String("r")) {
    Message.Type = TMessage::mtResults;
    for (const QJsonValue &r : o.value(QLatin1String("r")).toArray()) {
      // Unlike arguments, each result brings a table of its own. An entry that is no object
      // becomes a "no answer" error with CallId 0.
      Message.Results.append(ParseResult(r.toObject()));
    }
    return true;
  }
  if (type == QLatin1String("n")) {
    Message.Type = TMessage::mtNewDocument;
    Message.Url = o.value(QLatin1String("u")).toString();
    return true;
  }
  if (type == QLatin1String("l")) {
    Message.Type = TMessage::mtLoad;
    Message.Url = o.value(QLatin1String("u")).toString();
    return true;
  }
  return false;
}

// Not a mirror of ReadValue: arrays and snapshots go out under the keys a and j, which ReadValue
// does not know and would read as Null. Depth grows by one per nested array or snapshot, and the
// limit ends the recursion with null.
QJsonValue WriteValue(const Variant &Value, const TObjectIdOf &ObjectId, int Depth) {
  if (Depth > MaxWriteDepth) {
    return QJsonValue(QJsonValue::Null);
  }
  switch (Value.Kind()) {
    case Variant::vkEmpty:
      return QJsonObject{{QStringLiteral("u"), 1}};
    case Variant::vkNull:
      return QJsonValue(QJsonValue::Null);
    case Variant::vkInteger:
      return QJsonValue(Value.AsInteger());
    case Variant::vkInt64:
      // Numbers in scripts are doubles, exact for whole numbers up to 2^53.
      return QJsonValue(static_cast<double>(Value.AsInt64()));
    case Variant::vkDouble: {
      const double d = Value.AsDouble();
      // JSON has no form for these, so they go out as the text under n that ReadValue understands.
      if (!std::isfinite(d)) {
        return QJsonObject{{QStringLiteral("n"), std::isnan(d) ? QStringLiteral("NaN")
                                                 : d > 0       ? QStringLiteral("Infinity")
                                                               : QStringLiteral("-Infinity")}};
      }
      return QJsonValue(d);
    }
    case Variant::vkBoolean:
      return QJsonValue(Value.AsBoolean());
    case Variant::vkDate: {
      const double ms = MsFromDate(Value.ToDate());
      if (std::isnan(ms)) {
        return QJsonValue(QJsonValue::Null);
      }
      return QJsonObject{{QStringLiteral("d"), ms}};
    }
    case Variant::vkString:
    case Variant::vkAnsiString:
      return QJsonValue(Value.ToString());
    case Variant::vkArray: {
      QJsonArray items;
      for (const Variant &item : Value.ToList()) {
        items.append(WriteValue(item, ObjectId, Depth + 1));
      }
      return QJsonObject{{QStringLiteral("a"), items}};
    }
    case Variant::vkDispatch:
      break;
  }
  const TDispatchRef dispatch = Value.ToDispatch();
  if (const TPageObjectRef page = std::dynamic_pointer_cast<TPageObject>(dispatch)) {
    // The callback decides which id the receiver knows the object by; 0, or no callback at all,
    // sends null.
    const qint64 id = ObjectId ? ObjectId(page) : 0;
    if (id == 0) {
      return QJsonValue(QJsonValue::Null);
    }
    return QJsonObject{{QStringLiteral("o"), static_cast<double>(id)}};
  }
  // Snapshots are copied by value, as name and value pairs, so member order is kept. An empty
  // dispatch fails both casts and ends as null below.
  if (const auto *snapshot = dynamic_cast<const TJSObject *>(dispatch.get())) {
    QJsonArray members;
    for (const TJSObject::TMember &m : snapshot->Members()) {
      members.append(QJsonArray{m.Name, WriteValue(m.Value, ObjectId, Depth + 1)});
    }
    return QJsonObject{{QStringLiteral("j"), members}};
  }
  return QJsonValue(QJsonValue::Null);
}

QJsonValue WriteHostHandle(qint64 Id, const QString &ClassName, const QList<THostMember> &Members) {
  QJsonArray members;
  for (const THostMember &m : Members) {
    members.append(QJsonArray{m.Name, QString(QLatin1Char(m.Kind))});
  }
  return QJsonObject{
      {QStringLiteral("h"), static_cast<double>(Id)}, {QStringLiteral("c"), ClassName}, {QStringLiteral("m"), members}};
}

// The mark goes in front even of an empty text, so the answer is never an empty string.
QString TextAnswer(const QString &Text) {
  QString answer;
  answer.reserve(Text.size() + 1);
  answer.append(QChar(TextAnswerMark));
  answer.append(Text);
  return answer;
}

QString JsStringLiteral(const QString &Text) {
  return QLatin1Char('"') + EscapeJsString(Text) + QLatin1Char('"');
}

QString ScriptLiteral(const QJsonValue &Value) {
  switch (Value.type()) {
    case QJsonValue::String:
      return JsStringLiteral(Value.toString());
    case QJsonValue::Bool:
      return Value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
      const double number = Value.toDouble();
      // 17 significant digits bring a double back unchanged: 0.1 is written as
      // 0.10000000000000001.
      return std::isfinite(number) ? QString::number(number, 'g', 17) : QStringLiteral("null");
    }
    // Arrays and objects go in as a quoted JSON text that the script parses, not as source. They
    // are thus encoded twice, first as JSON and then as a string literal; leaving out the second
    // step would let their text be read as script.
    case QJsonValue::Array:
      return QStringLiteral("JSON.parse(") +
             JsStringLiteral(QString::fromUtf8(QJsonDocument(Value.toArray()).toJson(QJsonDocument::Compact))) +
             QLatin1Char(')');
    case QJsonValue::Object:
      return QStringLiteral("JSON.parse(") +
             JsStringLiteral(QString::fromUtf8(QJsonDocument(Value.toObject()).toJson(QJsonDocument::Compact))) +
             QLatin1Char(')');
    // Null and Undefined both end here.
    default:
      return QStringLiteral("null");
  }
}

}  // namespace QdWire
