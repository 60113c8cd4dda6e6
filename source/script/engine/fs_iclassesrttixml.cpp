// The stream classes and the XML item and document of scripts (the rest of
// the basic classes is in fs_iclassesrtti.cpp).
#include <memory>

#include "script/engine/fs_iclassesrtti.h"
#include "script/engine/fs_iclassesrttiargs.h"
#include "script/engine/fs_ipathpolicy.h"
#include "script/engine/fs_isysrtti.h"
#include "script/engine/fs_xml.h"

namespace fs_iclassesrtti {

namespace {

Variant Create(TfsMethodCall &c) {
  return AdoptResult(NewScriptObject(c));
}

// ---- TStream ----

// Read: the bytes become the UTF-16 storage of the buffer text, two to a
// character; an odd last byte fills the low half of the last character.
Variant StreamRead(TfsMethodCall &c) {
  auto *self = c.InstanceAs<TStream>();
  const qint64 count = std::max<qint64>(0, c.GetParamValue(1).ToInt64());
  const qint64 rest = std::max<qint64>(0, self->Size() - self->Position());
  const qint64 n = std::min(count, rest);
  if (n > fsMaxScriptText * 2) {
    fsRaiseOutOfMemory();
  }
  QByteArray bytes(static_cast<qsizetype>(n), Qt::Uninitialized);
  const qint64 got = std::max<qint64>(0, self->Read(bytes.data(), n));
  QString buffer(static_cast<qsizetype>((got + 1) / 2), Qt::Uninitialized);
  for (qint64 k = 0; k < got; k += 2) {
    const char16_t low = static_cast<unsigned char>(bytes.at(static_cast<qsizetype>(k)));
    const char16_t high = k + 1 < got ? static_cast<unsigned char>(bytes.at(static_cast<qsizetype>(k + 1))) : 0;
    buffer[static_cast<qsizetype>(k / 2)] = QChar(static_cast<char16_t>(low | (high << 8)));
  }
  c.SetParamValue(0, Variant(buffer));
  return Int64Result(got);
}

// Write: at most the text's own storage, however large Count is.
Variant StreamWrite(TfsMethodCall &c) {
  auto *self = c.InstanceAs<TStream>();
  const QString text = Text(c, 0);
  const qint64 count = std::clamp<qint64>(c.GetParamValue(1).ToInt64(), 0, qint64(text.size()) * 2);
  QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
  for (qint64 k = 0; k < count; ++k) {
    const char16_t unit = text.at(static_cast<qsizetype>(k / 2)).unicode();
    bytes[static_cast<qsizetype>(k)] = static_cast<char>(k % 2 ? unit >> 8 : unit & 0xFF);
  }
  return Int64Result(self->Write(bytes.constData(), count));
}

void RegisterStreamClasses(TfsScript *s) {
  TfsClassVariable *cls = s->AddClass(Abstract(QStringLiteral("TStream")), QStringLiteral("TObject"));
  if (cls) {
    cls->AddMethod(QStringLiteral("function Read(var Buffer: string; Count: Longint): Longint"), StreamRead);
    cls->AddMethod(QStringLiteral("function Write(Buffer: string; Count: Longint): Longint"), StreamWrite);
    cls->AddMethod(
        QStringLiteral("function Seek(Offset: Longint; Origin: Word): Longint"), [](TfsMethodCall &c) -> Variant {
          return Int64Result(c.InstanceAs<TStream>()->Seek(c.GetParamValue(0).ToInt64(), c.GetParamValue(1).ToInt()));
        });
    cls->AddMethod(QStringLiteral("function CopyFrom(Source: TStream; Count: Longint): Longint"),
                   [](TfsMethodCall &c) -> Variant {
                     auto *self = c.InstanceAs<TStream>();
                     return Int64Result(self->CopyFrom(ObjectArg<TStream>(c, 0), c.GetParamValue(1).ToInt64()));
                   });
    cls->AddProperty(
        QStringLiteral("Position"), QStringLiteral("Longint"),
        [](TfsMethodCall &c) -> Variant { return Int64Result(c.InstanceAs<TStream>()->Position()); },
        [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TStream>()->SetPosition(v.ToInt64()); });
    cls->AddProperty(QStringLiteral("Size"), QStringLiteral("Longint"),
                     [](TfsMethodCall &c) -> Variant { return Int64Result(c.InstanceAs<TStream>()->Size()); });
  }
  cls = s->AddClass(fsClassOf<TFileStream>(QStringLiteral("TFileStream")), QStringLiteral("TStream"));
  if (cls) {
    cls->AddConstructor(
        QStringLiteral("constructor Create(Filename: String; Mode: Word)"), [](TfsMethodCall &c) -> Variant {
          const int mode = c.GetParamValue(1).ToInt();
          const bool writes = (mode & fsFileModes::fmCreate) == fsFileModes::fmCreate || (mode & 3) != 0;
          const QString path = fsScriptPath(Text(c, 0), writes ? TfsPathAccess::Write : TfsPathAccess::Read);
          std::unique_ptr<TObject> object(NewScriptObject(c));
          auto *stream = dynamic_cast<TFileStream *>(object.get());
          if (!stream) {
            RaiseInvalidObject();
          }
          stream->Open(path, mode);
          return AdoptResult(object.release());
        });
  }
  cls = s->AddClass(fsClassOf<TMemoryStream>(QStringLiteral("TMemoryStream")), QStringLiteral("TStream"));
  if (cls) {
    cls->AddMethod(QStringLiteral("procedure Clear"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TMemoryStream>()->Clear();
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure LoadFromStream(Stream: TStream)"), [](TfsMethodCall &c) -> Variant {
      auto *self = c.InstanceAs<TMemoryStream>();
      self->LoadFromStream(ObjectArg<TStream>(c, 0));
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure LoadFromFile(Filename: String)"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TMemoryStream>()->LoadFromFile(Text(c, 0));
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), [](TfsMethodCall &c) -> Variant {
      auto *self = c.InstanceAs<TMemoryStream>();
      self->SaveToStream(ObjectArg<TStream>(c, 0));
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure SaveToFile(Filename: String)"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TMemoryStream>()->SaveToFile(Text(c, 0));
      return Variant();
    });
  }
}

// ---- TfsXMLItem, TfsXMLDocument ----

// The root item of a document belongs to the document: it can neither be
// freed nor moved into another tree.
TfsXMLItem *AttachableItem(const TfsMethodCall &c, int i) {
  TfsXMLItem *item = ObjectArg<TfsXMLItem>(c, i);
  if (fsIsProtectedScriptObject(item)) {
    throw EInvalidOperation(QStringLiteral("Cannot move the root item of a document"));
  }
  return item;
}

TfsXMLItem *DocumentRoot(TfsXMLDocument *document) {
  TfsXMLItem *root = document->Root();
  fsProtectScriptObject(root);
  return root;
}

void RegisterXMLItem(TfsScript *s) {
  TfsClassVariable *cls = s->AddClass(fsClassOf<TfsXMLItem>(QStringLiteral("TfsXMLItem")), QStringLiteral("TObject"));
  if (!cls) {
    return;
  }
  cls->AddConstructor(QStringLiteral("constructor Create"), Create);
  cls->AddMethod(QStringLiteral("procedure AddItem(Item: TfsXMLItem)"), [](TfsMethodCall &c) -> Variant {
    auto *self = c.InstanceAs<TfsXMLItem>();
    self->AddItem(AttachableItem(c, 0));
    return Variant();
  });
  cls->AddMethod(QStringLiteral("procedure Clear"), [](TfsMethodCall &c) -> Variant {
    c.InstanceAs<TfsXMLItem>()->Clear();
    return Variant();
  });
  cls->AddMethod(QStringLiteral("procedure InsertItem(Index: Integer; Item: TfsXMLItem)"),
                 [](TfsMethodCall &c) -> Variant {
                   auto *self = c.InstanceAs<TfsXMLItem>();
                   self->InsertItem(c.GetParamValue(0).ToInt(), AttachableItem(c, 1));
                   return Variant();
                 });
  cls->AddMethod(QStringLiteral("function Add: TfsXMLItem"),
                 [](TfsMethodCall &c) -> Variant { return HandleResult(c.InstanceAs<TfsXMLItem>()->Add()); });
  cls->AddMethod(QStringLiteral("function Find(const Name: String): Integer"),
                 [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TfsXMLItem>()->Find(Text(c, 0))); });
  cls->AddMethod(QStringLiteral("function FindItem(const Name: String): TfsXMLItem"), [](TfsMethodCall &c) -> Variant {
    return HandleResult(c.InstanceAs<TfsXMLItem>()->FindItem(Text(c, 0)));
  });
  cls->AddMethod(QStringLiteral("function Root: TfsXMLItem"),
                 [](TfsMethodCall &c) -> Variant { return HandleResult(c.InstanceAs<TfsXMLItem>()->Root()); });
  cls->AddProperty(
      QStringLiteral("Data"), QStringLiteral("Integer"),
      [](TfsMethodCall &c) -> Variant { return Int64Result(c.InstanceAs<TfsXMLItem>()->Data()); },
      [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TfsXMLItem>()->SetData(v.ToInt()); });
  cls->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TfsXMLItem>()->Count()); });
  cls->AddProperty(
      QStringLiteral("Name"), QStringLiteral("String"),
      [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TfsXMLItem>()->Name()); },
      [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TfsXMLItem>()->SetName(VarToStr(v)); });
  cls->AddProperty(QStringLiteral("Parent"), QStringLiteral("TfsXMLItem"),
                   [](TfsMethodCall &c) -> Variant { return HandleResult(c.InstanceAs<TfsXMLItem>()->Parent()); });
  cls->AddProperty(
      QStringLiteral("Text"), QStringLiteral("String"),
      [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TfsXMLItem>()->Text()); },
      [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TfsXMLItem>()->SetText(VarToStr(v)); });
  cls->AddDefaultProperty(
      QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TfsXMLItem"),
      [](TfsMethodCall &c) -> Variant {
        return HandleResult(c.InstanceAs<TfsXMLItem>()->Items(c.GetParamValue(0).ToInt()));
      },
      true);
  cls->AddIndexProperty(QStringLiteral("Prop"), QStringLiteral("String"), QStringLiteral("String"),
                        [](TfsMethodCall &c) -> Variant {
                          auto *self = c.InstanceAs<TfsXMLItem>();
                          if (IsSet(c)) {
                            self->SetProp(Text(c, 0), VarToStr(Assigned(c)));
                            return Variant();
                          }
                          return Variant(self->Prop(Text(c, 0)));
                        });
}

void RegisterXMLDocument(TfsScript *s) {
  TfsClassVariable *cls =
      s->AddClass(fsClassOf<TfsXMLDocument>(QStringLiteral("TfsXMLDocument")), QStringLiteral("TObject"));
  if (!cls) {
    return;
  }
  cls->AddConstructor(QStringLiteral("constructor Create"), [](TfsMethodCall &c) -> Variant {
    TObject *object = NewScriptObject(c);
    if (auto *document = dynamic_cast<TfsXMLDocument *>(object)) {
      DocumentRoot(document);
    }
    return AdoptResult(object);
  });
  cls->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), [](TfsMethodCall &c) -> Variant {
    auto *self = c.InstanceAs<TfsXMLDocument>();
    TfsStreamDevice device(ObjectArg<TStream>(c, 0));
    self->SaveToStream(&device);
    if (device.WriteFailed()) {
      throw EWriteError(QStringLiteral("Stream write error"));
    }
    return Variant();
  });
  cls->AddMethod(QStringLiteral("procedure LoadFromStream(Stream: TStream)"), [](TfsMethodCall &c) -> Variant {
    auto *self = c.InstanceAs<TfsXMLDocument>();
    TfsStreamDevice device(ObjectArg<TStream>(c, 0));
    self->LoadFromStream(&device);
    return Variant();
  });
  cls->AddMethod(QStringLiteral("procedure SaveToFile(const FileName: String)"), [](TfsMethodCall &c) -> Variant {
    c.InstanceAs<TfsXMLDocument>()->SaveToFile(fsScriptPath(Text(c, 0), TfsPathAccess::Write));
    return Variant();
  });
  cls->AddMethod(QStringLiteral("procedure LoadFromFile(const FileName: String)"), [](TfsMethodCall &c) -> Variant {
    c.InstanceAs<TfsXMLDocument>()->LoadFromFile(fsScriptPath(Text(c, 0), TfsPathAccess::Read));
    return Variant();
  });
  cls->AddProperty(QStringLiteral("Root"), QStringLiteral("TfsXMLItem"), [](TfsMethodCall &c) -> Variant {
    return HandleResult(DocumentRoot(c.InstanceAs<TfsXMLDocument>()));
  });
}

}  // namespace

void RegisterStreams(TfsScript *script) {
  RegisterStreamClasses(script);
}

void RegisterXML(TfsScript *script) {
  RegisterXMLItem(script);
  RegisterXMLDocument(script);
}

}  // namespace fs_iclassesrtti
