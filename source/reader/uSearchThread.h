// The book-search thread (TSearchThread): one of the threads a search page
// starts for a keyword. It asks the page which site extension to search next
// ("_gettask"), searches that site with its rules (the search URL templates
// through the response cache, the result list matched with the site's and
// the built-in patterns, a search that lands on a book page as one result),
// and hands the results to the page in batches ("_getresult": the handle, the
// count, an array of result objects). It runs no script.
//
// Results are data: each is an object with the members title, author, site,
// sitename, chapter, speed, url and num; only results whose url is http or
// https are kept. An answer of "_gettask" that names no installed extension
// is passed over; after MaxUnknownTasks such answers in a row, or an answer
// that is empty or Null, the search ends.
//
// Threads: the body runs on the thread and reads the extension it chose
// through the snapshot it took (TqdExtensionRef), so a reload meanwhile
// changes nothing it holds; the page is called through the bridge, which
// carries each call to the main thread and waits for its answer.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "common/uHashes.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/extension/uExtension.h"
#include "script/host/thread/uDoThread.h"

class TSearchThread : public TDoThread {
 public:
  static constexpr int BatchSize = 20;
  static constexpr int MaxUnknownTasks = 3;
  // Search pages stay in the response cache this long.
  static constexpr int CacheSeconds = 43200;
  // The result-list patterns appended after the site's own.
  static const QString BuiltinResultPatterns;

  TSearchThread(TMake make, const QString &keyword, const QString &kind);
  ~TSearchThread() override;
  static std::shared_ptr<TSearchThread> Create(const QString &keyword, const QString &kind);

  const QString &Keyword() const { return FKeyword; }
  const QString &SearchKind() const { return FSearchKind; }
  // Set by the creator before Start.
  bool TaskWanted = false;
  bool ResultWanted = false;
  std::unique_ptr<TJScriptArray> Callbacks;

 protected:
  void Body() override;

 private:
  bool GetTask(bool &finished);
  void SearchSite();
  void SearchUrl(const QString &url, const QString &alternative, int &siteCount);
  void MatchResult(TInfo &fields, bool &stop);
  void AddResult(const TStringHash &fields, int &siteCount);
  void SendResults();

  QString FKeyword;
  QString FSearchKind;
  TqdExtensionRef FExtension;
  TInfo FVisited{true};
  TInfo FResultKeys{true};
  TVariantList FPending;
  int FUnknownInRow = 0;
};
using TSearchThreadPtr = std::shared_ptr<TSearchThread>;

// Starts a search thread for the page: registered with ScriptManage, the
// options and request values read from the callbacks' members, started.
// Nothing without callbacks. Main thread.
TSearchThreadPtr CreateSearchThread(const QString &Keyword, const QString &Kind,
                                    std::unique_ptr<TJScriptArray> Callbacks, QObject *Browser);
