// The page API of books, the reader, search, script threads and speech (see
// fMainApiReader.h).
#include "shell/fMainApiReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "common/uPublicFuncLog.h"
#include "common/uqdTextFileReader.h"
#include "controls/fShowMessage.h"
#include "controls/uOpenDlg.h"
#include "platform/uCodePage.h"
#include "reader/uCatelogText.h"
#include "reader/uReadThread.h"
#include "reader/uSearchThread.h"
#include "script/host/thread/uDoThread.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/fMain.h"
#include "shell/fMainApi.h"
#include "shell/fMainScripts.h"
#include "shell/fMainTimer.h"
#include "shell/web/QdWBSpeechPage.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebObjects.h"

namespace {

// SearchTaskNames and VoicesText both join with this, so changing it alters the answers of
// getsearchtask and of the speech command getvoices at once.
const QString ListSeparator = QStringLiteral("||");

// An absent argument reads as Empty, so a branch can index past what the page gave. A branch that
// must tell an absent argument from an empty one looks at Args.size() instead.
Variant Arg(const TVariantList &Args, int Index) {
  return Index < Args.size() ? Args[Index] : Variant();
}

// Page objects and arrays are refused before any conversion is tried. On false, Text keeps its old
// value; callers rely on this for defaults such as "info" in GetBookInfoValue and "key" in
// gosearch.
bool TryText(const Variant &Value, QString &Text) {
  if (VarIsJSObject(Value) || Value.IsArray()) {
    return false;
  }
  try {
    Text = VarToStr(Value);
    return true;
  } catch (...) {
    return false;
  }
}

// Empty and null are refused up front, so a missing argument is never taken for a number. Result
// is written only when the conversion succeeds.
bool TryInt(const Variant &Value, int &Result) {
  if (Value.IsEmptyOrNull() || VarIsJSObject(Value)) {
    return false;
  }
  try {
    Result = Value.ToInt();
    return true;
  } catch (...) {
    return false;
  }
}

// {id, time: 0}: the answer for a book whose information cannot be read.
Variant UnreadableBook(const QString &Id) {
  TCatelogMembers members{CatelogString(QStringLiteral("id"), Id)};
  TCatelogMember time;
  time.Name = QStringLiteral("time");
  // The value is held as text; the kind is what marks it as a number rather than a string.
  time.Kind = TCatelogMember::mkNumber;
  time.Value = QStringLiteral("0");
  members.append(time);
  return CatelogMembersToVariant(members);
}

QString Join(const QStringList &Items) {
  return Items.join(QLatin1Char(','));
}

}  // namespace

// --- plain values ---

int SearchThreadCount(const Variant &Threads) {
  int count = 0;
  try {
    if (!Threads.IsEmptyOrNull() && !VarIsJSObject(Threads)) {
      const double d = Threads.ToDouble();
      // NaN and the infinities leave count at 0, so an infinite value ends as 3 and not as the
      // maximum.
      if (std::isfinite(d)) {
        // The clamp must come before the cast, because casting a double outside the range of int
        // is undefined. The limits -1 and 17 lie just outside the valid range, so too small and
        // too large stay distinct: 1e12 becomes 17 and then 16, -5 becomes -1 and then 3, and 0.4
        // rounds to 0 and then gives 3.
        count = static_cast<int>(std::clamp(std::round(d), -1.0, static_cast<double>(MaxSearchThreads) + 1));
      }
    }
  } catch (...) {
    count = 0;
  }
  if (count < 1) {
    return 3;
  }
  return std::min(count, MaxSearchThreads);
}

QString RunExtensionName(const QString &FrameUrl, const std::function<bool(const QString &Name)> &Installed) {
  const QUrl url(FrameUrl);
  if (url.scheme().compare(QLatin1String("qd"), Qt::CaseInsensitive) != 0) {
    return QString();
  }
  // qd://ext/... has the extension as its host, qd:ext/... as its first
  // path segment.
  QString name = url.host();
  if (name.isEmpty()) {
    // For "qd:ext/page.html" the path is "ext/page.html" and the first section is "ext". Skipping
    // empty sections means a leading slash does not matter: "qd:/ext/page.html" also gives "ext".
    name = url.path().section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
  }
  // Calling an empty std::function would throw, so a missing Installed counts as nothing being
  // installed.
  if (name.isEmpty() || !Installed || !Installed(name)) {
    return QString();
  }
  return name;
}

QString SearchTaskNames(const std::vector<TqdExtensionRef> &Extensions) {
  QStringList names;
  for (const TqdExtensionRef &e : Extensions) {
    // Null references in the list are passed over, and "site" is compared with its exact case.
    if (e && e->Info.Items(QStringLiteral("type")) == QLatin1String("site")) {
      names.append(e->Name);
    }
  }
  return names.join(ListSeparator);
}

// The first argument is the book id and the second the wanted keys, "info" when left out. With no
// arguments the answer is Empty; arguments that are not text, a failed parse and a caught
// exception all answer the UnreadableBook object, so a page can read id and time in those cases
// too.
Variant GetBookInfoValue(const TVariantList &Args) {
  if (Args.isEmpty()) {
    return Variant();
  }
  QString id;
  QString keys = QStringLiteral("info");
  if (!TryText(Args[0], id)) {
    return UnreadableBook(QString());
  }
  if (Args.size() >= 2 && !TryText(Args[1], keys)) {
    return UnreadableBook(id);
  }
  try {
    // This key is matched with its exact case, unlike "info" below; "_WORDNUM" would go on to the
    // stored keys. The count is answered as text, not as a number.
    if (keys == QLatin1String("_wordnum")) {
      return Variant(QString::number(TReadThread::GetWordNum(id)));
    }
    if (keys.compare(QLatin1String("info"), Qt::CaseInsensitive) == 0) {
      // Only the "info" form looks for the catalogue file first; other keys go straight to
      // GetBookInfo.
      if (TReadThread::GetCatelogFile(id).isEmpty()) {
        return UnreadableBook(id);
      }
      TCatelogMembers members;
      QString error;
      if (!ParseCatelogMembers(TReadThread::GetBookInfo(id, QStringLiteral("info")), members, &error)) {
        WriteLog(QStringLiteral("[book=") + id + QStringLiteral("]") + error, QStringLiteral("error_globaljs"));
        return UnreadableBook(id);
      }
      return CatelogMembersToVariant(members);
    }
    // One key: its stored text; several: the pairs as text.
    return Variant(TReadThread::GetBookInfo(id, keys));
  } catch (const std::exception &e) {
    WriteLog(QStringLiteral("[book=") + id + QStringLiteral("]") + QString::fromUtf8(e.what()),
             QStringLiteral("error_globaljs"));
    return UnreadableBook(id);
  }
}

bool SetBookInfoValue(const TVariantList &Args) {
  QString id;
  // A book without a catalogue file is refused before anything is written.
  if (Args.size() < 2 || !TryText(Args[0], id) || TReadThread::GetCatelogFile(id).isEmpty()) {
    return false;
  }
  bool all = true;
  try {
    if (VarIsJSObject(Args[1])) {
      TJScriptArray values(Args[1]);
      values.ForEach([&](const QString &Name, const Variant &Value, bool &) {
        QString text;
        // The store stands to the left of "&& all" so that it runs for each member even after one
        // was refused. With members a, b and c where b is refused, a and c are still attempted and
        // the result is false. Swapping the operands would end the writing at the first refusal.
        all = (TryText(Value, text) && TReadThread::SetBookInfo(id, Name, text)) && all;
      });
      return all;
    }
    QString key;
    QString value;
    if (!TryText(Args[1], key) || !TryText(Arg(Args, 2), value)) {
      return false;
    }
    return TReadThread::SetBookInfo(id, key, value);
  } catch (const std::exception &e) {
    // Members stored before the exception stay stored; nothing here takes them back.
    WriteLog(QStringLiteral("[book=") + id + QStringLiteral("]") + QString::fromUtf8(e.what()), QStringLiteral("error"));
    return false;
  }
}

QString VoicesText(const std::vector<TSpeechVoiceInfo> &Voices) {
  QStringList items;
  for (const TSpeechVoiceInfo &v : Voices) {
    items.append(TText2Speech::GetVoiceAttribute(&v, QStringLiteral("Name")) + QLatin1Char('$') +
                 TText2Speech::GetVoiceAttribute(&v, QStringLiteral("id")));
  }
  return items.join(ListSeparator);
}

// --- speech callbacks ---

namespace {

// The single slot for the whole process, created on first use. SetSpeechCallbacks fills or clears
// it, and SpeechStateChanged empties it when it reports an end.
std::unique_ptr<TJScriptArray> &SpeechCallbacks() {
  static std::unique_ptr<TJScriptArray> callbacks;
  return callbacks;
}

// speech("speak", Target, Callbacks): the page's shim has read the text and
// sends [command, element or null, callbacks, text or null, had target].
Variant Speak(const TVariantList &Args, TReaderApiContext &Context) {
  TWeb2Speech *speech = Context.Speech;
  if (!speech) {
    return Variant();
  }
  // The event handler only posts a message to the main window, so the event is dealt with from the
  // window's message loop and not inside the handler.
  if (!speech->Init([] { PostMainWindowMessage(WM_SPEECHEVENT); })) {
    if (Context.ShowMessageLater) {
      Context.ShowMessageLater(speech->ErrorText());
    }
    return Variant();
  }
  if (speech->State() == ssSpeaking) {
    speech->Stop();
  }
  const Variant target = Arg(Args, 1);
  const Variant callbacks = Arg(Args, 2);
  const Variant text = Arg(Args, 3);
  bool hadTarget = false;
  try {
    // A flag that does not convert leaves hadTarget false, and the call is treated as one for the
    // whole page.
    hadTarget = Arg(Args, 4).ToBool();
  } catch (...) {
  }
  Variant result;
  // Without text or a session nothing is spoken and the answer stays Empty, which a page can tell
  // from false, the answer when speaking was tried and failed.
  if (text.IsText() && Context.Session) {
    // The cast gives null when the target is no page object; the speech page is built with that
    // null all the same.
    auto element = std::dynamic_pointer_cast<TQdPageObject>(VarToDispatchEx(target));
    auto page = std::make_unique<TQdWBSpeechPage>(Context.Session, Context.FrameKey, element, VarToStr(text));
    const bool ok = hadTarget ? speech->SpeakElement(Context.Browser, std::move(page), SPF_ASYNC)
                              : speech->SpeakPage(Context.Browser, std::move(page), SPF_ASYNC);
    result = Variant(ok);
  }
  // A call with a target replaces the stored callbacks even when there was no text to speak, and
  // clears them when its third argument is no object. A call without a target leaves the earlier
  // ones in place.
  if (hadTarget) {
    SetSpeechCallbacks(VarIsJSObject(callbacks) ? std::make_unique<TJScriptArray>(callbacks) : nullptr);
  }
  return result;
}

// The command is matched in any case. Without a speech object, or for an unknown command, the
// answer is Empty.
Variant SpeechCall(const TVariantList &Args, TReaderApiContext &Context) {
  QString command;
  if (!TryText(Arg(Args, 0), command)) {
    return Variant();
  }
  command = command.toLower();
  TWeb2Speech *speech = Context.Speech;
  if (!speech) {
    return Variant();
  }
  if (command == QLatin1String("speak")) {
    return Speak(Args, Context);
  }
  if (command == QLatin1String("rate") || command == QLatin1String("volume")) {
    const bool rate = command == QLatin1String("rate");
    int value = 0;
    // The number of arguments decides between reading and setting, not their value. speech("rate")
    // answers the rate, while speech("rate", null) counts as setting: the value is refused by
    // TryInt, the rate stays and the answer is Empty.
    if (Args.size() < 2) {
      return Variant(rate ? speech->GetRate() : speech->GetVolume());
    }
    if (TryInt(Args[1], value)) {
      rate ? speech->SetRate(value) : speech->SetVolume(value);
    }
    return Variant();
  }
  if (command == QLatin1String("getvoices")) {
    return Variant(VoicesText(speech->GetVoices()));
  }
  if (command == QLatin1String("stop")) {
    speech->Stop();
    return Variant();
  }
  if (command == QLatin1String("voice")) {
    QString id;
    if (!TryText(Arg(Args, 1), id) || !speech->Init([] { PostMainWindowMessage(WM_SPEECHEVENT); })) {
      return Variant(false);
    }
    for (const TSpeechVoiceInfo &v : speech->GetVoices()) {
      // The id is compared without regard to case, but SetVoice gets the spelling of the voice
      // list and not the page's.
      if (v.Id.compare(id, Qt::CaseInsensitive) == 0 && speech->Voice()) {
        return Variant(speech->Voice()->SetVoice(v.Id));
      }
    }
    return Variant(false);
  }
  if (command == QLatin1String("status")) {
    return Variant(speech->State());
  }
  if (command == QLatin1String("isself")) {
    // The null test matters: without it, a call that has no browser would match a speech that has
    // none either.
    return Variant(Context.Browser != nullptr && speech->Browser() == Context.Browser);
  }
  return Variant();
}

}  // namespace

// The previous callbacks are destroyed here; null just clears the slot.
void SetSpeechCallbacks(std::unique_ptr<TJScriptArray> Callbacks) {
  SpeechCallbacks() = std::move(Callbacks);
}

bool HasSpeechCallbacks() {
  return SpeechCallbacks() != nullptr;
}

void SpeechStateChanged(TText2Speech &Sender) {
  std::unique_ptr<TJScriptArray> &callbacks = SpeechCallbacks();
  if (!callbacks) {
    return;
  }
  QString word;
  if (Sender.State() == ssStopped) {
    word = QStringLiteral("stop");
  } else if (Sender.State() == ssIdle) {
    word = QStringLiteral("end");
  } else {
    return;
  }
  // Moving the callbacks out empties the slot before the call is queued. A second stop or end
  // event then finds nothing to report, and a later speak can store new callbacks without touching
  // this one.
  const std::unique_ptr<TJScriptArray> callback = std::move(callbacks);
  QueuePageCallback(*callback, QStringLiteral("call"), {Variant(QStringLiteral("_")), Variant(word)});
}

// --- the dispatcher's branches ---

const QStringList &ReaderApiNames() {
  // ReaderApiCall does not consult this list. A new name needs an entry here, a branch there and a
  // function in PageApiReader.
  static const QStringList names{
      QStringLiteral("bookdir"),       QStringLiteral("getbookinfo"),     QStringLiteral("setbookinfo"),
      QStringLiteral("deletebook"),    QStringLiteral("importbook"),      QStringLiteral("cleantmpcatelog"),
      QStringLiteral("search"),        QStringLiteral("getsearchtask"),   QStringLiteral("gosearch"),
      QStringLiteral("reader"),        QStringLiteral("run"),             QStringLiteral("stop"),
      QStringLiteral("getthreadid"),   QStringLiteral("getthreadname"),   QStringLiteral("getthreadhandle"),
      QStringLiteral("speech")};
  return names;
}

Variant ReaderApiCall(const QString &Name, const TVariantList &Args, TReaderApiContext &Context, bool &Handled) {
  // Handled is true from the start and only the fall through at the end clears it, so an early
  // return of Empty still counts as an answer. Each new branch must return by itself.
  Handled = true;
  QString text;
  if (Name == QLatin1String("bookdir")) {
    return TryText(Arg(Args, 0), text) ? Variant(TReadThread::GetBookDir(text, QStringLiteral("book"))) : Variant();
  }
  if (Name == QLatin1String("getbookinfo")) {
    return GetBookInfoValue(Args);
  }
  if (Name == QLatin1String("setbookinfo")) {
    return Variant(SetBookInfoValue(Args));
  }
  if (Name == QLatin1String("deletebook")) {
    return Variant(TryText(Arg(Args, 0), text) && TReadThread::DeleteBook(text));
  }
  if (Name == QLatin1String("importbook")) {
    QString path;
    QString title;
    // The dialog opens only for a call without arguments. A given path that is not text, or that
    // the resolver refuses, stays empty and is answered with empty text below; it does not fall
    // back to the dialog.
    if (Args.isEmpty()) {
      path = Context.OpenTextFile ? Context.OpenTextFile() : QString();
    } else if (TryText(Args[0], path)) {
      path = Context.ResolvePath ? Context.ResolvePath(path) : path;
    }
    if (Args.size() >= 2) {
      TryText(Args[1], title);
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
      return Variant(QString());
    }
    try {
      return Variant(TReadThread::ImportBook(path, title));
    } catch (const std::exception &e) {
      WriteLog(QStringLiteral("importbook:") + QString::fromUtf8(e.what()), QStringLiteral("error"));
      return Variant(QString());
    }
  }
  if (Name == QLatin1String("cleantmpcatelog")) {
    QDir dir(TReadThread::GetBookDir(QString(), QStringLiteral("tmp")));
    // Only files directly in the folder are removed, hidden ones included; subfolders stay, and a
    // file that cannot be removed is passed over.
    for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden)) {
      dir.remove(file);
    }
    return Variant();
  }
  if (Name == QLatin1String("search")) {
    const Variant callbacks = Arg(Args, 3);
    // Checked before any thread is made, since the threads take this object as their callbacks.
    if (!VarIsJSObject(callbacks)) {
      return Variant();
    }
    QString keyword;
    QString kind;
    TryText(Arg(Args, 0), keyword);
    TryText(Arg(Args, 1), kind);
    QStringList handles;
    const int count = SearchThreadCount(Arg(Args, 2));
    for (int i = 0; i < count; ++i) {
      // Each thread owns its own wrapper of the same page object. A thread that could not be
      // created is left out, so the list may be shorter than count: of three with one refused, the
      // answer has two handles, such as "5,7".
      if (const TSearchThreadPtr thread =
              CreateSearchThread(keyword, kind, std::make_unique<TJScriptArray>(callbacks), Context.Browser)) {
        handles.append(QString::number(thread->Handle()));
      }
    }
    return Variant(Join(handles));
  }
  if (Name == QLatin1String("getsearchtask")) {
    return Variant(SearchTaskNames(ExtensionManage().Snapshot()->Items));
  }
  if (Name == QLatin1String("gosearch")) {
    QString search;
    QString kind = QStringLiteral("key");
    bool newTab = false;
    TryText(Arg(Args, 0), search);
    // A null or undefined kind also keeps "key", so a page can skip it and still give the third
    // argument.
    if (Args.size() >= 2 && !Args[1].IsEmptyOrNull()) {
      TryText(Args[1], kind);
    }
    try {
      newTab = Args.size() >= 3 && Args[2].ToBool();
    } catch (...) {
    }
    if (Context.OpenSearchPage) {
      Context.OpenSearchPage(search, kind, newTab);
    }
    return Variant();
  }
  if (Name == QLatin1String("reader")) {
    QString url;
    QString kind;
    if (Args.size() < 3 || !VarIsJSObject(Args[2]) || !TryText(Args[0], url) || !TryText(Args[1], kind)) {
      return Variant();
    }
    const TReadThreadPtr thread =
        CreateReadThread(url, kind, std::make_unique<TJScriptArray>(Args[2]), Context.Browser);
    return thread ? Variant(thread->Handle()) : Variant();
  }
  if (Name == QLatin1String("run")) {
    if (!VarIsJSObject(Arg(Args, 0))) {
      return Variant();
    }
    // The name comes from the calling frame's address, not from an argument, so a page cannot
    // choose which extension its script runs under. A frame that is not of an installed extension
    // gives an empty name.
    const QString extension = RunExtensionName(Context.FrameUrl, [](const QString &Name) {
      return ExtensionManage().Snapshot()->Find(Name) != nullptr;
    });
    const TDoThreadPtr thread =
        CreateScriptThread(std::make_shared<TPageScriptRequest>(Args[0]), extension, Context.Browser);
    return thread ? Variant(thread->Handle()) : Variant();
  }
  if (Name == QLatin1String("stop")) {
    int id = 0;
    // An id that is not a number is ignored, and the page gets Empty either way.
    if (TryInt(Arg(Args, 0), id)) {
      ScriptManage()->StopThread(id);
    }
    return Variant();
  }
  if (Name == QLatin1String("getthreadid")) {
    // The three lookups fail differently: an absent name gives -1 here, an unusable id gives empty
    // text from getthreadname, and an absent name gives 0 from getthreadhandle. The IsEmpty test
    // keeps an omitted argument from being looked up as a name.
    return TryText(Arg(Args, 0), text) && !Arg(Args, 0).IsEmpty() ? Variant(ScriptManage()->GetThreadId(text))
                                                                   : Variant(-1);
  }
  if (Name == QLatin1String("getthreadname")) {
    int id = 0;
    return Variant(TryInt(Arg(Args, 0), id) ? ScriptManage()->GetThreadName(id) : QString());
  }
  if (Name == QLatin1String("getthreadhandle")) {
    return Variant(TryText(Arg(Args, 0), text) && !Arg(Args, 0).IsEmpty()
                       ? ScriptManage()->GetThreadHandle(Variant(text))
                       : 0);
  }
  if (Name == QLatin1String("speech")) {
    return SpeechCall(Args, Context);
  }
  Handled = false;
  return Variant();
}

// --- the window's side: the branches of the table ---

void TQDMainFrm5::OpenTextFileDialogPreview(QObject *, const QString &FileName, QString &Preview, bool &) {
  // Cleared first, so a file that cannot be opened shows no preview instead of the previous file's
  // text.
  Preview.clear();
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    return;
  }
  try {
    TqdTextFileReader reader(&file, 256);
    reader.SetUtf8Lines(true);
    reader.DetectEncoding();
    qint64 bytes = 0;
    // The limit is tested before each line and lines are read whole, so the preview can pass 1000
    // bytes. Lines of 600 bytes give two lines and 1200 bytes; a single line of 5000 is taken in
    // full.
    while (!reader.Eof() && bytes < 1000) {
      QByteArray line;
      reader.ReadLine('\n', line);
      bytes += line.size();
      // A new decoder for each line keeps an error or a cut sequence in one line from affecting
      // the next. Only a line that is not valid UTF-8 is read again through AnsiToText.
      QStringDecoder utf8(QStringDecoder::Utf8);
      QString text = utf8(line);
      if (utf8.hasError()) {
        text = AnsiToText(line);
      }
      Preview += text + QStringLiteral("\r\n");
    }
  } catch (const std::exception &) {
    // What could be read stays.
  }
}

namespace {

TReaderApiContext ContextOf(TPageApiCall &C) {
  TReaderApiContext context;
  context.Browser = C.Sender;
  context.Speech = C.Window.Speech();
  if (C.Sender) {
    // Without a current call the frame address and session stay empty: run then finds no extension
    // name, and speak has no session to speak with.
    if (const TQdCallContext *call = C.Sender->CurrentCall()) {
      context.FrameUrl = call->Origin.toString();
      context.FrameKey = call->FrameKey;
      context.Session = C.Sender->External().Session(call->ProgramWorld);
    }
  }
  TQDMainFrm5 *window = &C.Window;
  // The plain window pointer is enough here because importbook runs this before the call returns.
  context.OpenTextFile = [window] {
    TqdOpenTextFileDialog dialog(window);
    dialog.SetTitle(QStringLiteral("打开小说文件"));
    dialog.SetFilter(QStringLiteral("小说文件|*.txt;|文本文件(*.txt)|*.txt|"), 1);
    dialog.SetMultiSelect(true);
    dialog.OnPreview = &TQDMainFrm5::OpenTextFileDialogPreview;
    return dialog.Execute() ? dialog.FileName() : QString();
  };
  TQdWB *sender = C.Sender;
  context.ResolvePath = [sender](const QString &Path) {
    try {
      return ResolvePagePath(Path, QStringLiteral("Path"), ChosenPaths(sender));
    } catch (const std::exception &) {
      // A refused path becomes empty text, which importbook treats as no file, so the exception
      // does not reach the page.
      return QString();
    }
  };
  // The functions below may run when the window is already gone; the QPointer then reads as null
  // and they do nothing.
  QPointer<TQDMainFrm5> guard(window);
  context.OpenSearchPage = [guard](const QString &Text, const QString &Kind, bool NewTab) {
    if (guard) {
      guard->OpenSearchPage(Text, Kind, NewTab);
    }
  };
  context.ShowMessageLater = [guard](const QString &Text) {
    // A zero timer fires from the event loop, after the page's call has returned, so the message
    // box does not hold up the answer. The guard is tested again at that moment.
    QTimer::singleShot(0, QCoreApplication::instance(), [guard, Text] {
      if (guard) {
        ShowMessageBox(Text);
      }
    });
  };
  return context;
}

void Serve(TPageApiCall &C, const char *Name) {
  TVariantList args;
  // Bounded by both Count and the list's size, so args holds just what the page passed and the
  // branches can trust Args.size() to tell which arguments were given.
  for (int i = 0; i < C.Count && i < C.Args.size(); ++i) {
    args.append(C.Args.at(i));
  }
  TReaderApiContext context = ContextOf(C);
  bool handled = false;
  // The handled flag is not looked at, since the names come from the functions below. A literal
  // there that matches no branch would quietly answer Empty.
  C.Result = ReaderApiCall(QLatin1String(Name), args, context, handled);
}

}  // namespace

namespace PageApiReader {
// Each literal must equal a name compared in ReaderApiCall, in lower case.
void BookDir(TPageApiCall &C) { Serve(C, "bookdir"); }
void GetBookInfo(TPageApiCall &C) { Serve(C, "getbookinfo"); }
void SetBookInfo(TPageApiCall &C) { Serve(C, "setbookinfo"); }
void DeleteBook(TPageApiCall &C) { Serve(C, "deletebook"); }
void ImportBook(TPageApiCall &C) { Serve(C, "importbook"); }
void CleanTmpCatelog(TPageApiCall &C) { Serve(C, "cleantmpcatelog"); }
void Search(TPageApiCall &C) { Serve(C, "search"); }
void GetSearchTask(TPageApiCall &C) { Serve(C, "getsearchtask"); }
void GoSearch(TPageApiCall &C) { Serve(C, "gosearch"); }
void Reader(TPageApiCall &C) { Serve(C, "reader"); }
void Run(TPageApiCall &C) { Serve(C, "run"); }
void Stop(TPageApiCall &C) { Serve(C, "stop"); }
void GetThreadId(TPageApiCall &C) { Serve(C, "getthreadid"); }
void GetThreadName(TPageApiCall &C) { Serve(C, "getthreadname"); }
void GetThreadHandle(TPageApiCall &C) { Serve(C, "getthreadhandle"); }
void Speech(TPageApiCall &C) { Serve(C, "speech"); }
}  // namespace PageApiReader
