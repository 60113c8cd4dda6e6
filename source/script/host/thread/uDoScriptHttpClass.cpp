// The script class THttpGet of a script thread. Properties act on the
// client of the instance they are read on (which may be another thread's,
// through _GET()); the methods, the header properties, LastCacheFile and
// CacheDir act on the client of the thread whose script makes the call.
// Getter errors give an empty text; a setter error is output and the
// script goes on.
#include "common/uPublicFuncFolder.h"
#include "platform/uRtl.h"
#include "script/host/thread/uDoScriptHost.h"
#include "script/host/thread/uDoScriptHttp.h"

namespace {

// Picked per row of kProperties and turned into an object by TargetOf().
enum TTarget { tInstance, tCaller };

// One row becomes one script property in RegisterHttpClass. The row carries no code: ReadProperty
// and WriteProperty find the property again by its upper-case name, so a new row needs its
// branches there as well. Without them it reads as an empty text and ignores writes.
struct THttpProperty {
  const char *Name;
  const char *Type;
  TTarget Target;
  // False leaves the setter handed to AddProperty empty.
  bool Writable;
};

// In registration order.
const THttpProperty kProperties[] = {
    {"RequestTimeOut", "Integer", tInstance, true},
    {"ContentType", "String", tInstance, true},
    {"UserAgent", "String", tInstance, true},
    {"AcceptCharSet", "String", tInstance, true},
    {"AcceptEncoding", "String", tInstance, true},
    {"AcceptLanguage", "String", tInstance, true},
    {"Accept", "String", tInstance, true},
    {"From", "String", tInstance, true},
    {"Referer", "String", tInstance, true},
    {"Cookie", "String", tInstance, true},
    {"Cookies", "TInfo", tInstance, true},
    {"Date", "Tdatetime", tInstance, true},
    {"ResponseCode", "Integer", tInstance, true},
    {"ResponseSuccess", "Boolean", tInstance, false},
    {"ContentLength", "Integer", tInstance, false},
    // Declared integer; they give the header's text.
    {"ContentLanguage", "Integer", tInstance, false},
    {"ContentEncoding", "Integer", tInstance, false},
    {"LastModified", "String", tInstance, true},
    {"LastModifyFile", "String", tInstance, true},
    {"LastCacheFile", "String", tCaller, true},
    {"CacheDir", "String", tCaller, true},
    {"URL", "String", tInstance, true},
    {"ProtocolVer", "String", tInstance, true},
    {"HTML", "String", tInstance, true},
    {"Format", "String", tInstance, true},
};

// Exact, case-sensitive comparison, so upper must be spelled in capitals: the row "CacheDir" is
// matched as "CACHEDIR".
bool Is(const QString &name, const char *upper) {
  return name == QLatin1String(upper);
}

// The request header fields by their property names.
QString *RequestField(THttpRequestInfo &request, const QString &name) {
  if (Is(name, "USERAGENT")) {
    return &request.UserAgent;
  }
  if (Is(name, "ACCEPTCHARSET")) {
    return &request.AcceptCharSet;
  }
  if (Is(name, "ACCEPTENCODING")) {
    return &request.AcceptEncoding;
  }
  if (Is(name, "ACCEPTLANGUAGE")) {
    return &request.AcceptLanguage;
  }
  // Whole names are compared, so the longer names that begin with ACCEPT cannot be caught here,
  // whatever the order of the tests.
  if (Is(name, "ACCEPT")) {
    return &request.Accept;
  }
  if (Is(name, "FROM")) {
    return &request.From;
  }
  if (Is(name, "REFERER")) {
    return &request.Referer;
  }
  // Null sends ReadProperty and WriteProperty on to their own branches.
  return nullptr;
}

// Cookies from the response and the client come first, joined with nothing between them. The
// request's own header lines count only when both are empty.
QString CookieText(const THttpGet &http) {
  const QString cookies = http.GetResponseCookies() + http.Cookies();
  if (!cookies.isEmpty()) {
    return cookies;
  }
  // Lines "Cookie: a=1" and "cookie: b=2" among the custom headers give "a=1||b=2".
  QStringList values;
  for (const QString &line : http.Request().CustomHeaders) {
    if (line.startsWith(QLatin1String("Cookie: "), Qt::CaseInsensitive)) {
      // "Cookie: " is 8 characters long, blank included, so the value starts at index 8.
      values << line.mid(8);
    }
  }
  return values.join(QStringLiteral("||"));
}

// Runs inside Use(), with the client's lock held. The thread passed in is the owner of the client,
// which for a tInstance property may not be the thread whose script is reading.
Variant ReadProperty(TDoScript &thread, const QString &name) {
  THttpGet &http = thread.Http();
  if (QString *field = RequestField(http.Request(), name)) {
    // From and Referer read as an empty text even after a script has set them; WriteProperty still
    // stores them in the request.
    return Is(name, "FROM") || Is(name, "REFERER") ? Variant(QString()) : Variant(*field);
  }
  // The connect timeout stands for both, since WriteProperty gives the read timeout the same
  // value.
  if (Is(name, "REQUESTTIMEOUT")) {
    return Variant(http.ConnectTimeout);
  }
  if (Is(name, "CONTENTTYPE")) {
    return Variant(http.Response().ContentType);
  }
  if (Is(name, "COOKIE")) {
    return Variant(CookieText(http));
  }
  if (Is(name, "DATE")) {
    return Variant::FromDate(http.Response().Date);
  }
  if (Is(name, "RESPONSECODE")) {
    return Variant(http.ResponseCode());
  }
  if (Is(name, "RESPONSESUCCESS")) {
    return Variant(http.ResponseSuccess());
  }
  if (Is(name, "CONTENTLENGTH")) {
    return Variant(http.Response().ContentLength);
  }
  if (Is(name, "CONTENTLANGUAGE")) {
    return Variant(http.Response().ContentLanguage);
  }
  if (Is(name, "CONTENTENCODING")) {
    return Variant(http.Response().ContentEncoding);
  }
  // Reading looks at the response's date, while writing either name sets IfModifiedSince of the
  // request from a file. What was written is therefore not what is read back.
  if (Is(name, "LASTMODIFIED") || Is(name, "LASTMODIFYFILE")) {
    const TDateTime modified = http.Response().LastModified;
    // A date of 0 or below gives an empty text instead of being formatted as a date.
    return Variant(modified > 0 ? DateTimeToStr(modified) : QString());
  }
  if (Is(name, "LASTCACHEFILE")) {
    return Variant(thread.LastCacheFile());
  }
  if (Is(name, "CACHEDIR")) {
    return Variant(thread.CacheDir());
  }
  if (Is(name, "URL")) {
    return Variant(http.URL());
  }
  if (Is(name, "PROTOCOLVER")) {
    return Variant(http.ProtocolVersion);
  }
  if (Is(name, "HTML")) {
    return http.HTML();
  }
  if (Is(name, "FORMAT")) {
    return Variant(http.Format());
  }
  return Variant(QString());  // Cookies
}

// Runs under the client's lock like ReadProperty. An exception from a conversion or from the
// client passes through Use(), which releases the lock, to the setter in RegisterHttpClass, where
// it is output.
void WriteProperty(TDoScript &thread, const QString &name, const Variant &value) {
  THttpGet &http = thread.Http();
  if (QString *field = RequestField(http.Request(), name)) {
    *field = VarToStr(value);
  } else if (Is(name, "REQUESTTIMEOUT")) {
    http.ConnectTimeout = value.ToInt();
    http.ReadTimeout = http.ConnectTimeout;
  } else if (Is(name, "CONTENTTYPE")) {
    http.Request().ContentType = VarToStr(value);
  } else if (Is(name, "COOKIE")) {
    // The whole list is replaced, so custom header lines set earlier are dropped along with an
    // earlier cookie.
    http.Request().CustomHeaders = QStringList{QStringLiteral("Cookie: ") + VarToStr(value)};
  } else if (Is(name, "RESPONSECODE")) {
    http.SetResponseCode(value.ToInt());
  } else if (Is(name, "LASTMODIFIED") || Is(name, "LASTMODIFYFILE")) {
    // The request asks for news since the file's last write; a file that
    // cannot be read changes nothing.
    const qint64 seconds = getfiletime(VarToStr(value));
    if (seconds > 0) {
      http.Request().IfModifiedSince = UnixToDateTime(seconds);
    }
  } else if (Is(name, "LASTCACHEFILE")) {
    thread.SetLastCacheFile(VarToStr(value));
  } else if (Is(name, "CACHEDIR")) {
    thread.SetCacheDir(VarToStr(value));
  } else if (Is(name, "URL")) {
    http.SetURL(VarToStr(value));
  } else if (Is(name, "PROTOCOLVER")) {
    const QString version = VarToStr(value);
    // Any other version, "2" for example, is ignored without a message and the former one stays.
    if (version == QLatin1String("1.0") || version == QLatin1String("1.1")) {
      http.ProtocolVersion = version;
    }
  } else if (Is(name, "HTML")) {
    // The value is made a text first, so SetHTML receives a text whatever type the script
    // assigned.
    http.SetHTML(Variant(VarToStr(value)));
  } else if (Is(name, "FORMAT")) {
    http.SetFormat(VarToStr(value));
  }
  // Cookies and Date: no effect.
}

// The client a member acts on: the caller's own, or the instance's.
THttpGetObject &TargetOf(TDoScript &caller, TfsMethodCall &call, TTarget target) {
  // This picks the object without locking it; the caller goes on to Use() for that.
  return target == tCaller ? caller.HttpObject() : *call.InstanceAs<THttpGetObject>();
}

// Serves reads and writes of both ResponseHead and RequestHead, told apart by the name and
// IsSet(). The index is the header's name, and an empty name means all headers.
Variant HeaderProperty(TDoScript &caller, TfsMethodCall &call) {
  const QString &name = call.Name();
  const bool set = call.IsSet();
  const QString header = VarToStr(call.GetParamValue(0));
  // The assigned value follows the index parameters: with one index, parameter 0 is the header's
  // name and parameter 1 the value.
  const Variant assigned = set ? call.GetParamValue(call.ParamCount()) : Variant();
  Variant value{QString()};
  try {
    caller.HttpObject().Use(
        [&](TDoScript &thread) {
          THttpGet &http = thread.Http();
          // Tested before set, so a call under this name reads and changes nothing, even if it is
          // an assignment.
          if (name.startsWith(QLatin1String("RESPONSEHEAD"))) {
            value = Variant(header.isEmpty() ? http.Response().RawHeaders.Text()
                                             : http.Response().RawHeaders.Values(header));
          } else if (!set) {
            value = Variant(header.isEmpty() ? http.Request().CustomHeaderText()
                                             : http.Request().CustomHeaderValue(header));
          } else if (header.isEmpty()) {
            // Assigning anything to the empty header name clears the request; the assigned value
            // itself is not used.
            http.Request().Clear();
          } else {
            http.Request().AddCustomHeader(header, VarToStr(assigned));
          }
        },
        TDoScriptHost::StopFlag(caller));
  } catch (const Exception &e) {
    // A failed read stays silent and returns the empty text that value started with.
    if (set) {
      caller.Output(e.Message());
    }
  }
  // Still empty when Use() ran nothing, because the client's thread is gone or the caller was
  // stopped while waiting.
  return value;
}

}  // namespace

// The handlers keep a plain pointer to the thread, so the thread must outlive every call the
// script can make to them.
void TDoScriptHost::RegisterHttpClass(TDoScript &thread, TfsScript *script) {
  TfsClassVariable *cls = script->AddClass(fsClassOf(QStringLiteral("THttpGet")), QString());
  if (!cls) {
    return;
  }
  TDoScript *caller = &thread;
  cls->AddMethod(QStringLiteral("procedure Clear;"), [caller](TfsMethodCall &) -> Variant {
    // The execution lock is let go for the whole use, as for a request, and not just while waiting
    // for the client.
    TBlockingScope released;
    // With no cancel flag the wait lasts until the client is free, even if the thread is asked to
    // stop meanwhile.
    caller->HttpObject().Use([](TDoScript &owner) { owner.Clear(); }, nullptr);
    return Variant(true);
  });
  cls->AddMethod(QStringLiteral("procedure ClearLastCache;"), [caller](TfsMethodCall &) -> Variant {
    caller->ClearLastCache();
    return Variant(QString());
  });
  // One handler does for both header properties because HeaderProperty looks at the call's name.
  const TfsCallMethodEvent headers = [caller](TfsMethodCall &call) { return HeaderProperty(*caller, call); };
  cls->AddIndexProperty(QStringLiteral("ResponseHead"), QStringLiteral("Variant"), QStringLiteral("String"), headers,
                        true);
  cls->AddDefaultProperty(QStringLiteral("RequestHead"), QStringLiteral("Variant"), QStringLiteral("String"), headers);
  for (const THttpProperty &p : kProperties) {
    // Copied so that the handlers capture a plain value; the property's name comes from the call.
    const TTarget target = p.Target;
    const TfsGetValueEvent getter = [caller, target](TfsMethodCall &call) -> Variant {
      Variant value{QString()};
      try {
        const QString name = call.Name();
        // The stop flag is the caller's, not the owner's: stopping the calling thread ends its
        // wait for another thread's client.
        TargetOf(*caller, call, target)
            .Use([&](TDoScript &owner) { value = ReadProperty(owner, name); }, TDoScriptHost::StopFlag(*caller));
      } catch (const Exception &) {
        return Variant(QString());
      }
      return value;
    };
    TfsSetValueEvent setter;
    if (p.Writable) {
      setter = [caller, target](TfsMethodCall &call, const Variant &value) {
        try {
          const QString name = call.Name();
          TargetOf(*caller, call, target)
              .Use([&](TDoScript &owner) { WriteProperty(owner, name, value); }, TDoScriptHost::StopFlag(*caller));
        } catch (const Exception &e) {
          // The message goes to the thread that made the assignment, even when the client belongs
          // to another.
          caller->Output(e.Message());
        }
      };
    }
    cls->AddProperty(QLatin1String(p.Name), QLatin1String(p.Type), getter, setter);
  }
}
