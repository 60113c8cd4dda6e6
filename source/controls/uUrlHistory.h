// The program's URL history: the addresses the browser showed, each with its
// title and the time of the last visit, newest first. The address box's
// drop-down lists from it, the shell adds to it whenever a document
// completes, and the history menu and the page API walk, delete and clear it.
//
// It lives in "urlhistory.cfg" of the data folder, a keyed data file
// (common/qdDataFile.h): one record per address, keyed by the MD5 of the
// address, holding the JSON object {"url":..., "title":...}; the record's
// write time is the last visit. An entry expires KeepDays after its last
// visit; at most MaxEntries are kept (the oldest goes first).
//
// Main thread only. Failures of the file never reach the caller: an
// unreadable file is renamed aside and made anew, a failed write is logged
// (log "error") and this run's list still holds the change.
#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <vector>

#include "common/qdDataFile.h"
#include "platform/uRtl.h"

struct TUrlHistoryEntry {
  QString Url;
  QString Title;
  TDateTime LastVisited = 0;
  TDateTime LastUpdated = 0;
  TDateTime Expires = 0;
};

// The orders of Entries and EnumUrlHistory (always descending: the newest,
// or the last in text order, first).
enum TUrlHistorySortField {
  hsUrl = 0,
  hsTitle = 1,
  hsLastVisited = 2,
  hsLastUpdated = 3,
  hsExpires = 4,
};

// The addresses the history keeps: web pages ("http://" or "https://", any
// case). The pages make links of them, and the address box opens them.
bool IsHistoryAddress(const QString &Url);
// One record's text as an entry visited at Time (the record's write time).
// False for anything but a JSON object with a string "url" that
// IsHistoryAddress takes (and a string "title" or none), and for a time
// that is not a finite number.
// The file keeps a record only under the key its address gives.
bool ParseUrlHistoryRecord(const QString &Value, TDateTime Time, TUrlHistoryEntry &Entry);
// The record text and the key of an address.
QString UrlHistoryRecordText(const QString &Url, const QString &Title);
QString UrlHistoryKey(const QString &Url);

class TUrlHistory {
 public:
  static constexpr int KeepDays = 20;
  static constexpr int MaxEntries = 1000;

  // The store of that file; nothing is read before the first use.
  explicit TUrlHistory(QString FileName);
  TUrlHistory(const TUrlHistory &) = delete;
  TUrlHistory &operator=(const TUrlHistory &) = delete;

  // Records a visit: the address gets Title and the current time (a title
  // given empty keeps none). Nothing for an address IsHistoryAddress
  // refuses. Line breaks in the title become blanks.
  void Add(const QString &Url, const QString &Title);
  // Forgets the address (exact text); false when it was not there.
  bool Delete(const QString &Url);
  // Forgets every address.
  void Clear();

  // The entries that have not expired, ordered by Field, descending; equal
  // values keep the newest visit first.
  std::vector<TUrlHistoryEntry> Entries(TUrlHistorySortField Field = hsLastVisited);
  int Count();

  // The time stamped on visits; Now() unless replaced (tests).
  void SetClock(TqdDataFile::TClock Clock);
  const QString &FileName() const { return FFileName; }

 private:
  void EnsureLoaded();
  // The open store; null when the file cannot be opened (tried again at the
  // next use).
  TqdDataFileRef Store();
  TqdDataFileRef OpenStore();
  // Writes the file anew with the entries kept in memory.
  void Rewrite(const TqdDataFileRef &Shared);
  static void WriteEntry(TqdDataFile &File, const TUrlHistoryEntry &Entry);
  QString OldestUrl() const;
  TDateTime CurrentTime() const;

  QString FFileName;
  TqdDataFileRef FStore;
  bool FLoaded = false;
  QHash<QString, TUrlHistoryEntry> FEntries;  // by address
  TqdDataFile::TClock FClock;
};

// The program's history in DataDir() + "urlhistory.cfg", made on first use
// and kept to the end of the process.
TUrlHistory &UrlHistory();

using TEnumUrlHistoryProc = std::function<void(const TUrlHistoryEntry &Entry, int Index, bool &Stop)>;
// Calls Proc for each entry of the program's history in the order of
// SortField (descending) until Proc sets Stop.
void EnumUrlHistory(const TEnumUrlHistoryProc &Proc, TUrlHistorySortField SortField);
