// The pattern functions of a script thread (regmatch, MatchURL, regmatchs,
// regreplace, regreplaces), the callback walks (regpick, regcallback,
// splitpick, splitcallback), CreateReg and the script class TRegExp.
//
// The rule of the pattern functions: an error stops the thread; a pattern
// that does not compile is first reported as "check it regex:" + pattern +
// ";" + the description. The matching functions give an empty text for such
// a pattern and so stop only for other errors, the replacing ones raise it.
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "platform/uRtl.h"
#include "script/host/thread/uDoScriptHost.h"

namespace {

using doscripthost::Text;

// The compile errors of TRegExp, as opposed to a walk that hit a limit.
bool IsCompileError(const QString &message) {
  // The test goes by the beginning or the whole of the message, so these texts must stay equal to
  // what TRegExp raises. A compile error with other wording would still stop the thread in
  // UnderRegexRule, but without the report line.
  return message.startsWith(QLatin1String("Error in regex at offset")) ||
         message == QLatin1String("Please specify a regular expression in RegEx first");
}

// Writes the line and nothing more; whether the thread stops is up to the caller. UnderRegexRule
// and RegPick stop it, SplitPick goes on.
void ReportRegexError(TDoScript &thread, const QString &pattern, const QString &description) {
  thread.Output(QStringLiteral("check it regex:") + pattern + QLatin1Char(';') + description);
}

// Runs one pattern function under the rule above.
Variant UnderRegexRule(TDoScript &thread, const QString &pattern, const std::function<QString()> &work) {
  // A normal result returns from inside the try. Both handlers fall through to Stop() and the
  // empty text at the end, so a failed call gives the same value as a match of nothing and differs
  // by the stop.
  try {
    return Variant(work());
  } catch (const Exception &e) {
    // The type tells regex errors from other exceptions, and the text tells a bad pattern from a
    // walk that hit a limit. Whatever fails this test stops the thread without a message from
    // here.
    if (dynamic_cast<const ERegExpError *>(&e) && IsCompileError(e.Message())) {
      ReportRegexError(thread, pattern, e.Message());
    }
  } catch (const std::exception &) {
  }
  thread.Stop();
  return Variant(QString());
}

// regmatch's mode: a number selects a group, a text names one.
QString RegMatchBy(const QString &source, const QString &pattern, const Variant &mode,
                   QString (*byNumber)(const QString &, const QString &, int, TRegExp *),
                   QString (*byName)(const QString &, const QString &, const QString &, TRegExp *)) {
  // A mode left out or null goes on as -1, which keeps it apart from an explicit 0 passed by the
  // script.
  if (mode.IsEmptyOrNull()) {
    return byNumber(source, pattern, -1, nullptr);
  }
  // The type of the value decides, not its content: the number 1 asks for group 1, while the text
  // '1' is looked up as a group name.
  if (mode.IsText()) {
    return byName(source, pattern, mode.ToString(), nullptr);
  }
  return byNumber(source, pattern, mode.ToInt(), nullptr);
}

// The procedure a walk calls, or nullptr after the message and the stop.
TfsProcVariable *WalkCallback(TDoScript &thread, TfsMethodCall &call, const QString &name) {
  TfsProcVariable *proc = FindScriptProc(call.Script(), name);
  if (!proc) {
    thread.Output(QStringLiteral("cant find callback：") + name + QStringLiteral("，Please Check again."));
    // The stop is done here, so that RegPick and SplitPick need no more than a return when they
    // get nullptr.
    thread.Stop();
  }
  return proc;
}

void CallBack(TfsMethodCall &call, TfsProcVariable *proc, const Variant &first, const QString &second,
              const Variant &para) {
  QList<Variant> args{first, Variant(second)};
  // The extra value is passed on when the procedure declares room for it: one with two parameters
  // gets (first, second), one with three gets (first, second, para).
  if (proc->ParamCount() > 2) {
    args << para;
  }
  call.Script()->CallProcVariable(proc, args);
}

// Runs the script procedure once per match, with the object's handle, the matched text and the
// optional fourth parameter. The walk goes on from the state of that same object, so a callback
// that matches again or moves the start through the handle also changes which match comes next.
void RegPick(TDoScript &thread, TfsMethodCall &call) {
  const QString callback = Text(call, 0);
  const QString source = Text(call, 1);
  const QString pattern = Text(call, 2);
  // Empty input ends the call quietly and before the callback is looked up, so a wrong callback
  // name is not reported for an empty source.
  if (callback.isEmpty() || source.isEmpty() || pattern.isEmpty()) {
    return;
  }
  TfsProcVariable *proc = WalkCallback(thread, call, callback);
  if (!proc) {
    return;
  }
  // The object is the script's for the walk (it reads the groups through
  // the handle); the walk keeps it alive should the callback free it.
  const int handle = HandleTable::Adopt(CreateReg(pattern, source).release());
  const TObjectRef keep = HandleTable::Lookup(handle);
  TRegExp *reg = keep.As<TRegExp>();
  // The destructor frees the handle on every way out, also on the return after a bad pattern and
  // when a callback throws. It is declared after keep and so runs before keep lets go, which means
  // the object still exists while its handle is removed.
  struct TFreeAtEnd {
    int Handle;
    ~TFreeAtEnd() { HandleTable::Free(Handle); }
  } freeAtEnd{handle};
  bool found = false;
  // This handler covers the first Match() and reports whatever Exception it raises, without the
  // compile error test of UnderRegexRule. What MatchAgain() or a callback raises further down
  // leaves this function.
  try {
    found = reg->Match();
  } catch (const Exception &e) {
    ReportRegexError(thread, pattern, e.Message());
    thread.Stop();
    return;
  }
  const Variant para = call.GetParamValue(3);
  // The stop is tested before each callback. If the second of three callbacks asks for a stop,
  // MatchAgain() still finds the third match, but the procedure is not called for it.
  while (found && !thread.StopRequested() && !call.Script()->Terminated()) {
    CallBack(call, proc, Variant(handle), reg->MatchedText(), para);
    found = reg->MatchAgain();
  }
}

// Unlike RegPick, the whole source is cut up first and the callbacks run afterwards, so nothing a
// callback does can change the pieces. The procedure gets the index, counted from 0, the piece and
// the optional fourth parameter.
void SplitPick(TDoScript &thread, TfsMethodCall &call) {
  const QString callback = Text(call, 0);
  const QString source = Text(call, 1);
  const QString separator = Text(call, 2);
  if (callback.isEmpty() || source.isEmpty() || separator.isEmpty()) {
    return;
  }
  TfsProcVariable *proc = WalkCallback(thread, call, callback);
  if (!proc) {
    return;
  }
  QStringList parts;
  if (!separator.startsWith(QLatin1String("(reg)"))) {
    parts = split(source, separator);
  } else {
    // The five characters of the "(reg)" mark are cut off: "(reg)\d+" splits by the pattern "\d+".
    // The mark is case-sensitive, so "(REG)" goes to split() as part of the separator.
    const QString pattern = separator.mid(5);
    try {
      // The regex object lives just for this statement. It needs no handle, because the callbacks
      // get an index and not the object.
      parts = CreateReg(pattern, source)->Split();
    } catch (const Exception &e) {
      ReportRegexError(thread, pattern, e.Message());  // the walk goes on with nothing
    }
  }
  const Variant para = call.GetParamValue(3);
  for (int i = 0; i < parts.size() && !thread.StopRequested() && !call.Script()->Terminated(); ++i) {
    CallBack(call, proc, Variant(i), parts[i], para);
  }
}

}  // namespace

// The result says whether the name belongs to this group, not whether the call succeeded. The
// walks and the replace calls with null input return true and leave value as the caller passed it,
// so the caller must give it a sensible start. Names are compared in upper case without folding.
bool TDoScriptHost::CallPatternFunction(TDoScript &thread, TfsMethodCall &call, Variant &value) {
  const QString &name = call.Name();
  // The third parameter counts when the script passed one. REGREPLACE is the one branch that reads
  // this flag: with a null among its inputs it does no work and leaves value alone.
  const bool anyNull = call.GetParamValue(0).IsNull() || call.GetParamValue(1).IsNull() ||
                       (call.ParamCount() > 2 && call.GetParamValue(2).IsNull());
  if (name == QLatin1String("REGMATCH") || name == QLatin1String("REGMATCHS")) {
    const bool all = name == QLatin1String("REGMATCHS");
    const QString source = Text(call, 0);
    const QString pattern = Text(call, 1);
    const Variant mode = call.GetParamValue(2);
    value = UnderRegexRule(thread, pattern, [&] {
      // Each name is given twice because it is overloaded: the parameter types of RegMatchBy pick
      // the version taking a group number for the first pointer and the one taking a group name
      // for the second.
      return all ? RegMatchBy(source, pattern, mode, &regmatchs, &regmatchs)
                 : RegMatchBy(source, pattern, mode, &regmatch, &regmatch);
    });
  } else if (name == QLatin1String("MATCHURL")) {
    const QString source = Text(call, 0);
    value = UnderRegexRule(thread, source, [&] { return MatchURL(source, Text(call, 1), Text(call, 2)); });
  } else if (name == QLatin1String("REGREPLACE")) {
    if (!anyNull) {
      const QString pattern = Text(call, 1);
      value = UnderRegexRule(thread, pattern, [&] { return regreplace(Text(call, 0), pattern, Text(call, 2)); });
    }
  } else if (name == QLatin1String("REGREPLACES")) {
    // The test is made anew instead of using anyNull, since this function takes a source and a
    // pattern, and a null third parameter must not block it.
    if (!call.GetParamValue(0).IsNull() && !call.GetParamValue(1).IsNull()) {
      const QString pattern = Text(call, 1);
      value = UnderRegexRule(thread, pattern, [&] { return regreplaces(Text(call, 0), pattern); });
    }
  } else if (name == QLatin1String("REGPICK") || name == QLatin1String("REGCALLBACK")) {
    RegPick(thread, call);
  } else if (name == QLatin1String("SPLITPICK") || name == QLatin1String("SPLITCALLBACK")) {
    SplitPick(thread, call);
  } else if (name == QLatin1String("CREATEREG")) {
    // release() hands the object over to the handle table. The script holds a number from here on,
    // and the object stays until that handle is freed.
    value = Variant(HandleTable::Adopt(CreateReg(Text(call, 0), Text(call, 1)).release()));
  } else {
    return false;
  }
  return true;
}

// ---- the class TRegExp ----

namespace {

TRegExp *Reg(const TfsMethodCall &call) {
  return call.InstanceAs<TRegExp>();
}

// The number of matches from the current one on; afterwards the start is
// where it was and the object has no current match.
int MatchCount(TRegExp &reg) {
  // Without a current match the answer is 0 and the object is left untouched. With five matches
  // and the second one current, the loop finds three more and the count is 4.
  if (!reg.FoundMatch()) {
    return 0;
  }
  const int start = reg.Start();
  int count = 1;
  while (reg.MatchAgain()) {
    ++count;
  }
  reg.SetStart(start);
  // After the walk the object would stand behind its last match, so the match is cleared. A script
  // that wants to read matches or count again has to call a matching member first.
  reg.ClearMatch();
  return count;
}

// Match number index (0 first) of the whole subject; the start set back.
QString NthMatch(TRegExp &reg, int index) {
  // For index 2, Match() finds number 0 and two MatchAgain() calls lead to number 2. A negative
  // index or one past the last match gives an empty text. The start is put back afterwards, but
  // not the match that was current before the call.
  const int start = reg.Start();
  reg.SetStart(1);
  bool found = index >= 0 && reg.Match();
  for (int i = 0; found && i < index; ++i) {
    found = reg.MatchAgain();
  }
  const QString text = found ? reg.MatchedText() : QString();
  reg.SetStart(start);
  return text;
}

}  // namespace

void TDoScriptHost::RegisterRegExpClass(TDoScript &thread, TfsScript *script) {
  TfsClassVariable *cls = script->AddClass(fsClassOf<TRegExp>(QStringLiteral("TRegExp")), QString());
  script->AddMethod(QStringLiteral("function CreateReg(regex:string='';source:String=''):TRegExp;"),
                    QStringLiteral("ctOther"), QString(),
                    [&thread](TfsMethodCall &call) { return thread.CallHostFunction(call); });
  // Without a class object the members below are skipped, while the global function CreateReg is
  // already registered.
  if (!cls) {
    return;
  }
  // The pointer is kept for comparison in Free, where it tells the thread's own object from those
  // the script created.
  TRegExp *own = OwnRegExp(thread);
  cls->AddProperty(
      QStringLiteral("Pattern"), QStringLiteral("String"),
      [](TfsMethodCall &call) -> Variant { return Variant(Reg(call)->Pattern()); },
      [](TfsMethodCall &call, const Variant &value) { Reg(call)->SetPattern(VarToStr(value)); });
  // The empty setter accepts an assignment from a script and ignores it.
  cls->AddProperty(
      QStringLiteral("MatchString"), QStringLiteral("String"),
      [](TfsMethodCall &call) -> Variant { return Variant(Reg(call)->MatchedText()); },
      [](TfsMethodCall &, const Variant &) {});
  cls->AddProperty(QStringLiteral("FoundMatch"), QStringLiteral("Boolean"),
                   [](TfsMethodCall &call) -> Variant { return Variant(Reg(call)->FoundMatch()); });
  // Reading this property moves the search on, so a script that reads it twice in one pass of a
  // loop skips a match.
  cls->AddProperty(QStringLiteral("MatchNext"), QStringLiteral("Boolean"),
                   [](TfsMethodCall &call) -> Variant { return Variant(Reg(call)->MatchAgain()); });
  // Reading the count has a side effect: MatchCount() walks to the end and clears the current
  // match.
  cls->AddProperty(QStringLiteral("MatchCount"), QStringLiteral("Integer"),
                   [](TfsMethodCall &call) -> Variant { return Variant(MatchCount(*Reg(call))); });
  const TfsGetValueEvent groups = [](TfsMethodCall &call) -> Variant { return Variant(Reg(call)->GroupCount()); };
  cls->AddProperty(QStringLiteral("SubMatchCount"), QStringLiteral("Integer"), groups);
  cls->AddProperty(QStringLiteral("GroupCount"), QStringLiteral("Integer"), groups);
  // The declared parameter is not used: a new object is empty.
  cls->AddConstructor(QStringLiteral("constructor Create(regex:string=';source:String=')"),
                      [](TfsMethodCall &) -> Variant { return Variant(HandleTable::Adopt(new TRegExp)); });
  // Freeing what is gone already does nothing; the thread's own object stays.
  cls->AddMethod(QStringLiteral("procedure Free"), [own](TfsMethodCall &call) -> Variant {
    const TObjectRef reg = HandleTable::LookupAs<TRegExp>(call.Instance());
    if (reg && reg.As<TRegExp>() != own) {
      HandleTable::Free(call.Instance());
    }
    return Variant(QString());
  });
  cls->AddIndexProperty(
      QStringLiteral("Matchs"), QStringLiteral("Integer"), QStringLiteral("String"),
      [](TfsMethodCall &call) -> Variant { return Variant(NthMatch(*Reg(call), call.GetParamValue(0).ToInt())); },
      true);
  cls->AddDefaultProperty(
      QStringLiteral("SubMatchs"), QStringLiteral("String"), QStringLiteral("String"),
      [](TfsMethodCall &call) -> Variant {
        TRegExp *reg = Reg(call);
        const Variant index = call.GetParamValue(0);
        int group = 0;
        if (index.IsText()) {
          group = reg->NamedGroup(index.ToString());
          // The group number replaces the name in the call's parameter before it is checked. An
          // unknown name therefore leaves a negative number there and gives an empty text.
          call.SetParamValue(0, Variant(group));
          if (group < 0) {
            return Variant(QString());
          }
        } else {
          group = index.ToInt();
        }
        return Variant(reg->Group(group));
      },
      true);
  cls->AddMethod(
      QStringLiteral("function Replace(Source,ReplaceTo:string):String"),
      [](TfsMethodCall &call) -> Variant { return Variant(Reg(call)->ReplaceAll(Text(call, 0), Text(call, 1))); });
  const TfsCallMethodEvent match = [](TfsMethodCall &call) -> Variant {
    TRegExp *reg = Reg(call);
    reg->SetSubject(Text(call, 0));
    const QString pattern = Text(call, 1);
    // A given pattern replaces the object's own and searches from position 1. Without one, pattern
    // and start are not set here, so a script can run one pattern over many sources.
    if (!pattern.isEmpty()) {
      reg->SetPattern(pattern);
      reg->SetStart(1);
    }
    return Variant(reg->Match());
  };
  cls->AddMethod(QStringLiteral("function Match(Source:string;pattern:string=''):boolean"), match);
  cls->AddMethod(QStringLiteral("function test(Source:string;pattern:string=''):boolean"), match);
  cls->AddMethod(QStringLiteral("function Split(Source:string;Pattern:String=''):ArrayString"),
                 [](TfsMethodCall &call) -> Variant {
                   QString pattern = Text(call, 1);
                   // A pattern without a leading slash is wrapped, so "," becomes "/,/is", and the
                   // wrapped form is written back to the parameter. Trimming is for the test
                   // alone: a pattern with blanks before its slash goes on unchanged, blanks
                   // included.
                   if (!Trim(pattern).startsWith(QLatin1Char('/'))) {
                     pattern = QLatin1Char('/') + pattern + QStringLiteral("/is");
                     call.SetParamValue(1, Variant(pattern));
                   }
                   TVariantList parts;
                   for (const QString &part : split(Text(call, 0), pattern, Reg(call))) {
                     parts << Variant(part);
                   }
                   return Variant::FromList(parts);
                 });
}
