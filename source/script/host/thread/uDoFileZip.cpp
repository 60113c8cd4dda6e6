// The script class TZipFile of script threads over the foundation's
// archive (uZipFile.h): unpacking keeps every entry inside its folder and
// checks every entry; an archive that was read only in part (damaged or
// cut) does not count as loaded. Paths go through the script path policy.
#include <QFileInfo>

#include "common/uZipFile.h"
#include "platform/uRtl.h"
#include "script/engine/fs_ipathpolicy.h"
#include "script/host/thread/uDoScriptHost.h"

namespace {

using doscripthost::Text;

TZipFile *Zip(const TfsMethodCall &call) {
  return call.InstanceAs<TZipFile>();
}

// A script's path, or empty when it is refused.
QString PathOf(const TfsMethodCall &call, int i, TfsPathAccess access) {
  QString path;
  return fsTryScriptPath(Text(call, i), access, path) ? path : QString();
}

// A member that gives false on any error.
TfsCallMethodEvent Guarded(bool (*work)(TfsMethodCall &call)) {
  return [work](TfsMethodCall &call) -> Variant {
    try {
      return Variant(work(call));
    } catch (const Exception &) {
      return Variant(false);
    }
  };
}

bool LoadFromFile(TfsMethodCall &call) {
  TZipFile *zip = Zip(call);
  const QString path = PathOf(call, 0, TfsPathAccess::Read);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    return false;
  }
  zip->LoadFromFile(path);
  return zip->Damage().isEmpty();
}

bool SaveToFile(TfsMethodCall &call) {
  TZipFile *zip = Zip(call);
  const QString path = PathOf(call, 0, TfsPathAccess::Write);
  if (path.isEmpty()) {
    return false;
  }
  zip->SaveToFile(path);
  return true;
}

bool Unpack(TfsMethodCall &call) {
  TZipFile *zip = Zip(call);
  const QString dir = PathOf(call, 0, TfsPathAccess::Write);
  return !dir.isEmpty() && zip->Unpack(dir, Text(call, 1));
}

bool AddFile(TfsMethodCall &call) {
  TZipFile *zip = Zip(call);
  const QString path = PathOf(call, 0, TfsPathAccess::Read);
  return !path.isEmpty() && zip->AddFile(path, Text(call, 1), call.GetParamValue(2).ToBool());
}

bool AddDir(TfsMethodCall &call) {
  TZipFile *zip = Zip(call);
  const QString path = PathOf(call, 0, TfsPathAccess::Read);
  return !path.isEmpty() && zip->AddDir(path, Text(call, 1), call.GetParamValue(2).ToBool(), Text(call, 3),
                                        call.GetParamValue(4).ToBool());
}

bool IsZip(TfsMethodCall &call) {
  const QString path = PathOf(call, 0, TfsPathAccess::Read);
  return !path.isEmpty() && IsZipFile(path);
}

}  // namespace

void TDoScriptHost::RegisterZipClass(TDoScript &, TfsScript *script) {
  TfsClassVariable *cls = script->AddClass(fsClassOf<TZipFile>(QStringLiteral("TZipFile")), QString());
  if (!cls) {
    return;
  }
  cls->AddProperty(QStringLiteral("filepath"), QStringLiteral("String"),
                   [](TfsMethodCall &call) -> Variant { return Variant(Zip(call)->FilePath()); });
  // Before the method of the same name: the name alone (and an assignment)
  // reaches the property, the name with arguments the method.
  cls->AddProperty(
      QStringLiteral("comment"), QStringLiteral("String"),
      [](TfsMethodCall &call) -> Variant { return Variant::FromAnsi(Zip(call)->Comment()); },
      [](TfsMethodCall &call, const Variant &value) { Zip(call)->SetComment(value.ToAnsi()); });
  cls->AddConstructor(QStringLiteral("constructor Create();"),
                      [](TfsMethodCall &) -> Variant { return Variant(HandleTable::Adopt(new TZipFile)); });
  cls->AddMethod(QStringLiteral("function loadfromfile(filepath:string):boolean;"), Guarded(&LoadFromFile));
  cls->AddMethod(QStringLiteral("function savetofile(filepath:string):boolean;"), Guarded(&SaveToFile));
  cls->AddMethod(QStringLiteral("function unpack(Dir:String;Mask:String='*.*'):string;"), Guarded(&Unpack));
  cls->AddMethod(QStringLiteral("function addfile(FilePath,TargetName:String;Append:boolean=true):boolean;"),
                 Guarded(&AddFile));
  cls->AddMethod(QStringLiteral("function adddir(DirPath:string;Filter:string='*';SonDir:Boolean=true;"
                                "TargetDir:string='/';Append:boolean=true):boolean;"),
                 Guarded(&AddDir));
  // With write, DefaultOrComment becomes the comment; the value is the
  // comment, or DefaultOrComment when the archive has none.
  cls->AddMethod(QStringLiteral("function comment(DefaultOrComment:string='';write:boolean=false):variant;"),
                 [](TfsMethodCall &call) -> Variant {
                   TZipFile *zip = Zip(call);
                   if (call.GetParamValue(1).ToBool()) {
                     zip->SetComment(call.GetParamValue(0).ToAnsi());
                   }
                   const QString comment = Variant::FromAnsi(zip->Comment()).ToString();
                   return Variant(comment.isEmpty() ? Text(call, 0) : comment);
                 });
  cls->AddMethod(QStringLiteral("function filelist(Splitstr:='||'):variant;"),
                 [](TfsMethodCall &call) -> Variant { return Variant(Zip(call)->FileList(Text(call, 0))); });
  cls->AddMethod(QStringLiteral("function iszipfile(filepath:string):boolean;"), Guarded(&IsZip));
  cls->AddMethod(QStringLiteral("procedure free"), [](TfsMethodCall &call) -> Variant {
    if (HandleTable::LookupAs<TZipFile>(call.Instance())) {  // an archive, and not gone already
      HandleTable::Free(call.Instance());
    }
    return Variant(QString());
  });
}
