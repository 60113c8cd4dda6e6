// The page API of books, the reader, search, script threads and speech (see
// fMainApiBooks.h).
#include "shell/pageapi/fMainApiBooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cmath>

#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncText.h"
#include "common/uqdTextFileReader.h"
#include "controls/fShowMessage.h"
#include "controls/uOpenDlg.h"
#include "controls/uQdTheme.h"
#include "platform/uCodePage.h"
#include "reader/uCatelogText.h"
#include "reader/uReadThread.h"
#include "reader/uSearchThread.h"
#include "script/host/thread/uDoThread.h"
#include "script/host/thread/uScriptManage.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/pageapi/fMainApiHost.h"
#include "shell/web/QdWBSpeechPage.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebObjects.h"

namespace {

// What the page passed, in order.
TVariantList Passed(const TPageApiCall &C) {
  // Has checks both Count and the size of Args, so the list ends at the smaller of the two.
  TVariantList args;
  for (int i = 0; C.Has(i); ++i) {
    args.append(C.Args.at(i));
  }
  return args;
}

// Objects and arrays are refused before any conversion. When false is returned Text keeps its
// former value, and callers such as GoSearch and ImportBook count on that for their defaults.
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
// is assigned only when the conversion succeeds.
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
  // Examples: 2.5 rounds to 3 and stays 3; 0.4 rounds to 0 and becomes 3; NaN and infinity leave
  // count at 0 and also become 3.
  int count = 0;
  try {
    if (!Threads.IsEmptyOrNull() && !VarIsJSObject(Threads)) {
      const double d = Threads.ToDouble();
      if (std::isfinite(d)) {
        // The clamp comes before the cast because casting a double outside the range of int is
        // undefined. The bounds -1 and 17 lie just outside the accepted range, so 1e12 becomes 17
        // here and 16 at the end.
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
    // Empty segments are skipped, so a leading slash does no harm: "qd:ext/a.htm" and
    // "qd:/ext/a.htm" both give "ext".
    name = url.path().section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty);
  }
  // Calling an empty std::function throws, so Installed itself is tested before it is asked. The
  // name is returned as the address spells it.
  if (name.isEmpty() || !Installed || !Installed(name)) {
    return QString();
  }
  return name;
}

QString SearchTaskNames(const std::vector<TqdExtensionRef> &Extensions) {
  QStringList names;
  for (const TqdExtensionRef &e : Extensions) {
    // Null references are skipped, and the comparison with "site" is case-sensitive.
    if (e && e->Info.Items(QStringLiteral("type")) == QLatin1String("site")) {
      names.append(e->Name);
    }
  }
  return names.join(ListSeparator);
}

// Gives undefined only when no argument was passed. Once there is an id, failures answer with the
// UnreadableBook object, so the page still gets an object with id and time.
Variant GetBookInfoValue(const TVariantList &Args) {
  if (Args.isEmpty()) {
    return Variant();
  }
  QString id;
  // This default holds when the page passes the id alone; a second argument that is not readable
  // as text is a failure, not a fallback to "info".
  QString keys = QStringLiteral("info");
  if (!TryText(Args[0], id)) {
    return UnreadableBook(QString());
  }
  if (Args.size() >= 2 && !TryText(Args[1], keys)) {
    return UnreadableBook(id);
  }
  try {
    // The count is returned as text, not as a number. Unlike "info" below, this key must match in
    // letter case.
    if (keys == QLatin1String("_wordnum")) {
      return Variant(QString::number(TReadThread::GetWordNum(id)));
    }
    if (keys.compare(QLatin1String("info"), Qt::CaseInsensitive) == 0) {
      // Empty: no catalogue (the information of a stored one is never empty).
      const QString info = TReadThread::GetBookInfo(id, QStringLiteral("info"));
      if (info.isEmpty()) {
        return UnreadableBook(id);
      }
      TCatelogMembers members;
      QString error;
      if (!ParseCatelogMembers(info, members, &error)) {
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
  // The order matters: id is filled by TryText before the catalogue lookup uses it, and the size
  // test guards Args[0] and Args[1].
  if (Args.size() < 2 || !TryText(Args[0], id) || TReadThread::GetCatelogFile(id).isEmpty()) {
    return false;
  }
  bool all = true;
  try {
    if (VarIsJSObject(Args[1])) {
      TJScriptArray values(Args[1]);
      values.ForEach([&](const QString &Name, const Variant &Value, bool &) {
        QString text;
        // The write stands before "&& all" so that one refused member does not stop the later
        // ones. With {a: "1", b: {}, c: "2"} a is written, b is refused as an object, c is still
        // attempted, and the answer is false. Putting all first would skip c.
        all = (TryText(Value, text) && TReadThread::SetBookInfo(id, Name, text)) && all;
      });
      return all;
    }
    QString key;
    QString value;
    // A call without a third argument hands TryText an Empty Variant instead of reading past the
    // end of the list.
    if (!TryText(Args[1], key) || !TryText(Args.size() > 2 ? Args[2] : Variant(), value)) {
      return false;
    }
    return TReadThread::SetBookInfo(id, key, value);
  } catch (const std::exception &e) {
    WriteLog(QStringLiteral("[book=") + id + QStringLiteral("]") + QString::fromUtf8(e.what()),
             QStringLiteral("error"));
    return false;
  }
}

QString VoicesText(const std::vector<TSpeechVoiceInfo> &Voices) {
  QStringList items;
  for (const TSpeechVoiceInfo &v : Voices) {
    // The "$" separates name from id within an item, so two voices read as "Name1$id1||Name2$id2".
    items.append(TText2Speech::GetVoiceAttribute(&v, QStringLiteral("Name")) + QLatin1Char('$') +
                 TText2Speech::GetVoiceAttribute(&v, QStringLiteral("id")));
  }
  return items.join(ListSeparator);
}

namespace {

// The preview of the open-text dialog: the file's first lines (at least
// 1000 bytes of them, or the whole file), its encoding detected.
void OpenTextFilePreview(QObject *, const QString &FileName, QString &Preview, bool &) {
  // Cleared first, so a file that cannot be opened shows an empty preview and not the one of the
  // file selected before.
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
    // The limit is tested between lines, so the line that crosses it is kept whole: with lines of
    // 400 bytes the sum runs 400, 800, 1200 and three lines are shown.
    while (!reader.Eof() && bytes < 1000) {
      QByteArray line;
      reader.ReadLine('\n', line);
      bytes += line.size();
      // A new decoder for each line keeps an error in one line from marking the next ones.
      QStringDecoder utf8(QStringDecoder::Utf8);
      // The decoder's call operator returns a proxy that decodes only when it is converted to
      // QString. The type must therefore stay QString and not auto, or hasError below would be
      // asked before any decoding.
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

// The novel file the user picks in the open-text dialog; empty when
// cancelled.
QString ChooseTextFile(QWidget *Parent) {
  TqdOpenTextFileDialog dialog(Parent);
  dialog.SetTitle(GetUIText(QStringLiteral("open novel file")));
  dialog.SetFilter(GetUIText(QStringLiteral("novel files")) + QStringLiteral("|*.txt;|") +
                       GetUIText(QStringLiteral("text files")) + QStringLiteral("(*.txt)|*.txt|"),
                   1);
  dialog.SetMultiSelect(true);
  dialog.OnPreview = &OpenTextFilePreview;
  return dialog.Execute() ? dialog.FileName() : QString();
}

// Information with an OK button after the call has answered, in the
// interface language (the speech object's text is its key).
void ShowMessageLater(TPageApiCall &C, const QString &Text) {
  // The zero timer fires from the event loop, once the page's call has returned. C lives only for
  // that call, so the lambda copies Text and holds the parent in a QPointer; if the window is gone
  // by then, no message appears.
  QTimer::singleShot(0, QCoreApplication::instance(), [guard = QPointer<QWidget>(C.Host.DialogParent()), Text] {
    if (guard) {
      ShowMessageBox(GetUIText(Text), GetUIText(QStringLiteral("tip")), nullptr, QString(), QString(),
                     QStringLiteral("hide"));
    }
  });
}

// speech("speak", Target, Callbacks): the page's shim has read the text and
// sends [command, element or null, callbacks, text or null, had target].
Variant Speak(TPageApiCall &C, TWeb2Speech *Speech) {
  // When speech cannot be started the page gets undefined at once, and the user sees the reason
  // later.
  if (!C.Host.InitSpeech()) {
    ShowMessageLater(C, Speech->ErrorText());
    return Variant();
  }
  // Running speech is stopped before the arguments are looked at, so a call without usable text
  // still ends it.
  if (Speech->State() == ssSpeaking) {
    Speech->Stop();
  }
  const Variant target = C.Arg(1);
  const Variant callbacks = C.Arg(2);
  const Variant text = C.Arg(3);
  bool hadTarget = false;
  try {
    hadTarget = C.Arg(4).ToBool();
  } catch (...) {
  }
  // Sender and its current call may both be null; session then stays null and nothing is spoken.
  // The session is the one of the world the call came from.
  const TQdCallContext *call = C.Sender ? C.Sender->CurrentCall() : nullptr;
  const std::shared_ptr<TQdPageSession> session = call ? C.Sender->External().Session(call->ProgramWorld) : nullptr;
  Variant result;
  if (text.IsText() && session) {
    // The cast gives null for a null target or for an object that is not a page object, and the
    // speech page is then built without an element.
    auto element = std::dynamic_pointer_cast<TQdPageObject>(VarToDispatchEx(target));
    auto page = std::make_unique<TQdWBSpeechPage>(session, call->FrameKey, element, VarToStr(text));
    const bool ok = hadTarget ? Speech->SpeakElement(C.Sender, std::move(page), SPF_ASYNC)
                              : Speech->SpeakPage(C.Sender, std::move(page), SPF_ASYNC);
    result = Variant(ok);
  }
  // Only a call with a target touches the callbacks, even if no speech began. One whose callbacks
  // are not an object clears the earlier ones; a call without a target leaves them in place.
  if (hadTarget) {
    C.Host.SetSpeechCallbacks(VarIsJSObject(callbacks) ? std::make_unique<TJScriptArray>(callbacks) : nullptr);
  }
  return result;
}

Variant SpeechCall(TPageApiCall &C) {
  QString command;
  if (!TryText(C.Arg(0), command)) {
    return Variant();
  }
  command = command.toLower();
  // Without a speech object every command answers undefined.
  TWeb2Speech *speech = C.Host.Speech();
  if (!speech) {
    return Variant();
  }
  if (command == QLatin1String("speak")) {
    return Speak(C, speech);
  }
  if (command == QLatin1String("rate") || command == QLatin1String("volume")) {
    const bool rate = command == QLatin1String("rate");
    int value = 0;
    // Without a value the command reads the setting; with one it sets it and answers undefined. A
    // value that is not a number changes nothing.
    if (!C.Has(1)) {
      return Variant(rate ? speech->GetRate() : speech->GetVolume());
    }
    if (TryInt(C.Arg(1), value)) {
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
    if (!TryText(C.Arg(1), id) || !C.Host.InitSpeech()) {
      return Variant(false);
    }
    for (const TSpeechVoiceInfo &v : speech->GetVoices()) {
      // The page's id may differ in letter case, so SetVoice receives the spelling from the voice
      // list.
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
    // The null test keeps a call without a sender from matching speech that has no browser, where
    // two null pointers would compare equal.
    return Variant(C.Sender != nullptr && speech->Browser() == static_cast<QObject *>(C.Sender));
  }
  return Variant();
}

}  // namespace

// --- the branches ---

namespace PageApiBooks {

void BookDir(TPageApiCall &C) {
  QString text;
  C.Result = TryText(C.Arg(0), text) ? Variant(TReadThread::GetBookDir(text, QStringLiteral("book"))) : Variant();
}

void GetBookInfo(TPageApiCall &C) {
  C.Result = GetBookInfoValue(Passed(C));
}

void SetBookInfo(TPageApiCall &C) {
  C.Result = Variant(SetBookInfoValue(Passed(C)));
}

void DeleteBook(TPageApiCall &C) {
  QString text;
  // The && keeps DeleteBook from running with an empty id when the argument is not readable as
  // text.
  C.Result = Variant(TryText(C.Arg(0), text) && TReadThread::DeleteBook(text));
}

void ImportBook(TPageApiCall &C) {
  QString path;
  QString title;
  // A path from the dialog is used as it is, since the user picked it. A path from the page must
  // pass ResolvePagePath, which also accepts files chosen earlier in dialogs of the same document.
  if (!C.Has(0)) {
    path = ChooseTextFile(C.Host.DialogParent());
  } else if (TryText(C.Arg(0), path)) {
    try {
      path = ResolvePagePath(path, QStringLiteral("Path"), ChosenPaths(C.Sender));
    } catch (const std::exception &) {
      // When the resolver raises, path still holds the page's text, so it must be cleared or the
      // refused file would be imported below.
      path.clear();
    }
  }
  if (C.Has(1)) {
    TryText(C.Arg(1), title);
  }
  // Set before the early return, so a cancelled dialog, a refused path, a missing file and a
  // failed import all answer an empty string, not undefined.
  C.Result = Variant(QString());
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    return;
  }
  try {
    C.Result = Variant(TReadThread::ImportBook(path, title));
  } catch (const std::exception &e) {
    WriteLog(QStringLiteral("importbook:") + QString::fromUtf8(e.what()), QStringLiteral("error"));
  }
}

void CleanTmpCatelog(TPageApiCall &) {
  QDir dir(TReadThread::GetBookDir(QString(), QStringLiteral("tmp")));
  // Hidden files are listed only when asked for. Subfolders stay, and a file that cannot be
  // removed is passed over.
  for (const QString &file : dir.entryList(QDir::Files | QDir::Hidden)) {
    dir.remove(file);
  }
}

void Search(TPageApiCall &C) {
  // Results reach the page only through these callbacks, so no thread is created without them.
  const Variant callbacks = C.Arg(3);
  if (!VarIsJSObject(callbacks)) {
    return;
  }
  QString keyword;
  QString kind;
  TryText(C.Arg(0), keyword);
  TryText(C.Arg(1), kind);
  QStringList handles;
  const int count = SearchThreadCount(C.Arg(2));
  for (int i = 0; i < count; ++i) {
    // Each thread owns its own wrapper of the same callbacks object. A thread that could not be
    // created is left out, so the page may get fewer handles than count, or an empty string.
    if (const TSearchThreadPtr thread =
            CreateSearchThread(keyword, kind, std::make_unique<TJScriptArray>(callbacks), C.Sender)) {
      handles.append(QString::number(thread->Handle()));
    }
  }
  C.Result = Variant(Join(handles));
}

void GetSearchTask(TPageApiCall &C) {
  C.Result = Variant(SearchTaskNames(ExtensionManage().Snapshot()->Items));
}

void GoSearch(TPageApiCall &C) {
  QString search;
  QString kind = QStringLiteral("key");
  bool newTab = false;
  TryText(C.Arg(0), search);
  // The default "key" survives a missing, empty or null argument, and also one that TryText
  // refuses.
  if (C.Has(1) && !C.Arg(1).IsEmptyOrNull()) {
    TryText(C.Arg(1), kind);
  }
  try {
    newTab = C.Has(2) && C.Arg(2).ToBool();
  } catch (...) {
  }
  C.Host.OpenSearchPage(search, kind, newTab);
}

void Reader(TPageApiCall &C) {
  QString url;
  QString kind;
  // All three arguments are required; otherwise, or when no thread is created, Result is left
  // untouched.
  if (!C.Has(2) || !VarIsJSObject(C.Arg(2)) || !TryText(C.Arg(0), url) || !TryText(C.Arg(1), kind)) {
    return;
  }
  const TReadThreadPtr thread = CreateReadThread(url, kind, std::make_unique<TJScriptArray>(C.Arg(2)), C.Sender);
  if (thread) {
    C.Result = Variant(thread->Handle());
  }
}

void Run(TPageApiCall &C) {
  if (!VarIsJSObject(C.Arg(0))) {
    return;
  }
  const TQdCallContext *call = C.Sender ? C.Sender->CurrentCall() : nullptr;
  // The extension comes from the origin recorded for the current call, not from an argument of the
  // page. Without a call the origin text is empty, has no qd scheme and so gives no extension.
  const QString extension = RunExtensionName(call ? call->Origin.toString() : QString(), [](const QString &Name) {
    return ExtensionManage().Snapshot()->Find(Name) != nullptr;
  });
  C.Result = C.Host.RunScriptThread(C.Arg(0), extension, C.Sender);
}

void Stop(TPageApiCall &C) {
  int id = 0;
  if (TryInt(C.Arg(0), id)) {
    ScriptManage()->StopThread(id);
  }
}

void GetThreadId(TPageApiCall &C) {
  QString text;
  // A missing argument is tested separately and answers -1 without a lookup by an empty name.
  // GetThreadHandle below does the same with 0.
  C.Result = TryText(C.Arg(0), text) && !C.Arg(0).IsEmpty() ? Variant(ScriptManage()->GetThreadId(text)) : Variant(-1);
}

void GetThreadName(TPageApiCall &C) {
  int id = 0;
  C.Result = Variant(TryInt(C.Arg(0), id) ? ScriptManage()->GetThreadName(id) : QString());
}

void GetThreadHandle(TPageApiCall &C) {
  QString text;
  C.Result =
      Variant(TryText(C.Arg(0), text) && !C.Arg(0).IsEmpty() ? ScriptManage()->GetThreadHandle(Variant(text)) : 0);
}

void Speech(TPageApiCall &C) {
  C.Result = SpeechCall(C);
}

}  // namespace PageApiBooks
