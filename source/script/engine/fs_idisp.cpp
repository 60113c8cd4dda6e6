// Late-bound automation calls from scripts (see fs_idisp.h).
#include "script/engine/fs_idisp.h"

namespace {

struct TCodeText {
  quint32 Code;
  const char *Text;
};

// The system's texts of the result codes automation calls report.
constexpr TCodeText kCodeTexts[] = {
    {0x80020001, "Unknown interface"},
    {0x80020003, "Member not found"},
    {0x80020004, "Parameter not found"},
    {0x80020005, "Type mismatch"},
    {0x80020006, "Unknown name"},
    {0x80020007, "No named arguments"},
    {0x80020008, "Bad variable type"},
    {0x80020009, "Exception occurred"},
    {0x8002000A, "Out of present range"},
    {0x8002000B, "Invalid index"},
    {0x8002000E, "Invalid number of parameters"},
    {0x8002000F, "Parameter not optional"},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80040154, "Class not registered"},
    {0x800401F3, "Invalid class string"},
    {0x80070005, "Access is denied"},
    {0x8007000E, "Not enough storage is available to complete this operation"},
    {0x80070057, "The parameter is incorrect"},
};

// The outcome of a lookup and call on the object's thread, raised on the
// caller's.
struct TFailure {
  bool Failed = false;
  quint32 Code = 0;
  QString Source;
  QString Description;
  QString HelpFile;
};

[[noreturn]] void RaiseCallError(const QString &name, const TFailure &f) {
  QString message = QStringLiteral("OLE error ") +
                    QString::number(f.Code, 16).toUpper().rightJustified(8, QLatin1Char('0')) + QStringLiteral(": ") +
                    name + QStringLiteral(": ") + fsOleErrorText(f.Code);
  if (!f.Source.isEmpty()) {
    message += QStringLiteral("\r\nSource        ::  ") + f.Source;
  }
  if (!f.Description.isEmpty()) {
    message += QStringLiteral("\r\nDescription ::  ") + f.Description;
  }
  if (!f.HelpFile.isEmpty()) {
    message += QStringLiteral("\r\nHelp File     ::  ") + f.HelpFile;
  }
  throw Exception(message);
}

}  // namespace

QString fsOleErrorText(quint32 code) {
  for (const TCodeText &entry : kCodeTexts) {
    if (entry.Code == code) {
      return QLatin1String(entry.Text);
    }
  }
  return QString();
}

EfsOleCallError::EfsOleCallError(quint32 code, QString source, QString description, QString helpFile)
    : EOleError(fsOleErrorText(code)),
      FCode(code),
      FSource(std::move(source)),
      FDescription(std::move(description)),
      FHelpFile(std::move(helpFile)) {}

TfsOLEHelper::TfsOLEHelper(const QString &name) : TfsCustomHelper(name, fvtVariant, QString()) {}

TfsParamItem *TfsOLEHelper::AddParam() {
  auto *param = new TfsParamItem(QString(), fvtVariant, QString(), false, false);
  Add(param);
  return param;
}

TVariantList TfsOLEHelper::ParamValues() const {
  TVariantList args;
  args.reserve(ParamCount());
  for (int i = 0; i < ParamCount(); ++i) {
    args.append(GetParamItem(i)->GetValue());
  }
  return args;
}

Variant TfsOLEHelper::GetValue() {
  return Perform(FParentValue, Name(), ParamValues(), TDispatchObject::ikMethod, FNeedResult);
}

void TfsOLEHelper::SetValue(const Variant &value) {
  TVariantList args = ParamValues();
  args.append(value);
  Perform(FParentValue, Name(), args, TDispatchObject::ikPropertyPut, false);
}

Variant TfsOLEHelper::Perform(const Variant &object, const QString &name, const TVariantList &args,
                              TDispatchObject::TInvokeKind kind, bool needResult) {
  const TDispatchRef target = object.ToDispatch();
  if (!target) {
    TFailure f;
    f.Code = fsOleCodes::Unspecified;
    RaiseCallError(name, f);
  }
  if (args.size() > MaxArgs) {
    TFailure f;
    f.Code = fsOleCodes::BadParamCount;
    RaiseCallError(name, f);
  }
  TFailure failure;
  Variant result = Variant::NullValue();
  TDispatchObject *dispatch = target.get();
  dispatch->RunOnOwnerThread([&] {
    try {
      const int id = dispatch->GetIDOfName(name);
      if (id < 0) {
        failure.Failed = true;
        failure.Code = fsOleCodes::UnknownName;
        return;
      }
      Variant value = dispatch->Invoke(id, kind, args);
      if (needResult && kind != TDispatchObject::ikPropertyPut) {
        result = std::move(value);
      }
    } catch (const EfsOleCallError &e) {
      failure.Failed = true;
      failure.Code = e.Code();
      failure.Source = e.Source();
      failure.Description = e.Description();
      failure.HelpFile = e.HelpFile();
    } catch (const Exception &e) {
      failure.Failed = true;
      failure.Code = fsOleCodes::ExceptionOccurred;
      failure.Source = dispatch->TypeName();
      failure.Description = e.Message();
    }
  });
  if (failure.Failed) {
    RaiseCallError(name, failure);
  }
  return result;
}
