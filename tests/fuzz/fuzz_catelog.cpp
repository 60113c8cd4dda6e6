// Links: quenda_reader
// Fuzz target: the readers of catalogue files. The first byte chooses what
// the rest is: 0 an object text (the "info" and chapter entries), read and
// written back, which must read again as the same members; 1 a whole
// catalogue file (book.json), handed out as the page's catalogue object in
// both modes and given a title as a page would.
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "platform/uException.h"
#include "platform/uProgramFolder.h"
#include "reader/uCatelogText.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"

namespace {

QString *gFolder = nullptr;

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

bool Same(const TCatelogMembers &a, const TCatelogMembers &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].Kind != b[i].Kind || a[i].Value != b[i].Value) {
      return false;
    }
  }
  return true;
}

void ObjectText(const QString &text) {
  TCatelogMembers members;
  if (!ParseCatelogMembers(text, members)) {
    return;
  }
  const QString written = WriteCatelogMembers(members);
  TCatelogMembers again;
  Check(ParseCatelogMembers(written, again));
  Check(Same(members, again));
  // A title of the input's start: the harness' own work stays bounded
  // whatever the input's size.
  const QString title = text.left(64);
  SetCatelogMember(members, QStringLiteral("title"), title);
  Check(ParseCatelogMembers(WriteCatelogMembers(members), again));
  Check(CatelogMemberValue(again, QStringLiteral("title")) == title);
  (void)CatelogMembersToVariant(members);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static QTemporaryDir folder;
  gFolder = new QString(folder.path() + QLatin1Char('/'));
  SetProgramFolder(*gFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const QByteArray rest(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
  if ((data[0] & 1) == 0) {
    ObjectText(QString::fromUtf8(rest));
    return 0;
  }
  const QString path = *gFolder + QStringLiteral("book.json");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return 0;
    }
    file.write(rest);
  }
  const QString id = QStringLiteral("0123456789abcdef");
  try {
    for (const bool update : {false, true}) {
      bool deleted = false;
      QString error;
      const Variant object = TReadThread::CatalogueObject(id, path, update, &deleted, &error);
      Check(deleted == false);
      Check(error.isEmpty() || object.IsNull());
    }
    TQdCateLogFile catalogue(path);
    TReadThread::SetBookInfo(catalogue, QStringLiteral("title"), QStringLiteral("fuzz"));
    TReadThread::SetBookInfo(catalogue, QStringLiteral("read_1"), QStringLiteral("2"));
  } catch (const Exception &) {
    // A broken file raises its format error; that is its documented answer.
  }
  return 0;
}
