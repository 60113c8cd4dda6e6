// The IL-to-program builder: walks the intermediate form and fills a script
// with items (variables, constants, parameters, procedures with their own
// scripts), statements, expressions and designators. Names are resolved
// here, once; types are checked here. Every error is an Exception with one
// of the engine messages, caught once by BuildFromIL into the script's error
// text, position and unit. Malformed IL (from a cache, a "#complie" file or a
// download) is an error too, never a crash: children are read with bounds
// checks and nesting is bounded.
#pragma once

#include <QSet>
#include <QString>
#include <vector>

#include "script/engine/fs_iinterpreter.h"

class TfsXMLItem;
class TfsExpression;

class TfsILBuilder {
 public:
  // declarationsRequired: undeclared names are errors (else they become
  // Variant variables of the main script). grammarTypes: the `types` element
  // of the loaded grammar, may be nullptr.
  TfsILBuilder(TfsScript *script, bool declarationsRequired, const TfsXMLItem *grammarTypes);

  // Builds the document root into the script. False when an Exception was
  // raised: the script's error text, position and unit tell it.
  bool BuildFromIL(const TfsXMLItem *root);
  // Builds one program element (the document root, a unit's program, a
  // procedure) into script.
  void BuildProgram(const TfsXMLItem *element, TfsScript *script);

 private:
  enum class TDsgnMode { Normal, New, Delete };
  struct TWithEntry {
    QString Name;
    TfsVariable *Variable;
  };
  struct TVarSpec {
    const TfsXMLItem *Ident = nullptr;
    const TfsXMLItem *Array = nullptr;
    const TfsXMLItem *Init = nullptr;
    bool ByRef = false;
  };

  // Declarations.
  void FirstPass(const TfsXMLItem *element, TfsScript *script);
  TfsProcVariable *DeclareProc(const TfsXMLItem *element, TfsScript *script, bool isFunc);
  void DeclareParameters(const TfsXMLItem *parameters, TfsProcVariable *proc);
  std::vector<TVarSpec> ReadVarElement(const TfsXMLItem *var, QString &typeName) const;
  TfsCustomVariable *CreateVariable(const TVarSpec &spec, const QString &typeName, TfsScript *script,
                                    TfsStatement *target, bool isParam);
  void CheckRedeclared(const QString &name, TfsScript *script);
  void ResolveTypeName(const QString &name, TfsVarType &typ, QString &resolved);
  TfsCustomVariable *LookUpName(const QString &name, TfsScript *script);

  // Statements.
  void BuildStatement(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildChildren(const TfsXMLItem *element, TfsStatement *target, TfsScript *script, int from = 0);
  void BuildAssign(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void AddAssignment(TfsDesignator *d, TfsExpression *e, QChar modificator, const QString &pos, TfsStatement *target,
                     TfsScript *script);
  void BuildCase(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildFor(const TfsXMLItem *element, TfsStatement *target, TfsScript *script, bool vb);
  void BuildCppFor(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildRepeat(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildTry(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildReturn(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildWith(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildUses(const TfsXMLItem *element, TfsScript *script);
  void BuildVar(const TfsXMLItem *element, TfsStatement *target, TfsScript *script);
  void BuildConst(const TfsXMLItem *element, TfsScript *script);
  void BuildProcBody(const TfsXMLItem *element, TfsScript *script, bool isFunc);

  // Expressions and designators.
  TfsExpression *BuildExpression(const TfsXMLItem *element, TfsScript *script);
  void AddExpressionChildren(const TfsXMLItem *element, TfsExpression *e, TfsScript *script);
  TfsExpression *ConstExpression(const Variant &value, TfsScript *script);
  TfsSetExpression *BuildSet(const TfsXMLItem *element, TfsScript *script);
  TfsDesignator *BuildDesignator(const TfsXMLItem *element, TfsScript *script, TDsgnMode mode);
  TfsDesignator *VariableDesignator(TfsCustomVariable *item, TfsScript *script, const QString &pos);
  TfsDesignator *FinishDesignator(TfsDesignator *d, TfsScript *script);
  void CheckArguments(TfsDesignatorItem *step, TfsScript *script);
  TfsCustomVariable *ArrayHelperOf(TfsCustomVariable *v, TfsScript *script);
  TfsCustomVariable *StringHelper(TfsScript *script);
  QString SourceText(const QString &pos, const QString &pos1) const;
  static QString TypeText(const TfsCustomVariable *item);
  [[noreturn]] void RaiseIncompatible(const TfsCustomVariable *v, const TfsCustomVariable *e) const;

  // Element access.
  void SetErrorPos(const TfsXMLItem *element);
  static QString LowerName(const TfsXMLItem *element);
  static const TfsXMLItem *Child(const TfsXMLItem *element, int index);
  static const TfsXMLItem *FindChild(const TfsXMLItem *element, const char *name);

  TfsScript *FScript;
  bool FDeclRequired;
  const TfsXMLItem *FGrammarTypes;
  QString FErrorPos;
  QString FUnitName;
  std::vector<const TfsXMLItem *> FProgramRoots;
  std::vector<TWithEntry> FWithList;
  std::vector<int> FLineStarts;
  QString FSource;
  int FNesting = 0;
  // Variables made for undeclared names, and whether the designator being
  // built is a call statement's.
  QSet<const TfsCustomVariable *> FImplicit;
  bool FCallStatement = false;
};

namespace fsbuilder {
// A lower-case name read from the intermediate form against a keyword.
inline bool Is(const QString &lowerName, const char *name) {
  return lowerName == QLatin1String(name);
}
}  // namespace fsbuilder
