// One XML HTTP request over THttpGet (uXmlHttpCore.h).
#include "script/host/library/uXmlHttpCore.h"

#include <QHash>

#include "platform/uCodePage.h"
#include "platform/uException.h"

namespace {

// Runs one HTTP request through FClient and guards its order with FReadyState and FSent. Open
// checks its arguments and resets the request, SetRequestHeader fills it, Send transfers it and
// stores the body, and only then do the answer methods pass NeedAnswer. Failures found here go
// through Fail as an Exception. This function picks the code page with which ResponseText decodes
// the stored bytes.
int CodePageOfCharset(const QString &charset) {
  const QString c = charset.trimmed().toLower();
  static const QHash<QString, int> pages = {
      {QStringLiteral("gbk"), CodePages::GBK},
      {QStringLiteral("gb2312"), CodePages::GBK},
      {QStringLiteral("gb18030"), CodePages::GB18030},
      {QStringLiteral("big5"), CodePages::Big5},
      {QStringLiteral("shift_jis"), CodePages::ShiftJis},
      {QStringLiteral("euc-jp"), CodePages::EUCJP},
      {QStringLiteral("euc-kr"), CodePages::Korean},
      {QStringLiteral("iso-8859-1"), CodePages::Latin1},
      {QStringLiteral("windows-1252"), CodePages::Windows1252},
      {QStringLiteral("koi8-r"), CodePages::KOI8R},
      {QStringLiteral("utf-16"), CodePages::UTF16LE},
      {QStringLiteral("utf-16le"), CodePages::UTF16LE},
      {QStringLiteral("utf-16be"), CodePages::UTF16BE},
  };
  // A charset that is empty or not in the table is decoded as UTF-8.
  return pages.value(c, CodePages::UTF8);
}

[[noreturn]] void Fail(const QString &Text) {
  throw Exception(Text);
}

}  // namespace

TXmlHttpCore::TXmlHttpCore() {
  FClient.Proxy().Mode = PROXY_IE;
}

void TXmlHttpCore::Open(const QString &Method, const QString &Url) {
  const QString method = Method.trimmed().toUpper();
  if (method != QLatin1String("GET") && method != QLatin1String("POST") && method != QLatin1String("HEAD")) {
    Fail(QStringLiteral("the request method is not supported: ") + Method);
  }
  const QString url = Url.trimmed();
  if (!THttpGet::IsAllowedScheme(url)) {
    Fail(QStringLiteral("only http and https addresses can be opened: ") + url);
  }
  // The members change only after both checks have passed, so a refused Open leaves the previous
  // request and its answer as they were.
  FMethod = method;
  FUrl = url;
  FClient.Request().Clear();
  FBody.clear();
  FSent = false;
  FReadyState = 1;
}

void TXmlHttpCore::SetRequestHeader(const QString &Name, const QString &Value) {
  if (FReadyState != 1 || FSent) {
    Fail(QStringLiteral("setRequestHeader before open"));
  }
  const QString name = Name.trimmed();
  // A line break would end the header line and let the rest be read as a further header, so both
  // name and value are checked.
  for (const QString &part : {name, Value}) {
    if (part.contains(QLatin1Char('\r')) || part.contains(QLatin1Char('\n'))) {
      Fail(QStringLiteral("a request header may not hold a line break"));
    }
  }
  if (name.isEmpty() || name.contains(QLatin1Char(':'))) {
    Fail(QStringLiteral("not a header name: ") + name);
  }
  // These four headers have fields of their own in the request and are matched without regard to
  // case; any other name goes into the custom headers.
  THttpRequestInfo &request = FClient.Request();
  if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0) {
    request.ContentType = Value;
  } else if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0) {
    request.UserAgent = Value;
  } else if (name.compare(QLatin1String("Accept"), Qt::CaseInsensitive) == 0) {
    request.Accept = Value;
  } else if (name.compare(QLatin1String("Referer"), Qt::CaseInsensitive) == 0) {
    request.Referer = Value;
  } else {
    request.AddCustomHeader(name, Value);
  }
}

void TXmlHttpCore::CheckSend() const {
  if (FReadyState != 1 || FSent) {
    Fail(QStringLiteral("send before open"));
  }
}

void TXmlHttpCore::Send(const QByteArray &Body) {
  CheckSend();
  // The part before the first colon is the scheme, "https" for an https address, and the proxy is
  // set for it before the transfer starts.
  FClient.ApplyProxy(FUrl.section(QLatin1Char(':'), 0, 0).toLower());
  if (FMethod == QLatin1String("POST")) {
    FBody = FClient.Post(FUrl, Body);
  } else if (FMethod == QLatin1String("HEAD")) {
    // A HEAD request stores no body, so FBody stays empty as Open left it. An EHttpError is raised
    // again as a plain Exception with the same text.
    try {
      FClient.Head(FUrl);
    } catch (const EHttpError &e) {
      Fail(e.Message());
    }
  } else {
    FBody = FClient.Get(FUrl);
  }
  // Only a negative code counts as a failure. A 404 is an answer like any other and is read
  // through Status.
  if (FClient.ResponseCode() < 0) {
    Fail(FClient.LastError().isEmpty() ? QStringLiteral("no answer from ") + FUrl : FClient.LastError());
  }
  // Set last, so a Send that raised leaves the request open and it can be sent again.
  FSent = true;
  FReadyState = 4;
}

void TXmlHttpCore::Abort() {
  // The URL and body are kept, but with FSent false the answer methods raise until another request
  // is answered.
  FReadyState = 0;
  FSent = false;
}

void TXmlHttpCore::SetTimeouts(int ConnectMs, int ReadMs) {
  if (ConnectMs > 0) {
    FClient.ConnectTimeout = ConnectMs;
  }
  if (ReadMs > 0) {
    FClient.ReadTimeout = ReadMs;
  }
}

void TXmlHttpCore::NeedAnswer() const {
  if (!FSent) {
    Fail(QStringLiteral("the request has not been sent"));
  }
}

int TXmlHttpCore::Status() const {
  NeedAnswer();
  return FClient.ResponseCode();
}

QString TXmlHttpCore::StatusText() const {
  NeedAnswer();
  // The status line is "HTTP/1.1 200 OK": its reason phrase.
  return FClient.Response().ResponseText.section(QLatin1Char(' '), 2);
}

QString TXmlHttpCore::ResponseText() const {
  NeedAnswer();
  return DecodeCodePage(FBody, CodePageOfCharset(FClient.Response().CharSet));
}

QString TXmlHttpCore::ResponseHeader(const QString &Name) const {
  NeedAnswer();
  // A header that came several times gives one text, its values joined with a comma and a blank.
  return FClient.Response().RawHeaders.AllValues(Name.trimmed()).join(QStringLiteral(", "));
}

QString TXmlHttpCore::AllResponseHeaders() const {
  NeedAnswer();
  return FClient.Response().RawHeaders.Text();
}
