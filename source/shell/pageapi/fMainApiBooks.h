// The page API of books, the reader, search, script threads and speech: the
// 16 names bookdir, getbookinfo, setbookinfo, deletebook, importbook,
// cleantmpcatelog, search, getsearchtask, gosearch, reader, run, stop,
// getthreadid, getthreadname, getthreadhandle and speech, branches of the
// page API's table like the others.
//
// The decisions below are plain values. Book information is data:
// catalogue texts are parsed, never evaluated. Threads belong to the
// calling browser. Main thread.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/uVariant.h"
#include "reader/uText2Speech.h"
#include "script/host/extension/uExtension.h"

struct TPageApiCall;

// --- plain values ---

// search's Threads: rounded (a value that does not convert counts as 0);
// below 1 it is 3, above MaxSearchThreads it is MaxSearchThreads.
constexpr int MaxSearchThreads = 16;
int SearchThreadCount(const Variant &Threads);
// The extension of run: the host of a qd: address ("qd://ext/..." or
// "qd:ext/...") when an installed extension has that name, else empty.
QString RunExtensionName(const QString &FrameUrl, const std::function<bool(const QString &Name)> &Installed);
// getsearchtask: the names of the extensions whose "type" is "site", in list
// order, joined by "||".
QString SearchTaskNames(const std::vector<TqdExtensionRef> &Extensions);
// getbookinfo over the book store (Args as the page gave them).
Variant GetBookInfoValue(const TVariantList &Args);
// setbookinfo: every member of a page object in order, else Key and Value;
// false without a catalogue or when one was refused.
bool SetBookInfoValue(const TVariantList &Args);
// speech "getvoices": description "$" id, joined by "||".
QString VoicesText(const std::vector<TSpeechVoiceInfo> &Voices);

// --- the branches ---

namespace PageApiBooks {
void BookDir(TPageApiCall &C);
void GetBookInfo(TPageApiCall &C);
void SetBookInfo(TPageApiCall &C);
void DeleteBook(TPageApiCall &C);
void ImportBook(TPageApiCall &C);
void CleanTmpCatelog(TPageApiCall &C);
void Search(TPageApiCall &C);
void GetSearchTask(TPageApiCall &C);
void GoSearch(TPageApiCall &C);
void Reader(TPageApiCall &C);
void Run(TPageApiCall &C);
void Stop(TPageApiCall &C);
void GetThreadId(TPageApiCall &C);
void GetThreadName(TPageApiCall &C);
void GetThreadHandle(TPageApiCall &C);
void Speech(TPageApiCall &C);
}  // namespace PageApiBooks
