// The fetch thread's site script, its requests with retries and the
// response cache, and the images of a chapter.
#include <QFileInfo>

#include "common/uHttpGet.h"
#include "common/uPublicFuncLog.h"
#include "common/uPublicFuncText.h"
#include "platform/uHandleTable.h"
#include "platform/uPath.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"

// ---- the site script ----

// The site's own script runs in the thread's script before the first
// request; it sees SiteCfg (the thread's own copy of the rules), the
// enumeration TUrlType and the variable UrlType, and may declare the
// procedures Ex_BeforeDown and Ex_AfterDown, which run around every request.
void TReadThread::LoadSiteScript() {
  const QString text = Trim(FSiteCfg->Items(QStringLiteral("script_extra")));
  if (text.isEmpty()) {
    return;
  }
  PrepareScript();
  TfsScript *script = Script();
  script->AddObject(QStringLiteral("SiteCfg"), FSiteCfg.get());
  script->AddEnum(QStringLiteral("TUrlType"), UrlTypeNames);
  script->AddVariable(QStringLiteral("UrlType"), QStringLiteral("Variant"), Variant(static_cast<int>(UTList)));
  QString failure;
  {
    TExecutionLockGuard running(ExecutionLock());
    script->SetText(text);
    if (!script->Compile()) {
      QString position = script->ErrorPos();
      position.replace(QLatin1Char(':'), QStringLiteral(" 行,第 "));
      failure = (Name().isEmpty() ? QStringLiteral("AnonymousThread") : Name()) + QLatin1Char(':') +
                script->ErrorMsg() + QStringLiteral(", 在第 ") + position + QStringLiteral(" 个字符");
      script->Terminate();
    } else {
      FScriptReady = true;
      try {
        script->Execute();
      } catch (const Exception &e) {
        failure = e.Message();
      } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
      }
    }
  }
  if (!failure.isEmpty()) {
    Progress(failure);
    WriteLog(FSiteCfg->Items(QStringLiteral("name")) + QStringLiteral(": ") + failure, QStringLiteral("sitescript"));
  }
}

Variant TReadThread::CallHostFunction(TfsMethodCall &call) {
  const QString &name = call.Name();
  if (name != QLatin1String("ECHO") && name != QLatin1String("PRINT") && name != QLatin1String("LG")) {
    return TDoScript::CallHostFunction(call);
  }
  const Variant text = call.GetParamValue(0);
  WriteLog(
      FSiteCfg->Items(QStringLiteral("name")) + QStringLiteral(": ") + (text.IsNull() ? QString() : VarToStr(text)),
      QStringLiteral("sitescript"));
  return Variant(QString());
}

void TReadThread::CallSiteProc(const QString &name) {
  if (!FScriptReady || Terminated()) {
    return;
  }
  TExecutionLockGuard running(ExecutionLock());
  if (TfsProcVariable *proc = FindScriptProc(Script(), name)) {
    try {
      Script()->CallProcVariable(proc);
    } catch (...) {
      // The site's hooks may fail; the request goes on.
    }
  }
}

void TReadThread::SetScriptUrlType(TUrlType type) {
  if (FScriptReady) {
    TExecutionLockGuard running(ExecutionLock());
    Script()->SetVariable(QStringLiteral("UrlType"), Variant(static_cast<int>(type)));
  }
}

// The kind the script left in UrlType, and the rules it left in SiteCfg: a
// store of its own replaces the thread's rules (copied; the thread keeps its
// object), anything else is put back.
TUrlType TReadThread::ScriptUrlType(TUrlType current) {
  if (!FScriptReady) {
    return current;
  }
  TExecutionLockGuard running(ExecutionLock());
  TfsScript *script = Script();
  TUrlType type = current;
  try {
    type = UrlTypeOf(script->GetVariable(QStringLiteral("UrlType")).ToInt(), current);
  } catch (const Exception &) {
  }
  const int own = FSiteCfg->Handle();
  int handle = 0;
  try {
    handle = script->GetVariable(QStringLiteral("SiteCfg")).ToInt();
  } catch (const Exception &) {
  }
  if (handle != own) {
    const TObjectRef other = HandleTable::LookupAs<TStringHash>(handle);
    if (other) {
      TInfo copy(true);
      other.As<TStringHash>()->CopyPairsTo(copy);
      FSiteCfg->Clear();
      copy.CopyPairsTo(*FSiteCfg);
    }
    script->SetVariable(QStringLiteral("SiteCfg"), Variant(own));
  }
  return type;
}

// ---- requests ----

QString TReadThread::RetryLine() {
  return QStringLiteral("下载失败，正在重试...");
}

QString TReadThread::NoAnswerLine() {
  return QStringLiteral("下载失败，书站没有应答或出错");
}

QString TReadThread::FetchWithRetry(const QString &url, const QString &referer, int lifetime, const QString &target,
                                    bool &ok) {
  ok = false;
  if (url.isEmpty()) {
    Http().SetResponseCode(-1);
    return QString();
  }
  const bool cacheTarget = target.startsWith(QLatin1Char(':'));
  for (int attempt = 0; attempt < RetryCount && !Terminated(); ++attempt) {
    if (attempt > 0 && cacheTarget) {
      Progress(RetryLine());  // a page, not a picture: the reader waits for it
    }
    Clear();
    const QString cookie = FSiteCfg->Items(QStringLiteral("user_cookie"));
    if (!cookie.isEmpty()) {
      Http().Request().CustomHeaders = QStringList{QStringLiteral("Cookie: ") + cookie};
    }
    Http().Request().Referer = referer.isEmpty() ? url : referer;
    CallSiteProc(QStringLiteral("Ex_BeforeDown"));
    const QString request = ApplyReplaceList(url, FSiteCfg->Items(QStringLiteral("pat_url_replace")));
    Variant result;
    if (!IgnoreCache && !DownloadMode) {
      result = HttpRequest(request, QStringLiteral("CHECK"), QStringLiteral("GET"), QString(), target, lifetime, false);
    } else {
      result = HttpRequest(request, QStringLiteral("CHECK"), QStringLiteral("GET"), QString(),
                           cacheTarget ? QString() : target, 0, false);
    }
    CallSiteProc(QStringLiteral("Ex_AfterDown"));
    const int code = Http().ResponseCode();
    const QString body = cacheTarget ? VarToStr(result) : QString();
    if ((code == 200 || code == 206 || code == 304) && body != QLatin1String("RETRY")) {
      ok = true;
      return cacheTarget ? ApplyReplaceList(body, FSiteCfg->Items(QStringLiteral("pat_url_content_replace"))) : body;
    }
    if (body == QLatin1String("RETRY")) {
      ClearLastCache();  // the next attempt must reach the site, not this answer
    }
  }
  return QString();
}

// ---- images ----

namespace {

// An image address with its markers: "#errorreplace=" pairs ("##" for
// "||") to try when the image is missing, "#referer=" the referer to send.
struct TImageAddress {
  QString Url;
  QString Replace;
  QString Referer;
};

TImageAddress SplitImageAddress(const QString &address) {
  static const QString replaceMark = QStringLiteral("#errorreplace=");
  static const QString refererMark = QStringLiteral("#referer=");
  TImageAddress image;
  const qsizetype replaceAt = address.indexOf(replaceMark);
  const qsizetype refererAt = address.indexOf(refererMark);
  const auto part = [&](qsizetype at, qsizetype markSize, qsizetype other) {
    if (at < 0) {
      return QString();
    }
    const qsizetype start = at + markSize;
    return other > at ? address.mid(start, other - start) : address.mid(start);
  };
  image.Replace = part(replaceAt, replaceMark.size(), refererAt).replace(QStringLiteral("##"), QStringLiteral("||"));
  image.Referer = part(refererAt, refererMark.size(), replaceAt);
  qsizetype cut = address.size();
  for (const qsizetype at : {replaceAt, refererAt}) {
    if (at >= 0 && at < cut) {
      cut = at;
    }
  }
  image.Url = address.left(cut);
  return image;
}

}  // namespace

// Each image is stored once in the store folder, under the start of the MD5
// of its address with ".jpg"; its mark in the text then names the file.
void TReadThread::DownloadImages(const TStringHash &images, QString &text) {
  const QString pageUrl = Http().URL();
  for (const QString &address : images.Keys()) {
    if (Terminated()) {
      break;
    }
    const TImageAddress image = SplitImageAddress(address);
    if (!THttpGet::IsAllowedScheme(image.Url)) {
      continue;
    }
    const QString name = BookIdOf(image.Url) + QStringLiteral(".jpg");
    const QString path = FStoreDir + name;
    bool stored = Path::IsRegularFile(path);
    if (!stored) {
      Path::MakeDirs(FStoreDir);
      bool ok = false;
      FetchWithRetry(image.Url, image.Referer, 0, path, ok);
      stored = ok && Path::IsRegularFile(path);
      if (!stored && Http().ResponseCode() == 404 && !image.Replace.isEmpty()) {
        const QString other = ApplyReplaceList(image.Url, image.Replace);
        if (other != image.Url && THttpGet::IsAllowedScheme(other)) {
          FetchWithRetry(other, image.Referer, 0, path, ok);
          stored = ok && Path::IsRegularFile(path);
        }
      }
    }
    const QString mark = images.Items(address);
    const QString tail = address + QStringLiteral("[/img]");
    if (stored && mark.endsWith(tail)) {
      text.replace(mark, mark.left(mark.size() - tail.size()) + name + QStringLiteral("[/img]"));
    }
  }
  Http().SetURL(pageUrl);
}
