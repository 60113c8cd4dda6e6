// The site icons of tabs and the address box: one file per host under
// DataDir() + "ico_tmp/", fetched in a background thread when missing. An
// icon is taken into memory (at most MaxIconBytes) and written only when the
// toolkit's image decoders read it, so a broken or cut icon leaves no file.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>

#include "common/uHttpThread.h"

// One fetch of "scheme://host/favicon.ico" into its icon file; runs no
// script. Its fields are set before start() and read after it ended.
class TIconThread : public THttpThread {
 public:
  static constexpr qint64 MaxIconBytes = 256 * 1024;
  static constexpr int MaxAttempts = 2;
  // A silent icon server must not keep its host "in progress" for long.
  static constexpr int TimeoutMs = 30000;

  TIconThread();
  ~TIconThread() override;

  QString Url;       // the icon address
  QString IconFile;  // where a good icon goes
  // Posted to the application's queue by the thread as its last step, set
  // before the start.
  std::function<void()> OnEnded;
  // After the end: the file was written (or was there already).
  bool Saved() const { return FSaved.load(std::memory_order_acquire); }
  int Attempts() const { return FAttempts.load(std::memory_order_acquire); }
  // Execute has returned: everything it did is visible to the reader.
  bool Done() const { return FDone.load(std::memory_order_acquire); }

  // Another attempt follows a failed one unless the server answered a
  // client error (4xx): a transport failure or a server error (5xx) may pass.
  static bool RetryAfter(int responseCode);
  // The bytes are an image that the toolkit's decoders read.
  static bool IsDecodableIcon(const QByteArray &bytes);

 protected:
  void Execute() override;

 private:
  void Fetch();
  // Written by the thread, read by the main thread after its end.
  std::atomic<bool> FSaved{false};
  std::atomic<int> FAttempts{0};
  std::atomic<bool> FDone{false};
};

// The icon cache and its fetches. Main thread only.
class TIconThreadManage {
 public:
  // Called on the main thread when a fetch started by GetIcon has ended:
  // the page address it was asked for and the icon file (empty when the
  // fetch failed).
  using TIconReady = std::function<void(const QString &pageUrl, const QString &iconFile)>;

  // The icon file of the page's host when it exists. Otherwise a fetch
  // starts (unless one for that icon address runs already; OnReady then
  // joins it) and the answer is empty. Only "http://" and "https://"
  // addresses (these lower-case letters) whose host is a plain name are
  // served; anything else answers empty and starts nothing.
  static QString GetIcon(const QString &Url, const TIconReady &OnReady = TIconReady());
  // The icon file of the page's host when it exists; empty otherwise (no
  // fetch starts).
  static QString StoredIcon(const QString &Url);
  // Takes the thread's icon address out of the in-progress set.
  static void Forget(const TIconThread &Thread);

  // The cache file's name of a page's host: the host (letters, digits, "."
  // and "-" only) and, with a port, "_" and the port, then ".ico"; empty for
  // a host of other characters.
  static QString IconFileName(const QString &Url);
  // The icon address of a page: its own scheme, host and port, "/favicon.ico".
  static QString IconAddress(const QString &Url);
  // The folder of the icon files, with a trailing "/".
  static QString IconDir();
  // Whether a finished icon belongs on the tab now showing TabUrl: the
  // registrable domains agree (case-insensitively).
  static bool IconMatchesPage(const QString &IconUrl, const QString &TabUrl);

  // Fetches that run now.
  static int Running();
  // Stops every fetch and waits for it (the program ends); their callbacks
  // are not called.
  static void StopAll();
};

class TSiteIconHost;

// The end of a fetch in the main window: every tab whose URL still has the
// icon's registrable domain shows the icon file, and when the active tab is
// one of them the address box's "page" picture gets it (through
// SetAddressIcon). True when a tab took it.
bool ShowSiteIcon(TSiteIconHost *Host, const QString &IconUrl, const QString &IconFile);
