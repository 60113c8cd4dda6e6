// THttpThread::HttpDownload: a resumable download in byte ranges, in small
// steps: read the state, probe the size (HEAD), fetch the whole body or the
// ranges, and finish with the size checks.
//
// SaveFile.tmp holds the bytes received so far and is the only truth about
// them: a resume continues from its real size, whatever SaveFile.cfg says
// (the .cfg may lag after a crash). Every write to .tmp goes straight to the
// file and is checked, so a full disk fails the download instead of leaving
// a cut file that looks finished. A range is appended only when the answer's
// Content-Range starts where .tmp ends, ends where it was asked to and names
// the total of the probe; a range that fails is cut off .tmp again. A server
// that ignores the range and sends the whole file (200) restarts .tmp with
// that body. A range that keeps failing is given up after
// DownloadRangeTries tries, keeping .tmp and .cfg for a later resume.
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QThread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "common/uHttpThread.h"
#include "common/uPublicFuncFile.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

qint64 FileSize(const QString &path) {
  const QFileInfo info(path);
  return info.exists() ? info.size() : -1;
}

QString SchemeOf(const QString &url) {
  return url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ? QStringLiteral("https")
                                                                      : QStringLiteral("http");
}

bool ReadDownloadState(const QString &cfg, qint64 &count, qint64 &total) {
  QFile file(cfg);
  if (!file.open(QIODevice::ReadOnly)) {
    return false;
  }
  QByteArray bytes = file.read(256);
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    bytes.remove(0, 3);
  }
  const QList<QByteArray> lines = bytes.split('\n');
  if (lines.size() < 2) {
    return false;
  }
  return TryStrToInt64(QString::fromLatin1(lines[0].trimmed()), count) &&
         TryStrToInt64(QString::fromLatin1(lines[1].trimmed()), total);
}

void WriteDownloadState(const QString &cfg, qint64 count, qint64 total) {
  Path::WriteWholeFile(cfg, "\xEF\xBB\xBF" + QByteArray::number(count) + "\r\n" + QByteArray::number(total));
}

// Downloads ask for the file's own bytes: a server that compresses an
// answer (and then ignores Range, as common servers do) would otherwise
// have the compressed bytes saved as the file.
void AskForTheFileItself(THttpGet &client) {
  client.Request().AcceptEncoding = QStringLiteral("identity");
}

// The partial file as a body target: opened for one answer, emptied or
// appended to, every write going to the file at once and checked (a short
// write fails the transfer), flushed to the disk when the answer is in.
class TPartialFile : public QIODevice {
 public:
  explicit TPartialFile(const QString &path) : FPath(QFile::encodeName(path)) {}
  ~TPartialFile() override { Close(); }
  // At most limit bytes of this answer are taken; the write that would
  // pass it fails the transfer (an endless or oversized body).
  bool Start(bool truncate, qint64 limit) {
    Close();
    FLimit = limit;
    FTaken = 0;
    FFd = ::open(FPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND), 0666);
    FFailed = FFd < 0;
    return !FFailed && open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  }
  bool Started() const { return FFd >= 0; }
  // Flushes and closes; false when a write or the flush failed.
  bool Finish() {
    if (FFd >= 0 && ::fsync(FFd) != 0) {
      FFailed = true;
    }
    Close();
    return !FFailed;
  }
  bool Failed() const { return FFailed; }

 protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 size) override {
    if (size > FLimit - FTaken) {
      FFailed = true;
      return -1;
    }
    FTaken += size;
    qint64 done = 0;
    while (done < size) {
      const ssize_t n = ::write(FFd, data + done, static_cast<size_t>(size - done));
      if (n > 0) {
        done += n;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        FFailed = true;
        return -1;
      }
    }
    return done;
  }

 private:
  void Close() {
    if (isOpen()) {
      QIODevice::close();
    }
    if (FFd >= 0) {
      if (::close(FFd) != 0) {
        FFailed = true;
      }
      FFd = -1;
    }
  }

  QByteArray FPath;
  int FFd = -1;
  bool FFailed = false;
  qint64 FLimit = 0;
  qint64 FTaken = 0;
};

// Cuts the partial file back to size (after a range that failed).
void CutTo(const QString &path, qint64 size) {
  [[maybe_unused]] const int cut = ::truncate(QFile::encodeName(path).constData(), size);
}

}  // namespace

// The state of one download.
struct THttpThread::TDownload {
  QString Save;
  QString Tmp;
  QString Cfg;
  bool HadState = false;  // a .cfg was there when the download began
  bool Resume = false;
  qint64 Count = 0;       // the size of .tmp, the bytes so far
  qint64 Remembered = 0;  // the total the .cfg names; -1 unreadable
  // The probe.
  int HeadCode = -1;
  qint64 Total = -1;  // -1 unknown
  QString Effective;
  int Failures = 0;
};

bool THttpThread::WaitChecked(int milliseconds) {
  for (int waited = 0; waited < milliseconds && !Terminated(); waited += 10) {
    QThread::msleep(10);
  }
  return !Terminated();
}

// The file is done: its size must be the expected one (when known); then it
// is renamed over SaveFile, which stays as it was when that fails.
qint64 THttpThread::FinishDownload(TDownload &d, qint64 expected) {
  const qint64 size = FileSize(d.Tmp);
  if (size < 0 || (expected >= 0 && size != expected)) {
    if (expected > 0 && size > 0) {
      WriteDownloadState(d.Cfg, size, expected);  // what came stays for a resume
    }
    return 0;
  }
  if (::rename(QFile::encodeName(d.Tmp).constData(), QFile::encodeName(d.Save).constData()) != 0) {
    return 0;
  }
  QFile::remove(d.Cfg);
  return size;
}

// A HEAD gives the size and the URL after redirects.
bool THttpThread::ProbeDownload(TDownload &d, const QString &url) {
  auto head = NewClient(FHttp.get());
  head->ApplyProxy(SchemeOf(url));
  AskForTheFileItself(*head);
  try {
    head->Head(url);
  } catch (const Exception &) {
  }
  d.HeadCode = head->ResponseCode();
  d.Total = d.HeadCode == 200 ? head->Response().ContentLength : -1;
  d.Effective = head->URL().isEmpty() ? url : head->URL();
  return !Terminated();
}

// One GET of the whole body into .tmp, emptied only when a real answer
// comes; finished when every byte the answer announced landed.
qint64 THttpThread::DownloadWhole(TDownload &d, const QString &url) {
  TPartialFile out(d.Tmp);
  auto client = NewClient(FHttp.get());
  client->ApplyProxy(SchemeOf(url));
  AskForTheFileItself(*client);
  client->SetBodyTarget([&](THttpGet &c, bool &abort) -> QIODevice * {
    if (c.ResponseCode() != 200) {
      return nullptr;
    }
    const qint64 length = c.Response().ContentLength;
    if (!out.Start(true, length >= 0 ? std::min(length, MaxDownloadSize) : MaxDownloadSize)) {
      abort = true;
      return nullptr;
    }
    return &out;
  });
  client->Get(url);
  const int code = client->ResponseCode();
  const qint64 announced = code == 200 ? client->Response().ContentLength : -1;
  const bool began = out.Started();
  const bool written = out.Finish();
  client.reset();
  if (Terminated()) {
    return std::max<qint64>(0, FileSize(d.Tmp));
  }
  if (began && code == 200 && written) {
    return FinishDownload(d, announced);
  }
  if (began && announced > 0 && FileSize(d.Tmp) > 0) {
    WriteDownloadState(d.Cfg, FileSize(d.Tmp), announced);  // cut short: kept for a later try
  } else if (!d.HadState) {
    QFile::remove(d.Tmp);
  }
  return 0;
}

// One range from Count on. True when the range (or the whole file, from a
// server that ignores ranges) arrived as asked.
bool THttpThread::DownloadRange(TDownload &d) {
  const qint64 first = d.Count;
  const qint64 last = std::min(first + DownloadRangeSize - 1, d.Total - 1);
  TPartialFile out(d.Tmp);
  bool restarted = false;
  qint64 rangeEnd = -1;
  auto client = NewClient(FHttp.get());
  client->ApplyProxy(SchemeOf(d.Effective));
  AskForTheFileItself(*client);
  client->Request().Range = QStringLiteral("%1-%2").arg(first).arg(last);
  {
    QMutexLocker lock(&FFiguresLock);
    FWorkBase = first;
  }
  client->SetBodyTarget([&](THttpGet &c, bool &abort) -> QIODevice * {
    const int code = c.ResponseCode();
    if (code == 206) {
      qint64 from = 0;
      qint64 whole = 0;
      if (!ParseContentRange(c.Response().RawHeaders.Values(QStringLiteral("Content-Range")), from, rangeEnd, whole) ||
          from != first || rangeEnd != last || whole != d.Total || !out.Start(false, last - first + 1)) {
        abort = true;
        return nullptr;
      }
      return &out;
    }
    if (code == 200) {
      // The range was ignored: the whole file comes, so .tmp starts again.
      if (!out.Start(true, d.Total)) {
        abort = true;
        return nullptr;
      }
      restarted = true;
      QMutexLocker lock(&FFiguresLock);
      FWorkBase = 0;
      return &out;
    }
    return nullptr;
  });
  client->Get(d.Effective);
  const int code = client->ResponseCode();
  const bool written = out.Finish();
  client.reset();
  d.Count = std::max<qint64>(0, FileSize(d.Tmp));
  if (Terminated()) {
    return false;
  }
  if (restarted) {
    if (code == 200 && written) {
      return true;  // the whole body is in .tmp; the caller checks its size
    }
    CutTo(d.Tmp, 0);
    d.Count = 0;
    return false;
  }
  if (code == 206 && written && d.Count == last + 1) {
    return true;
  }
  // A range that failed or fell short is taken back: .tmp stays a prefix
  // of the file that can be trusted.
  if (d.Count != first) {
    CutTo(d.Tmp, first);
    d.Count = first;
  }
  return false;
}

qint64 THttpThread::HttpDownload(const QString &url, const QString &aSaveFile, bool resume) {
  TDownload d;
  d.Save = LocateAppPath(aSaveFile);
  if (Trim(url).isEmpty() || d.Save.isEmpty()) {
    return 0;
  }
  d.Tmp = d.Save + QStringLiteral(".tmp");
  d.Cfg = d.Save + QStringLiteral(".cfg");
  d.Resume = resume;
  EnsureDirectory(d.Save, true);
  struct TWorkReset {
    THttpThread &Thread;
    ~TWorkReset() {
      QMutexLocker lock(&Thread.FFiguresLock);
      Thread.FWorkTotal = 0;
      Thread.FWorkBase = 0;
    }
  } workReset{*this};

  // The state.
  d.HadState = QFileInfo::exists(d.Cfg);
  if (d.HadState) {
    qint64 stateCount = 0;
    if (!ReadDownloadState(d.Cfg, stateCount, d.Remembered)) {
      d.Remembered = -1;
    }
    if (resume) {
      d.Count = std::max<qint64>(0, FileSize(d.Tmp));
    }
  }

  // The size; a server that refuses HEAD gets one GET.
  if (!ProbeDownload(d, url)) {
    return std::max<qint64>(0, FileSize(d.Tmp));
  }
  if (d.HeadCode != 200) {
    return DownloadWhole(d, url);
  }
  if (d.Total >= 0 && FileSize(d.Save) == d.Total) {
    QFile::remove(d.Cfg);
    QFile::remove(d.Tmp);
    return d.Total;
  }
  if (d.Total < 0) {
    return DownloadWhole(d, d.Effective);
  }
  if (d.Remembered != d.Total || d.Count > d.Total) {
    d.Count = 0;
  }
  if (d.Count == 0) {
    TPartialFile empty(d.Tmp);
    if (!empty.Start(true, 0) || !empty.Finish()) {
      return 0;
    }
  }
  if (d.Total == 0) {
    return FinishDownload(d, 0);
  }

  // The ranges.
  {
    QMutexLocker lock(&FFiguresLock);
    FWorkTotal = d.Total;
  }
  while (d.Count < d.Total && !Terminated()) {
    if (DownloadRange(d)) {
      d.Failures = 0;
      if (d.Count < d.Total) {
        WriteDownloadState(d.Cfg, d.Count, d.Total);
      }
      continue;
    }
    if (Terminated()) {
      break;
    }
    if (++d.Failures >= DownloadRangeTries) {
      WriteDownloadState(d.Cfg, d.Count, d.Total);
      return 0;
    }
    WaitChecked(DownloadRetryDelayMs * d.Failures);
  }
  if (Terminated()) {
    if (d.Count > 0) {
      WriteDownloadState(d.Cfg, d.Count, d.Total);
    }
    return d.Count;
  }
  return FinishDownload(d, d.Total);
}
