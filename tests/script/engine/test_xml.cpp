// The engine's XML tree, reader and writer: attribute access, escaping, the
// reader's tag forms, CDATA, comments, bounds and round trips.
#include "script/engine/fs_xml.h"

#include "platform/uException.h"
#include "support/qdTestSupport.h"

#include <QBuffer>
#include <QFile>

namespace {

// Loads Text (UTF-8) into Doc; the exception message when it fails.
QString Load(TfsXMLDocument &doc, const QByteArray &text) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  try {
    doc.LoadFromStream(&buffer);
  } catch (const Exception &e) {
    return e.Message();
  }
  return QString();
}

QByteArray Save(const TfsXMLDocument &doc) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  doc.SaveToStream(&buffer);
  return buffer.data();
}

QByteArray RoundTrip(const QByteArray &text) {
  TfsXMLDocument doc;
  EXPECT_EQ(Load(doc, text), QString());
  return Save(doc);
}

}  // namespace

TEST(XmlItem, TreeOperations) {
  TfsXMLItem root;
  TfsXMLItem *a = root.Add();
  a->SetName("a");
  TfsXMLItem *b = root.Add();
  b->SetName("B");
  EXPECT_EQ(root.Count(), 2);
  EXPECT_EQ(root.Find("b"), 1);
  EXPECT_EQ(root.Find("c"), -1);
  EXPECT_EQ(root.FindChild("c"), nullptr);
  EXPECT_EQ(root.Count(), 2);
  TfsXMLItem *c = root.FindItem("c");
  EXPECT_EQ(root.Count(), 3);
  EXPECT_EQ(c->Name(), "c");
  EXPECT_EQ(root.FindItem("A"), a);

  // Moving an item takes it out of its former parent.
  b->AddItem(a);
  EXPECT_EQ(root.Count(), 2);
  EXPECT_EQ(a->Parent(), b);
  EXPECT_EQ(a->Root(), &root);
  root.InsertItem(0, a);
  EXPECT_EQ(root.Items(0), a);
  EXPECT_EQ(b->Count(), 0);
  EXPECT_THROW(root.Items(3), EListError);
  EXPECT_THROW(root.Items(-1), EListError);
  // No cycles.
  EXPECT_THROW(a->AddItem(&root), EInvalidOperation);

  // A freed item leaves its parent.
  delete c;
  EXPECT_EQ(root.Count(), 2);
  root.Clear();
  EXPECT_EQ(root.Count(), 0);
}

TEST(XmlItem, AssignTreeCopiesDeep) {
  TfsXMLItem src;
  src.SetName("s");
  src.SetText(R"(x="1")");
  src.SetData(7);
  TfsXMLItem *k = src.Add();
  k->SetName("k");
  k->Add()->SetName("g");
  TfsXMLItem dst;
  dst.Add();
  dst.AssignTree(&src);
  EXPECT_EQ(dst.Name(), "s");
  EXPECT_EQ(dst.Text(), R"(x="1")");
  EXPECT_EQ(dst.Data(), 7);
  ASSERT_EQ(dst.Count(), 1);
  EXPECT_NE(dst.Items(0), k);
  EXPECT_EQ(dst.Items(0)->Items(0)->Name(), "g");
  EXPECT_EQ(src.Count(), 1);
}

TEST(XmlItem, PropLookup) {
  TfsXMLItem item;
  item.SetText(R"(text="a" node="b")");
  EXPECT_EQ(item.Prop("TEXT"), "a");
  EXPECT_EQ(item.Prop("Node"), "b");
  EXPECT_EQ(item.Prop("ext"), "");  // a suffix of another name does not match
  EXPECT_EQ(item.Prop("missing"), "");
  item.SetText("a =\"1\" b='2' c=\"3");
  EXPECT_EQ(item.Prop("a"), "");  // blanks around "=" are not allowed
  EXPECT_EQ(item.Prop("b"), "");  // single quotes are not found
  EXPECT_EQ(item.Prop("c"), "");  // no closing quote
  // Attributes after a tab or line break are found too.
  item.SetText("x=\"1\"\ty=\"2\"\nz=\"3\"");
  EXPECT_EQ(item.Prop("y"), "2");
  EXPECT_EQ(item.Prop("z"), "3");
}

TEST(XmlItem, PropWrite) {
  TfsXMLItem item;
  item.SetProp("a", "1");
  EXPECT_EQ(item.Text(), R"(a="1")");
  item.SetProp("b", "2");
  EXPECT_EQ(item.Text(), R"(a="1" b="2")");
  item.SetProp("A", "x y");
  EXPECT_EQ(item.Text(), R"(A="x y" b="2")");
  item.SetText(R"(a="1" b="2" c="3")");
  item.SetProp("b", "<>");
  EXPECT_EQ(item.Text(), R"(a="1" b="&#60;&#62;" c="3")");
  item.SetText(R"(a="1" b="open)");
  item.SetProp("b", "z");
  EXPECT_EQ(item.Text(), R"(a="1" b="z")");
}

TEST(XmlEscape, RoundTripsEveryCharacter) {
  struct Case {
    QString raw;
    QString escaped;
  };
  const Case cases[] = {
      {"a\"b<c>d\ne\rf", "a&#34;b&#60;c&#62;d&#10;e&#13;f"},
      {"&amp;", "&#38;amp;"},
      {"&quot;", "&#38;quot;"},
      {"&#12288;", "&#38;#12288;"},
      {QString::fromUtf8("中文\xF0\x9F\x98\x80"), QString::fromUtf8("中文\xF0\x9F\x98\x80")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fsXMLEscape(c.raw), c.escaped) << c.raw.toStdString();
    EXPECT_EQ(fsXMLDecode(c.escaped), c.raw) << c.raw.toStdString();
    TfsXMLItem item;
    item.SetProp("v", c.raw);
    EXPECT_EQ(item.Prop("v"), c.raw);
  }
}

TEST(XmlEscape, Decoding) {
  struct Case {
    const char *in;
    QString out;
  };
  const Case cases[] = {
      {"&#65;", "A"},
      {"&quot;x", "\"x"},
      {"&#x41;&#X42;", "AB"},
      {"&amp;&lt;&gt;&apos;", "&amp;&lt;&gt;&apos;"},  // stored IL may hold these raw
      {"&#;", "&#;"},
      {"&#abc;", "&#abc;"},
      {"&#12", "&#12"},
      {"&#12 and no end", "&#12 and no end"},
      {"&#55296;", "&#55296;"},      // a lone surrogate stays text
      {"&#1114112;", "&#1114112;"},  // above U+10FFFF
      {"&#99999999999999;", "&#99999999999999;"},
      {"&#128512;", QString::fromUtf8("\xF0\x9F\x98\x80")},
      {"a&", "a&"},
      {"&#", "&#"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fsXMLDecode(QString::fromUtf8(c.in)), c.out) << c.in;
  }
}

TEST(XmlReader, TagForms) {
  TfsXMLDocument doc;
  ASSERT_EQ(Load(doc, R"(<?xml version="1.0"?><r><a/><a /><a x="1"/><b y="2">junk<c/></b></r>)"), "");
  TfsXMLItem *r = doc.Root();
  EXPECT_EQ(r->Name(), "r");
  ASSERT_EQ(r->Count(), 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r->Items(i)->Name(), "a");
    EXPECT_EQ(r->Items(i)->Count(), 0);
  }
  EXPECT_EQ(r->Items(0)->Text(), "");
  EXPECT_EQ(r->Items(1)->Text(), "");
  EXPECT_EQ(r->Items(2)->Text(), R"(x="1")");
  EXPECT_EQ(r->Items(3)->Prop("y"), "2");
  EXPECT_EQ(r->Items(3)->Items(0)->Name(), "c");
}

TEST(XmlReader, AnyWhitespaceSeparatesNameAndAttributes) {
  TfsXMLDocument doc;
  ASSERT_EQ(Load(doc, "<?xml version=\"1.0\"?>\r\n<item\n name=\"x\"\tkind=\"k\">\n  <sub\r\n/>\n</item\n>"), "");
  EXPECT_EQ(doc.Root()->Name(), "item");
  EXPECT_EQ(doc.Root()->Prop("name"), "x");
  EXPECT_EQ(doc.Root()->Prop("kind"), "k");
  ASSERT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->Items(0)->Name(), "sub");
}

TEST(XmlReader, CommentsAndBom) {
  TfsXMLDocument doc;
  ASSERT_EQ(Load(doc, "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- a -- b --><r><!----><x/><!-- <y/> --></r>"), "");
  EXPECT_EQ(doc.Root()->Name(), "r");
  ASSERT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->Items(0)->Name(), "x");
}

TEST(XmlReader, CData) {
  TfsXMLDocument doc;
  ASSERT_EQ(Load(doc, "<?xml version=\"1.0\"?><p><![CDATA[1 < 2]]></p>"), "");
  EXPECT_EQ(doc.Root()->Name(), "p");
  EXPECT_EQ(doc.Root()->Count(), 0);
  EXPECT_EQ(doc.Root()->Text(), R"(_text="1 &#60; 2")");
  EXPECT_EQ(Save(doc), "<?xml version=\"1.0\"?><p><![CDATA[1 < 2]]></p>");

  // Content ending in "]" ends at the last "]]>".
  ASSERT_EQ(Load(doc, "<?xml version=\"1.0\"?><r><p><![CDATA[a]]]]></p><q/></r>"), "");
  ASSERT_EQ(doc.Root()->Count(), 2);
  EXPECT_EQ(doc.Root()->Items(0)->Prop("_text"), "a]]");
  EXPECT_EQ(doc.Root()->Items(1)->Name(), "q");

  // Empty section; UTF-8 and ampersands inside.
  ASSERT_EQ(Load(doc, QByteArray("<?xml version=\"1.0\"?><r><p><![CDATA[]]></p><s><![CDATA[中 &#65; \"]]></s></r>")),
            "");
  EXPECT_EQ(doc.Root()->Items(0)->Text(), R"(_text="")");
  EXPECT_EQ(doc.Root()->Items(1)->Prop("_text"), QString::fromUtf8("中 &#65; \""));

  // Two sections in one holder join their values.
  ASSERT_EQ(Load(doc, "<?xml version=\"1.0\"?><p><![CDATA[ab]]><![CDATA[cd]]></p>"), "");
  EXPECT_EQ(doc.Root()->Prop("_text"), "abcd");
}

TEST(XmlReader, FormatErrors) {
  const char *cases[] = {
      "<r/>",                                   // no declaration
      "<?xml version=\"1.0\"?><r><a</r>",       // "<" inside a tag
      "<?xml version=\"1.0\"?><r><a x=\"1\"",   // the stream ends inside a tag
      "<?xml version=\"1.0\"?><r><a></b></r>",  // wrong closing tag
      "<?xml version=\"1.0\"?",                 // unterminated declaration
  };
  for (const char *text : cases) {
    TfsXMLDocument doc;
    EXPECT_EQ(Load(doc, text), "Invalid file format") << text;
  }
  TfsXMLDocument binary;  // NUL bytes between tags
  EXPECT_EQ(Load(binary, QByteArray("<?xml version=\"1.0\"?>\0\0<r/>", 27)), "Invalid file format");
}

TEST(XmlReader, EndOfStreamClosesOpenElements) {
  TfsXMLDocument doc;
  ASSERT_EQ(Load(doc, "<?xml version=\"1.0\"?><r><a><b/>"), "");
  ASSERT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->Items(0)->Items(0)->Name(), "b");
  EXPECT_EQ(Load(doc, "<?xml version=\"1.0\"?>"), "");
  EXPECT_EQ(doc.Root()->Name(), "");
  EXPECT_EQ(doc.Root()->Count(), 0);
}

TEST(XmlReader, ClosingTagIgnoresCase) {
  TfsXMLDocument doc;
  EXPECT_EQ(Load(doc, "<?xml version=\"1.0\"?><Root><x></X></ROOT>"), "");
}

TEST(XmlReader, DepthIsBounded) {
  QByteArray deep = "<?xml version=\"1.0\"?>";
  const int n = TfsXMLReader::MaxDepth + 5;
  for (int i = 0; i < n; ++i) {
    deep += "<a>";
  }
  TfsXMLDocument doc;
  EXPECT_EQ(Load(doc, deep), "Invalid file format");

  // Just inside the bound loads, saves and frees without recursion trouble.
  QByteArray ok = "<?xml version=\"1.0\"?>";
  for (int i = 0; i < TfsXMLReader::MaxDepth - 1; ++i) {
    ok += "<a>";
  }
  ok += "<a/>";
  for (int i = 0; i < TfsXMLReader::MaxDepth - 1; ++i) {
    ok += "</a>";
  }
  EXPECT_EQ(RoundTrip(ok), ok);
}

TEST(XmlReader, GreaterThanInAValueEndsTheTag) {
  // Stored files rely on the simple rule: ">" ends a tag, quoted or not.
  TfsXMLDocument doc;
  ASSERT_EQ(Load(doc, "<?xml version=\"1.0\"?><r><a x=\"1>2\"/></a></r>"), "");
  ASSERT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->Items(0)->Text(), "x=\"1");
  EXPECT_EQ(doc.Root()->Items(0)->Prop("x"), "");
  EXPECT_EQ(Load(doc, "<?xml version=\"1.0\"?><r><a x=\"1>2\"/></r>"), "Invalid file format");
}

TEST(XmlReader, TagSizeIsBounded) {
  QByteArray huge = "<?xml version=\"1.0\"?><a x=\"";
  huge += QByteArray(TfsXMLReader::MaxTagSize + 16, 'x');
  huge += "\"/>";
  TfsXMLDocument doc;
  EXPECT_EQ(Load(doc, huge), "Invalid file format");
}

TEST(XmlReader, StreamStandsAfterTheRoot) {
  QBuffer buffer;
  buffer.setData("<?xml version=\"1.0\"?><r><a/></r>TAIL" + QByteArray(9000, 'x'));
  buffer.open(QIODevice::ReadOnly);
  TfsXMLDocument doc;
  doc.LoadFromStream(&buffer);
  EXPECT_EQ(buffer.pos(), QByteArray("<?xml version=\"1.0\"?><r><a/></r>").size());
  EXPECT_EQ(buffer.read(4), "TAIL");
}

TEST(XmlReader, NonAsciiNamesUseTheAnsiPage) {
  TfsXMLDocument doc;
  // The name is "书" in GBK; attribute text is UTF-8.
  ASSERT_EQ(Load(doc, QByteArray("<?xml version=\"1.0\"?><\xCA\xE9 t=\"\xE4\xB9\xA6\"/>")), "");
  EXPECT_EQ(doc.Root()->Name(), QString::fromUtf8("书"));
  EXPECT_EQ(doc.Root()->Prop("t"), QString::fromUtf8("书"));
  EXPECT_EQ(Save(doc), QByteArray("<?xml version=\"1.0\"?><\xCA\xE9 t=\"\xE4\xB9\xA6\"/>"));
}

TEST(XmlWriter, Forms) {
  TfsXMLDocument doc;
  doc.Root()->SetName("root");
  doc.Root()->Add()->SetName("child");
  EXPECT_EQ(Save(doc), "<?xml version=\"1.0\"?><root><child/></root>");

  doc.Root()->Items(0)->SetProp("text", QString::fromUtf8("&#12288;😀\"x"));
  doc.Root()->SetText("  a=\"1\"  ");
  EXPECT_EQ(Save(doc), QByteArray("<?xml version=\"1.0\"?><root a=\"1\"><child text=\"&#38;#12288;") +
                           QString::fromUtf8("😀").toUtf8() + "&#34;x\"/></root>");
  TfsXMLDocument again;
  ASSERT_EQ(Load(again, Save(doc)), "");
  EXPECT_EQ(again.Root()->Items(0)->Prop("text"), QString::fromUtf8("&#12288;😀\"x"));
}

TEST(XmlWriter, CDataHolders) {
  TfsXMLDocument doc;
  TfsXMLItem *root = doc.Root();
  root->SetName("r");
  TfsXMLItem *p = root->Add();
  p->SetName("p");
  p->SetProp("_text", "x]]>y");  // cannot be a section: stays an attribute
  TfsXMLItem *q = root->Add();
  q->SetName("q");
  q->SetProp("_text", "a]");
  q->Add()->SetName("kid");  // a holder with children
  const QByteArray text = Save(doc);
  EXPECT_EQ(text, "<?xml version=\"1.0\"?><r><p _text=\"x]]&#62;y\"/><q><![CDATA[a]]]><kid/></q></r>");
  TfsXMLDocument again;
  ASSERT_EQ(Load(again, text), "");
  EXPECT_EQ(again.Root()->Items(0)->Prop("_text"), "x]]>y");
  EXPECT_EQ(again.Root()->Items(1)->Prop("_text"), "a]");
  ASSERT_EQ(again.Root()->Items(1)->Count(), 1);
  EXPECT_EQ(Save(again), text);
}

TEST(XmlWriter, NotAHolderWhenMoreThanTextPair) {
  TfsXMLDocument doc;
  doc.Root()->SetName("p");
  doc.Root()->SetText(R"(_text="a" b="c")");
  EXPECT_EQ(Save(doc), "<?xml version=\"1.0\"?><p _text=\"a\" b=\"c\"/>");
}

TEST(XmlWriter, NamesThatNoTagCanCarry) {
  // An item without a name (or one that would read as a closing tag) is left
  // out with its children; a final "/" of a name is not written.
  TfsXMLDocument doc;
  TfsXMLItem *root = doc.Root();
  root->SetName("r");
  root->Add()->Add()->SetName("lost");
  root->Add()->SetName("/close");
  root->Add()->SetName("slash//");
  EXPECT_EQ(Save(doc), "<?xml version=\"1.0\"?><r><slash/></r>");
  TfsXMLDocument empty;
  EXPECT_EQ(Save(empty), "<?xml version=\"1.0\"?>");
  TfsXMLDocument again;
  ASSERT_EQ(Load(again, Save(empty)), "");
  EXPECT_EQ(again.Root()->Name(), "");
}

TEST(XmlReader, ControlCharactersAreBlanks) {
  // Every code up to 32 separates and ends a tag's parts, as trimming does.
  TfsXMLDocument doc;
  ASSERT_EQ(Load(doc, QByteArray("<?xml version=\"1.0\"?><t\x01x=\"1\" /\x00><m/>", 34)), "");
  EXPECT_EQ(doc.Root()->Name(), "t");
  EXPECT_EQ(doc.Root()->Prop("x"), "1");
  EXPECT_EQ(doc.Root()->Count(), 0);
  // A byte-order mark inside attribute text is a character of it.
  ASSERT_EQ(Load(doc, "<?xml version=\"1.0\"?><c \xEF\xBB\xBFv=\"\xEF\xBB\xBFx\"/>"), "");
  const QChar bom(0xFEFF);
  EXPECT_EQ(doc.Root()->Text(), bom + QString("v=\"") + bom + "x\"");
}

TEST(XmlDocument, Files) {
  const QString dir = qdtest::FreshDir("xml");
  TfsXMLDocument doc;
  doc.Root()->SetName("m");
  doc.Root()->SetProp("v", QString::fromUtf8("值"));
  doc.SaveToFile(dir + "/m.xml");
  TfsXMLDocument again;
  again.LoadFromFile(dir + "/m.xml");
  EXPECT_EQ(again.Root()->Prop("v"), QString::fromUtf8("值"));
  EXPECT_THROW(again.LoadFromFile(dir + "/none.xml"), EFOpenError);
  EXPECT_THROW(doc.SaveToFile(dir + "/no/such/dir.xml"), EFCreateError);
}

TEST(XmlDocument, DevicesThatNeverEndOrNeverTake) {
  // A full disk is an error, never a cut file reported as saved; a device
  // (an endless one of zero bytes) is no file to load, refused at opening as
  // the other reads refuse it.
  TfsXMLDocument doc;
  doc.Root()->SetName("m");
  doc.Root()->SetProp("v", QString(8192, QLatin1Char('x')));
  EXPECT_THROW(doc.SaveToFile("/dev/full"), EFCreateError);
  TfsXMLDocument zero;
  try {
    zero.LoadFromFile("/dev/zero");
    ADD_FAILURE() << "loading /dev/zero returned";
  } catch (const EFOpenError &e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"/dev/zero\". Not a regular file");
  }
}
