// Links: quenda_reader
// Fuzz target: the book store's two writers of whole books, on files in a
// program folder of its own. The first byte chooses: even, the rest is a
// text file imported as a book (any encoding), whose catalogue must then
// read as data with one chapter entry and one chapter file per chapter;
// odd, the rest is a catalogue page (its first line the site's url_chapter,
// the next its pat_title, the rest the page) that becomes a book's
// catalogue, twice (a new catalogue and an update of it), which must read
// as data with the chapters it counts.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "common/uGlobalJS.h"
#include "fuzz_support.h"
#include "platform/uException.h"
#include "platform/uPath.h"
#include "platform/uProgramFolder.h"
#include "reader/uQdCatelogFile.h"
#include "reader/uReadThread.h"
#include "script/host/page/uDoFuncPage.h"

namespace {

QString *gFolder = nullptr;

// The chapter list of the page's catalogue object, or -1 when it does not
// read as data.
qsizetype Chapters(const QString &id, const QString &path) {
  bool deleted = false;
  QString error;
  const Variant object = TReadThread::CatalogueObject(id, path, false, &deleted, &error);
  if (deleted) {
    return 0;
  }
  if (!error.isEmpty() || object.IsNull()) {
    return -1;
  }
  const auto *data = dynamic_cast<const TJSObject *>(object.ToDispatch().get());
  FuzzCheck(data != nullptr);
  for (const TJSObject::TMember &m : data->Members()) {
    if (m.Name == QLatin1String("chapters")) {
      return m.Value.ToList().size();
    }
  }
  return -1;
}

void Import(const QByteArray &bytes) {
  const QString path = *gFolder + QStringLiteral("in.txt");
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return;
    }
    file.write(bytes);
  }
  const QString id = TReadThread::ImportBook(path);
  const QString folder = TReadThread::GetBookDir(id, QString());
  const qsizetype files = Path::List(folder, QStringLiteral("*.txt"), Path::lkFiles).size();
  const int count = TReadThread::GetBookInfo(id, QStringLiteral("count")).toInt();
  FuzzCheck(files == count);
  FuzzCheck(Chapters(id, TReadThread::GetCatelogFile(id)) == count);
  FuzzCheck(TReadThread::DeleteBook(id));
}

void Update(const QByteArray &bytes) {
  const QString input = QString::fromUtf8(bytes);
  QStringList fields = input.split(u'\n');
  while (fields.size() < 3) {
    fields.append(QString());
  }
  TInfo cfg;
  cfg.SetItems(QStringLiteral("url_chapter"), fields[0]);
  cfg.SetItems(QStringLiteral("pat_title"), fields[1]);
  TInfo known;
  TReadThread::TCatalogueUpdate update;
  update.Id = QStringLiteral("0123456789abcdef");
  update.Html = fields.mid(2).join(u'\n');
  update.Url = QStringLiteral("http://example.com/book/1/index.html");
  const QString path = TReadThread::UpdateCatalogue(cfg, known, update);
  const int count = TReadThread::GetBookInfo(update.Id, QStringLiteral("count")).toInt();
  FuzzCheck(Chapters(update.Id, path) == count);
  // The same page again, forced, as an update of that catalogue: it keeps
  // its chapters.
  update.UpdateMode = true;
  update.IgnoreCache = true;
  FuzzCheck(TReadThread::UpdateCatalogue(cfg, known, update) == path);
  FuzzCheck(Chapters(update.Id, path) == count);
  QFile::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static QTemporaryDir folder;
  gFolder = new QString(folder.path() + QLatin1Char('/'));
  SetProgramFolder(*gFolder);
  QDir().mkpath(*gFolder + QStringLiteral("book"));
  LimitPatternsForFuzzing();
  SetPageWalkPauses(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1 << 20)) {
    return 0;
  }
  const QByteArray rest(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
  try {
    if ((data[0] & 1) == 0) {
      Import(rest);
    } else {
      Update(rest);
    }
  } catch (const Exception &) {
    __builtin_trap();  // the store's own files in a folder of its own: nothing may fail
  }
  return 0;
}
