// The program's cookie jar: what scripts may set and read for a URL, the
// browser rules it keeps (domains, paths, secure, expiry, HttpOnly), the
// mirror entry points and the change listener, and many threads at once.
#include <QDateTime>
#include <thread>
#include <vector>

#include "common/uCookieJar.h"
#include "support/qdTestSupport.h"

namespace {

// Appended to a cookie string, this turns setting the cookie into removing it.
const QString kPast = QStringLiteral("; expires=Thu, 01 Jan 1970 00:00:00 GMT");

// Computed from the current time, so the cookie never goes stale as a fixed date would. The time
// has to be UTC because the text says GMT, and the quotes keep those letters from being read as
// format codes.
QString Future() {
  return QStringLiteral("; expires=") +
         QDateTime::currentDateTimeUtc().addDays(30).toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

TEST(CookieJar, SetAndReadByTheRulesOfBrowsers) {
  // All rows go into one jar and the texts read further down depend on them together, so a new
  // accepted row can change several expectations.
  TCookieJar jar;
  struct Row {
    const char *url;
    QString cookie;
    // The result expected from SetCookie; a refused cookie must also be missing from the texts
    // read later.
    bool stored;
  };
  const Row rows[] = {
      {"http://www.example.com/", QStringLiteral("a=1"), true},
      {"http://www.example.com/book/", QStringLiteral("b=2; path=/book"), true},
      {"http://www.example.com/", QStringLiteral("c=3; domain=example.com") + Future(), true},
      {"https://www.example.com/", QStringLiteral("s=4; secure"), true},
      {"http://www.example.com/", QStringLiteral("h=5; HttpOnly"), false},  // scripts never set HttpOnly
      {"http://www.example.com/", QStringLiteral("o=6; domain=other.org"), false},
      {"http://www.example.com/", QStringLiteral("t=7; domain=com"), false},  // a public suffix
      {"http://www.example.com.cn/", QStringLiteral("t=8; domain=com.cn"), false},
      {"http://www.example.com/", QStringLiteral("=9"), false},
      {"http://www.example.com/", QStringLiteral("v=a\rInjected: 1"), false},  // a control character
      {"http://www.example.com/", QStringLiteral("v=a\x01b"), false},
      {"http://www.example.com/", QString(), false},
      {"no url", QStringLiteral("x=1"), false},
      {"file:///tmp/x", QStringLiteral("x=1"), false},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(jar.SetCookie(QLatin1String(r.url), r.cookie), r.stored) << r.url << " " << r.cookie.toStdString();
  }
  // s is missing here because it is secure and the address is plain http, and b because its path
  // is /book.
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://www.example.com/")), QStringLiteral("a=1; c=3"));
  // The cookie with the longer path comes first, although a was stored before b.
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://www.example.com/book/1.html")), QStringLiteral("b=2; a=1; c=3"));
  EXPECT_EQ(jar.CookieText(QStringLiteral("https://www.example.com/")), QStringLiteral("a=1; c=3; s=4"));
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://news.example.com/")), QStringLiteral("c=3"));
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://other.org/")), QString());
  EXPECT_EQ(jar.CookieText(QStringLiteral("  http://www.example.com/  ")), QStringLiteral("a=1; c=3"));
  EXPECT_EQ(jar.CookieText(QStringLiteral("not a url")), QString());

  // A value again replaces it; an expiry in the past removes it.
  EXPECT_TRUE(jar.SetCookie(QStringLiteral("http://www.example.com/"), QStringLiteral("a=new")));
  EXPECT_TRUE(jar.SetCookie(QStringLiteral("http://www.example.com/"),
                            QStringLiteral("c=") + kPast + QStringLiteral("; domain=example.com")));
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://www.example.com/")), QStringLiteral("a=new"));
}

TEST(CookieJar, TheMirrorHoldsHttpOnlyCookiesThatScriptsDoNotSee) {
  TCookieJar jar;
  QNetworkCookie session("sid", "secret");
  // Insert is given no URL, so the domain and path have to be set on the cookie itself.
  session.setDomain(QStringLiteral("www.example.com"));
  session.setPath(QStringLiteral("/"));
  session.setHttpOnly(true);
  jar.Insert(session);
  QNetworkCookie plain("theme", "dark");
  plain.setDomain(QStringLiteral("www.example.com"));
  plain.setPath(QStringLiteral("/"));
  jar.Insert(plain);
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://www.example.com/")), QStringLiteral("theme=dark"));
  // The second argument lets HttpOnly cookies into the text; the line above shows the default
  // leaves them out.
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://www.example.com/"), true), QStringLiteral("sid=secret; theme=dark"));
  EXPECT_EQ(jar.Cookies().size(), 2);
  jar.Remove(plain);
  // The text is empty although the session cookie is still in the jar, since it is hidden from
  // this form of the call.
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://www.example.com/")), QString());
  jar.Clear();
  EXPECT_TRUE(jar.Cookies().isEmpty());
}

TEST(CookieJar, TheListenerHearsWhatScriptsChange) {
  TCookieJar jar;
  QStringList heard;
  // The listener writes to heard through a reference, so the list shows calls and their order as
  // they happen.
  jar.SetChangeListener([&heard](const QNetworkCookie &cookie, bool removed) {
    heard.append(QString::fromUtf8(cookie.name()) + (removed ? QStringLiteral(" removed") : QStringLiteral(" set")));
  });
  jar.SetCookie(QStringLiteral("http://a.example.com/"), QStringLiteral("k=v"));
  jar.SetCookie(QStringLiteral("http://a.example.com/"), QStringLiteral("k=") + kPast);
  // Refused because of the foreign domain, so it must leave no entry in heard.
  jar.SetCookie(QStringLiteral("http://a.example.com/"), QStringLiteral("bad=1; domain=b.org"));
  QNetworkCookie mirrored("m", "1");
  mirrored.setDomain(QStringLiteral("a.example.com"));
  jar.Insert(mirrored);  // from the engine: not heard again
  EXPECT_EQ(heard, (QStringList{"k set", "k removed"}));
}

// An HTTP answer's Set-Cookie may be HttpOnly (a login): it is kept, and
// heard so that the browser gets it; the domain rules hold as for scripts.
TEST(CookieJar, ResponseCookiesTakeHttpOnlyAndAreHeard) {
  TCookieJar jar;
  QStringList heard;
  jar.SetChangeListener([&heard](const QNetworkCookie &cookie, bool removed) {
    heard.append(QString::fromUtf8(cookie.name()) + (cookie.isHttpOnly() ? QStringLiteral(" httponly") : QString()) +
                 (removed ? QStringLiteral(" removed") : QStringLiteral(" set")));
  });
  const QString url = QStringLiteral("http://a.example.com/login");
  // The same HttpOnly cookie is refused from a script and accepted from a response on the next
  // line; the refusal must not be heard either.
  EXPECT_FALSE(jar.SetCookie(url, QStringLiteral("sid=1; HttpOnly")));
  EXPECT_TRUE(jar.StoreResponseCookie(url, QStringLiteral("sid=1; HttpOnly; Path=/")));
  EXPECT_FALSE(jar.StoreResponseCookie(url, QStringLiteral("x=1; domain=b.org")));
  EXPECT_FALSE(jar.StoreResponseCookie(url, QStringLiteral("y=a\rb")));
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://a.example.com/"), true), QStringLiteral("sid=1"));
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://a.example.com/")), QString());
  EXPECT_TRUE(jar.StoreResponseCookie(url, QStringLiteral("sid=; Path=/; ") + kPast));
  EXPECT_EQ(jar.CookieText(QStringLiteral("http://a.example.com/"), true), QString());
  // The removal is heard without "httponly": the cookie handed over then lacks the flag, as the
  // expiring text did, although the stored one had it.
  EXPECT_EQ(heard, (QStringList{"sid httponly set", "sid removed"}));
}

TEST(CookieJar, ManyThreadsAtOnce) {
  TCookieJar jar;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t, while the jar is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&jar, t] {
      for (int k = 0; k < 200; ++k) {
        jar.SetCookie(QStringLiteral("http://h%1.example.com/").arg(t), QStringLiteral("n%1=%2").arg(k % 10).arg(k));
        // Each thread reads the host that its neighbour writes, thread 3 that of thread 0, so
        // reads and writes meet on the same cookies.
        jar.CookieText(QStringLiteral("http://h%1.example.com/").arg((t + 1) % 4));
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  // Four hosts with ten names each. Every name is written 20 times and must be replaced each time;
  // kept duplicates would raise the count towards 800.
  EXPECT_EQ(jar.Cookies().size(), 40);
}

TEST(CookieJar, TheProgramHasOneJar) {
  // Comparing addresses shows that both calls return the same object and not equal copies.
  EXPECT_EQ(&ProgramCookieJar(), &ProgramCookieJar());
}

}  // namespace
