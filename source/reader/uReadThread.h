// The book-fetch thread (TReadThread) and the book store.
//
// A reader page asks for one thing per thread: a book's catalogue ("catelog"),
// a chapter's text ("content"), a chapter stored without being shown
// ("cache"), or whatever the URL's kind is. The thread finds the site's rules
// (a copy of the pairs the extension manager gives for the URL), runs the
// site's script, fetches the page or pages (retries, the response cache),
// extracts the catalogue or the text with the page-parsing functions, keeps
// books in the book store, and answers through one named callback of the
// page: "_oncatelog", "_oncontent", "_oncache", "_onrelatelink" or
// "_onerror". Every request that cannot be served ends with "_onerror"
// (a site's word "BUY", "LOGIN" or "FAIL", or an empty text). Chains that a
// page can make endless (content that is a URL, next pages, the link from an
// information page to its catalogue) are followed with a set of visited
// pages and at most MaxPages requests.
//
// Request values of the page's callback object that the thread reads:
// "id" (a book id, checked), "filename" (a bare file name in the store
// folder: the book's folder for a stored book, else data/url/; anything
// else, and the names of the store's own files, are refused), "ignorecache",
// "download", "update", "iscache".
//
// Payloads reach the page as data: a catalogue is an object (the members of
// its "info", lastreadindex and chapters, each chapter's members and its
// read mark), never text for an evaluator; chapter text is text.
//
// The book store: class routines that need no thread; they run on the main
// thread (the page API) and on fetch threads. Each holds the book's lock
// (TBookLock) around every catalogue open, write and close, and checks every
// id it is given.
//
// Threads: CreateReadThread and the page callbacks' effects belong to the
// main thread; the body runs on the thread, and calls the page through the
// bridge, which carries each call to the main thread and waits for it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "common/uHashes.h"
#include "reader/uSiteRules.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/thread/uDoThread.h"

class TQdCateLogFile;

class TReadThread : public TDoThread {
 public:
  // Requests of one thread at most, counting every page of a chain.
  static constexpr int MaxPages = 100;
  // Attempts of one request.
  static constexpr int RetryCount = 2;
  // A catalogue younger than this is sent without a request.
  static constexpr int CatalogueFreshSeconds = 3600;

  TReadThread(TMake make, const QString &url, const QString &kind);
  ~TReadThread() override;
  // A thread for the URL and kind, suspended (CreateReadThread starts one
  // for a page).
  static std::shared_ptr<TReadThread> Create(const QString &url, const QString &kind);

  const QString &Url() const { return FUrl; }
  const QString &Kind() const { return FKind; }
  // Set by the creator before Start.
  bool IgnoreCache = false;
  bool DownloadMode = false;
  bool UpdateMode = false;
  bool Silent = false;
  std::unique_ptr<TJScriptArray> Callbacks;

  // Called on the main thread with the thread's browser and the reason when
  // a payload for the page could not be read as data (the page function
  // "debugtime" of that browser is its receiver). The shell installs it.
  using TPageDebugEvent = std::function<void(QObject *Browser, const QString &Text)>;
  static void SetPageDebugEvent(TPageDebugEvent Event);

  // ---- the book store ----

  // Kind "tmp": the folder of the temporary catalogues (whatever the id);
  // any other kind: the book's folder, empty for an id that is no book id.
  // Both end with "/".
  static QString GetBookDir(const QString &Id, const QString &Kind);
  // book/ of the program folder, where every stored book has its folder
  // (ends with "/").
  static QString BookStoreDir();
  // data/url/: chapters and images of books that are not stored.
  static QString UrlStoreDir();
  // The book's book.json when its folder exists, else its temporary
  // catalogue when that exists, else empty.
  static QString GetCatelogFile(const QString &Id);
  // Imports a text file as a book (its folder and catalogue made afresh) and
  // gives its id. Raises EFOpenError when the file cannot be opened, and
  // what writing the book's files raises.
  static QString ImportBook(const QString &Path, const QString &Title = QString());
  // One key: its value ("info" with ",time:" and ",readtime:" appended);
  // several keys (joined by ","): key:"value" pairs joined by ",". Empty
  // without a catalogue. Raises what reading the catalogue raises.
  static QString GetBookInfo(const QString &Id, const QString &Keys);
  // What a page may write into an open catalogue: "title", "author" and
  // "isover" (also into the information text, and only when the catalogue
  // has one), "lastreadindex" and "read_" + k (integers), "lastupdate" (a
  // date-time text), and any other key as it is. The keys the store keeps
  // itself ("version", "id", "info", "count", "htmlsize", "lastchapterurl",
  // "lastchapter", "readtime", "chapter_" + k, any letter case) and values
  // of the wrong type are refused: false, nothing written. Call while
  // holding the book's lock.
  static bool SetBookInfo(TQdCateLogFile &Catalogue, const QString &Key, const QString &Value);
  // The same for a book by id: its catalogue found, locked, opened and
  // closed. False when there is none.
  static bool SetBookInfo(const QString &Id, const QString &Key, const QString &Value);
  // The characters of the book's chapter files (UTF-8, blanks and controls
  // not counted).
  static qint64 GetWordNum(const QString &Id);
  // Deletes a stored book's folder, else its temporary catalogue; whether
  // the deletion succeeded.
  static bool DeleteBook(const QString &Id);

  // A catalogue page turned into the book's catalogue file.
  struct TCatalogueUpdate {
    QString Id;
    QString Html;              // the catalogue page
    QString Url;               // its address after redirects
    bool NotModified = false;  // it was answered 304
    bool IgnoreCache = false;
    bool UpdateMode = false;
  };
  // Book information found earlier (an information page) fills what the
  // catalogue page lacks. The catalogue's path. Raises what writing raises.
  static QString UpdateCatalogue(const TStringHash &SiteCfg, const TStringHash &BookInfo,
                                 const TCatalogueUpdate &Update);
  // The catalogue as the page receives it (see CateLog_Output); Null, with
  // the reason in *Error, when a text in it does not read as data. A
  // temporary catalogue without chapters is deleted (*Deleted).
  static Variant CatalogueObject(const QString &Id, const QString &Path, bool UpdateMode, bool *Deleted,
                                 QString *Error);
  // Counts UTF-8 characters of Bytes, carrying a sequence over to the next
  // call through Pending (bytes still expected).
  static qint64 CountWords(const QByteArray &Bytes, int &Pending);

  // Progress lines of the thread beyond the fixed ones of each page kind: a
  // page request tried again, and a page that did not come after every
  // attempt (the site did not answer, or answered with an error).
  static QString RetryLine();
  static QString NoAnswerLine();

  // The site script's own output (echo, print, lg) goes to the log
  // "sitescript" with the site's name, never to the page: the page hears
  // what the thread is doing, in the thread's progress lines.
  Variant CallHostFunction(TfsMethodCall &call) override;

 protected:
  void Body() override;

 private:
  struct TFetch;
  void Serve();
  void ServeStoredUrl();
  void ServeWeb();
  bool ServeStoredBook();
  void FetchLoop(TFetch &fetch);
  void ServeCatalogue(TFetch &fetch, const QString &body, const QString &finalUrl, bool ok);
  bool ServeChapterPage(TFetch &fetch, const QString &body, const QString &finalUrl, bool ok);
  void ServeWithoutRules(TFetch &fetch, const QString &body, bool ok);

  // Site script, requests, images (uReadThreadFetch.cpp).
  void LoadSiteScript();
  void CallSiteProc(const QString &name);
  void SetScriptUrlType(TUrlType type);
  TUrlType ScriptUrlType(TUrlType current);
  QString FetchWithRetry(const QString &url, const QString &referer, int lifetime, const QString &target, bool &ok);
  void DownloadImages(const TStringHash &images, QString &text);

  // Answers to the page.
  void SendToPage(const QString &name, const Variant &payload);
  void SendError(const QString &word = QString());
  void SendContent(const QString &text);
  void SendCatalogue(const QString &path);
  void SendPageObject(const QString &name, const Variant &payload, const QString &error);
  void Progress(const QString &line);
  QString StoredFile(const QString &name) const;
  bool SaveChapter(const QString &text);

  QString FUrl;
  QString FKind;
  QString FId;
  QString FFileName;
  QString FGlobalReplace;
  QString FStoreDir;
  bool FStored = false;
  bool FScriptReady = false;
  bool FAnswered = false;
  std::shared_ptr<TInfo> FSiteCfg;
};
using TReadThreadPtr = std::shared_ptr<TReadThread>;

// Starts a fetch thread for the page: registered with ScriptManage, the
// options and request values read from the callbacks' members, started.
// Nothing without callbacks. Main thread.
TReadThreadPtr CreateReadThread(const QString &Url, const QString &Kind, std::unique_ptr<TJScriptArray> Callbacks,
                                QObject *Browser);
