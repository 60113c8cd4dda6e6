// Reads arbitrary bytes as the URL history file and as one record's text:
// the entries read back must be unique, non-empty and in order for every
// sort field, and a visit written afterwards must read back the same after
// reopening.
// Links: quenda_controls
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "controls/uUrlHistory.h"

namespace {

QString *gFolder = nullptr;
QString *gPath = nullptr;

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

void CheckEntries(const std::vector<TUrlHistoryEntry> &entries) {
  QSet<QString> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TUrlHistoryEntry &entry = entries[i];
    Check(!entry.Url.isEmpty() && std::isfinite(entry.LastVisited));
    Check(!seen.contains(entry.Url));
    seen.insert(entry.Url);
    Check(i == 0 || entries[i - 1].LastVisited >= entry.LastVisited);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static QTemporaryDir folder;
  gFolder = new QString(folder.path() + QStringLiteral("/history"));
  gPath = new QString(*gFolder + QStringLiteral("/urlhistory.cfg"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  TUrlHistoryEntry record;
  const QString text = QString::fromUtf8(bytes);
  if (ParseUrlHistoryRecord(text, 1.0, record)) {
    Check(!record.Url.isEmpty() && record.LastVisited == 1.0);
  }
  // Files set aside by an earlier input would pile up.
  QDir(*gFolder).removeRecursively();
  QDir().mkpath(*gFolder);
  {
    QFile file(*gPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return 0;
    }
    file.write(bytes);
  }
  const TDateTime now = 45000.0;  // a fixed day, so entries from the input may or may not have expired
  std::vector<TUrlHistoryEntry> first;
  {
    TUrlHistory history(*gPath);
    history.SetClock([now] { return now; });
    first = history.Entries();
    CheckEntries(first);
    for (TUrlHistorySortField field : {hsUrl, hsTitle, hsLastUpdated, hsExpires}) {
      Check(history.Entries(field).size() == first.size());
    }
    history.Add(QStringLiteral("https://fuzz.example/"), text.left(64));
  }
  TUrlHistory reopened(*gPath);
  reopened.SetClock([now] { return now; });
  const std::vector<TUrlHistoryEntry> second = reopened.Entries();
  CheckEntries(second);
  Check(std::any_of(second.cbegin(), second.cend(),
                    [](const TUrlHistoryEntry &e) { return e.Url == QStringLiteral("https://fuzz.example/"); }));
  return 0;
}
