// Fuzz target: the expansion of template and hook markers in qd: pages, and
// the provider's reading of qd: addresses. The input is a page text (its
// markers may name the templates of a small program folder made once, which
// include themselves and each other, and the hooks of one extension, one of
// which holds its own marker), then, after a LF, an address. The expansion
// always ends within its bounds, a text without markers comes back
// unchanged, and UTF-8 pages keep every character.
// Links: quenda_shell
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/uCodePage.h"
#include "platform/uLimits.h"
#include "script/host/extension/uExtension.h"
#include "shell/services/uQdProvider.h"

namespace {

void Check(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

void Write(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  Check(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

struct TFixture {
  TFixture() {
    const QString app = Dir.path() + QStringLiteral("/app/");
    Write(app + QStringLiteral("system/view/a.htm"), "a<!--{template b}--><!--{hook h}-->");
    Write(app + QStringLiteral("system/view/b.htm"), "b<!--{template a}--><!--{template b}-->");
    Write(app + QStringLiteral("system/view/c.htm"), "<!--{hook *}-->");
    Write(app + QStringLiteral("system/p/index.htm"), "<meta charset=\"gbk\"><!--{template a}--><!--{hook h}-->");
    Write(app + QStringLiteral("extension/e/manifest.xml"),
          "<?xml version=\"1.0\"?>\n<manifest name=\"e\" version=\"1\"><hook page=\"h\" file=\"h.htm\"/>"
          "<hook page=\"h|x\" file=\"x.js\"/></manifest>");
    Write(app + QStringLiteral("extension/e/h.htm"), QStringLiteral("€<!--{hook h}--><!--{template a}-->").toUtf8());
    Write(app + QStringLiteral("extension/e/x.js"), "var x;");
    Manage = std::make_unique<TqdExtensionManage>(app + QStringLiteral("extension/"),
                                                  app + QStringLiteral("data/user_extension/"),
                                                  app + QStringLiteral("data/extension/"));
    Manage->Reload();
    Provider = std::make_unique<TQdProvider>(*Manage,
                                             TQdProviderFolders{app,
                                                                app + QStringLiteral("system/"),
                                                                app + QStringLiteral("data/cache/"),
                                                                app + QStringLiteral("skin/"),
                                                                {app + QStringLiteral("book/")}},
                                             &Cache);
  }
  QTemporaryDir Dir;
  QHash<QString, QString> Cache;
  std::unique_ptr<TqdExtensionManage> Manage;
  std::unique_ptr<TQdProvider> Provider;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TFixture fixture;
  const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  const qsizetype split = input.lastIndexOf('\n');
  const QString text = QString::fromUtf8(split < 0 ? input : input.left(split));
  const QString url = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));

  const QString expanded = fixture.Provider->ReplaceTemplate(text, QString(), 1);
  Check(expanded.size() <= Limits::MaxQdExpandedText);
  Check(!fixture.Provider->PassedBounds() || expanded.isEmpty());
  if (!text.contains(QLatin1String("<!--{template "), Qt::CaseInsensitive) &&
      !text.contains(QLatin1String("<!--{hook "), Qt::CaseInsensitive)) {
    Check(expanded == text);
  }
  Check(EncodePageText(expanded, 65001) == expanded.toUtf8());
  // A GBK page that GBK cannot hold goes as UTF-8.
  bool lossy = false;
  const QByteArray gbk = EncodeCodePage(expanded, 936, &lossy);
  if (lossy) {
    Check(EncodePageText(expanded, 936) != gbk);
  }

  QByteArray content;
  fixture.Provider->GetSchemePageContent(QStringLiteral("qd:") + url, content);
  fixture.Provider->GetSchemePageContent(QStringLiteral("qd://p/?") + url, content);
  return 0;
}
