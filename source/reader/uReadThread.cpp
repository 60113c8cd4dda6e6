// The book-fetch thread: its start for a page, the body (a stored book, a
// web book page by page) and its answers to the page.
#include "reader/uReadThread.h"

#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <mutex>

#include "common/uAppInfo.h"
#include "common/uHttpGet.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncUrl.h"
#include "platform/uPath.h"
#include "reader/uCatelogText.h"
#include "reader/uQdCatelogFile.h"
#include "script/host/extension/uExtension.h"
#include "script/host/page/uDoFuncPage.h"
#include "script/host/thread/uMainThread.h"

namespace {

// Answers one page request for a book's catalogue or chapter on a thread of its own.
// CreateReadThread turns the page's callback object into switches and request variables and starts
// the thread; Body runs Serve, which answers from the store or goes to the web. There FetchLoop
// requests page after page, following information pages, pointing pages and next-page links, with
// TFetch carrying the state. Answers reach the page through SendToPage, and FAnswered records that
// one was given, so that Body reports an error only for a request still unanswered.
std::mutex gDebugEventLock;
TReadThread::TPageDebugEvent gDebugEvent;

bool IsKind(const QString &kind, const char *name) {
  return kind.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A site's word for a chapter it will not give.
bool IsSiteRefusal(const QString &body) {
  for (const char *word : {"BUY", "LOGIN", "FAIL"}) {
    if (body.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

// What one fetch loop carries from page to page.
struct TReadThread::TFetch {
  QString Url;
  // Only next-page links raise Page, while Requests counts every pass of the loop: an information
  // page followed by its list page ends with Page 1 and Requests 2.
  int Page = 1;
  int Requests = 0;
  QSet<QString> Visited;
  TInfo BookInfo{true};
  QString Payload;
};

// FSiteCfg starts empty but not null: ServeStoredUrl cleans text with it, although only ServeWeb
// fills it.
TReadThread::TReadThread(TMake make, const QString &url, const QString &kind)
    : TDoThread(make, QString(), QString(), QString(), QString(), TDoScriptPtr()),
      FUrl(Trim(url)),
      FKind(kind),
      FSiteCfg(std::make_shared<TInfo>(true)) {}

// The base destructor would come too late, as the members declared here are gone by then. The
// current-thread test keeps the thread from waiting for itself.
TReadThread::~TReadThread() {
  // The body uses members of this class: it ends before they go.
  if (isRunning() && QThread::currentThread() != this) {
    Stop();
    wait();
  }
}

TReadThreadPtr TReadThread::Create(const QString &url, const QString &kind) {
  return Make<TReadThread>(url, kind);
}

void TReadThread::SetPageDebugEvent(TPageDebugEvent Event) {
  std::lock_guard<std::mutex> lock(gDebugEventLock);
  gDebugEvent = std::move(Event);
}

// ---- answers ----

void TReadThread::SendToPage(const QString &name, const Variant &payload) {
  // A dropped message leaves FAnswered as it was. For a real answer the flag is set before the
  // call, so an exception out of the callback brings no second answer from Body.
  if (Terminated() || name.isEmpty() || !Callbacks || Callbacks->IsEmpty()) {
    return;
  }
  FAnswered = FAnswered || name != QLatin1String("_oncache");  // the stored copy comes before the answer
  Variant result;
  Callbacks->CallMethod(name, TVariantList{Variant(QString::number(Handle())), payload}, result, false);
}

void TReadThread::SendError(const QString &word) {
  SendToPage(QStringLiteral("_onerror"), Variant(word));
}

void TReadThread::SendContent(const QString &text) {
  // Text is cleaned here even when it comes from a file, so stored chapters follow the replacement
  // setting read at the start of this request.
  SendToPage(QStringLiteral("_oncontent"), Variant(CleanChapterText(text, *FSiteCfg, FGlobalReplace)));
}

void TReadThread::SendPageObject(const QString &name, const Variant &payload, const QString &error) {
  if (!error.isEmpty()) {
    // The handler is copied under the lock and called outside it, so it may itself call
    // SetPageDebugEvent without a deadlock.
    TPageDebugEvent event;
    {
      std::lock_guard<std::mutex> lock(gDebugEventLock);
      event = gDebugEvent;
    }
    const std::shared_ptr<TMainThreadDispatcher> dispatcher = MainThreadDispatcher();
    if (event && dispatcher) {
      QObject *browser = AnswerControl.data();
      dispatcher->Send([&] { event(browser, error); });
    }
  }
  SendToPage(name, error.isEmpty() ? payload : Variant::NullValue());
}

void TReadThread::SendCatalogue(const QString &path) {
  bool deleted = false;
  QString error;
  const Variant object = CatalogueObject(FId, path, UpdateMode, &deleted, &error);
  SendPageObject(QStringLiteral("_oncatelog"), object, error);
  if (!UpdateMode && !deleted && error.isEmpty()) {
    // Taken only after the catalogue was sent, so the callback does not run under this lock. The
    // file may vanish in between, hence the new test for it.
    TBookLock lock(FId);
    if (QFileInfo::exists(path)) {
      TQdCateLogFile catalogue(path);
      catalogue.WriteString(QStringLiteral("readtime"), QStringLiteral("1"));  // when the book was last opened
    }
  }
}

void TReadThread::Progress(const QString &line) {
  if (!Silent) {
    Output(line);
  }
}

QString TReadThread::StoredFile(const QString &name) const {
  if (name.isEmpty()) {
    return QString();
  }
  const QString path = FStoreDir + name;
  return Path::IsRegularFile(path) ? path : QString();
}

bool TReadThread::SaveChapter(const QString &text) {
  // Without a file name there is nowhere to store, which counts as a failure; callers that also
  // send the text go on regardless.
  if (FFileName.isEmpty()) {
    return false;
  }
  EnsureDirectory(FStoreDir, false);
  return savefile(FStoreDir + FFileName, text, false, CHARSET_UTF8);
}

// ---- the body ----

void TReadThread::Body() {
  try {
    Serve();
  } catch (...) {
    // The message _oncache does not set the flag, so a page that got only the stored information
    // still hears of the failure.
    if (!FAnswered) {
      SendError();
    }
    throw;  // reported as the thread's error line
  }
}

void TReadThread::Serve() {
  FGlobalReplace = SettingValue(QString(), QStringLiteral("global_replace"), QString(), false);
  const QString fileName = Request().Items(QStringLiteral("filename"));
  // The bare-name test looks at the name as the page gave it, the store test at the fitted one,
  // which is the name used on disk. So book.json is refused and 12-abc.txt passes.
  FFileName = fileName.isEmpty() ? QString() : FitFileName(fileName);
  if (!fileName.isEmpty() && (!IsBareFileName(fileName) || IsStoreFileName(FFileName))) {
    SendError();  // a page names chapter files of the store only, never the store's own
    return;
  }
  if (THttpGet::IsAllowedScheme(FUrl)) {
    ServeWeb();
  } else {
    ServeStoredUrl();
  }
}

// A URL without a scheme names a stored book: its id, "_" and more.
void TReadThread::ServeStoredUrl() {
  // 0123456789abcdef_7 gives the id before the "_"; without one the whole URL is the id. It is
  // checked before it becomes part of a path.
  const qsizetype cut = FUrl.indexOf(QLatin1Char('_'));
  FId = cut >= 0 ? FUrl.left(cut) : FUrl;
  if (!IsBookId(FId)) {
    SendError();
    return;
  }
  AddRequestVar(QStringLiteral("id"), FId);
  FStoreDir = QFileInfo(GetBookDir(FId, QString())).isDir() ? GetBookDir(FId, QString()) : UrlStoreDir();
  const QString catalogue = GetCatelogFile(FId);
  if (catalogue.isEmpty() || !QFileInfo::exists(catalogue)) {
    SendError();
    return;
  }
  if (IsKind(FKind, "catelog")) {
    SendCatalogue(catalogue);
    return;
  }
  const QString file = StoredFile(FFileName);
  if (IsKind(FKind, "content") && !file.isEmpty()) {
    SendContent(readfile(file, CHARSET_UTF8));
    return;
  }
  SendError();
}

void TReadThread::ServeWeb() {
  FId = Request().Items(QStringLiteral("id"));
  // Lower-casing the URL gives one id for spellings that differ only in case. An id from the page
  // must have the right form before GetBookDir builds a path from it.
  if (FId.isEmpty()) {
    FId = BookIdOf(FUrl.toLower());
  } else if (!IsBookId(FId)) {
    SendError();
    return;
  }
  ExtensionManage().FindSiteInfo(FUrl)->CopyPairsTo(*FSiteCfg);
  const QString bookDir = GetBookDir(FId, QString());
  FStoreDir = QFileInfo(bookDir).isDir() ? bookDir : UrlStoreDir();
  // Tested before the site script is loaded and any request is made. In DownloadMode the file
  // being there is the whole result, so nothing is sent and FAnswered is set by hand.
  if (!IgnoreCache && !StoredFile(FFileName).isEmpty()) {
    if (!DownloadMode) {
      SendContent(readfile(StoredFile(FFileName), CHARSET_UTF8));
    }
    FAnswered = true;
    return;
  }
  AddRequestVar(QStringLiteral("type"), FKind);
  LoadSiteScript();
  Http().SetURL(FUrl);
  if (DownloadMode) {
    if (!Path::MakeDirs(bookDir)) {
      SendError();
      return;
    }
    const QString temporary = GetBookDir(FId, QStringLiteral("tmp")) + FId + QStringLiteral(".json");
    // The temporary catalogue becomes book.json under the book's lock, so no other holder works on
    // either file meanwhile. The lock ends with this block, before the first request.
    TBookLock lock(FId);
    if (QFileInfo::exists(temporary) &&
        std::rename(QFile::encodeName(temporary).constData(),
                    QFile::encodeName(bookDir + QStringLiteral("book.json")).constData()) != 0) {
      SendError();  // the catalogue read so far stays where it was
      return;
    }
  }
  // Asked again because DownloadMode may just have made the folder; FStoreDir may still point at
  // UrlStoreDir from the choice above.
  FStored = QFileInfo(bookDir).isDir();
  if (FStored) {
    FStoreDir = bookDir;
    if (ServeStoredBook() || Terminated()) {
      return;
    }
  }
  TFetch fetch;
  fetch.Url = Http().URL();
  FetchLoop(fetch);
}

// A stored book: its catalogue is sent without a request while it is
// finished, the computer is offline or it was checked within the hour;
// otherwise the page gets the stored information first. True when that
// answered the request.
bool TReadThread::ServeStoredBook() {
  if (IsKind(FKind, "content")) {
    const QString file = StoredFile(FFileName);
    if (!file.isEmpty() && !IgnoreCache) {
      SendContent(readfile(file, CHARSET_UTF8));
      return true;
    }
    return false;
  }
  const QString path = GetCatelogFile(FId);
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    return false;
  }
  QString finished;
  QString info;
  TDateTime checked = 0;
  {
    // The lock covers only the three reads; checkonline and the page callbacks below run without
    // it, and SendCatalogue takes it for itself.
    TBookLock lock(FId);
    TQdCateLogFile catalogue(path);
    finished = catalogue.ReadString(QStringLiteral("isover"));
    checked = catalogue.ReadDateTime(QStringLiteral("lastupdate"), 0);
    info = catalogue.ReadString(QStringLiteral("info"));
  }
  // TDateTime counts days, so a check half an hour ago differs by about 0.0208, that is 1800
  // seconds. 0 stands for a catalogue without a check time and is never recent.
  const bool recent = checked > 0 && (Now() - checked) * 86400.0 < CatalogueFreshSeconds;
  // IgnoreCache overrides only the recent check: a finished book or an offline computer still gets
  // the stored catalogue.
  if (finished == QLatin1String("1") || !checkonline() || (recent && !IgnoreCache)) {
    SendCatalogue(path);
    return true;
  }
  TCatelogMembers members;
  QString error;
  const Variant object =
      ParseCatelogMembers(info, members, &error) ? CatelogMembersToVariant(members) : Variant::NullValue();
  SendPageObject(QStringLiteral("_oncache"), object, error);
  return false;
}

void TReadThread::FetchLoop(TFetch &fetch) {
  for (;;) {
    // Links from HTML may carry the entity for "&"; it is replaced before the visited test, or one
    // page could count as two.
    fetch.Url.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    Http().SetURL(fetch.Url);
    const QString key = fetch.Url.toLower();
    if (fetch.Visited.contains(key) || fetch.Requests >= MaxPages || !THttpGet::IsAllowedScheme(fetch.Url)) {
      SendError();  // a chain that comes back to itself, or runs too long
      return;
    }
    fetch.Visited.insert(key);
    ++fetch.Requests;
    TUrlType type = IsKind(FKind, "content") ? UTContent : GetUrlType(fetch.Url, *FSiteCfg, false);
    SetScriptUrlType(type);
    if (fetch.Page == 1) {
      if (type == UTInfo) {
        Progress(QStringLiteral("正在下载作品信息页..."));
      } else if (type == UTList) {
        Progress(QStringLiteral("正在下载作品目录页..."));
      } else if (type == UTContent && !DownloadMode) {
        Progress(QStringLiteral("正在下载作品正文..."));
      }
    }
    bool ok = false;
    const QString body = FetchWithRetry(fetch.Url, fetch.Url, CatalogueFreshSeconds, QStringLiteral(":url:dat"), ok);
    const QString finalUrl = Http().URL().isEmpty() ? fetch.Url : Http().URL();
    if (Terminated()) {
      return;
    }
    // A failed fetch does not end the request here, because ServeCatalogue can still send a stored
    // catalogue.
    if (!ok) {
      Progress(NoAnswerLine());
    }
    type = ScriptUrlType(type);
    if (FSiteCfg->Items(QStringLiteral("name")).isEmpty()) {
      ServeWithoutRules(fetch, body, ok);
      return;
    }
    switch (type) {
      case UTList:
        Progress(QStringLiteral("正在提取作品章节列表，请稍后..."));
        ServeCatalogue(fetch, body, finalUrl, ok);
        return;
      case UTContent:
      case UTSearch:
        if (!ServeChapterPage(fetch, body, finalUrl, ok)) {
          return;
        }
        break;
      case UTInfo:
        Progress(QStringLiteral("正在提取作品信息..."));
        // BookInfo is kept in fetch for ServeCatalogue, which gets it in a later pass when the
        // link below leads to a list page.
        MatchBookInfo(fetch.BookInfo, FSiteCfg.get(), body, finalUrl);
        fetch.Url = MatchLink(body, finalUrl, FSiteCfg->Items(QStringLiteral("url_list")));
        if (fetch.Url.isEmpty()) {
          SendError();
          return;
        }
        break;
    }
  }
}

// A catalogue page: the catalogue file updated and sent. A page that could
// not be fetched leaves a stored catalogue as it was.
void TReadThread::ServeCatalogue(TFetch &fetch, const QString &body, const QString &finalUrl, bool ok) {
  QString path;
  if (ok) {
    TCatalogueUpdate update;
    update.Id = FId;
    update.Html = body;
    update.Url = finalUrl;
    update.NotModified = Http().ResponseCode() == 304;
    update.IgnoreCache = IgnoreCache;
    update.UpdateMode = UpdateMode;
    path = UpdateCatalogue(*FSiteCfg, fetch.BookInfo, update);
    Progress(QStringLiteral("分析结束，正在渲染..."));
  } else {
    path = GetCatelogFile(FId);
  }
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    SendError();
    return;
  }
  SendCatalogue(path);
}

// One page of a chapter; true when the loop goes on with fetch.Url.
bool TReadThread::ServeChapterPage(TFetch &fetch, const QString &body, const QString &finalUrl, bool ok) {
  if (fetch.Page == 1 && !DownloadMode) {
    Progress(QStringLiteral("正在提取作品正文，请稍后..."));
  }
  if (IsSiteRefusal(body)) {
    SendError(body);
    ClearLastCache();  // the word is no page to keep
    return false;
  }
  TStringHash images(true);
  QString text;
  if (ok && !body.isEmpty()) {
    text =
        CleanChapterText(MatchChapterContent(body, finalUrl, FSiteCfg->Items(QStringLiteral("pat_content")), &images),
                         *FSiteCfg, FGlobalReplace);
  }
  // Text that is nothing but an address is followed. Page stays as it was, so the target of a
  // first page still counts as the first; Requests grows, so such hops are bounded too.
  const QString address = Trim(text);
  if (isURL(address) && THttpGet::IsAllowedScheme(address)) {
    fetch.Url = address;  // the page only points at the chapter
    return true;
  }
  if (FStored || DownloadMode) {
    DownloadImages(images, text);
  }
  // Only an empty first page is an error; an empty later one does not discard the text gathered
  // before it.
  if (text.isEmpty() && fetch.Page == 1) {
    SendError();
    return false;
  }
  if (!fetch.Payload.isEmpty()) {
    fetch.Payload += QStringLiteral("\r\n");
  }
  fetch.Payload += text;
  QString next = MatchURL(body, finalUrl, FSiteCfg->Items(QStringLiteral("pat_nextpage")));
  if (!THttpGet::IsAllowedScheme(next)) {
    next.clear();  // a next page of another scheme is no page of the chapter
  }
  if (!next.isEmpty()) {
    ++fetch.Page;
    Progress(QStringLiteral("正在提取第") + QString::number(fetch.Page) + QStringLiteral("页内容，请稍后..."));
    fetch.Url = next;
    return true;
  }
  const bool keepOnly = DownloadMode || IsKind(Request().Items(QStringLiteral("type")), "cache");
  if (FStored || DownloadMode) {
    // A failed save is an error only when the page gets no text; otherwise the chapter is still
    // sent below.
    if (!SaveChapter(fetch.Payload) && keepOnly) {
      SendError();
      return false;
    }
  }
  if (keepOnly) {
    FAnswered = true;
    return false;
  }
  SendContent(fetch.Payload);
  return false;
}

void TReadThread::ServeWithoutRules(TFetch &fetch, const QString &body, bool ok) {
  // The rules do not change during the loop, so a site without a name entry ends in the first
  // pass, and BookInfo is still unfilled here.
  if (IsKind(FKind, "catelog")) {
    Progress(QStringLiteral("正在提取作品列表，请稍后..."));
    ServeCatalogue(fetch, body, Http().URL().isEmpty() ? fetch.Url : Http().URL(), ok);
    return;
  }
  const QString pageUrl = Http().URL().isEmpty() ? fetch.Url : Http().URL();
  const QString payload =
      ok ? CleanChapterText(MatchChapterContent(body, pageUrl), *FSiteCfg, FGlobalReplace) : QString();
  const bool blank = Trim(payload).isEmpty();
  if (IsKind(FKind, "cache")) {
    // The page is in the response cache now; that is what was asked.
    if (ok) {
      FAnswered = true;
    } else {
      SendError();
    }
    return;
  }
  if (!IsKind(FKind, "content")) {
    SendError();
    return;
  }
  if (DownloadMode) {
    if (blank || !SaveChapter(payload)) {
      SendError();  // nothing to store, or nowhere to store it
    } else {
      FAnswered = true;
    }
    return;
  }
  if (FStored && !blank) {
    SaveChapter(payload);
  }
  if (blank) {
    SendError();
  } else {
    SendContent(payload);
  }
  // The links follow even after an error for a blank text. Both members are in the object each
  // time; a link of another scheme becomes an empty text.
  QString prev;
  QString next;
  MatchChapterPageLinks(prev, next, body, pageUrl);
  const auto link = [this](const QString &url) {
    return THttpGet::IsAllowedScheme(url) ? CleanChapterText(url, *FSiteCfg, FGlobalReplace) : QString();
  };
  SendToPage(QStringLiteral("_onrelatelink"),
             CatelogMembersToVariant(
                 {}, {{QStringLiteral("prev"), Variant(link(prev))}, {QStringLiteral("next"), Variant(link(next))}}));
}

// ---- the start ----

namespace {

// A member that is set to true ("ignorecache", "download", ...).
bool IsTrue(const Variant &value) {
  // Null, empty and values that do not convert all mean false, so an odd value from a page does
  // not break the start.
  if (value.IsEmptyOrNull()) {
    return false;
  }
  try {
    return value.ToBool();
  } catch (const Exception &) {
    return false;
  }
}

}  // namespace

TReadThreadPtr CreateReadThread(const QString &Url, const QString &Kind, std::unique_ptr<TJScriptArray> Callbacks,
                                QObject *Browser) {
  if (!Callbacks || Callbacks->IsEmpty()) {
    return TReadThreadPtr();
  }
  TReadThreadPtr thread = TReadThread::Create(Url, Kind);
  ScriptManage()->AddThread(thread);
  // The switches and variables are written without a lock, which works because Start comes after
  // them.
  Callbacks->ForEach([&](const QString &name, const Variant &value, bool &) {
    const QString member = name.toLower();
    if (thread->SetPageWish(member, value.IsNull())) {
      // one of the wishes every page thread takes
    } else if (member == QLatin1String("ignorecache")) {
      thread->IgnoreCache = IsTrue(value);
    } else if (member == QLatin1String("download")) {
      thread->DownloadMode = IsTrue(value);
    } else if (member == QLatin1String("update")) {
      thread->UpdateMode = IsTrue(value);
    } else if (member == QLatin1String("iscache")) {
      thread->Silent = IsTrue(value);
    } else if (!member.startsWith(QLatin1Char('_')) && !value.IsDispatch()) {
      // Names with a leading "_" and object values do not get here, so callbacks never become
      // request variables; the filename and id that Serve reads arrive this way.
      try {
        thread->AddRequestVar(name, VarToStr(value));
      } catch (const Exception &) {
        // a value without a text is no request value
      }
    }
  });
  // Moved only now, since the loop above still runs on the local pointer.
  thread->Callbacks = std::move(Callbacks);
  thread->AnswerControl = Browser;
  thread->Start();
  return thread;
}
