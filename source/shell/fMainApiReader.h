// The page API of books, the reader, search, script threads and speech: the
// 16 names bookdir, getbookinfo, setbookinfo, deletebook, importbook,
// cleantmpcatelog, search, getsearchtask, gosearch, reader, run, stop,
// getthreadid, getthreadname, getthreadhandle and speech. Only the program's
// own pages reach them (the dispatcher's access rules).
//
// Each branch is a function of the call's arguments and of what the call
// needs of the window (TReaderApiContext); the decisions below are plain
// values. Book information is data: catalogue texts are parsed, never
// evaluated. Threads belong to the calling browser. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/uVariant.h"
#include "reader/uText2Speech.h"
#include "script/host/bridge/QdWebBridge.h"
#include "script/host/extension/uExtension.h"

class TQdPageSession;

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

// --- what a call needs of the window ---

struct TReaderApiContext {
  QObject *Browser = nullptr;          // the calling browser
  QString FrameUrl;                    // the calling frame's address
  std::shared_ptr<TQdPageSession> Session;  // the calling world's session
  QString FrameKey;                    // the calling frame
  TWeb2Speech *Speech = nullptr;
  // The open-text dialog of importbook; the chosen file, empty when
  // cancelled.
  std::function<QString()> OpenTextFile;
  // The path resolver of the page API for a path a page gives.
  std::function<QString(const QString &Path)> ResolvePath;
  // gosearch: OpenSearchPage(Text, Kind, NewTab).
  std::function<void(const QString &Text, const QString &Kind, bool NewTab)> OpenSearchPage;
  // Shows a message after the call has answered (a speech that cannot start).
  std::function<void(const QString &Text)> ShowMessageLater;
};

// Serves Name (lower case) when it is one of the 16: Handled true and the
// result (Empty answers undefined).
Variant ReaderApiCall(const QString &Name, const TVariantList &Args, TReaderApiContext &Context, bool &Handled);
// The 16 names, in the order above.
const QStringList &ReaderApiNames();

// --- speech callbacks ---

// The callback of the last speak call with a target (one for the process).
void SetSpeechCallbacks(std::unique_ptr<TJScriptArray> Callbacks);
bool HasSpeechCallbacks();
// The change event of the speech: "stop" when stopped, "end" when ended,
// once; any other state keeps the callback.
void SpeechStateChanged(TText2Speech &Sender);
