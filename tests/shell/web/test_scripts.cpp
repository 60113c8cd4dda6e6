// The page scripts built into the program and the one way values go into
// them: every value, however hostile, reaches the script as the same value
// and never as script text.
#include <gtest/gtest.h>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <limits>

#include "shell/web/QdWebScripts.h"
#include "shell/web/QdWebWire.h"

namespace {

QString U(const char *Text) {
  return QString::fromUtf8(Text);
}

// The texts that would end a literal, a line or a script element if pasted.
QStringList HostileTexts() {
  const QString loneHigh = QString(QChar(0xD83D));
  const QString loneLow = QString(QChar(0xDE00));
  return {
      QString(),
      U("plain"),
      U("\"); this.pwned = 1; (\""),
      U("'); this.pwned = 1; ('"),
      U("`${this.pwned = 1}`"),
      U("</script><script>this.pwned = 1</script>"),
      U("<!-- comment --> and -->"),
      U("trailing backslash\\"),
      U("a\r\nb\tc"),
      QString(QChar(0x2028)) + U("line") + QChar(0x2029) + U("paragraph"),
      QString(QChar(0)) + U("nul") + QChar(0) + QChar(1) + QChar(0x1F) + QChar(0x7F),
      U("x") + loneHigh + U("y") + loneLow + U("z"),
      loneLow + loneHigh,
      U("中文 😀"),
  };
}

// Nothing in Literal ends a line, a literal or a script element, and it
// holds no half of a surrogate pair (which would not survive UTF-8).
bool SafeInScript(const QString &Literal) {
  for (qsizetype i = 0; i < Literal.size(); ++i) {
    const QChar c = Literal[i];
    if (c.unicode() < 0x20 || c == QLatin1Char('<') || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
      return false;
    }
    if (c.isHighSurrogate() && i + 1 < Literal.size() && Literal[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      return false;
    }
  }
  return true;
}

TEST(WebScripts, ScriptLiteralOfHostileTextsIsTheSameText) {
  QJSEngine engine;
  for (const QString &text : HostileTexts()) {
    const QString literal = QdWire::ScriptLiteral(text);
    EXPECT_TRUE(SafeInScript(literal)) << literal.toStdString();
    const QJSValue value = engine.evaluate(QStringLiteral("(") + literal + QStringLiteral(")"));
    ASSERT_FALSE(value.isError()) << literal.toStdString();
    EXPECT_TRUE(value.isString());
    EXPECT_EQ(value.toString(), text) << literal.toStdString();
  }
  EXPECT_TRUE(engine.globalObject().property(QStringLiteral("pwned")).isUndefined());
}

TEST(WebScripts, ScriptLiteralOfOtherValues) {
  QJSEngine engine;
  struct TCase {
    QJsonValue Value;
    const char *Expected;  // the value as JSON.stringify gives it back
  };
  const TCase cases[] = {
      {QJsonValue(true), "true"},
      {QJsonValue(false), "false"},
      {QJsonValue(), "null"},
      {QJsonValue(0), "0"},
      {QJsonValue(-12.5), "-12.5"},
      {QJsonValue(9007199254740991.0), "9007199254740991"},
      {QJsonValue(0.1), "0.1"},
      {QJsonValue(std::numeric_limits<double>::quiet_NaN()), "null"},
      {QJsonValue(std::numeric_limits<double>::infinity()), "null"},
      {QJsonArray{1, U("</script>"), QJsonArray{}, QJsonValue()}, R"([1,"</script>",[],null])"},
      // A key that an object literal would read as the prototype stays a key.
      {QJsonObject{{U("__proto__"), QJsonObject{{U("polluted"), 1}}}, {U("\u2028\"'"), U("\u2029")}},
       "{\"__proto__\":{\"polluted\":1},\"\u2028\\\"'\":\"\u2029\"}"},
  };
  for (const TCase &c : cases) {
    const QString literal = QdWire::ScriptLiteral(c.Value);
    const QJSValue value = engine.evaluate(QStringLiteral("JSON.stringify(") + literal + QStringLiteral(")"));
    ASSERT_FALSE(value.isError()) << literal.toStdString();
    EXPECT_EQ(value.toString(), QString::fromUtf8(c.Expected)) << literal.toStdString();
    EXPECT_TRUE(SafeInScript(literal)) << literal.toStdString();
  }
  const QJSValue proto =
      engine.evaluate(QStringLiteral("Object.getPrototypeOf(") +
                      QdWire::ScriptLiteral(QJsonObject{{U("__proto__"), QJsonObject{{U("polluted"), 1}}}}) +
                      QStringLiteral(") === Object.prototype"));
  EXPECT_TRUE(proto.toBool());
  // Texts inside arrays and objects keep every character, a lone half of a
  // surrogate pair too, as keys and as values.
  for (const QString &text : HostileTexts()) {
    const QString literal = QdWire::ScriptLiteral(QJsonObject{{text, QJsonArray{text}}});
    EXPECT_TRUE(SafeInScript(literal)) << literal.toStdString();
    engine.globalObject().setProperty(QStringLiteral("expected"), text);
    const QJSValue same = engine.evaluate(QStringLiteral("(function (o) { return o[expected][0] === expected; })(") +
                                          literal + QStringLiteral(")"));
    EXPECT_TRUE(same.toBool()) << literal.toStdString();
  }
}

TEST(WebScripts, EveryValueReachesTheScriptAsItself) {
  // The channel's entry script, called as the host calls it: the entry
  // function gets the op text exactly.
  const QString entry = PageScript(QStringLiteral("qdentry.js"));
  ASSERT_FALSE(entry.isEmpty());
  QJSEngine engine;
  engine.evaluate(QStringLiteral("var window = this; window.entry = function (op) { return 'got:' + op; };"));
  for (const QString &text : HostileTexts()) {
    const QJSValue value = engine.evaluate(PageScriptCall(entry, {QStringLiteral("entry"), text}));
    ASSERT_FALSE(value.isError()) << value.toString().toStdString();
    EXPECT_EQ(value.toString(), QStringLiteral("got:") + text);
    // A name that is no entry function: the frame is gone.
    const QJSValue gone = engine.evaluate(PageScriptCall(entry, {text + QStringLiteral("_none"), text}));
    EXPECT_EQ(gone.toString(), QStringLiteral("{\"gone\":1}"));
  }
  // A page function's call: the arguments come back as they went.
  const QString call = PageScript(QStringLiteral("qdpagecall.js"));
  ASSERT_FALSE(call.isEmpty());
  engine.evaluate(QStringLiteral("window.echo = function (a, b) { return [a, b]; };"));
  for (const QString &text : HostileTexts()) {
    const QJSValue value = engine.evaluate(PageScriptCall(call, {QStringLiteral("echo"), QJsonArray{text, 7}}));
    ASSERT_FALSE(value.isError()) << value.toString().toStdString();
    EXPECT_EQ(value.property(QStringLiteral("ok")).toInt(), 1);
    EXPECT_EQ(value.property(QStringLiteral("v")).property(0).toString(), text);
    EXPECT_EQ(value.property(QStringLiteral("v")).property(1).toInt(), 7);
    const QJSValue gone = engine.evaluate(PageScriptCall(call, {text + QStringLiteral("_none"), QJsonArray{}}));
    EXPECT_EQ(gone.property(QStringLiteral("gone")).toInt(), 1);
  }
  EXPECT_TRUE(engine.globalObject().property(QStringLiteral("pwned")).isUndefined());
}

TEST(WebScripts, EveryScriptIsBuiltIn) {
  for (const char *name : {"qdexternal.js", "qdunlock.js", "qdentry.js", "qdpagecall.js", "qduseragent.js",
                           "qdpagedrag.js", "qdpageproperties.js", "qdrunfile.js"}) {
    EXPECT_FALSE(PageScript(QString::fromLatin1(name)).isEmpty()) << name;
  }
  EXPECT_TRUE(PageScript(QStringLiteral("none.js")).isEmpty());
}

TEST(WebScripts, AScriptEndingInALineCommentStillTakesItsArguments) {
  QJSEngine engine;
  const QJSValue value =
      engine.evaluate(PageScriptCall(QStringLiteral("(function (a, b) { return a + b; }) // the end"), {U("x"), 2}));
  EXPECT_EQ(value.toString(), QStringLiteral("x2"));
}

}  // namespace
