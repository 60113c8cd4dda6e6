// The site icons of tabs and the address box, fetched in a background thread (see uIconThread.h).
#include "shell/services/uIconThread.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/uHttpRequest.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncUrl.h"
#include "controls/uQdIconList.h"
#include "script/host/bridge/QdWebBridge.h"
#include "shell/services/uShellServices.h"
#include "shell/services/uSiteIconHost.h"

// Keeps one icon file per site host and port and fetches missing ones from the site's
// /favicon.ico. GetIcon answers with the file when it exists; otherwise it starts a TIconThread or
// joins the one running for that address. The map behind InProgress owns the threads and their
// waiting callbacks and is used on the main thread only. A thread downloads, checks that the bytes
// decode as an image, writes the file and posts OnEnded, which takes the entry out of the map and
// calls the callbacks. ShowSiteIcon puts an icon file on the tabs of the same domain.
TIconThread::TIconThread() : THttpThread(nullptr) {}

TIconThread::~TIconThread() {
  // The thread uses members of this class, so it must have ended before they are destroyed.
  Stop();
  wait();
}

bool TIconThread::RetryAfter(int responseCode) {
  return responseCode < 400 || responseCode >= 500;
}

bool TIconThread::IsDecodableIcon(const QByteArray &bytes) {
  if (bytes.isEmpty()) {
    return false;
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // An icon is small: a header claiming a huge picture is refused before
  // any pixel is allocated.
  reader.setAllocationLimit(64);
  const QSize size = reader.size();
  // The size comes from the header: 1025 pixels in either direction is refused. A format that
  // tells no size gives an invalid one and goes on to the read, where the allocation limit (in
  // megabytes) still holds.
  if (size.isValid() && (size.width() > 1024 || size.height() > 1024)) {
    return false;
  }
  const QImage image = reader.read();
  return !image.isNull();
}

void TIconThread::Execute() {
  // The destructor does the last step, so it happens however Fetch returns. Without the post the
  // address would stay in progress and later requests for it would only join the list.
  struct TDoneMark {
    TIconThread &Thread;
    ~TDoneMark() {
      // Through the bridge's mailbox, whose lock orders everything the
      // thread made before it (the work and its event) for the thread
      // sanitizer, which does not see the locks of Qt's own event queue.
      if (Thread.OnEnded) {
        PostToMainThread(Thread.OnEnded);
      }
      Thread.FDone.store(true, std::memory_order_release);
    }
  } mark{*this};
  Fetch();
}

void TIconThread::Fetch() {
  // The file can have appeared since GetIcon looked: the http and https addresses of one host are
  // separate fetches but share one file name.
  if (QFileInfo::exists(IconFile)) {
    FSaved.store(true, std::memory_order_release);
    return;
  }
  THttpGet &http = Http();
  http.MaxBodySize = MaxIconBytes;
  http.ConnectTimeout = TimeoutMs;
  http.ReadTimeout = TimeoutMs;
  for (int attempt = 1; attempt <= MaxAttempts && !Terminated(); ++attempt) {
    FAttempts.store(attempt, std::memory_order_release);
    const QByteArray raw = http.Get(Url);
    const int code = http.ResponseCode();
    if (http.ResponseSuccess()) {
      bool gzipArrived = false;
      // The limit is passed again, because a body within MaxIconBytes on the wire can be larger
      // once unpacked.
      const QByteArray body = DecodeHttpBody(raw, http.Response().ContentEncoding, MaxIconBytes, gzipArrived);
      if (!Terminated() && IsDecodableIcon(body)) {
        QDir().mkpath(QFileInfo(IconFile).absolutePath());
        // QSaveFile writes to a temporary file and renames it on commit, so the main thread finds
        // either no icon or a whole one. It makes no folders, hence mkpath first.
        QSaveFile file(IconFile);
        if (file.open(QIODevice::WriteOnly) && file.write(body) == body.size() && file.commit()) {
          FSaved.store(true, std::memory_order_release);
        }
      }
      // A successful answer ends the fetch even when its body is no icon or cannot be written;
      // only failed requests are tried again.
      return;
    }
    if (!RetryAfter(code)) {
      return;
    }
  }
}

namespace {

struct TFetch {
  std::unique_ptr<TIconThread> Thread;
  std::vector<std::pair<QString, TIconThreadManage::TIconReady>> Waiting;  // page address, callback
};

// The in-progress set: icon addresses (lower-cased) and their fetches.
struct TKeyHash {
  size_t operator()(const QString &key) const { return qHash(key); }
};
using TFetches = std::unordered_map<QString, TFetch, TKeyHash>;
TFetches &InProgress() {
  static TFetches fetches;
  return fetches;
}

QString ProgressKey(const QString &iconUrl) {
  return iconUrl.toLower();
}

// Host and port of a served page; false for anything else.
bool PageHost(const QString &Url, QString &host, int &port) {
  if (!Url.startsWith(QLatin1String("http://")) && !Url.startsWith(QLatin1String("https://"))) {
    return false;
  }
  const QUrl url(Url, QUrl::StrictMode);
  if (!url.isValid() || !url.userInfo().isEmpty()) {
    return false;
  }
  host = url.host().toLower();
  port = url.port();
  static const QRegularExpression plain(QStringLiteral("^[a-z0-9-]+(\\.[a-z0-9-]+)*\\.?$"));
  return !host.isEmpty() && plain.match(host).hasMatch();
}

}  // namespace

QString TIconThreadManage::IconDir() {
  return DataDir() + QStringLiteral("ico_tmp/");
}

QString TIconThreadManage::IconFileName(const QString &Url) {
  QString host;
  int port = -1;
  if (!PageHost(Url, host, port)) {
    return QString();
  }
  return port >= 0 ? QStringLiteral("%1_%2.ico").arg(host).arg(port) : host + QStringLiteral(".ico");
}

QString TIconThreadManage::IconAddress(const QString &Url) {
  QString host;
  int port = -1;
  if (!PageHost(Url, host, port)) {
    return QString();
  }
  const QString scheme = Url.startsWith(QLatin1String("https://")) ? QStringLiteral("https") : QStringLiteral("http");
  const QString authority = port >= 0 ? QStringLiteral("%1:%2").arg(host).arg(port) : host;
  return scheme + QStringLiteral("://") + authority + QStringLiteral("/favicon.ico");
}

bool TIconThreadManage::IconMatchesPage(const QString &IconUrl, const QString &TabUrl) {
  return getdomain(IconUrl).compare(getdomain(TabUrl), Qt::CaseInsensitive) == 0;
}

QString TIconThreadManage::StoredIcon(const QString &Url) {
  const QString name = IconFileName(Url);
  return !name.isEmpty() && QFileInfo::exists(IconDir() + name) ? IconDir() + name : QString();
}

QString TIconThreadManage::GetIcon(const QString &Url, const TIconReady &OnReady) {
  const QString name = IconFileName(Url);
  if (name.isEmpty()) {
    return QString();
  }
  const QString file = IconDir() + name;
  if (QFileInfo::exists(file)) {
    return file;
  }
  const QString address = IconAddress(Url);
  auto &fetches = InProgress();
  const QString key = ProgressKey(address);
  auto found = fetches.find(key);
  if (found != fetches.end()) {
    if (OnReady) {
      found->second.Waiting.emplace_back(Url, OnReady);
    }
    return QString();
  }
  TFetch &fetch = fetches[key];
  fetch.Thread = std::make_unique<TIconThread>();
  TIconThread *thread = fetch.Thread.get();
  thread->Url = address;
  thread->IconFile = file;
  if (OnReady) {
    fetch.Waiting.emplace_back(Url, OnReady);
  }
  // The end reaches the main thread through the application's queue.
  thread->OnEnded = [key] {
    // Only the key is captured, since StopAll may have emptied the map before this runs; then
    // nothing is found and no callback is called.
    auto &all = InProgress();
    auto it = all.find(key);
    if (it == all.end()) {
      return;
    }
    // The fetch leaves the map before the callbacks run, so one that calls GetIcon again for this
    // address starts a new fetch instead of joining an ended one.
    TFetch ended = std::move(it->second);
    // The post comes shortly before the thread's end, so the wait is needed before its fields are
    // read and it is destroyed.
    ended.Thread->wait();
    (void)ended.Thread->Done();  // orders the thread's work before its release
    Forget(*ended.Thread);
    const QString icon = ended.Thread->Saved() ? ended.Thread->IconFile : QString();
    for (const auto &[pageUrl, callback] : ended.Waiting) {
      // A callback that throws must not keep the others from their answer.
      try {
        callback(pageUrl, icon);
      } catch (const std::exception &e) {
        WriteLog(QStringLiteral("icon: ") + QString::fromUtf8(e.what()), QStringLiteral("error"));
      }
    }
  };
  // Started last: the thread reads its fields without a lock, so they must be complete by now.
  thread->start();
  return QString();
}

void TIconThreadManage::Forget(const TIconThread &Thread) {
  // Erasing destroys whatever the entry still owns. OnEnded has moved the thread out before it
  // calls this, so its reference stays valid.
  InProgress().erase(ProgressKey(Thread.Url));
}

int TIconThreadManage::Running() {
  return int(InProgress().size());
}

void TIconThreadManage::StopAll() {
  auto &all = InProgress();
  // All are told to stop before the first wait, so the threads wind down side by side and not one
  // after another.
  for (auto &[key, fetch] : all) {
    fetch.Thread->Stop();
  }
  for (auto &[key, fetch] : all) {
    fetch.Thread->wait();
    (void)fetch.Thread->Done();  // orders the thread's work before its release
  }
  all.clear();
}

bool ShowSiteIcon(TSiteIconHost *Host, const QString &IconUrl, const QString &IconFile) {
  if (!Host || IconFile.isEmpty() || !QFileInfo::exists(IconFile)) {
    return false;
  }
  const int index = GetIconIndex(IconFile);
  if (index < 0) {
    return false;
  }
  bool took = false;
  bool changed = false;
  for (int i = 0; i < Host->IconTabCount(); ++i) {
    const QString url = Host->IconTabUrl(i);
    if (!IsHttpUrl(url) || !TIconThreadManage::IconMatchesPage(IconUrl, url)) {
      continue;
    }
    took = true;
    // Compared before the image is set. A tab that already shows this icon counts as taken but
    // causes no IconTabsChanged.
    changed = changed || Host->IconTabImage(i) != index;
    Host->SetIconTabImage(i, index);
    if (Host->IconTabActive(i)) {
      Host->SetAddressIcon(QStringLiteral("page"), index);
    }
  }
  if (changed) {
    Host->IconTabsChanged();
  }
  return took;
}
