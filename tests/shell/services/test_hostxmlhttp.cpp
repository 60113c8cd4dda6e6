// The pages' XML HTTP request object without a page: its worker against
// the loopback server, synchronous (the local loop, timers going on, the
// time-out) and asynchronous (busy until the answer lands on the main
// thread), and an object let go or dropped while its request is in flight.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include "common/servers/qdHttpTestServer.h"
#include "shell/services/uHostXmlHttp.h"
#include "shell/web/QdWebHost.h"
#include "support/qdTestSupport.h"

namespace {

using qdtest::Pump;

// Each test creates the object with Make and drives it by member name: Use calls methods and sets
// properties, and Get reads properties. A request goes through open and then send, after which
// readyState, status and the response are read back. Failure turns a thrown Exception into its
// text, so refused calls can be compared like other results. The server comes from the base
// fixture; in a /slow address, ms sets the delay and id tells one test's request from another's.
class HostXmlHttpTest : public qdtest::THttpTest {
 protected:
  static TQdHostObjectRef Make(const char *ProgId = "Msxml2.XMLHTTP") {
    const Variant v = CreateHostObject(QLatin1String(ProgId));
    // A dispatch object of another class gives a null reference here, which the first test's
    // ASSERT_TRUE catches.
    return std::dynamic_pointer_cast<TQdHostObject>(v.ToDispatch());
  }
  static Variant Use(const TQdHostObjectRef &Object, const char *Name, TArrVar Args = {},
                     TDispatchObject::TInvokeKind Kind = TDispatchObject::ikMethod) {
    return Object->HostUse(TQdHostObject::TUse(), QLatin1String(Name), Kind, Args);
  }
  static Variant Get(const TQdHostObjectRef &Object, const char *Name) {
    return Use(Object, Name, {}, TDispatchObject::ikPropertyGet);
  }
  static QString Failure(const std::function<void()> &Work) {
    try {
      Work();
    } catch (const Exception &e) {
      return e.Message();
    }
    // Empty means that Work threw nothing, so a comparison with an expected message also fails
    // when no exception came.
    return QString();
  }
};

TEST_F(HostXmlHttpTest, TheNamesMakeTheirObjectsAndOthersNone) {
  // The spellings differ in case and one has a version suffix; all of them must be recognised.
  for (const char *name : {"Microsoft.XMLHTTP", "msxml2.xmlhttp", "MSXML2.ServerXMLHTTP", "Msxml2.XMLHTTP.6.0"}) {
    const TQdHostObjectRef x = Make(name);
    ASSERT_TRUE(x) << name;
    EXPECT_EQ(Get(x, "readyState").ToInt(), 0);
  }
  EXPECT_TRUE(CreateHostObject(QStringLiteral("MSXML2.DOMDocument")).IsEmpty());  // the page's own
  EXPECT_TRUE(CreateHostObject(QStringLiteral("Shell.Application")).IsEmpty());
}

TEST_F(HostXmlHttpTest, ASynchronousSendWaitsInALoopWhereTimersGoOn) {
  const TQdHostObjectRef x = Make();
  Use(x, "open",
      {Variant(QStringLiteral("POST")), Variant(Server().Http(QStringLiteral("/slow?ms=400&id=host"))),
       Variant(false)});
  bool ticked = false;
  // The tick is due at 100 ms and the answer at 400 ms, so it can only come before send returns if
  // send itself runs events.
  QTimer::singleShot(100, [&] { ticked = true; });
  Use(x, "send", {Variant(QStringLiteral("body"))});
  EXPECT_TRUE(ticked);
  EXPECT_EQ(Get(x, "readyState").ToInt(), 4);
  EXPECT_EQ(Get(x, "status").ToInt(), 200);
  EXPECT_EQ(Get(x, "responseText").ToString(), "slow answer");
  // The header is asked for in capitals to show that the lookup ignores case.
  EXPECT_EQ(Use(x, "getResponseHeader", {Variant(QStringLiteral("CONTENT-TYPE"))}).ToString(), "text/plain");

  // The time-out ends the wait, the request stays opened.
  Use(x, "timeout", {Variant(500)}, TDispatchObject::ikPropertyPut);
  EXPECT_EQ(Get(x, "timeout").ToInt(), 500);
  Use(x, "open",
      {Variant(QStringLiteral("GET")), Variant(Server().Http(QStringLiteral("/slow?ms=5000&id=hostlate"))),
       Variant(false)});
  // The answer would take 5000 ms against a limit of 500, so the wait ends by the limit, and as an
  // exception rather than as state 4.
  EXPECT_EQ(Failure([&] { Use(x, "send"); }), "The operation timed out");
  EXPECT_EQ(Get(x, "readyState").ToInt(), 1);
}

TEST_F(HostXmlHttpTest, AnAsynchronousSendIsBusyUntilItsAnswerLands) {
  const TQdHostObjectRef x = Make();
  // With the third argument left out, open makes the request asynchronous.
  Use(x, "open", {Variant(QStringLiteral("GET")), Variant(Server().Http(QStringLiteral("/slow?ms=300&id=hostasync")))});
  Use(x, "send");
  EXPECT_EQ(Get(x, "readyState").ToInt(), 1);
  const QString busy = QStringLiteral("The data necessary to complete this operation is not yet available");
  EXPECT_EQ(Failure([&] { Get(x, "status"); }), busy);
  EXPECT_EQ(Failure([&] {
              Use(x, "setRequestHeader", {Variant(QStringLiteral("A")), Variant(QStringLiteral("b"))});
            }),
            busy);
  // The state moves on only while events run, hence the pump instead of a plain check.
  ASSERT_TRUE(Pump([&] { return Get(x, "readyState").ToInt() == 4; }));
  EXPECT_EQ(Get(x, "status").ToInt(), 200);
  EXPECT_EQ(Get(x, "statusText").ToString(), "OK");

  // A refused connection ends in state 4 with status 0 and the reason.
  Use(x, "open", {Variant(QStringLiteral("GET")), Variant(QStringLiteral("http://127.0.0.1:1/")), Variant(true)});
  Use(x, "send");
  ASSERT_TRUE(Pump([&] { return Get(x, "readyState").ToInt() == 4; }));
  EXPECT_EQ(Get(x, "status").ToInt(), 0);
  EXPECT_FALSE(Get(x, "statusText").ToString().isEmpty());
  EXPECT_EQ(Get(x, "responseText").ToString(), "");
}

TEST_F(HostXmlHttpTest, AnObjectLetGoOrDroppedInFlightEndsQuietly) {
  const struct {
    const char *Id;
    bool Release;
  } cases[] = {{"released", true}, {"dropped", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Id);
    TQdHostObjectRef x = Make();
    Use(x, "open",
        {Variant(QStringLiteral("GET")),
         Variant(Server().Http(QStringLiteral("/slow?ms=800&id=") + QLatin1String(c.Id)))});
    Use(x, "send");
    // The object may go only once the server has the request; otherwise the case could end before
    // anything was in flight.
    ASSERT_TRUE(Server().AwaitHits("/slow", QLatin1String(c.Id), 1));
    if (c.Release) {
      x->HostRelease();
      EXPECT_EQ(Failure([&] { Get(x, "readyState"); }), "The object is no longer available");
    }
    // This drops the test's own reference in both cases; the released object has already had its
    // HostRelease.
    x.reset();
  }
  // The workers' answers land on nobody.
  QElapsedTimer clock;
  clock.start();
  // 1500 ms outlasts the 800 ms delay of both requests, so late answers arrive while events are
  // still being run.
  Pump([&] { return clock.elapsed() > 1500; });
}

}  // namespace
