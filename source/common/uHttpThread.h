// THttpThread: the worker thread that owns one HTTP client (uHttpGet.h) and
// offers requests with a disk cache of responses (uHttpCache.h), resumable
// downloads, progress and speed figures. The decisions of a request are
// functions of values in uHttpRequest.h; this class does the I/O.
#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "common/uHttpGet.h"
#include "platform/uVariant.h"

// A worker thread that owns one HTTP client: requests with the disk cache of
// responses, resumable downloads, progress and speed figures. Script threads
// derive from it and override Execute(); their creators set the stack size
// before start().
//
// Thread rules: the client, HttpRequest, HttpDownload, Clear and the cache
// fields belong to the thread that runs the requests (normally this thread
// itself). Stop(), Terminated() and the figures (Progress, SpeedText,
// MaxSpeed, ExpectedBytes) may be used from any thread. Stop sets the
// terminate flag that every transfer of this thread checks (within about a
// second even on a silent connection); a stopped thread stays stopped.
// A running thread must not be destroyed from its own thread: a thread that
// frees itself does so after run() has returned.
class THttpThread : public QThread {
 public:
  static constexpr qint64 DownloadRangeSize = 256000;
  // Tries of one range before a download gives up (keeping .tmp and .cfg),
  // waiting this long times the failures so far between tries.
  static constexpr int DownloadRangeTries = 5;
  int DownloadRetryDelayMs = 100;
  // A gzip answer that inflates past this many bytes is kept as it arrived
  // (as a broken one is), so that a small hostile answer cannot exhaust
  // the memory.
  static constexpr qint64 DefaultMaxDecodedBody = Limits::MaxInflated;
  qint64 MaxDecodedBody = DefaultMaxDecodedBody;
  // A download never grows past the range it asked for or the total the
  // server announced; an answer without a length stops at this many bytes
  // (downloads are under 2 GiB).
  static constexpr qint64 DefaultMaxDownload = (qint64(1) << 31) - 1;
  qint64 MaxDownloadSize = DefaultMaxDownload;

  // Created suspended: start() runs Execute().
  explicit THttpThread(QObject *parent = nullptr);
  // A running thread is stopped and waited for (unless the destructor runs
  // in the thread itself). A subclass whose Execute uses members of its own
  // stops and waits in its own destructor, before those members go.
  ~THttpThread() override;

  THttpGet &Http() { return *FHttp; }
  // The client back to a new one's state in place (THttpGet::Reset: the
  // proxy record and certificate file stay), so that Http() keeps naming
  // the same object; speed figures and progress reset.
  void Clear();
  void Stop();
  bool Terminated() const { return FTerminated.load(); }
  // The terminate flag of the THttpThread the caller runs on, for a client
  // of its own that its transfers should end with the thread
  // (THttpGet::SetStopFlag); nullptr on any other thread.
  static const std::atomic<bool> *CurrentStopFlag();
  // Deletes the file LastCacheFile names.
  void ClearLastCache();

  // A request with the optional response cache. SaveFile ":" Sub[":" Ext]
  // names a cache folder under CacheDir and the entry's extension;
  // "base64:" Path saves the body's Base64 text; any other text is a file
  // to save the body to. CacheSeconds > 0 reads and writes entries, -1 (with
  // a ":" SaveFile) only reads them. The result is the decoded text, the
  // raw bytes (an 8-bit string) for pictures and charset "NONE", the status
  // code as text for other answers (-1: no whole answer came), empty for
  // HEAD and for a stopped thread. Raises only for a missing post file, for
  // HEAD transport failures, and what the thread's own event handlers raise.
  Variant HttpRequest(const QString &url, const QString &charset, const QString &method, const QString &postData,
                      const QString &saveFile, int cacheSeconds, bool revalidate);
  // Downloads into SaveFile through SaveFile.tmp (the bytes so far) and
  // SaveFile.cfg (count CR LF total), in ranges of 256,000 bytes, resuming
  // from the real size of .tmp. Every write to .tmp is checked; a range is
  // taken only when its Content-Range starts where .tmp ends, ends where it
  // was asked to and names the expected total, and its bytes all came. The
  // file replaces SaveFile (renamed over it, never removed first) only when
  // its size is the expected one. The size of the finished file; the size of
  // .tmp when stopped; 0 on failure (a write that failed, a short answer),
  // with .tmp and .cfg kept for a later resume when the total is known.
  qint64 HttpDownload(const QString &url, const QString &saveFile, bool resume);

  // Figures of the current transfer (any thread).
  struct TFigures {
    QString SpeedText;
    double Progress = -1;
  };
  // The speed text and the progress of one moment, read together.
  TFigures Figures() const;
  qint64 ExpectedBytes() const;
  double Progress() const;  // percent with two decimals, -1 when the size is unknown
  qint64 MaxSpeed() const;  // KB/s
  QString SpeedText() const;

  const QString &LastCacheFile() const { return FLastCacheFile; }
  void SetLastCacheFile(const QString &path) { FLastCacheFile = path; }
  const QString &CacheDir() const { return FCacheDir; }
  void SetCacheDir(const QString &dir) { FCacheDir = dir; }

  // Event slots forwarded from the client (called on the requesting thread).
  std::function<void(THttpThread &, qint64 count)> OnWork;
  std::function<void(THttpThread &, qint64 expected)> OnWorkBegin;
  std::function<void(THttpThread &)> OnWorkEnd;
  std::function<void(THttpThread &)> OnConnected;
  std::function<void(THttpThread &, const QString &newUrl)> OnRedirect;
  // A request body going out (POST): bytes sent and its size; the figures
  // follow it as they follow a download.
  std::function<void(THttpThread &, qint64 sent, qint64 total)> OnUploadWork;

 protected:
  void run() override;
  // The thread body; nothing here.
  virtual void Execute() {}

 private:
  struct TCacheState;
  struct TDownload;
  std::unique_ptr<THttpGet> NewClient(const THttpGet *model);
  void Wire(THttpGet &client);
  void HandleWorkBegin(qint64 expected);
  void HandleWork(qint64 count);
  void HandleUploadWork(qint64 sent, qint64 total);
  void LookupCache(TCacheState &cache, const QString &key);
  void WriteCache(TCacheState &cache, const QByteArray &raw, const QByteArray &plain, bool gzipArrived);
  // The steps of a download (uHttpDownload.cpp).
  bool ProbeDownload(TDownload &d, const QString &url);
  qint64 DownloadWhole(TDownload &d, const QString &url);
  bool DownloadRange(TDownload &d);
  qint64 FinishDownload(TDownload &d, qint64 expected);
  bool WaitChecked(int milliseconds);

  std::atomic<bool> FTerminated{false};
  THttpConnectionShare FShare;
  std::unique_ptr<THttpGet> FHttp;
  mutable QMutex FFiguresLock;
  qint64 FExpected = 0;
  double FProgress = -1;
  qint64 FMaxSpeed = 0;
  qint64 FStartTime = 0;  // ns of the monotonic clock at work begin
  QString FSpeedText;
  qint64 FWorkBase = 0;   // bytes before the current transfer (downloads)
  qint64 FWorkTotal = 0;  // the whole download's size, 0 outside downloads
  QString FLastCacheFile;
  QString FCacheDir;
};
