// The text forms inside catalogue files: the book information ("info") and
// the chapter entries ("chapter_" + k) are the members of a JavaScript
// object literal without its braces, for example
//   id:"0123456789abcdef",title:"星河旅人",count:"12"
//   url:"http://host/1.html",title:"第一章",vip:"0",index:1
// Names stand bare or in double quotes; values are string literals (double
// or single quotes, JavaScript escapes), numbers, true, false or null.
//
// These texts come from files that pages and sites fill, so they are read
// here as data by a parser of exactly this form, never handed to an
// evaluator; pages receive the values (TJSObject snapshots), not the text.
// Writing keeps the stored form: names as they were written, strings in
// double quotes escaped by EscapeJsString, numbers as they stand.
//
// Functions of values; thread-safe.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "common/uHashes.h"
#include "platform/uVariant.h"

struct TCatelogMember {
  enum TKind { mkString, mkNumber, mkTrue, mkFalse, mkNull };
  QString Name;
  bool QuotedName = false;
  TKind Kind = mkString;
  // The text of a string; the source text of a number.
  QString Value;
};
using TCatelogMembers = QList<TCatelogMember>;

// The members of Text (blanks and one trailing comma allowed; an empty text
// has none). False, with the reason and its 1-based position in *Error, for
// any other text; Members then holds the members read before it.
bool ParseCatelogMembers(const QString &Text, TCatelogMembers &Members, QString *Error = nullptr);
// The members written back in the stored form.
QString WriteCatelogMembers(const TCatelogMembers &Members);

// The value of the first member named Name (ASCII letter case ignored); def
// when there is none.
QString CatelogMemberValue(const TCatelogMembers &Members, const QString &Name, const QString &def = QString());
// Every member named Name (ASCII case ignored) becomes the string Value;
// without one, a member with the name in double quotes is appended.
void SetCatelogMember(TCatelogMembers &Members, const QString &Name, const QString &Value);

// The members as an object for a page (a TJSObject snapshot): strings as
// texts, whole numbers as integers (else doubles), true and false as
// Booleans, null as Null; the Extra members appended in order.
Variant CatelogMembersToVariant(const TCatelogMembers &Members, const QList<QPair<QString, Variant>> &Extra = {});
// A member of a string.
TCatelogMember CatelogString(const QString &Name, const QString &Value);

// A chapter entry: url, title and vip as strings, index as a bare number.
QString CatelogChapterText(const QString &Url, const QString &Title, const QString &Vip, int Index);
// Every pair of the hash in its iteration order, names bare, values as
// strings: the object text of a store (as scripts' Info2Json writes it)
// without the braces.
QString InfoMembersText(const TStringHash &Info);
