// The program's URL history over a keyed data file (see uUrlHistory.h).
#include "controls/uUrlHistory.h"

#include <QFile>
#include <algorithm>
#include <cmath>

#include "common/JSON.h"
#include "common/uHttpGet.h"
#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "common/umd5.h"

namespace {

// Keeps the visited addresses in a hash and carries changes over to a keyed data file. Add,
// Delete, Clear and Entries go through EnsureLoaded, which fills the hash from the file once the
// store opens, leaves out expired, misfiled and surplus records, and has the file rewritten if
// there were such records. Add and Delete then change the hash first and single records after it,
// while Clear writes the whole file anew. The record text holds no time: WriteEntry lends the
// store a clock that gives the visit, and loading gets the visit back as the record's time.
const QString ErrorLog = QStringLiteral("error");

void LogFailure(const QString &What, const Exception &e) {
  WriteLog(QStringLiteral("url history: ") + What + QStringLiteral(": ") + e.Message(), ErrorLog);
}

TUrlHistoryEntry MakeEntry(const QString &Url, const QString &Title, TDateTime Visited) {
  // Times count in days: a visit at 45000.5 is also the update time and expires at 45020.5.
  return TUrlHistoryEntry{Url, Title, Visited, Visited, Visited + TUrlHistory::KeepDays};
}

QString OneLine(QString Text) {
  for (QChar &c : Text) {
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      c = QLatin1Char(' ');
    }
  }
  return Text;
}

// Newer first; for the texts the later text first, then the newer visit.
bool Before(const TUrlHistoryEntry &A, const TUrlHistoryEntry &B, TUrlHistorySortField Field) {
  switch (Field) {
    case hsUrl:
      if (A.Url != B.Url) {
        return A.Url > B.Url;
      }
      break;
    case hsTitle:
      // Compared by code unit, so case matters: "b" comes before "a", and "a" before "B". Equal
      // titles fall through to the visit.
      if (A.Title != B.Title) {
        return A.Title > B.Title;
      }
      break;
    // MakeEntry derives all three times from one visit, so comparing the visits below orders by
    // any of them.
    case hsLastVisited:
    case hsLastUpdated:
    case hsExpires:
      break;
  }
  if (A.LastVisited != B.LastVisited) {
    return A.LastVisited > B.LastVisited;
  }
  return A.Url < B.Url;  // a fixed order for equal times
}

}  // namespace

bool IsHistoryAddress(const QString &Url) {
  return THttpGet::IsAllowedScheme(Url);
}

QString UrlHistoryKey(const QString &Url) {
  return MD5Hex(Url);
}

QString UrlHistoryRecordText(const QString &Url, const QString &Title) {
  TJSONobject object;
  AddField(&object, QStringLiteral("url"), new TJSONbase(Variant(Url)));
  AddField(&object, QStringLiteral("title"), new TJSONbase(Variant(Title)));
  return QString::fromLatin1(object.Text());
}

bool ParseUrlHistoryRecord(const QString &Value, TDateTime Time, TUrlHistoryEntry &Entry) {
  // A NaN would pass the expiry test, as its comparisons are false, and would break the strict
  // order std::sort needs.
  if (!std::isfinite(Time)) {
    return false;
  }
  std::unique_ptr<TJSONarray> root;
  try {
    root = ParseJSON(Value);
  } catch (const Exception &) {
    return false;
  }
  // The cast gives null both for a null root and for JSON that is not an object.
  const auto *object = dynamic_cast<const TJSONobject *>(root.get());
  if (object == nullptr) {
    return false;
  }
  const TJSONbase *url = object->GetField(QStringLiteral("url"));
  const TJSONbase *title = object->GetField(QStringLiteral("title"));
  if (url == nullptr || url->Kind() != jkString || (title != nullptr && title->Kind() != jkString)) {
    return false;
  }
  const QString address = url->GetValue().AsString();
  if (!IsHistoryAddress(address)) {
    return false;
  }
  // Entry is assigned only here, so a refused record leaves the caller's value untouched.
  Entry = MakeEntry(address, title != nullptr ? title->GetValue().AsString() : QString(), Time);
  return true;
}

TUrlHistory::TUrlHistory(QString FileName) : FFileName(std::move(FileName)) {}

void TUrlHistory::SetClock(TqdDataFile::TClock Clock) {
  FClock = std::move(Clock);
}

void TUrlHistory::WriteEntry(TqdDataFile &File, const TUrlHistoryEntry &Entry) {
  // The record's time is the visit; afterwards the store stamps the current time again.
  const TDateTime stamp = Entry.LastVisited;
  File.SetClock([stamp] { return stamp; });
  try {
    File.WriteString(UrlHistoryKey(Entry.Url), UrlHistoryRecordText(Entry.Url, Entry.Title));
  } catch (...) {
    // The store object is shared; a clock left behind would stamp this old visit on later writes.
    File.SetClock(nullptr);
    throw;
  }
  File.SetClock(nullptr);
}

TDateTime TUrlHistory::CurrentTime() const {
  return FClock ? FClock() : Now();
}

TqdDataFileRef TUrlHistory::OpenStore() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (!QFile::exists(FFileName)) {
        EnsureDirectory(FFileName, true);
      }
      return SharedDataFile(FFileName);
    } catch (const Exception &e) {
      // Only a first failure on an unreadable file that could be renamed leads to the second
      // attempt, which then finds no file and starts a new one.
      if (attempt > 0 || !IsUnreadableDataFile(e) || SetAsideDataFile(FFileName).isEmpty()) {
        LogFailure(QStringLiteral("cannot open ") + FFileName, e);
        return nullptr;
      }
    }
  }
  return nullptr;
}

TqdDataFileRef TUrlHistory::Store() {
  if (!FStore) {
    FStore = OpenStore();
  }
  return FStore;
}

void TUrlHistory::EnsureLoaded() {
  if (FLoaded) {
    return;
  }
  const TqdDataFileRef shared = Store();
  if (!shared) {
    return;  // this run keeps a list in memory; the file is tried again
  }
  // Set before reading, so that a read failing part way is not repeated at each call.
  FLoaded = true;
  int dropped = 0;
  const TDateTime now = CurrentTime();
  try {
    TqdDataFileLocker file(shared);
    file->ForEachValue([&](const QString &key, const QString &value, bool &, TDateTime time) {
      TUrlHistoryEntry entry;
      // The key must be the MD5 of the record's own address, in either case of the hex digits;
      // otherwise Delete, which computes the key, would miss the record.
      if (!ParseUrlHistoryRecord(value, time, entry) ||
          key.compare(UrlHistoryKey(entry.Url), Qt::CaseInsensitive) != 0 || entry.Expires < now) {
        ++dropped;
        return;
      }
      const auto present = FEntries.constFind(entry.Url);
      if (present != FEntries.cend()) {
        ++dropped;  // the same address twice: the newer visit counts
        if (present->LastVisited >= entry.LastVisited) {
          return;
        }
      }
      FEntries.insert(entry.Url, entry);
    });
  } catch (const Exception &e) {
    // A bad record part way: what was read stays, the file is written anew.
    LogFailure(QStringLiteral("unreadable ") + FFileName, e);
    ++dropped;
  }
  // With 1003 entries the three oldest go, one per round.
  while (FEntries.size() > MaxEntries) {
    FEntries.remove(OldestUrl());
    ++dropped;
  }
  if (dropped > 0) {
    // The locker of the read has gone out of scope here; Rewrite takes its own.
    Rewrite(shared);
  }
}

QString TUrlHistory::OldestUrl() const {
  auto oldest = FEntries.cbegin();
  for (auto it = FEntries.cbegin(); it != FEntries.cend(); ++it) {
    // True when the entry at hand is older than the best so far. At equal times the address later
    // in text order counts as older.
    if (Before(*oldest, *it, hsLastVisited)) {
      oldest = it;
    }
  }
  return oldest == FEntries.cend() ? QString() : oldest->Url;
}

void TUrlHistory::Rewrite(const TqdDataFileRef &Shared) {
  std::vector<TUrlHistoryEntry> entries(FEntries.cbegin(), FEntries.cend());
  // The arguments are swapped to write the oldest visit first.
  std::sort(entries.begin(), entries.end(),
            [](const TUrlHistoryEntry &a, const TUrlHistoryEntry &b) { return Before(b, a, hsLastVisited); });
  TqdDataFileLocker file(Shared);
  try {
    // The same store object is closed and opened again, so FStore and other references to it stay
    // valid.
    file->Close();
    QFile::remove(FFileName);
    file->Open(FFileName);
    for (const TUrlHistoryEntry &entry : entries) {
      WriteEntry(*file, entry);
    }
  } catch (const Exception &e) {
    LogFailure(QStringLiteral("cannot write ") + FFileName, e);
  }
}

void TUrlHistory::Add(const QString &Url, const QString &Title) {
  if (!IsHistoryAddress(Url)) {
    return;
  }
  EnsureLoaded();
  const TUrlHistoryEntry entry = MakeEntry(Url, OneLine(Title), CurrentTime());
  // A known address only replaces its entry, so the count cannot grow and nothing has to go.
  const bool known = FEntries.contains(Url);
  FEntries.insert(Url, entry);
  QString dropped;
  if (!known && FEntries.size() > MaxEntries) {
    dropped = OldestUrl();
    FEntries.remove(dropped);
  }
  const TqdDataFileRef shared = Store();
  if (!shared) {
    return;
  }
  try {
    TqdDataFileLocker file(shared);
    if (!dropped.isEmpty()) {
      file->Delete(UrlHistoryKey(dropped));
    }
    // The new entry can itself be the oldest, for instance when the clock was set back; it has
    // then left the hash and must not reach the file.
    if (dropped != Url) {
      WriteEntry(*file, entry);
    }
  } catch (const Exception &e) {
    LogFailure(QStringLiteral("cannot write ") + FFileName, e);
  }
}

bool TUrlHistory::Delete(const QString &Url) {
  EnsureLoaded();
  if (FEntries.remove(Url) == 0) {
    return false;
  }
  if (const TqdDataFileRef shared = Store()) {
    try {
      TqdDataFileLocker file(shared);
      file->Delete(UrlHistoryKey(Url));
    } catch (const Exception &e) {
      LogFailure(QStringLiteral("cannot write ") + FFileName, e);
    }
  }
  return true;
}

void TUrlHistory::Clear() {
  EnsureLoaded();
  FEntries.clear();
  if (const TqdDataFileRef shared = Store()) {
    // The hash is empty now, so this leaves a new file without records.
    Rewrite(shared);
  }
}

std::vector<TUrlHistoryEntry> TUrlHistory::Entries(TUrlHistorySortField Field) {
  EnsureLoaded();
  const TDateTime now = CurrentTime();
  std::vector<TUrlHistoryEntry> entries;
  entries.reserve(static_cast<size_t>(FEntries.size()));
  for (const TUrlHistoryEntry &entry : std::as_const(FEntries)) {
    // An entry exactly 20 days old is still listed. Expired ones are only skipped, and stay in the
    // hash.
    if (entry.Expires >= now) {
      entries.push_back(entry);
    }
  }
  std::sort(entries.begin(), entries.end(),
            [Field](const TUrlHistoryEntry &a, const TUrlHistoryEntry &b) { return Before(a, b, Field); });
  return entries;
}

int TUrlHistory::Count() {
  return static_cast<int>(Entries().size());
}

TUrlHistory &UrlHistory() {
  // Never deleted, so no destructor runs at exit while other code may still use it.
  static TUrlHistory *history = new TUrlHistory(DataDir() + QStringLiteral("urlhistory.cfg"));  // kept to the end
  return *history;
}

void EnumUrlHistory(const TEnumUrlHistoryProc &Proc, TUrlHistorySortField SortField) {
  // Proc walks a copy, so it may delete or add addresses without upsetting the loop.
  const std::vector<TUrlHistoryEntry> entries = UrlHistory().Entries(SortField);
  bool stop = false;
  for (size_t i = 0; i < entries.size() && !stop; ++i) {
    Proc(entries[i], static_cast<int>(i), stop);
  }
}
