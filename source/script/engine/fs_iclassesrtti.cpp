// The basic classes of scripts (see fs_iclassesrtti.h): the module, the
// objects that belong to script threads, and the object, list, string-list
// and component classes. Streams and XML are registered by
// fs_iclassesrttixml.cpp.
#include "script/engine/fs_iclassesrtti.h"

#include <QSet>
#include <map>
#include <memory>
#include <mutex>

#include "script/engine/fs_iclassesrttiargs.h"

// ---- objects of script threads ----

namespace {

std::mutex gProtectedLock;
QSet<int> &ProtectedHandles() {
  static auto *handles = new QSet<int>;  // outlives every static object
  return *handles;
}

}  // namespace

void fsAdoptScriptObject(TObject *object) {
  HandleTable::Adopt(object);
}

bool fsFreeScriptObject(int handle) {
  TObjectRef object = HandleTable::Lookup(handle);
  if (!object) {
    return false;  // nil, or gone already
  }
  if (fsIsProtectedScriptObject(object.get())) {
    throw EInvalidPointer(QStringLiteral("Invalid pointer operation"));
  }
  // Unregistered first; it goes when no call uses it any more (its
  // destructor takes it out of an owner it has).
  object.reset();
  return HandleTable::Free(handle);
}

void fsFreeScriptObjects() {
  HandleTable::FreeAdopted();
}

int fsScriptObjectCount() {
  return HandleTable::AdoptedCount();
}

void fsProtectScriptObject(const TObject *object) {
  std::lock_guard<std::mutex> lock(gProtectedLock);
  QSet<int> &handles = ProtectedHandles();
  // Owners freed without a word leave their handles behind: prune them once
  // the set has doubled.
  static qsizetype pruneAt = 1024;
  if (handles.size() >= pruneAt) {
    handles.removeIf([](int handle) { return !HandleTable::Lookup(handle); });
    pruneAt = std::max<qsizetype>(1024, handles.size() * 2);
  }
  handles.insert(object->Handle());
}

void fsUnprotectScriptObject(const TObject *object) {
  std::lock_guard<std::mutex> lock(gProtectedLock);
  ProtectedHandles().remove(object->Handle());
}

bool fsIsProtectedScriptObject(const TObject *object) {
  std::lock_guard<std::mutex> lock(gProtectedLock);
  return ProtectedHandles().contains(object->Handle());
}

namespace fs_iclassesrtti {

TObject *NewScriptObject(TfsMethodCall &call) {
  TfsClassVariable *target = call.TargetClass();
  TObject *object = target ? target->NewInstance() : nullptr;
  if (!object) {
    throw EAbstractError(QStringLiteral("Abstract Error"));
  }
  return object;
}

Variant AdoptResult(TObject *object) {
  fsAdoptScriptObject(object);
  return HandleResult(object);
}

namespace {

// ---- TObject, TPersistent ----

Variant ObjectCreate(TfsMethodCall &c) {
  return AdoptResult(NewScriptObject(c));
}

Variant ObjectFree(TfsMethodCall &c) {
  fsFreeScriptObject(c.Instance());
  return Variant();
}

Variant ObjectClassName(TfsMethodCall &c) {
  return Variant(c.InstanceAs<TObject>()->ClassName());
}

Variant PersistentAssign(TfsMethodCall &c) {
  auto *self = c.InstanceAs<TPersistent>();
  const int handle = HandleOf(c.GetParamValue(0));
  if (handle == 0) {
    self->AssignError(nullptr);
  }
  TObjectRef kept = HandleTable::Lookup(handle);
  TObject *source = kept.get();
  if (!source) {
    RaiseInvalidObject();
  }
  auto *persistent = dynamic_cast<TPersistent *>(source);
  if (!persistent) {
    self->AssignError(source);
  }
  self->Assign(persistent);
  return Variant();
}

void RegisterObjects(TfsScript *s) {
  if (TfsClassVariable *cls = s->AddClass(fsClassOf<TObject>(QStringLiteral("TObject")), QString())) {
    cls->AddConstructor(QStringLiteral("constructor Create"), ObjectCreate);
    cls->AddMethod(QStringLiteral("procedure Free"), ObjectFree);
    cls->AddMethod(QStringLiteral("function ClassName: String"), ObjectClassName);
  }
  if (TfsClassVariable *cls =
          s->AddClass(fsClassOf<TPersistent>(QStringLiteral("TPersistent")), QStringLiteral("TObject"))) {
    cls->AddMethod(QStringLiteral("procedure Assign(Source: TPersistent)"), PersistentAssign);
  }
  s->AddClass(fsClassOf<TCollectionItem>(QStringLiteral("TCollectionItem")), QStringLiteral("TPersistent"));
  if (TfsClassVariable *cls =
          s->AddClass(fsClassOf<TCollection>(QStringLiteral("TCollection")), QStringLiteral("TPersistent"))) {
    cls->AddMethod(QStringLiteral("procedure Clear"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TCollection>()->Clear();
      return Variant();
    });
    cls->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"),
                     [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TCollection>()->Count()); });
    cls->AddDefaultProperty(
        QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TCollectionItem"),
        [](TfsMethodCall &c) -> Variant {
          return HandleResult(c.InstanceAs<TCollection>()->Items(c.GetParamValue(0).ToInt()));
        },
        true);
  }
}

// ---- TList ----

void RegisterList(TfsScript *s) {
  TfsClassVariable *cls = s->AddClass(fsClassOf<TList>(QStringLiteral("TList")), QStringLiteral("TObject"));
  if (!cls) {
    return;
  }
  cls->AddMethod(QStringLiteral("function Add(Item: TObject): Integer"), [](TfsMethodCall &c) -> Variant {
    return Variant(c.InstanceAs<TList>()->Add(HandleOf(c.GetParamValue(0))));
  });
  cls->AddMethod(QStringLiteral("procedure Clear"), [](TfsMethodCall &c) -> Variant {
    c.InstanceAs<TList>()->Clear();
    return Variant();
  });
  cls->AddMethod(QStringLiteral("procedure Delete(Index: Integer)"), [](TfsMethodCall &c) -> Variant {
    c.InstanceAs<TList>()->Delete(c.GetParamValue(0).ToInt());
    return Variant();
  });
  cls->AddMethod(QStringLiteral("function IndexOf(Item: TObject): Integer"), [](TfsMethodCall &c) -> Variant {
    return Variant(c.InstanceAs<TList>()->IndexOf(HandleOf(c.GetParamValue(0))));
  });
  cls->AddMethod(QStringLiteral("procedure Insert(Index: Integer; Item: TObject)"), [](TfsMethodCall &c) -> Variant {
    c.InstanceAs<TList>()->Insert(c.GetParamValue(0).ToInt(), HandleOf(c.GetParamValue(1)));
    return Variant();
  });
  cls->AddMethod(QStringLiteral("function Remove(Item: TObject): Integer"), [](TfsMethodCall &c) -> Variant {
    return Variant(c.InstanceAs<TList>()->Remove(HandleOf(c.GetParamValue(0))));
  });
  cls->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"),
                   [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TList>()->Count()); });
  cls->AddDefaultProperty(QStringLiteral("Items"), QStringLiteral("Integer"), QStringLiteral("TObject"),
                          [](TfsMethodCall &c) -> Variant {
                            auto *list = c.InstanceAs<TList>();
                            const int index = c.GetParamValue(0).ToInt();
                            if (IsSet(c)) {
                              list->SetItems(index, HandleOf(Assigned(c)));
                              return Variant();
                            }
                            return Variant(list->Items(index));
                          });
}

// ---- TStrings, TStringList ----

void RegisterStrings(TfsScript *s) {
  TfsClassVariable *cls = s->AddClass(Abstract(QStringLiteral("TStrings")), QStringLiteral("TPersistent"));
  if (cls) {
    cls->AddMethod(QStringLiteral("function Add(const S: string): Integer"),
                   [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TStrings>()->Add(Text(c, 0))); });
    cls->AddMethod(QStringLiteral("function AddObject(const S: string; AObject: TObject): Integer"),
                   [](TfsMethodCall &c) -> Variant {
                     return Variant(c.InstanceAs<TStrings>()->AddObject(Text(c, 0), HandleOf(c.GetParamValue(1))));
                   });
    cls->AddMethod(QStringLiteral("procedure Clear"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TStrings>()->Clear();
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure Delete(Index: Integer)"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TStrings>()->Delete(c.GetParamValue(0).ToInt());
      return Variant();
    });
    cls->AddMethod(QStringLiteral("function IndexOf(const S: string): Integer"),
                   [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TStrings>()->IndexOf(Text(c, 0))); });
    cls->AddMethod(
        QStringLiteral("function IndexOfName(const Name: string): Integer"),
        [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TStrings>()->IndexOfName(Text(c, 0))); });
    cls->AddMethod(QStringLiteral("function IndexOfObject(AObject: TObject): Integer"),
                   [](TfsMethodCall &c) -> Variant {
                     return Variant(c.InstanceAs<TStrings>()->IndexOfObject(HandleOf(c.GetParamValue(0))));
                   });
    cls->AddMethod(QStringLiteral("procedure Insert(Index: Integer; const S: string)"),
                   [](TfsMethodCall &c) -> Variant {
                     c.InstanceAs<TStrings>()->Insert(c.GetParamValue(0).ToInt(), Text(c, 1));
                     return Variant();
                   });
    cls->AddMethod(QStringLiteral("procedure InsertObject(Index: Integer; const S: string; AObject: TObject)"),
                   [](TfsMethodCall &c) -> Variant {
                     c.InstanceAs<TStrings>()->InsertObject(c.GetParamValue(0).ToInt(), Text(c, 1),
                                                            HandleOf(c.GetParamValue(2)));
                     return Variant();
                   });
    cls->AddMethod(QStringLiteral("procedure LoadFromFile(const FileName: string)"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TStrings>()->LoadFromFile(Text(c, 0));
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure LoadFromStream(Stream: TStream)"), [](TfsMethodCall &c) -> Variant {
      auto *self = c.InstanceAs<TStrings>();
      self->LoadFromStream(ObjectArg<TStream>(c, 0));
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure SaveToFile(const FileName: string)"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TStrings>()->SaveToFile(Text(c, 0));
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure Move(CurIndex, NewIndex: Integer)"), [](TfsMethodCall &c) -> Variant {
      c.InstanceAs<TStrings>()->Move(c.GetParamValue(0).ToInt(), c.GetParamValue(1).ToInt());
      return Variant();
    });
    cls->AddMethod(QStringLiteral("procedure SaveToStream(Stream: TStream)"), [](TfsMethodCall &c) -> Variant {
      auto *self = c.InstanceAs<TStrings>();
      self->SaveToStream(ObjectArg<TStream>(c, 0));
      return Variant();
    });
    cls->AddProperty(
        QStringLiteral("CommaText"), QStringLiteral("string"),
        [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TStrings>()->CommaText()); },
        [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TStrings>()->SetCommaText(VarToStr(v)); });
    cls->AddProperty(QStringLiteral("Count"), QStringLiteral("Integer"),
                     [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TStrings>()->Count()); });
    cls->AddProperty(
        QStringLiteral("Text"), QStringLiteral("string"),
        [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TStrings>()->Text()); },
        [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TStrings>()->SetText(VarToStr(v)); });
    cls->AddIndexProperty(
        QStringLiteral("Names"), QStringLiteral("Integer"), QStringLiteral("string"),
        [](TfsMethodCall &c) -> Variant {
          return Variant(c.InstanceAs<TStrings>()->Names(c.GetParamValue(0).ToInt()));
        },
        true);
    cls->AddIndexProperty(QStringLiteral("Objects"), QStringLiteral("Integer"), QStringLiteral("TObject"),
                          [](TfsMethodCall &c) -> Variant {
                            auto *self = c.InstanceAs<TStrings>();
                            const int index = c.GetParamValue(0).ToInt();
                            if (IsSet(c)) {
                              self->SetObjects(index, HandleOf(Assigned(c)));
                              return Variant();
                            }
                            return Variant(self->Objects(index));
                          });
    cls->AddIndexProperty(QStringLiteral("Values"), QStringLiteral("String"), QStringLiteral("string"),
                          [](TfsMethodCall &c) -> Variant {
                            auto *self = c.InstanceAs<TStrings>();
                            if (IsSet(c)) {
                              self->SetValues(Text(c, 0), VarToStr(Assigned(c)));
                              return Variant();
                            }
                            return Variant(self->Values(Text(c, 0)));
                          });
    cls->AddDefaultProperty(QStringLiteral("Strings"), QStringLiteral("Integer"), QStringLiteral("string"),
                            [](TfsMethodCall &c) -> Variant {
                              auto *self = c.InstanceAs<TStrings>();
                              const int index = c.GetParamValue(0).ToInt();
                              if (IsSet(c)) {
                                self->SetStrings(index, VarToStr(Assigned(c)));
                                return Variant();
                              }
                              return Variant(self->Strings(index));
                            });
  }
  cls = s->AddClass(fsClassOf<TStringList>(QStringLiteral("TStringList")), QStringLiteral("TStrings"));
  if (!cls) {
    return;
  }
  cls->AddMethod(QStringLiteral("function Find(s: String; var Index: Integer): Boolean"),
                 [](TfsMethodCall &c) -> Variant {
                   int index = 0;
                   const bool found = c.InstanceAs<TStringList>()->Find(Text(c, 0), index);
                   c.SetParamValue(1, Variant(index));
                   return Variant(found);
                 });
  cls->AddMethod(QStringLiteral("procedure Sort"), [](TfsMethodCall &c) -> Variant {
    c.InstanceAs<TStringList>()->Sort();
    return Variant();
  });
  cls->AddProperty(
      QStringLiteral("Duplicates"), QStringLiteral("TDuplicates"),
      [](TfsMethodCall &c) -> Variant { return Variant(static_cast<int>(c.InstanceAs<TStringList>()->Duplicates())); },
      [](TfsMethodCall &c, const Variant &v) {
        const int value = v.ToInt();
        if (value < dupIgnore || value > dupError) {
          throw ERangeError(fsconst::SRangeError);
        }
        c.InstanceAs<TStringList>()->SetDuplicates(static_cast<TDuplicates>(value));
      });
  cls->AddProperty(
      QStringLiteral("Sorted"), QStringLiteral("Boolean"),
      [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TStringList>()->Sorted()); },
      [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TStringList>()->SetSorted(v.ToBool()); });
}

// ---- TComponent ----

void RegisterComponent(TfsScript *s) {
  TfsClassVariable *cls =
      s->AddClass(fsClassOf<TComponent>(QStringLiteral("TComponent")), QStringLiteral("TPersistent"));
  if (!cls) {
    return;
  }
  cls->AddConstructor(QStringLiteral("constructor Create(AOwner: TComponent)"), [](TfsMethodCall &c) -> Variant {
    TComponent *owner = ObjectArg<TComponent>(c, 0, true);
    std::unique_ptr<TObject> object(NewScriptObject(c));
    auto *component = dynamic_cast<TComponent *>(object.get());
    if (!component) {
      RaiseInvalidObject();
    }
    component->SetOwner(owner);
    return AdoptResult(object.release());
  });
  cls->AddProperty(QStringLiteral("Owner"), QStringLiteral("TComponent"),
                   [](TfsMethodCall &c) -> Variant { return HandleResult(c.InstanceAs<TComponent>()->Owner()); });
  // The published properties.
  cls->AddProperty(
      QStringLiteral("Name"), QStringLiteral("String"),
      [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TComponent>()->Name); },
      [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TComponent>()->Name = VarToStr(v); });
  cls->AddProperty(
      QStringLiteral("Tag"), QStringLiteral("Integer"),
      [](TfsMethodCall &c) -> Variant { return Variant(c.InstanceAs<TComponent>()->Tag); },
      [](TfsMethodCall &c, const Variant &v) { c.InstanceAs<TComponent>()->Tag = v.ToInt(); });
}

struct TIntConst {
  const char *Name;
  int Value;
};

const TIntConst kConstants[] = {
    {"fmCreate", fsFileModes::fmCreate},
    {"fmOpenRead", fsFileModes::fmOpenRead},
    {"fmOpenWrite", fsFileModes::fmOpenWrite},
    {"fmOpenReadWrite", fsFileModes::fmOpenReadWrite},
    {"fmShareExclusive", fsFileModes::fmShareExclusive},
    {"fmShareDenyWrite", fsFileModes::fmShareDenyWrite},
    {"fmShareDenyNone", fsFileModes::fmShareDenyNone},
    {"soFromBeginning", soFromBeginning},
    {"soFromCurrent", soFromCurrent},
    {"soFromEnd", soFromEnd},
};

}  // namespace

TFunctions::TFunctions(TfsScript *script) : TfsRTTIModule(script) {
  for (const TIntConst &c : kConstants) {
    script->AddConst(QLatin1String(c.Name), QStringLiteral("Integer"), Variant(c.Value));
  }
  script->AddEnum(QStringLiteral("TDuplicates"), QStringLiteral("dupIgnore, dupAccept, dupError"));
  script->AddEnum(QStringLiteral("TPrinterOrientation"), QStringLiteral("poPortrait, poLandscape"));
  RegisterObjects(script);
  RegisterList(script);
  RegisterStrings(script);
  RegisterStreams(script);
  RegisterComponent(script);
  RegisterXML(script);
}

}  // namespace fs_iclassesrtti
