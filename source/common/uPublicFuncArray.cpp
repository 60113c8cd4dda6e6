// Array helpers: search, append, delete, duplicates and reordering.
#include "common/uPublicFuncArray.h"

#include <QHash>
#include <algorithm>
#include <climits>

#include "common/uPublicFuncPattern.h"
#include "common/uPublicFuncText.h"
#include "common/uRegExp.h"
#include "platform/uException.h"
#include "platform/uRtl.h"

namespace {

// The text of a value, false for values that have none (arrays, objects).
bool TryText(const Variant &v, QString &text) {
  try {
    text = VarToStr(v);
    return true;
  } catch (const Exception &) {
    return false;
  }
}

QString TextOrEmpty(const Variant &v) {
  QString text;
  TryText(v, text);
  return text;
}

bool SameTextAscii(const QString &a, const QString &b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    char16_t x = a[i].unicode(), y = b[i].unicode();
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

template <typename List>
void DeleteAt(List &arr, int index) {
  if (index >= 0 && index < arr.size()) arr.removeAt(index);
}

template <typename List>
void DeleteByIndexes(List &arr, const TArrInt &indexes) {
  QList<bool> gone(arr.size(), false);
  for (int i : indexes)
    if (i >= 0 && i < arr.size()) gone[i] = true;
  List kept;
  kept.reserve(arr.size());
  for (qsizetype i = 0; i < arr.size(); ++i)
    if (!gone[i]) kept.append(arr[i]);
  arr = std::move(kept);
}

// Groups equal keys; for each position the later positions with its key.
TArrInt LaterDuplicates(const QStringList &keys) {
  QHash<QString, TArrInt> positions;
  for (qsizetype i = 0; i < keys.size(); ++i) positions[keys[i]].append(int(i));
  QHash<QString, int> seen;  // how many of each key have been passed
  TArrInt result;
  for (qsizetype i = 0; i < keys.size(); ++i) {
    const TArrInt &group = positions[keys[i]];
    const int rank = seen[keys[i]]++;
    for (qsizetype j = rank + 1; j < group.size(); ++j) result.append(group[j]);
  }
  return result;
}

template <typename List>
void SortByIndexes(List &arr, const TArrInt &indexes) {
  if (indexes.size() != arr.size()) return;
  for (int i : indexes)
    if (i < 0 || i >= arr.size()) return;
  List sorted;
  sorted.reserve(arr.size());
  for (int i : indexes) sorted.append(arr[i]);
  arr = std::move(sorted);
}

// The positions of texts in the stable ascending order of their keys.
TArrInt OrderByRegKeys(const QStringList &texts, const QString &reg) {
  QList<qint64> keys;
  keys.reserve(texts.size());
  TRegExp re;  // one object for every element
  for (const QString &text : texts) {
    const QString key = matchcontent(text, reg, &re);
    int number;
    qint64 sum = 0;
    if (TryStrToInt(key, number))
      sum = number;
    else
      for (QChar c : key) sum += c.unicode();
    keys.append(sum);
  }
  TArrInt order(texts.size());
  for (qsizetype i = 0; i < order.size(); ++i) order[i] = int(i);
  std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });
  return order;
}

}  // namespace

int InStrArray(const Variant &Value, const TArrStr &arr) {
  QString text;
  if (!TryText(Value, text)) return -1;
  for (qsizetype i = 0; i < arr.size(); ++i)
    if (SameTextAscii(arr[i], text)) return int(i);
  return -1;
}

int InIntArray(int Value, const TArrInt &arr) {
  return int(arr.indexOf(Value));
}

int inarray(const Variant &avar, const TArrVar &arr) {
  QString text, element;
  if (!TryText(avar, text)) return -1;
  for (qsizetype i = 0; i < arr.size(); ++i)
    if (TryText(arr[i], element) && SameTextAscii(element, text)) return int(i);
  return -1;
}

int StrArrayAdd(TArrStr &arr, const Variant &Value) {
  const int before = int(arr.size());
  if (arr.size() == 1 && arr[0].isEmpty())
    arr[0] = TextOrEmpty(Value);
  else
    arr.append(TextOrEmpty(Value));
  return before;
}

int BoolArrayAdd(TArrBool &arr, bool Flag) {
  arr.append(Flag);
  return int(arr.size()) - 1;
}

int IntArrayAdd(TArrInt &arr, const Variant &Value) {
  const QString text = TextOrEmpty(Value);
  int number;
  if (!TryStrToInt(text, number)) {
    qint64 sum = 0;
    for (QChar c : text) sum = std::min<qint64>(sum + c.unicode(), INT_MAX);
    number = int(sum);
  }
  arr.append(number);
  return int(arr.size()) - 1;
}

int arrayadd(TArrVar &arr, const Variant &src) {
  const int before = int(arr.size());
  if (arr.size() == 1 && arr[0].IsEmpty())
    arr[0] = src;
  else
    arr.append(src);
  return before;
}

void arraydel(TArrVar &arr, int index) {
  DeleteAt(arr, index);
}
void StrArrayDelete(TArrStr &arr, int index) {
  DeleteAt(arr, index);
}
void arraydelbyindex(TArrStr &arr, const TArrInt &IntArr) {
  DeleteByIndexes(arr, IntArr);
}
void arraydelbyindex(TArrVar &arr, const TArrInt &IntArr) {
  DeleteByIndexes(arr, IntArr);
}

TArrInt arraygetdulpicate(const TArrStr &arr, bool ignorecase) {
  if (!ignorecase) return LaterDuplicates(arr);
  QStringList keys;
  keys.reserve(arr.size());
  for (const QString &s : arr) keys.append(UpperCaseText(s));  // code unit by code unit
  return LaterDuplicates(keys);
}

TArrInt arraygetdulpicate(const TArrVar &arr, bool ignorecase) {
  QStringList texts;
  texts.reserve(arr.size());
  for (const Variant &v : arr) texts.append(TextOrEmpty(v));
  return arraygetdulpicate(texts, ignorecase);
}

void intsort(TArrInt &arr) {
  std::sort(arr.begin(), arr.end());
}

TArrInt arraysortbyreg(TArrStr &arr, const QString &reg) {
  const TArrInt order = OrderByRegKeys(arr, reg);
  SortByIndexes(arr, order);
  return order;
}

TArrInt arraysortbyreg(TArrVar &arr, const QString &reg) {
  QStringList texts;
  texts.reserve(arr.size());
  for (const Variant &v : arr) texts.append(TextOrEmpty(v));
  const TArrInt order = OrderByRegKeys(texts, reg);
  SortByIndexes(arr, order);
  return order;
}

void arraysortbyindex(TArrVar &arr, const TArrInt &Indexes) {
  SortByIndexes(arr, Indexes);
}
void StrArraySortByIndex(TArrStr &arr, const TArrInt &Indexes) {
  SortByIndexes(arr, Indexes);
}
