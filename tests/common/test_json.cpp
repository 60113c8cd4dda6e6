// JSON tree: documents read and written back, the refusals with their
// messages and positions, the public parsing suite, single ownership,
// storing a node where it is, the nesting limit and numbers JSON cannot hold.
#include <QDir>
#include <QSet>
#include <cmath>
#include <limits>

#include "common/JSON.h"
#include "support/qdTestSupport.h"

namespace {

QString ErrorOf(const QString &text) {
  try {
    ParseJSON(text);
  } catch (const TJSONError &e) {
    return e.Message();
  }
  return QStringLiteral("<parsed>");
}

QByteArray RoundTrip(const QString &text) {
  std::unique_ptr<TJSONarray> root = ParseJSON(text);
  return root ? root->Text() : QByteArray("<nil>");
}

// Counts live nodes, to see what is freed.
class TCountedNode : public TJSONbase {
 public:
  explicit TCountedNode(int value) : TJSONbase(Variant(value)) { ++Live; }
  ~TCountedNode() override { --Live; }
  static inline int Live = 0;
};

}  // namespace

TEST(JsonParse, ValidDocumentsWriteBackCompact) {
  struct Case {
    const char *text;
    const char *written;
  } cases[] = {
      {R"([1,2.5,"a\u00e9",true,null,{"k":[]}])", R"([1,2.5,"a\u00E9",true,null,{"k":[]}])"},
      {"{a_b :1}", R"({"a_b":1})"},  // unquoted lower-case name, blanks before ":"
      {"[1 2]", "[1,2]"},            // the comma between elements is optional
      {R"({"a":1 "b":2})", R"({"a":1,"b":2})"},
      {"[1,", "[1]"},  // a text that stops after "," ends the list
      {"[", "[]"},
      {R"({"a":[1)", R"({"a":[1]})"},
      {"[TRUE,Null,False]", "[true,null,false]"},
      {R"({"a":1,"A":2})", R"({"a":1,"A":2})"},
      {" \t\r\n[ \"x/y\" ]\n", R"(["x\/y"])"},
      {R"(["\ud83d\ude00"])", R"(["\uD83D\uDE00"])"},
      {"[-0,1e2,-1.5E-3,0.1]", "[0,100,-0.0015,0.1]"},
      {"[1e-400,-9223372036854775808,9223372036854775807]", "[0,-9223372036854775808,9223372036854775807]"},
      // Integers past 64 bits read as doubles.
      {"[9223372036854775808,-9223372036854775809,99999999999999999999]",
       "[9.223372036854776e+18,-9.223372036854776e+18,1e+20]"},
      {R"(["\"\\\/\b\f\n\r\t"])", R"(["\"\\\/\b\f\n\r\t"])"},
      {"[\"\x7f\",\"\"]", R"(["\u007F",""])"},
      {R"({"a":{"b":[{}]}})", R"({"a":{"b":[{}]}})"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(RoundTrip(QString::fromUtf8(c.text)), QByteArray(c.written)) << c.text;
  }
}

TEST(JsonParse, RefusalsCarryMessageAndPosition) {
  struct Case {
    const char *text;
    const char *message;
  } cases[] = {
      {"[1,,2]", "Empty element at position 3"},
      {"[,1]", "Empty element at position 1"},
      {"[1,]", "Empty element at position 3"},
      {"{,}", "Empty element at position 1"},
      {"[x]", "Empty element at position 1"},
      {"[tru]", "Empty element at position 1"},
      {"[1 ", "Missing closing bracket for array"},
      {R"({"a":1 )", "Missing closing bracket for array"},
      {"5", "Unexpected character at position 0 - 5"},
      {"\"abc\"", "Unexpected character at position 0 - \"abc\""},
      {"[1] x", "Unexpected character at position 4 - x"},
      {"  [] 012345678901234567890123", "Unexpected character at position 5 - 01234567890123456789"},
      {"   ", "Unexpected character at position 3 - "},
      {"{A:1}", "Unterminated string at position 1"},
      {"{a1:1}", "Unterminated string at position 1"},
      {"{a\t:1}", "Unterminated string at position 1"},
      {"{ab", "Unterminated string at position 1"},
      {"{:1}", "Empty property name at position 1"},
      {R"({"":1})", "Empty property name at position 1"},
      {R"({"a" 1})", "Missing property name/value delimiter (:) at position 5"},
      {R"({"a":})", "Missing property value at position 5"},
      {R"({"a": ,"b":1})", "Missing property value at position 6"},
      {R"({"a":)", "Missing property value at position 5"},
      {R"({"a":x})", "Missing property value at position 5"},
      {R"(["abc)", "Unterminated string at position 1"},
      {R"(["abc\"])", "Unterminated string at position 1"},
      {"[1.]", "Missing fractional part of a floating-point number at position 3"},
      {"[1e]", "Exponent of the number is not integer at position 3"},
      {"[1E+]", "Exponent of the number is not integer at position 4"},
      {R"(["\u12G4"])", R"(Invalid UNICODE escape sequence at position 2 in "\u12G4")"},
      {R"(["ab\u12"])", R"(Invalid UNICODE escape sequence at position 4 in "ab\u12")"},
      {R"(["\x"])", R"(Unrecognized escape sequence at position 2 in "\x")"},
      {"[\"a\tb\"]", "Control character (9) encountered at position 3 in a\tb"},
      {"[1e999]", "'1e999' is not a valid floating point value"},
      {"[-]", "'-' is not a valid integer value"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ErrorOf(QString::fromUtf8(c.text)), QString::fromUtf8(c.message)) << c.text;
  }
}

TEST(JsonParse, EmptyTextGivesNoDocument) {
  EXPECT_EQ(ParseJSON(QString()), nullptr);
}

TEST(JsonParse, KindsOfTheChildren) {
  std::unique_ptr<TJSONarray> root = ParseJSON(QStringLiteral(R"([1,2.5,"a\u00e9",true,null,{"k":[]}])"));
  ASSERT_EQ(root->Count(), 6);
  const TJSONKind kinds[] = {jkInteger, jkFloat, jkString, jkBoolean, jkNull, jkObject};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(root->GetItem(i)->Kind(), kinds[i]) << i;
    EXPECT_EQ(root->GetItem(i)->Parent(), root.get());
  }
  EXPECT_EQ(root->GetItem(0)->GetValue().Kind(), Variant::vkInt64);
  EXPECT_EQ(root->GetItem(2)->GetValue().ToString(), QStringLiteral("a\u00e9"));
  EXPECT_TRUE(root->GetItem(4)->GetValue().IsNull());
  EXPECT_EQ(root->GetItem(5)->GetField(QStringLiteral("K"))->Kind(), jkList);  // names ignore case
  EXPECT_EQ(root->GetItem(6), nullptr);
  EXPECT_EQ(root->GetItem(-1), nullptr);
}

TEST(JsonParse, TheLaterOfTwoNamesIsFound) {
  std::unique_ptr<TJSONarray> root = ParseJSON(QStringLiteral(R"({"a":1,"A":2})"));
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->GetField(QStringLiteral("a"))->GetValue().ToInt(), 2);
  EXPECT_EQ(root->GetName(0), QStringLiteral("a"));
  EXPECT_EQ(root->GetName(1), QStringLiteral("A"));
  AddField(static_cast<TJSONobject *>(root.get()), QStringLiteral("a"), new TJSONbase(Variant(3)));
  EXPECT_EQ(root->GetField(QStringLiteral("A"))->GetValue().ToInt(), 3);
  EXPECT_EQ(root->Text(), QByteArray(R"({"a":1,"A":2,"a":3})"));
}

// The suite's y_ files must parse, n_ files be refused and i_ files end
// either way. The exceptions follow from rules of this format that are
// stricter or more lenient than RFC 8259 on purpose.
TEST(JsonParse, PublicParsingSuite) {
  // Valid JSON that this format refuses.
  const QSet<QString> refusedValid = {
      // The root must be a list or an object.
      QStringLiteral("y_string_space.json"),
      QStringLiteral("y_structure_lonely_false.json"),
      QStringLiteral("y_structure_lonely_int.json"),
      QStringLiteral("y_structure_lonely_negative_real.json"),
      QStringLiteral("y_structure_lonely_null.json"),
      QStringLiteral("y_structure_lonely_string.json"),
      QStringLiteral("y_structure_lonely_true.json"),
      QStringLiteral("y_structure_string_empty.json"),
      // Member names may not be empty.
      QStringLiteral("y_object_empty_key.json"),
  };
  // Invalid JSON that this format accepts, by four of its rules.
  const QSet<QString> acceptedInvalid = {
      // A text that stops inside a list or object ends it quietly.
      QStringLiteral("n_array_incomplete.json"),
      QStringLiteral("n_array_newlines_unclosed.json"),
      QStringLiteral("n_array_unclosed.json"),
      QStringLiteral("n_array_unclosed_trailing_comma.json"),
      QStringLiteral("n_array_unclosed_with_new_lines.json"),
      QStringLiteral("n_array_unclosed_with_object_inside.json"),
      QStringLiteral("n_structure_comma_instead_of_closing_brace.json"),
      QStringLiteral("n_structure_lone-open-bracket.json"),
      QStringLiteral("n_structure_open_array_open_object.json"),
      QStringLiteral("n_structure_open_array_string.json"),
      QStringLiteral("n_structure_open_object.json"),
      QStringLiteral("n_structure_unclosed_array.json"),
      QStringLiteral("n_structure_unclosed_object.json"),
      // The comma between elements is optional.
      QStringLiteral("n_array_1_true_without_comma.json"),
      QStringLiteral("n_array_inner_array_no_comma.json"),
      QStringLiteral("n_number_1_000.json"),
      // A number is any run of digits: leading zeros, no digit before ".".
      QStringLiteral("n_number_-01.json"),
      QStringLiteral("n_number_neg_int_starting_with_zero.json"),
      QStringLiteral("n_number_neg_real_without_int_part.json"),
      QStringLiteral("n_number_with_leading_zero.json"),
      // Names may be unquoted lower-case words; true, false and null may be
      // written in any letter case.
      QStringLiteral("n_object_repeated_null_null.json"),
      QStringLiteral("n_object_unquoted_key.json"),
      QStringLiteral("n_structure_capitalized_True.json"),
  };
  const QString folder = qdtest::SharedTestData(QStringLiteral("json/test_parsing"));
  const QStringList files = QDir(folder).entryList(QStringList{QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  ASSERT_GT(files.size(), 300);
  QStringList unexpected;
  for (const QString &name : files) {
    const QString text = QString::fromUtf8(qdtest::ReadBytes(folder + QLatin1Char('/') + name));
    bool parsed = false;
    try {
      std::unique_ptr<TJSONarray> root = ParseJSON(text);
      parsed = root != nullptr;
      if (root) {
        root->Text();  // whatever was read can be written
      }
    } catch (const TJSONError &) {
      parsed = false;
    }
    if (name.startsWith(QLatin1String("y_")) && parsed == refusedValid.contains(name)) {
      unexpected << name + (parsed ? QStringLiteral(" parsed") : QStringLiteral(" refused"));
    }
    if (name.startsWith(QLatin1String("n_")) && parsed != acceptedInvalid.contains(name)) {
      unexpected << name + (parsed ? QStringLiteral(" parsed") : QStringLiteral(" refused"));
    }
  }
  EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QLatin1Char('\n')).toStdString();
}

TEST(JsonParse, NestingIsLimited) {
  const QString deepest = QString(JSONMaxDepth, QLatin1Char('[')) + QString(JSONMaxDepth, QLatin1Char(']'));
  std::unique_ptr<TJSONarray> root = ParseJSON(deepest);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Text(), deepest.toLatin1());
  EXPECT_EQ(ErrorOf(QString(JSONMaxDepth + 1, QLatin1Char('['))),
            QStringLiteral("Maximum nesting depth (512) exceeded at position 512"));
  EXPECT_EQ(ErrorOf(QString(100000, QLatin1Char('{'))), QStringLiteral("Unterminated string at position 1"));
  EXPECT_EQ(ErrorOf(QStringLiteral("[") + QString(100000, QLatin1Char('{'))),
            QStringLiteral("Unterminated string at position 2"));
  EXPECT_TRUE(ErrorOf(QString(100000, QLatin1Char('['))).startsWith(QLatin1String("Maximum nesting depth")));
  const QString suite = qdtest::SharedTestData(QStringLiteral("json/test_parsing/"));
  EXPECT_NE(
      ParseJSON(QString::fromUtf8(qdtest::ReadBytes(suite + QStringLiteral("i_structure_500_nested_arrays.json")))),
      nullptr);

  // A tree built deeper than the parser allows is not written either.
  auto top = std::make_unique<TJSONlist>();
  TJSONlist *inner = top.get();
  for (int i = 0; i < JSONMaxDepth; ++i) {
    inner = static_cast<TJSONlist *>(AddItem(inner, new TJSONlist));
  }
  EXPECT_THROW(top->Text(), TJSONError);
}

TEST(JsonWrite, NonFiniteNumbersAreNullOthersReadBack) {
  TJSONlist list;
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), 1e300, 5e-324, 7.4588481976920965e22}) {
    AddItem(&list, new TJSONbase(Variant(v)));
  }
  const QByteArray text = list.Text();
  EXPECT_EQ(text, QByteArray("[null,null,null,1e+300,5e-324,7.4588481976920965e+22]"));
  EXPECT_FALSE(text.contains('\0'));
  EXPECT_EQ(RoundTrip(QString::fromLatin1(text)), text);
}

TEST(JsonWrite, ValuesByVariantType) {
  struct Case {
    Variant value;
    TJSONKind kind;
    const char *written;
  } cases[] = {
      {Variant(), jkNull, "null"},
      {Variant::NullValue(), jkNull, "null"},
      {Variant(-7), jkInteger, "-7"},
      {Variant(qint64(1) << 40), jkInteger, "1099511627776"},
      {Variant(0.5), jkFloat, "0.5"},
      {Variant(true), jkBoolean, "true"},
      {Variant(QStringLiteral("\u4e2d\"\x01")), jkString, R"("\u4E2D\"\u0001")"},
      {Variant::FromAnsi(QByteArray("ab")), jkString, R"("ab")"},
      {Variant::FromDate(0), jkString, R"("1899-12-30")"},
  };
  for (const Case &c : cases) {
    TJSONbase node;
    node.SetValue(c.value);
    EXPECT_EQ(node.Kind(), c.kind) << c.written;
    EXPECT_EQ(node.Text(), QByteArray(c.written));
  }
  TJSONbase array;
  array.SetValue(Variant::FromList({Variant(1)}));
  EXPECT_EQ(array.Kind(), jkString);
  EXPECT_THROW(array.Text(), TJSONError);
}

TEST(JsonNodes, OperationsOutsideTheirKindRaise) {
  struct Case {
    std::function<void()> call;
    const char *message;
  };
  TJSONbase plain(Variant(1));
  TJSONlist list;
  TJSONlist filled;
  AddItem(&filled, nullptr);
  TJSONobject object;
  const Case cases[] = {
      {[&] { plain.GetItem(0); }, "TJSONbase is not an array and does not support indexes"},
      {[&] { plain.SetItem(0, nullptr); }, "TJSONbase is not an array and does not support indexes"},
      {[&] { plain.GetField(QStringLiteral("a")); }, "TJSONbase is not an array and does not support indexes"},
      {[&] { plain.SetField(QStringLiteral("a"), nullptr); }, "TJSONbase is not an array and does not support indexes"},
      {[&] { plain.GetName(0); }, "TJSONbase is not an array and does not support indexes"},
      {[&] { plain.Count(); }, "TJSONbase is not an array and does not have Count property"},
      {[&] { list.GetValue(); }, "TJSONlist does not have a value by itself - it is an indexed array"},
      {[&] { object.SetValue(Variant(1)); }, "TJSONlist does not have a value by itself - it is an indexed array"},
      {[&] { filled.GetField(QStringLiteral("a")); }, "TJSONlist use only Integer indexes - not String"},
      {[&] { list.SetField(QStringLiteral("a"), nullptr); }, "TJSONlist use only Integer indexes - not String"},
      {[&] { list.GetName(0); }, "TJSONlist use only Integer indexes - not String"},
      {[&] { list.SetItem(0, nullptr); }, "Index (0) is outside the array (0)"},
      {[&] { filled.SetItem(-1, nullptr); }, "Index (-1) is outside the array (1)"},
      {[&] { object.GetName(0); }, "Index (0) is outside the array (0)"},
      {[&] { object.GetField(QString()); }, "Associative arrays does not support empty index"},
      {[&] { object.SetField(QString(), nullptr); }, "Associative arrays does not support empty index"},
      {[&] { AddField(&object, QString(), nullptr); }, "Associative arrays does not support empty index"},
      {[&] { plain.SetObject(&plain); }, "Only TJSONlist or TJSONobject object can be assigned to TJSONbase"},
  };
  for (const Case &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const TJSONError &e) {
      EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
      EXPECT_EQ(e.ClassName(), QStringLiteral("TJSONError"));
    }
  }
  EXPECT_EQ(list.GetField(QStringLiteral("a")), nullptr);  // an empty list answers nil
  EXPECT_EQ(object.GetField(QStringLiteral("a")), nullptr);
}

TEST(JsonNodes, StoringANodeWhereItIsFreesNothing) {
  std::unique_ptr<TJSONarray> root = ParseJSON(QStringLiteral(R"({"a":[1,2],"b":"x"})"));
  TJSONbase *a = root->GetField(QStringLiteral("a"));
  root->SetItem(0, root->GetItem(0));
  root->SetField(QStringLiteral("A"), a);
  a->SetItem(1, a->GetItem(1));
  EXPECT_EQ(root->GetField(QStringLiteral("a")), a);
  EXPECT_EQ(root->Text(), QByteArray(R"({"a":[1,2],"b":"x"})"));

  TJSONbase holder;
  auto *held = new TJSONlist;
  holder.SetObject(held);
  holder.SetObject(held);
  EXPECT_EQ(holder.ObjectValue(), held);
  EXPECT_EQ(holder.Text(), QByteArray("[]"));
}

TEST(JsonNodes, ReplacingFreesTheOldChild) {
  TCountedNode::Live = 0;
  {
    TJSONobject object;
    AddField(&object, QStringLiteral("a"), new TCountedNode(1));
    object.SetField(QStringLiteral("a"), new TCountedNode(2));
    EXPECT_EQ(TCountedNode::Live, 1);
    object.SetItem(0, nullptr);
    EXPECT_EQ(TCountedNode::Live, 0);
    EXPECT_EQ(object.Text(), QByteArray(R"({"a":null})"));
    object.SetField(QStringLiteral("b"), new TCountedNode(3));  // an absent name is appended
    EXPECT_EQ(object.Text(), QByteArray(R"({"a":null,"b":3})"));
    object.Clear();
    EXPECT_EQ(object.Count(), 0);
    EXPECT_EQ(TCountedNode::Live, 0);
    EXPECT_EQ(object.GetField(QStringLiteral("b")), nullptr);
  }
}

TEST(JsonNodes, ANodeHasOneOwner) {
  TCountedNode::Live = 0;
  auto first = std::make_unique<TJSONlist>();
  auto second = std::make_unique<TJSONobject>();
  TJSONbase *node = AddItem(first.get(), new TCountedNode(1));
  AddItem(first.get(), new TCountedNode(2));

  // Moving a child detaches it from its old container.
  AddField(second.get(), QStringLiteral("moved"), node);
  EXPECT_EQ(first->Count(), 1);
  EXPECT_EQ(node->Parent(), second.get());
  EXPECT_EQ(first->Text(), QByteArray("[2]"));

  // Moving within one container.
  AddItem(first.get(), new TCountedNode(3));
  first->SetItem(0, first->GetItem(1));
  EXPECT_EQ(first->Text(), QByteArray("[3]"));
  EXPECT_EQ(TCountedNode::Live, 2);

  // A plain node adopts a list, taking it out of its container, and frees
  // it with itself or when it takes another value.
  auto *list = new TJSONlist;
  AddItem(list, new TCountedNode(4));
  AddItem(first.get(), list);
  {
    TJSONbase holder;
    holder.SetObject(list);
    EXPECT_EQ(first->Count(), 1);
    EXPECT_EQ(holder.Kind(), jkList);
    EXPECT_EQ(holder.Text(), QByteArray("[4]"));
    EXPECT_EQ(holder.GetValue().ToInt(), list->Handle());
    EXPECT_EQ(list->Parent(), nullptr);
    // Handing the held list on empties the holder.
    AddField(second.get(), QStringLiteral("list"), list);
    EXPECT_EQ(holder.Kind(), jkNull);
    EXPECT_EQ(holder.ObjectValue(), nullptr);
    holder.SetObject(second->GetField(QStringLiteral("list")));
    EXPECT_EQ(second->Count(), 1);
    holder.SetValue(Variant(5));
    EXPECT_EQ(TCountedNode::Live, 2);
  }

  // Deleting a node takes it out of its container.
  delete second->GetItem(0);
  EXPECT_EQ(second->Count(), 0);
  EXPECT_EQ(TCountedNode::Live, 1);
  first.reset();
  EXPECT_EQ(TCountedNode::Live, 0);
}

TEST(JsonNodes, ANodeCannotGoInsideItself) {
  auto outer = std::make_unique<TJSONlist>();
  auto *inner = static_cast<TJSONlist *>(AddItem(outer.get(), new TJSONlist));
  TJSONbase *leaf = AddItem(inner, nullptr);
  EXPECT_THROW(AddItem(inner, outer.get()), TJSONError);
  EXPECT_THROW(AddItem(inner, inner), TJSONError);
  EXPECT_THROW(leaf->SetObject(outer.get()), TJSONError);
  EXPECT_THROW(inner->SetItem(0, outer.get()), TJSONError);
  EXPECT_EQ(outer->Text(), QByteArray("[[null]]"));
}

TEST(JsonNodes, ForEachVisitsInOrderUntilStopped) {
  std::unique_ptr<TJSONarray> object = ParseJSON(QStringLiteral(R"({"x":1,"y":2,"z":3})"));
  QStringList seen;
  object->ForEach(
      [](const QString &name, TJSONbase *node, void *data, bool &stop) {
        auto *out = static_cast<QStringList *>(data);
        *out << name + QLatin1Char('=') + node->GetValue().ToString();
        stop = name == QLatin1String("y");
      },
      &seen);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("x=1"), QStringLiteral("y=2")}));

  std::unique_ptr<TJSONarray> list = ParseJSON(QStringLiteral("[true,false]"));
  seen.clear();
  list->ForEach(
      [](void *data, const QString &name, TJSONbase *node, bool &) {
        *static_cast<QStringList *>(data) << name + QLatin1Char('=') + node->GetValue().ToString();
      },
      &seen);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("0=True"), QStringLiteral("1=False")}));
}
