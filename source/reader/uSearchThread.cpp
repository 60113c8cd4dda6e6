// The book-search thread: tasks from the page, the search of one site, and
// the results in batches.
#include "reader/uSearchThread.h"

#include "common/uGlobalJS.h"
#include "common/uHttpGet.h"
#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "reader/uSiteRules.h"
#include "script/host/page/uDoFuncPage.h"

// Runs a keyword search as a loop on its own thread. Body takes a site from GetTask, SearchSite
// expands that site's URL templates, and SearchUrl requests each one and passes what it matches to
// AddResult. Finished result objects gather in FPending until SendResults hands them to the page.
// FExtension ties the steps together: GetTask sets it and the later steps read their rules from
// it, so SearchSite needs a GetTask that returned true. CreateSearchThread does all its setup
// before Start, because the members have no lock.
const QString TSearchThread::BuiltinResultPatterns = QStringLiteral(
    R"pat(<td class="odd"><a href="(#地址,[^"]*?)"[^>]*?>(#标题,.*?)</a>[\s\S]*?k">(#章节,.*?)</[\s\S]*?d">(#作者,[^<]*?)</td>||<tr>\s+<td[^>]*?>\[(?:<[^>]*?>)?(#分类)(?:</a>)?\][\s\S]*?href="(#地址,[^"]*?)"[^>]*?>(#标题)<[\s\S]*?<a[^>]*?_blank">(#章节)</a></td>[\s\S]*?odd">(#作者,[^<]*?)</td>)pat");

TSearchThread::TSearchThread(TMake make, const QString &keyword, const QString &kind)
    : TDoThread(make, QString(), QString(), QString(), QString(), TDoScriptPtr()),
      FKeyword(keyword),
      FSearchKind(kind) {}

// Joins the running thread before the members are destroyed, since Body still uses them. The
// current-thread test covers the last reference being dropped on the thread itself, where waiting
// for its own end would never return.
TSearchThread::~TSearchThread() {
  if (isRunning() && QThread::currentThread() != this) {
    Stop();
    wait();
  }
}

std::shared_ptr<TSearchThread> TSearchThread::Create(const QString &keyword, const QString &kind) {
  return Make<TSearchThread>(keyword, kind);
}

void TSearchThread::Body() {
  while (!Terminated()) {
    // Both hashes start empty for each task, so repeats are recognised within one site's turn and
    // not across sites. FPending is kept and may carry results over.
    FVisited.Clear();
    FResultKeys.Clear();
    bool finished = false;
    if (GetTask(finished)) {
      SearchSite();
    } else if (finished) {
      break;
    }
  }
  if (!Terminated()) {
    SendResults();
  }
}

// Asks the page for the next site; true when an installed extension was
// named. finished: no task is left (or too many unknown ones came).
bool TSearchThread::GetTask(bool &finished) {
  FExtension.reset();
  // Ending is the default: each early return up to the name lookup leaves finished true, and Body
  // then leaves its loop.
  finished = true;
  if (!TaskWanted || Terminated() || !Callbacks) {
    return false;
  }
  Variant answer;
  if (!Callbacks->CallMethod(QStringLiteral("_gettask"), TVariantList{Variant(Handle())}, answer, false) ||
      answer.IsEmptyOrNull() || answer.IsDispatch() || answer.IsArray()) {
    return false;
  }
  QString name;
  try {
    name = VarToStr(answer);
  } catch (const Exception &) {
    return false;
  }
  if (name.isEmpty()) {
    return false;
  }
  const TqdExtensionListRef list = ExtensionManage().Snapshot();
  for (int i = list->Count() - 1; i >= 0; --i) {
    if (name.compare(list->Items[static_cast<size_t>(i)]->Name, Qt::CaseInsensitive) == 0) {
      FExtension = list->Items[static_cast<size_t>(i)];
      break;
    }
  }
  if (!FExtension) {
    // With MaxUnknownTasks at 3, the first and second unknown name in a row leave finished false,
    // so Body asks again; the third sets it true.
    finished = ++FUnknownInRow >= MaxUnknownTasks;
    return false;
  }
  FUnknownInRow = 0;
  finished = false;
  return true;
}

void TSearchThread::SearchSite() {
  const TInfo &rules = FExtension->Info;
  const QString templates = rules.Items(QStringLiteral("url_search"));
  if (templates.isEmpty()) {
    return;
  }
  int siteCount = 0;
  for (const QString &alternative : SplitToStringList(templates, ListSeparator)) {
    if (Terminated()) {
      break;
    }
    const QString url = ExpandSearchUrl(alternative, FKeyword, FSearchKind, rules);
    // An empty URL marks a template that cannot serve this search. Templates that expand to the
    // same URL are requested once.
    if (url.isEmpty() || FVisited.Isset(url)) {
      continue;
    }
    FVisited.SetItems(url, QStringLiteral("1"));
    SearchUrl(url, alternative, siteCount);
  }
}

void TSearchThread::SearchUrl(const QString &url, const QString &alternative, int &siteCount) {
  const TInfo &rules = FExtension->Info;
  Clear();
  Http().Request().Referer = url;
  const Variant result = HttpRequest(url, QStringLiteral("CHECK"), QStringLiteral("GET"), QString(),
                                     QStringLiteral(":url:search.dat"), CacheSeconds, false);
  if (Terminated()) {
    return;
  }
  QString page = Http().ResponseSuccess() && result.IsText() ? VarToStr(result) : QString();
  const QString finalUrl = Http().URL();
  // A redirect shows as a final URL that differs from the requested one. It counts as a hit only
  // if IsBookInfoUrl accepts it; otherwise the page is matched as a result list.
  if (!finalUrl.isEmpty() && finalUrl != url && IsBookInfoUrl(finalUrl, &rules)) {
    // The site went straight to the one book it found.
    page = ApplyReplaceList(page, rules.Items(QStringLiteral("pat_url_content_replace")));
    TInfo fields(true);
    MatchBookInfo(fields, &rules, page, finalUrl, TBookPagePatterns::Title, TBookPagePatterns::Author,
                  TBookPagePatterns::Desc, TBookPagePatterns::Cover);
    AddResult(fields, siteCount);
    return;
  }
  page = ApplyReplaceList(page, rules.Items(QStringLiteral("pat_search_replace")));
  const QString own = rules.Items(QStringLiteral("pat_search"));
  const QString patterns = own.isEmpty() ? BuiltinResultPatterns : own + ListSeparator + BuiltinResultPatterns;
  const int before = siteCount;
  const int matched = MatchInfoList(page, url, patterns, nullptr, [&](TInfo &fields, bool &stop) {
    if (Terminated()) {
      stop = true;
      return;
    }
    // The built-in patterns name their groups in Chinese, while AddResult reads url, title, author
    // and chapter. Rows without the Chinese title keep their fields as matched.
    if (fields.Isset(QStringLiteral("标题"))) {
      fields.SetItems(QStringLiteral("url"), fields.Items(QStringLiteral("地址")));
      fields.SetItems(QStringLiteral("title"), fields.Items(QStringLiteral("标题")));
      fields.SetItems(QStringLiteral("author"), fields.Items(QStringLiteral("作者")));
      fields.SetItems(QStringLiteral("chapter"), fields.Items(QStringLiteral("章节")));
    }
    if (!FKeyword.isEmpty()) {
      // A row passes if its title or author contains the keyword's first character, in either
      // letter case. A character outside the basic plane takes two UTF-16 units; taking one would
      // search for half a surrogate pair.
      const qsizetype first = FKeyword.size() > 1 && FKeyword[0].isHighSurrogate() ? 2 : 1;
      const QString seen = fields.Items(QStringLiteral("title")) + fields.Items(QStringLiteral("author"));
      if (!seen.contains(FKeyword.left(first), Qt::CaseInsensitive)) {
        return;
      }
    }
    if (ResultWanted) {
      AddResult(fields, siteCount);
    }
  });
  if (matched > 0) {
    SendResults();
  }
  if (siteCount > before) {
    // The next result page is noted, not fetched: the first page of each
    // template is what a search shows.
    QString next = MatchURL(page, url, rules.Items(QStringLiteral("pat_search_nextpage")));
    if (next.isEmpty() && alternative.contains(QLatin1String("$page"), Qt::CaseInsensitive)) {
      next = alternative;
    }
    if (!next.isEmpty()) {
      FVisited.SetItems(next, QStringLiteral("1"));
    }
  }
}

void TSearchThread::AddResult(const TStringHash &fields, int &siteCount) {
  if (Terminated()) {
    return;
  }
  const QString url = Trim(fields.Items(QStringLiteral("url")));
  if (!THttpGet::IsAllowedScheme(url)) {
    return;  // a result is a link on the page: web addresses only
  }
  // URLs that differ in letter case alone count as one result: after /Book/7, /book/7 is dropped.
  // The object itself keeps the original spelling.
  const QString key = url.toLower();
  if (FResultKeys.Isset(key)) {
    return;
  }
  ++siteCount;
  FResultKeys.SetItems(key, url);
  QString title = Trim(fields.Items(QStringLiteral("title")));
  title.remove(u'《').remove(u'》');
  QString chapter = ChineseDigitsToArabic(Trim(fields.Items(QStringLiteral("chapter"))));
  int number = -1;
  QString numberText;
  ParseChapterNumber(chapter, number, numberText);
  // Writes the parsed number back in plain digits: if numberText is "007" and number is 7, each
  // "007" in the chapter becomes "7". The starting value -1 reaches the page as num when no number
  // is set.
  if (number >= 0 && !numberText.isEmpty()) {
    chapter = ReplaceAllText(chapter, numberText, QString::number(number));
  }
  chapter.remove(u'"');
  QList<TJSObject::TMember> members{
      {QStringLiteral("title"), Variant(title)},
      {QStringLiteral("author"), Variant(fields.Items(QStringLiteral("author")))},
      {QStringLiteral("site"), Variant(FExtension ? FExtension->Name : QString())},
      {QStringLiteral("sitename"), Variant(FExtension ? FExtension->Info.Items(QStringLiteral("title")) : QString())},
      {QStringLiteral("chapter"), Variant(chapter)},
      {QStringLiteral("speed"), Variant(MaxSpeed())},
      {QStringLiteral("url"), Variant(url)},
      {QStringLiteral("num"), Variant(number)}};
  FPending.append(Variant(TDispatchRef(std::make_shared<TJSObject>(std::move(members)))));
  if (FPending.size() % BatchSize == 0) {
    SendResults();
  }
}

void TSearchThread::SendResults() {
  if (Terminated() || FPending.isEmpty()) {
    return;
  }
  // The batch leaves FPending before the call, so a failed call does not send it again. A
  // moved-from list has no guaranteed content, hence the explicit clear.
  const TVariantList batch = std::move(FPending);
  FPending.clear();
  if (Callbacks) {
    Variant result;
    Callbacks->CallMethod(
        QStringLiteral("_getresult"),
        TVariantList{Variant(Handle()), Variant(static_cast<int>(batch.size())), Variant::FromList(batch)}, result,
        false);
  }
}

TSearchThreadPtr CreateSearchThread(const QString &Keyword, const QString &Kind,
                                    std::unique_ptr<TJScriptArray> Callbacks, QObject *Browser) {
  if (!Callbacks || Callbacks->IsEmpty()) {
    return TSearchThreadPtr();
  }
  TSearchThreadPtr thread = TSearchThread::Create(Keyword, Kind);
  ScriptManage()->AddThread(thread);
  // The loop reads through the local pointer, so Callbacks can move to the thread only afterwards.
  // Object values and unrecognised names that begin with an underscore are not taken as request
  // values.
  Callbacks->ForEach([&](const QString &name, const Variant &value, bool &) {
    const QString member = name.toLower();
    if (thread->SetPageWish(member, value.IsNull())) {
      // one of the wishes every page thread takes
    } else if (member == QLatin1String("_gettask")) {
      // A Null member switches the callback off, just as leaving it out does. Without a wanted
      // _gettask, Body ends at its first GetTask.
      thread->TaskWanted = !value.IsNull();
    } else if (member == QLatin1String("_getresult")) {
      thread->ResultWanted = !value.IsNull();
    } else if (!member.startsWith(QLatin1Char('_')) && !value.IsDispatch()) {
      try {
        thread->AddRequestVar(name, VarToStr(value));
      } catch (const Exception &) {
      }
    }
  });
  thread->Callbacks = std::move(Callbacks);
  thread->AnswerControl = Browser;
  thread->Start();
  return thread;
}
