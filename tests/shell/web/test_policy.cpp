// The channel and the handler's decisions on plain values, without an
// engine: channel texts and their header, messages and values from pages,
// values written for pages and read from them, the filter's view of web
// requests, claimed content, download options, the Referer the engine
// allows, the gate of the program's pages, addresses that name another
// place, navigation targets, content types and their charset.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "common/uGlobalJS.h"
#include "script/host/bridge/QdWebBridgeDouble.h"
#include "shell/web/QdWeb.h"
#include "shell/web/QdWebWire.h"
#include "shell/web/uQdHandler.h"

namespace {

using namespace QdWire;

const QString Secret = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString Key = QStringLiteral("00112233aabbccdd");

QString Text(const char *Kind, const QString &World, const QString &Payload) {
  return Mark + QLatin1String(Kind) + World + Payload;
}

TEST(WebChannel, ChannelTexts) {
  const QString noSecret(SecretLength, QLatin1Char('-'));
  struct TCase {
    QString Text;
    bool Ok;
    TPart Kind;
    bool Program;
  };
  const TCase cases[] = {
      {Text("C", "m", noSecret + Key + "{}"), true, TPart::Complete, false},
      {Text("P", "p", Secret + Key + "x"), true, TPart::Part, true},
      {Text("F", "p", Secret + Key), true, TPart::Final, true},
      {Text("C", "p", noSecret + Key + "{}"), false, TPart::Complete, false},  // program world without a secret
      {Text("C", "m", Secret + Key + "{}"), false, TPart::Complete, false},    // main world with one
      {Text("X", "m", noSecret + Key), false, TPart::Complete, false},
      {Text("C", "w", noSecret + Key), false, TPart::Complete, false},
      {Text("C", "p", Secret.toUpper() + Key), false, TPart::Complete, false},
      {Text("C", "m", noSecret + "00112233aabbccdZ"), false, TPart::Complete, false},
      {Text("C", "m", noSecret + "0011"), false, TPart::Complete, false},
      {QStringLiteral("an ordinary prompt"), false, TPart::Complete, false},
      {QString(), false, TPart::Complete, false},
  };
  for (const TCase &c : cases) {
    THeader header;
    QString payload;
    const bool ok = SplitChannelText(c.Text, header, payload);
    EXPECT_EQ(ok, c.Ok) << c.Text.toStdString();
    if (ok) {
      EXPECT_EQ(header.Kind, c.Kind);
      EXPECT_EQ(header.ProgramWorld, c.Program);
      EXPECT_EQ(header.FrameKey, Key);
      EXPECT_EQ(header.Secret, c.Program ? Secret : QString());
    }
  }
}

TEST(WebChannel, CallMessagesAndTheirObjects) {
  // A call with plain values and an object graph that refers to itself.
  const QString payload = QStringLiteral(R"({"t":"c","n":"take","top":true,
    "a":["s",7,2.5,true,null,{"u":1},{"n":"NaN"},{"n":"-Infinity"},{"d":86400000},{"o":1},{"o":99}],
    "o":{"1":{"k":"o","m":[["a",1],["self",{"o":1}],["list",{"o":2}],["bad"],[3,4]]},
         "2":{"k":"a","m":[["0","x"],["1",{"o":3}]]},"3":{"k":"f","m":[]},"x":{"k":"o"},"4":{"k":"q"},
         "-5":{"k":"o","m":[],"x":1}}})");
  TMessage message;
  ASSERT_TRUE(ParseMessage(payload, message));
  EXPECT_EQ(message.Type, TMessage::mtCall);
  EXPECT_EQ(message.Name, "take");
  EXPECT_TRUE(message.Top);
  ASSERT_EQ(message.Args.size(), 11);
  EXPECT_EQ(message.Args[0].Value.ToString(), "s");
  EXPECT_EQ(message.Args[1].Value.Kind(), Variant::vkInteger);
  EXPECT_EQ(message.Args[2].Value.Kind(), Variant::vkDouble);
  EXPECT_TRUE(message.Args[3].Value.ToBool());
  EXPECT_TRUE(message.Args[4].Value.IsNull());
  EXPECT_TRUE(message.Args[5].Value.IsEmpty());
  EXPECT_TRUE(std::isnan(message.Args[6].Value.ToDouble()));
  EXPECT_TRUE(std::isinf(message.Args[7].Value.ToDouble()));
  EXPECT_EQ(message.Args[8].Value.Kind(), Variant::vkDate);
  EXPECT_EQ(message.Args[9].ObjectId, 1);
  EXPECT_EQ(message.Args[10].ObjectId, 0);  // an id the table does not hold reads as Null
  EXPECT_TRUE(message.Args[10].Value.IsNull());
  ASSERT_EQ(message.Table.size(), 4);  // "x" and the unknown kind are left out
  const TObjectCopy &root = message.Table.value(1);
  ASSERT_EQ(root.Members.size(), 3);  // malformed members are left out
  EXPECT_EQ(root.Members[1].ObjectId, 1);
  EXPECT_EQ(root.Members[2].ObjectId, 2);
  EXPECT_EQ(message.Table.value(2).Kind, TPageObject::pkArray);
  EXPECT_EQ(message.Table.value(3).Kind, TPageObject::pkFunction);
  EXPECT_TRUE(root.Registered);
  EXPECT_FALSE(message.Table.value(-5).Registered);

  for (const char *bad : {"", "[]", "{", "{\"t\":\"c\"}", "{\"t\":\"z\",\"n\":\"x\"}", "{\"t\":\"c\",\"n\":5}"}) {
    TMessage ignored;
    EXPECT_FALSE(ParseMessage(QString::fromUtf8(bad), ignored)) << bad;
  }
  TMessage results;
  ASSERT_TRUE(ParseMessage(QStringLiteral(R"({"t":"r","r":[{"i":3,"ok":1,"v":{"o":1},"o":{"1":{"k":"a","m":[]}}},
    {"i":4,"e":"thrown"},{"i":5,"gone":1},{"i":6}]})"),
                           results));
  ASSERT_EQ(results.Results.size(), 4);
  EXPECT_TRUE(results.Results[0].Ok);
  EXPECT_EQ(results.Results[0].Value.ObjectId, 1);
  EXPECT_EQ(results.Results[1].Error, "thrown");
  EXPECT_TRUE(results.Results[2].Gone);
  EXPECT_FALSE(results.Results[3].Ok);
  TMessage load;
  ASSERT_TRUE(ParseMessage(QStringLiteral(R"({"t":"l","u":"qd://x/y.htm"})"), load));
  EXPECT_EQ(load.Type, TMessage::mtLoad);
  EXPECT_EQ(load.Url, "qd://x/y.htm");
}

TEST(WebChannel, ValuesWrittenForPages) {
  auto object = qdtest::TPageObjectDouble::Object();
  const TObjectIdOf idOf = [&](const TPageObjectRef &o) -> qint64 { return o == object ? 12 : 0; };
  const auto json = [&](const Variant &v) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{WriteValue(v, idOf)}).toJson(QJsonDocument::Compact));
  };
  EXPECT_EQ(json(Variant()), R"([{"u":1}])");
  EXPECT_EQ(json(Variant::NullValue()), "[null]");
  EXPECT_EQ(json(Variant(-3)), "[-3]");
  EXPECT_EQ(json(Variant(qint64(1) << 40)), "[1099511627776]");
  EXPECT_EQ(json(Variant(std::nan(""))), R"([{"n":"NaN"}])");
  EXPECT_EQ(json(Variant(true)), "[true]");
  EXPECT_EQ(json(Variant(QStringLiteral("中\"</script>"))), R"(["中\"</script>"])");
  EXPECT_EQ(json(Variant::FromList({Variant(1), Variant::FromList({Variant("a")})})), R"([{"a":[1,{"a":["a"]}]}])");
  EXPECT_EQ(json(object->AsVariant()), R"([{"o":12}])");
  EXPECT_EQ(json(qdtest::TPageObjectDouble::Object()->AsVariant()), "[null]");  // another frame's object
  const Variant snapshot(TDispatchRef(
      std::make_shared<TJSObject>(QList<TJSObject::TMember>{{QStringLiteral("k"), Variant(QStringLiteral("v"))}})));
  EXPECT_EQ(json(snapshot), R"([{"j":[["k","v"]]}])");
  // A date goes and comes back as the same moment.
  const Variant date = Variant::FromDate(EncodeDateTime(2024, 2, 29, 13, 14, 15, 500));
  const TValue back = ReadValue(WriteValue(date, idOf), TObjectTable());
  EXPECT_EQ(back.Value.Kind(), Variant::vkDate);
  EXPECT_DOUBLE_EQ(back.Value.ToDate(), date.ToDate());
  // Nesting past the limit is cut, not followed.
  Variant deep = Variant(1);
  for (int i = 0; i < MaxWriteDepth + 10; ++i) {
    deep = Variant::FromList({deep});
  }
  EXPECT_TRUE(json(deep).contains(QLatin1String("null")));
  // Script literals are data.
  EXPECT_EQ(JsStringLiteral(QStringLiteral("a\"b\\c</script>\u2028")), R"("a\"b\\c\x3C/script>\u2028")");
  // A text answer is its mark and the text as it stands, whatever the text
  // looks like; no JSON answer begins with the mark.
  for (const QString &text :
       {QString(), QStringLiteral("="), QStringLiteral("{\"v\":1}"), QStringLiteral("中\u0000")}) {
    EXPECT_EQ(TextAnswer(text), QChar(TextAnswerMark) + text);
  }
  EXPECT_NE(QChar(TextAnswerMark), QLatin1Char('{'));
}

// A page's values as the program reads them, both as the engine hands a
// script's result over and as JSON a page sent turns into; compared as the
// wire writes them back.
TEST(WebChannel, ValuesReadFromPages) {
  const auto json = [](const Variant &v) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{WriteValue(v, TObjectIdOf())}).toJson(QJsonDocument::Compact));
  };
  struct TCase {
    const char *Json;
    const char *Read;
  };
  const TCase cases[] = {
      {"null", "[null]"},
      {"true", "[true]"},
      {"\"中\\\"</script>\"", R"(["中\"</script>"])"},
      {"-3", "[-3]"},
      {"2.5", "[2.5]"},
      {"2147483647", "[2147483647]"},
      {"-2147483648", "[-2147483648]"},
      {"2147483648", "[2147483648]"},
      {"1e300", "[1e+300]"},
      {"[]", R"([{"a":[]}])"},
      {"[1, [\"a\", null]]", R"([{"a":[1,{"a":["a",null]}]}])"},
      {"{}", R"([{"j":[]}])"},
      {R"({"b": {"c": [true]}, "a": 1, "": 2})", R"([{"j":[["",2],["a",1],["b",{"j":[["c",{"a":[true]}]]}]]}])"},
  };
  for (const TCase &c : cases) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + c.Json + "]");
    ASSERT_TRUE(doc.isArray()) << c.Json;
    EXPECT_EQ(json(PageValue(doc.array().at(0).toVariant())), QString::fromUtf8(c.Read)) << c.Json;
  }
  // Whole numbers in range are integers, others doubles.
  EXPECT_EQ(PageValue(QVariant(7.0)).Kind(), Variant::vkInteger);
  EXPECT_EQ(PageValue(QVariant(7.5)).Kind(), Variant::vkDouble);
  // The engine's own types: every kind of number, a list, a map; undefined,
  // and what is no plain value, read as null.
  EXPECT_EQ(json(PageValue(QVariantList{QVariant(int(-1)), QVariant(uint(2)), QVariant(qlonglong(1) << 40),
                                        QVariant(qulonglong(4)), QVariant(0.5)})),
            R"([{"a":[-1,2,1099511627776,4,0.5]}])");
  EXPECT_EQ(json(PageValue(QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}})), R"([{"j":[["k","v"]]}])");
  for (const QVariant &other :
       {QVariant(), QVariant::fromValue(nullptr), QVariant(QByteArray("b")), QVariant(QDateTime::currentDateTime())}) {
    EXPECT_EQ(json(PageValue(other)), "[null]") << other.typeName();
  }
  // A member of the name given is left out at any depth; without a name none is.
  const QVariant marked =
      QJsonDocument::fromJson(R"({"m": "x", "a": [1, {"m": 2, "k": "三"}]})").object().toVariantMap();
  EXPECT_EQ(json(PageValue(marked, QStringLiteral("m"))), R"([{"j":[["a",{"a":[1,{"j":[["k","三"]]}]}]]}])");
  EXPECT_EQ(json(PageValue(marked)), R"([{"j":[["a",{"a":[1,{"j":[["k","三"],["m",2]]}]}],["m","x"]]}])");
  // Nesting past the wire's limit is cut, not followed.
  QVariant deep(1);
  for (int i = 0; i < MaxWriteDepth + 10; ++i) {
    deep = QVariantList{deep};
  }
  Variant read = PageValue(deep);
  int depth = 0;
  while (read.IsArray()) {
    read = read.ToList().value(0);
    ++depth;
  }
  EXPECT_EQ(depth, MaxWriteDepth + 1);
  EXPECT_TRUE(read.IsNull());
}

TEST(WebHandler, WebRequestsAndTheFilter) {
  TDynamicProtocol protocol;
  QStringList asked;
  protocol.OnFilter = [&](const QString &Url, bool &Claimed) {
    asked.append(Url);
    Claimed = Url.contains(QLatin1String("/ads/"));
  };
  protocol.OnContent = [](const QString &Url, const QString &, QByteArray &Content) {
    if (Url.contains(QLatin1String("throw"))) {
      throw Exception(QStringLiteral("provider failed"));
    }
    if (Url.contains(QLatin1String("served"))) {
      Content = "body{}";
    }
    return Url.contains(QLatin1String("served")) || Url.contains(QLatin1String("empty"));
  };
  // Only the scheme decides which requests the filter sees.
  for (const char *url : {"file:///tmp/ads/x", "about:blank", "data:text/html,/ads/", "res://x/ads/"}) {
    EXPECT_EQ(DecideWebRequest(protocol, QUrl(QString::fromLatin1(url))).Action, TWebDecision::Pass) << url;
  }
  EXPECT_TRUE(asked.isEmpty());
  // A web address holding file:// or %20 reaches the filter unchanged.
  const QUrl plain(QStringLiteral("http://site.test/page?r=file://x&q=a%20b"));
  EXPECT_EQ(DecideWebRequest(protocol, plain).Action, TWebDecision::Pass);
  EXPECT_EQ(asked, QStringList{"http://site.test/page?r=file://x&q=a%20b"});
  // Claimed: content is served once from a qd: address, none is blocked.
  const TWebDecision served = DecideWebRequest(protocol, QUrl(QStringLiteral("https://site.test/ads/served.css")));
  ASSERT_EQ(served.Action, TWebDecision::Redirect);
  EXPECT_EQ(served.Target.scheme(), "qd");
  EXPECT_EQ(served.Target.host(), ClaimedContentHost);
  QByteArray content;
  QString type;
  ASSERT_TRUE(protocol.TakeClaimedContent(served.Target, content, type));
  EXPECT_EQ(content, "body{}");
  EXPECT_EQ(type, "text/css");
  EXPECT_FALSE(protocol.TakeClaimedContent(served.Target, content, type));
  QUrl forged = served.Target;
  forged.setPath(QStringLiteral("/0000"));
  EXPECT_FALSE(protocol.TakeClaimedContent(forged, content, type));
  for (const char *url :
       {"http://site.test/ads/empty.js", "http://site.test/ads/none.png", "http://site.test/ads/throw"}) {
    EXPECT_EQ(DecideWebRequest(protocol, QUrl(QString::fromLatin1(url))).Action, TWebDecision::Block) << url;
  }
  // A private file that exists but is empty is served (empty), unlike a blocked URL.
  QString scriptType = QStringLiteral("application/javascript");
  EXPECT_TRUE(protocol.GetContent(QStringLiteral("qd://x/empty.js"), scriptType, content));
  EXPECT_TRUE(content.isEmpty());
  EXPECT_FALSE(protocol.GetContent(QStringLiteral("qd://x/none.js"), scriptType, content));
  // The scheme changes only while inactive.
  protocol.SetScheme(QStringLiteral("qe"));
  EXPECT_EQ(protocol.GetScheme(), "qe");
}

TEST(WebHandler, DownloadOptionsReferersAndTheProgramsGate) {
  struct TBlock {
    TResourceKind Kind;
    TDownloadOptions Options;
    bool Blocked;
  };
  const TDownloadOptions all = DefaultDownloadOptions;
  const TBlock blocks[] = {
      {TResourceKind::Image, all, false},
      {TResourceKind::Image, all & ~DownloadImages, true},
      {TResourceKind::Media, all & ~DownloadVideos, true},
      {TResourceKind::Media, all & ~DownloadBGSounds, false},  // background sounds: the page is muted instead
      {TResourceKind::SubFrame, all | DontDownloadFrame, true},
      {TResourceKind::Script, all | DontExecuteScripts, true},
      {TResourceKind::Object, all | DontExecuteJava | DontExecuteActiveX | DontDownloadActiveX, false},
      {TResourceKind::MainFrame, 0, false},
  };
  for (const TBlock &b : blocks) {
    EXPECT_EQ(BlockedByOptions(b.Kind, b.Options), b.Blocked) << static_cast<int>(b.Kind) << " " << b.Options;
  }
  struct TReferer {
    const char *Target;
    const char *Referer;
    const char *Sent;
  };
  const TReferer referers[] = {
      {"http://a.test/x", "http://a.test/from/page?q=1#frag", "http://a.test/from/page?q=1"},
      {"http://a.test/x", "http://b.test/from/page?q=1", "http://b.test/"},
      {"http://a.test:8080/x", "http://a.test/from", "http://a.test/"},
      {"https://a.test/x", "http://a.test/from", "http://a.test/"},
      {"http://a.test/x", "https://a.test/from", ""},
      {"http://a.test/x", "http://user:pw@a.test/from", "http://a.test/from"},
      {"http://a.test/x", "qd://home/", ""},
      {"qd://home/", "http://a.test/", ""},
      {"http://a.test/x", "not a url", ""},
      {"http://a.test/x", "", ""},
  };
  for (const TReferer &r : referers) {
    EXPECT_EQ(AllowedReferer(QUrl(QString::fromLatin1(r.Target)), QString::fromLatin1(r.Referer)), r.Sent)
        << r.Target << " <- " << r.Referer;
  }
  // The program's own pages, and what only looks like one.
  struct TOrigin {
    const char *Url;
    bool Program;
  };
  const TOrigin origins[] = {
      {"qd://home/", true},
      {"qd://t/x.htm?a=1", true},
      {"QD://Home/", true},
      {"qd://web-content.invalid/0123", false},
      {"qd://WEB-CONTENT.invalid/", false},
      {"qd:cache:/tmp/a/data.dat", false},
      {"qd://cache/tmp/a/data.dat", false},
      {"qd://CACHE/", false},
      {"qd:", false},
      {"http://home/", false},
      {"", false},
  };
  for (const TOrigin &o : origins) {
    EXPECT_EQ(IsProgramOrigin(QUrl(QString::fromLatin1(o.Url))), o.Program) << o.Url;
  }

  // The gate of qd: requests: kind, address, top document, asking document,
  // a redirect.
  using K = TResourceKind;
  struct TGate {
    K Kind;
    const char *Url;
    const char *FirstParty;
    const char *Initiator;
    bool Redirect;
    bool Refused;
  };
  const TGate gates[] = {
      // requests of program pages
      {K::Other, "qd://t/a.txt", "qd://t/p.htm", "qd://t/", false, false},
      {K::Script, "qd://t/a.js", "qd://t/p.htm", "qd://home/", false, false},
      {K::SubFrame, "qd://t/s.htm", "qd://t/p.htm", "qd://t/", false, false},
      {K::SubFrame, "qd://t/s.htm", "qd://t/p.htm", "", false, false},  // a frame the browser restores
      // anything a web page, claimed content or a cached body asks for
      {K::Other, "qd://t/a.txt", "http://a.test/", "http://a.test/", false, true},
      {K::Image, "qd://t/a.png", "http://a.test/", "http://a.test/", false, true},
      {K::Script, "qd://t/a.js", "qd://web-content.invalid/0123", "qd://web-content.invalid/", false, true},
      {K::Other, "qd://t/a.css", "qd://cache/tmp/x.dat", "qd://cache/", false, true},
      {K::SubFrame, "qd://home/", "http://a.test/", "http://a.test/", false, true},
      {K::SubFrame, "qd://home/", "http://a.test/", "", false, true},
      {K::SubFrame, "qd://home/", "qd://home/", "http://a.test/", false, true},  // a web frame inside a program page
      {K::SubFrame, "qd://home/", "qd://web-content.invalid/0123", "qd://web-content.invalid/", false, true},
      {K::Other, "qd://t/a.txt", "qd://t/p.htm", "", false, true},  // a document of no origin
      // top-level navigations: the host decides; redirects only from program pages
      {K::MainFrame, "qd://home/", "qd://home/", "", false, false},
      {K::MainFrame, "qd://home/", "http://a.test/p", "http://a.test/", false, false},  // a link
      {K::MainFrame, "qd://home/", "http://a.test/p", "http://a.test/", true, true},    // a script during the load
      {K::MainFrame, "qd://home/", "qd://t/p.htm", "qd://t/", true, false},
      {K::MainFrame, "qd://home/", "http://a.test/redirect", "", false, true},  // a web server's redirect
      {K::MainFrame, "qd://home/#x", "qd://home/", "", false, false},
      {K::MainFrame, "qd://home/", "qd://cache/tmp/x.dat", "qd://cache/", true, true},
      // not the program's
      {K::Image, "http://a.test/a.png", "http://a.test/", "http://a.test/", false, false},
      {K::SubFrame, "qd://web-content.invalid/0123", "http://a.test/", "http://a.test/", false, false},
      {K::MainFrame, "qd://web-content.invalid/0123", "http://a.test/", "", true, false},
  };
  for (const TGate &g : gates) {
    EXPECT_EQ(RefusedProgramRequest(g.Kind, QUrl(QString::fromLatin1(g.Url)), QUrl(QString::fromLatin1(g.FirstParty)),
                                    QUrl(QString::fromLatin1(g.Initiator)), g.Redirect),
              g.Refused)
        << static_cast<int>(g.Kind) << " " << g.Url << " in " << g.FirstParty << " from " << g.Initiator;
  }
}

// Who may lead into the program's pages: the handler's view (the origin the
// engine reports for a request) and the browser control's (the kind of a
// top-level navigation and the documents it comes from).
TEST(WebHandler, OnlyTheProgramAndItsPagesLeadIntoQd) {
  struct TInitiator {
    const char *Url;
    const char *Initiator;
    bool Refused;
  };
  const TInitiator initiators[] = {
      {"qd://home/", "", false},  // the browser itself: the program's interface, the history
      {"qd://home/", "qd://reader", false},
      {"qd://data/webengine/storage/x", "http://127.0.0.1:8080", true},
      {"qd://home/", "https://a.test", true},
      {"qd://home/", "null", true},  // a document of no origin (sandboxed, data:)
      {"qd://home/", "qd://cache", true},
      {"qd:cache:/tmp/a/data.dat", "http://a.test", true},
      {"qd://home/", "qd://web-content.invalid", true},
      {"qd://web-content.invalid/0123", "http://a.test", false},  // claimed web content it asked for
      {"http://a.test/", "http://b.test", false},
  };
  for (const TInitiator &i : initiators) {
    EXPECT_EQ(RefusedInitiator(QUrl(QString::fromLatin1(i.Url)), QUrl(QString::fromLatin1(i.Initiator))), i.Refused)
        << i.Url << " from " << i.Initiator;
  }

  using N = QWebEnginePage;
  struct TNavigation {
    N::NavigationType Type;
    const char *Committed;
    const char *Loading;
    bool Opened;
    bool Allowed;
  };
  const char *web = "http://127.0.0.1:8080/page";
  const TNavigation navigations[] = {
      // the program's own interface and the history
      {N::NavigationTypeTyped, web, web, false, true},
      {N::NavigationTypeBackForward, web, web, false, true},
      {N::NavigationTypeReload, "qd://home/", "qd://home/", false, true},
      // a program page's link, form, script and redirect while it loads
      {N::NavigationTypeLinkClicked, "qd://home/", "qd://home/", false, true},
      {N::NavigationTypeFormSubmitted, "qd://search/", "qd://search/", false, true},
      {N::NavigationTypeOther, "qd://reader/?id=1", "qd://reader/?id=1", false, true},
      {N::NavigationTypeRedirect, "qd://home/", "qd://t/redirecting.htm", false, true},
      // a window the host opened for a program page, before it shows anything
      {N::NavigationTypeLinkClicked, "", "", true, true},
      {N::NavigationTypeLinkClicked, "about:blank", "about:blank", true, true},
      {N::NavigationTypeLinkClicked, web, web, true, false},  // it shows a web page now
      {N::NavigationTypeLinkClicked, "", "", false, false},   // a web page's window
      // a web page: its link (clicked or not), script, form, meta refresh,
      // location.replace, and a web server's redirect
      {N::NavigationTypeLinkClicked, web, web, false, false},
      {N::NavigationTypeFormSubmitted, web, web, false, false},
      {N::NavigationTypeOther, web, web, false, false},
      {N::NavigationTypeRedirect, web, web, false, false},
      {N::NavigationTypeRedirect, "qd://home/", web, false, false},
      // web content the program serves counts as a web page
      {N::NavigationTypeLinkClicked, "qd:cache:/tmp/a/data.dat", "qd:cache:/tmp/a/data.dat", false, false},
      {N::NavigationTypeLinkClicked, "qd://web-content.invalid/0123", "qd://web-content.invalid/0123", false, false},
      {N::NavigationTypeRedirect, "qd://cache/tmp/x.dat", "qd://cache/tmp/x.dat", false, false},
  };
  for (const TNavigation &n : navigations) {
    EXPECT_EQ(QdNavigationAllowed(n.Type, QUrl(QString::fromLatin1(n.Committed)), QUrl(QString::fromLatin1(n.Loading)),
                                  n.Opened),
              n.Allowed)
        << n.Type << " in " << n.Committed << " loading " << n.Loading << (n.Opened ? " opened" : "");
  }
  EXPECT_TRUE(IsQdTarget(QUrl(QStringLiteral("qd://home/"))));
  EXPECT_TRUE(IsQdTarget(QUrl(QStringLiteral("QD:cache:/tmp/a.dat"))));
  EXPECT_FALSE(IsQdTarget(QUrl(QStringLiteral("qd://web-content.invalid/0123"))));
  EXPECT_FALSE(IsQdTarget(QUrl(QStringLiteral("http://a.test/?u=qd://home/"))));
}

TEST(WebHandler, AddressesThatNameAnotherPlace) {
  struct TCase {
    const char *Url;
    bool Unsafe;
  };
  const TCase cases[] = {
      {"qd://t/a.htm", false},
      {"qd://t/sub/a%20b.htm", false},
      {"qd://t/a.htm?to=a%2Fb&p=..%5c", false},  // query and fragment are data
      {"qd://t/a.htm#..%2f", false},
      {"qd://t/%E4%B8%AD.htm", false},
      {"qd:cache:/tmp/a/data.dat", false},
      {"qd://t/..%2f..%2fx.txt", true},
      {"qd://t/..%2F..%2Fx.txt", true},
      {"qd://t/..%5c..%5cx.txt", true},
      {"qd://t/x.js%00.htm", true},
      {"qd://t/%2e%2e/x.txt", true},
      {"qd://t/a/../../x.txt", true},
      {"qd://t/a\\..\\x.txt", true},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(UnsafeQdAddress(QUrl(QString::fromLatin1(c.Url))), c.Unsafe) << c.Url;
  }
}

TEST(WebBrowser, NavigationTargets) {
  struct TCase {
    const char *Text;
    const char *Target;  // empty: nothing is loaded
  };
  const TCase cases[] = {
      {"qd://home/", "qd://home/"},
      {"  qd://t/a.htm?x=1  ", "qd://t/a.htm?x=1"},
      {"qd:cache:/tmp/a/data.dat", "qd:cache:/tmp/a/data.dat"},
      {"qd://../x", ""},
      {"QD://../x", ""},
      {"qd://a b/x", ""},
      {"qd://t/..%2fx", ""},
      {"http://a.test/p?q=1", "http://a.test/p?q=1"},
      {"www.a.test/p", "http://www.a.test/p"},
      {"", ""},
      {"   ", ""},
  };
  for (const TCase &c : cases) {
    EXPECT_EQ(NavigationTarget(QString::fromLatin1(c.Text)).toString(), QString::fromLatin1(c.Target)) << c.Text;
  }
}

TEST(WebHandler, AddressesAndContentTypes) {
  EXPECT_EQ(QdUrlText(QUrl(QStringLiteral("qd://home/a%20b.htm?x=%20"))), "qd://home/a b.htm?x= ");
  EXPECT_EQ(QdUrlText(QUrl(QStringLiteral("qd://home/%E4%B8%AD.htm"))), QStringLiteral("qd://home/中.htm"));
  struct TType {
    const char *Url;
    const char *Type;
  };
  const TType types[] = {
      {"qd://home/", "text/html"},          {"qd://home/a.htm", "text/html"},
      {"qd://x/s.css?v=1", "text/css"},     {"qd://x/c.js#f", "application/javascript"},
      {"qd://x/i.png", "image/png"},        {"qd://x/noext", "text/html"},
      {"qd://x/d.unknownext", "text/html"}, {"qd://x/a.json", "application/json"},
  };
  for (const TType &t : types) {
    EXPECT_EQ(ContentTypeOfUrl(QString::fromLatin1(t.Url)), t.Type) << t.Url;
  }
  // Names with control characters (Qt's type lookup fails hard on them).
  EXPECT_EQ(ContentTypeOfUrl(QStringLiteral("qd://t/a\x07") + QChar(0) + QStringLiteral(".htm")), "text/html");
  EXPECT_EQ(ContentTypeOfUrl(QStringLiteral("qd://t/a\x01.png")), "text/html");
  // The files served: only a name the program gave as a page's is a page;
  // the engine's storage names its files without a dot.
  const TType files[] = {
      {"/app/system/home/index.htm", "text/html"},
      {"/app/system/x/page.HTML", "text/html"},
      {"/app/data/webengine/storage/IndexedDB/x.indexeddb.blob/1/00/2", "text/plain"},
      {"/app/data/webengine/storage/File System/000/t/00/00000000", "text/plain"},
      {"/app/system/lib/qd.js", "application/javascript"},
      {"/app/system/lib/qd.css", "text/css"},
      {"/app/book/0a/picture.jpg", "image/jpeg"},
  };
  for (const TType &t : files) {
    EXPECT_EQ(ContentTypeOfFile(QString::fromLatin1(t.Url)), t.Type) << t.Url;
  }
  // Pictures by their bytes: nothing that a page could run or style.
  const struct {
    QByteArray Bytes;
    const char *Type;
  } pictures[] = {
      {QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "image/png"},
      {QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "image/jpeg"},
      {"GIF89a\x01\0\x01\0", "image/gif"},
      {"GIF87a\x01\0", "image/gif"},
      {"BM6\0\0\0", "image/bmp"},
      {QByteArray("RIFF\x1A\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"<html><script>external.readfile('data/config.cfg')</script>", ""},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>", ""},
      {"<?xml version=\"1.0\"?><svg/>", ""},
      {"\x89PNG", ""},  // a signature cut short
      {QByteArray("RIFF\0\0\0\0WAVEfmt ", 16), ""},
      {"body { color: red }", ""},
      {"", ""},
  };
  for (const auto &p : pictures) {
    EXPECT_EQ(PictureContentType(p.Bytes), p.Type) << p.Bytes.toStdString();
  }
  EXPECT_EQ(LabelledContentType(QStringLiteral("text/html"), QStringLiteral("<p>中文测试页面</p>").toUtf8()),
            "text/html;charset=utf-8");
  EXPECT_EQ(LabelledContentType(QStringLiteral("text/html"),
                                QByteArray("<meta charset=gbk><p>") + QByteArray::fromHex("d6d0cec4b2e2cad4") + "</p>"),
            "text/html;charset=gbk");
  EXPECT_EQ(LabelledContentType(QStringLiteral("text/css"), QByteArray("p:after{content:'") +
                                                                QByteArray::fromHex("d6d0cec4b2e2cad4d2b3c3e6") + "'}"),
            "text/css;charset=gbk");
  // A script whose only other-than-ASCII text is one "·" is whole UTF-8.
  EXPECT_EQ(LabelledContentType(QStringLiteral("application/javascript"), QStringLiteral("var sep = ' · ';").toUtf8()),
            "application/javascript;charset=utf-8");
  EXPECT_EQ(LabelledContentType(QStringLiteral("image/png"), QByteArray("\x89PNG")), "image/png");
  EXPECT_EQ(LabelledContentType(QStringLiteral("text/css"), QByteArray()), "text/css");
}

}  // namespace
