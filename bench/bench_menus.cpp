// The main window's menus and extension controls with 100 extensions of
// three apps each: the settings menu opened (its model from the extensions
// and the settings, and the menu made from it), the extension controls
// rebuilt (the extensions reloaded, one button per app on a skinned
// window), and the document-end script lookup of one frame.
// Links: quenda_shell
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>

#include "common/uPublicDef.h"
#include "controls/fNormal.h"
#include "platform/uProgramFolder.h"
#include "script/host/extension/uExtension.h"
#include "shell/fMainExtension.h"
#include "shell/fMainMenus.h"

namespace {

struct TBenchWorld {
  QTemporaryDir Folder;
  std::unique_ptr<TqdExtensionManage> Manage;
  QString Root;

  TBenchWorld() {
    Root = Folder.path() + QStringLiteral("/");
    for (int i = 0; i < 100; ++i) {
      const QString dir = Root + QStringLiteral("extension/ext%1/").arg(i);
      QDir().mkpath(dir);
      QFile(dir + QStringLiteral("a.js")).open(QIODevice::WriteOnly);
      QFile manifest(dir + QStringLiteral("manifest.xml"));
      manifest.open(QIODevice::WriteOnly);
      manifest.write(
          QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<manifest title=\"e%1\" version=\"1.0\">"
                         "<app type=\"settingmenu\" caption=\"设置%1\" url=\"qd://x/%1\"/>"
                         "<app type=\"toolbar\" caption=\"按钮%1\" match=\"*site%1*\" url=\"qd://y/\"/>"
                         "<app type=\"statusbar\" caption=\"状态%1\" prop=\"showtext\" url=\"qd://z/\"/>"
                         "<execute urls=\"*site-b*;*site%1*\" run=\"doc_end\" js=\"a.js\"/>"
                         "</manifest>")
              .arg(i)
              .toUtf8());
    }
    Manage = std::make_unique<TqdExtensionManage>(Root + QStringLiteral("extension/"), Root + QStringLiteral("user/"),
                                                  Root + QStringLiteral("cfg/"));
    Manage->Reload();
  }
};

TBenchWorld &World() {
  static TBenchWorld world;
  return world;
}

void BM_OpenSettingsMenu(benchmark::State &State) {
  TBenchWorld &world = World();
  for (auto _ : State) {
    TSettingMenuInput input;
    world.Manage->EnumApps([](const TqdExtension &, bool &) {},
                           [&](int, int, const TAppRecord &App, bool &) {
                             if (App.AppType.compare(QLatin1String("settingmenu"), Qt::CaseInsensitive) == 0) {
                               input.SettingApps.append(App);
                             }
                           });
    for (const QString &key : PageOptionKeys()) {
      input.PageOptions.insert(key, false);
    }
    input.ExtensionCount = world.Manage->Count();
    QMenu menu;
    AddMenuModelItems(&menu, SettingMenuModel(input), [](const TMenuModelItem &) {});
    benchmark::DoNotOptimize(menu.actions().size());
  }
}
BENCHMARK(BM_OpenSettingsMenu)->Unit(benchmark::kMillisecond);

void BM_RefreshExtensionControls(benchmark::State &State) {
  TBenchWorld &world = World();
  TqdForm form;
  for (auto _ : State) {
    auto *toolbar = new QWidget(&form);
    auto *status = new QWidget(&form);
    new QHBoxLayout(status);
    world.Manage->Reload();
    world.Manage->EnumApps([](const TqdExtension &, bool &) {},
                           [&](int, int, const TAppRecord &App, bool &) {
                             const TAppControlPlan plan = AppControlPlan(App, QStringLiteral("http://site7.test/"));
                             if (!plan.Made) {
                               return;
                             }
                             TqdGlassButton *button = form.AddToolButton(AppControlName(App.Name), App.Icon16, 999, {},
                                                                         plan.OnStatusBar ? status : toolbar);
                             button->setToolTip(App.Caption);
                             button->setVisible(plan.Visible);
                           });
    form.AutoSizePanel(toolbar);
    delete toolbar;
    delete status;
  }
}
BENCHMARK(BM_RefreshExtensionControls)->Unit(benchmark::kMillisecond);

void BM_DocumentScriptLookup(benchmark::State &State) {
  TBenchWorld &world = World();
  for (auto _ : State) {
    benchmark::DoNotOptimize(DocumentEndScript(*world.Manage, QStringLiteral("http://site42.test/page"), false));
    benchmark::DoNotOptimize(DocumentEndScript(*world.Manage, QStringLiteral("http://site42.test/page"), true));
  }
}
BENCHMARK(BM_DocumentScriptLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
