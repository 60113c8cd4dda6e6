// Reads arbitrary text as a page's channel text and as a message payload:
// the header split, the message and its object table, results, and the
// values written back for a page. Every object a member or an argument
// refers to is in the table, and plain values survive the trip to the page
// and back with their kind. As JSON a page sent, its value as the program
// reads it holds no member of the name left out, at any depth.
// Links: quenda_shell_web
#include <QJsonDocument>
#include <QString>
#include <cstdint>

#include "common/uGlobalJS.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebWire.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

void CheckValue(const QdWire::TValue &value, const QdWire::TObjectTable &table) {
  if (value.ObjectId != 0) {
    Check(table.contains(value.ObjectId));
    return;
  }
  const QJsonValue wire = QdWire::WriteValue(value.Value, QdWire::TObjectIdOf());
  const QdWire::TValue back = QdWire::ReadValue(wire, QdWire::TObjectTable());
  Check(back.ObjectId == 0);
  if (value.Value.Kind() != Variant::vkDate) {  // dates round to the millisecond
    Check(back.Value.Kind() == value.Value.Kind());
  }
}

void CheckMessage(const QString &payload) {
  QdWire::TMessage message;
  if (!QdWire::ParseMessage(payload, message)) {
    return;
  }
  for (auto it = message.Table.constBegin(); it != message.Table.constEnd(); ++it) {
    for (const QdWire::TMember &m : it->Members) {
      Check(m.ObjectId == 0 || message.Table.contains(m.ObjectId));
    }
  }
  for (const QdWire::TValue &a : message.Args) {
    CheckValue(a, message.Table);
  }
  for (const QdWire::TMessage::TResult &r : message.Results) {
    if (r.Ok) {
      CheckValue(r.Value, r.Table);
    }
  }
  // A use of a program object: its handle and the page's wrapper.
  if (message.Type == QdWire::TMessage::mtHostUse) {
    Check(message.Host > 0);
    CheckValue(message.Wrapper, message.Table);
  }
  Check(message.HostReleases.size() <= 4096);
  for (const qint64 id : message.HostReleases) {
    Check(id > 0);
  }
}

// The member the window proxies leave out of what a page sends.
const QString Dropped = QStringLiteral("__qdWindowProxy");

// Depth counts from the top: PageValue cuts what lies deeper than the wire.
void CheckPageValue(const Variant &value, int depth) {
  Check(depth <= QdWire::MaxWriteDepth + 1);
  if (value.IsArray()) {
    for (const Variant &item : value.ToList()) {
      CheckPageValue(item, depth + 1);
    }
  } else if (value.IsDispatch()) {
    const auto object = std::dynamic_pointer_cast<TJSObject>(value.ToDispatch());
    Check(object != nullptr);
    for (const TJSObject::TMember &m : object->Members()) {
      Check(m.Name != Dropped);
      CheckPageValue(m.Value, depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  QdWire::THeader header;
  QString payload;
  if (QdWire::SplitChannelText(text, header, payload)) {
    Check(header.FrameKey.size() == QdWire::FrameKeyLength);
    Check(header.ProgramWorld == (header.Secret.size() == QdWire::SecretLength));
    CheckMessage(payload);
  }
  CheckMessage(text);
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  if (document.isArray() || document.isObject()) {
    const QVariant sent =
        document.isArray() ? QVariant(document.array().toVariantList()) : QVariant(document.object().toVariantMap());
    CheckPageValue(PageValue(sent, Dropped), 0);
  }
  if (document.isObject()) {
    const QdWire::TMessage::TResult r = QdWire::ParseResult(document.object());
    if (r.Ok) {
      CheckValue(r.Value, r.Table);
    }
  }
  return 0;
}
