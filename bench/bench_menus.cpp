// The main window's menus and extension controls with 100 extensions of
// three apps each: the settings menu opened (its model from the extensions
// and the settings, and the menu made from it), the extension controls
// rebuilt (the extensions reloaded, one button per app on a skinned
// window), and the document-end script lookup of one frame. The real main
// window does both too (its settings menu shown, RefreshExtesnion), in a
// program folder of its own with the engine started as the program starts
// it.
// Links: quenda_shell quenda_test_support Qt6::Test
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMenu>
#include <QTemporaryDir>
#include <memory>

#include "controls/fNormal.h"
#include "script/host/extension/uExtension.h"
#include "shell/fMain.h"
#include "shell/fMainExtension.h"
#include "shell/fMainMenuCommands.h"
#include "shell/fMainMenus.h"
#include "shell/window_support.h"
#include "support/qdTestSupport.h"

namespace {

// The program folder (set before the application starts) holds the 100
// extensions; the plain benchmarks read them through a manager of their
// own, the window through the program's.
QString GProgramFolder;

struct TBenchWorld {
  std::unique_ptr<TqdExtensionManage> Manage;
  QString Root;

  TBenchWorld() {
    Root = GProgramFolder;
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
    Manage = std::make_unique<TqdExtensionManage>(
        Root + QStringLiteral("extension/"), Root + QStringLiteral("bench-user/"), Root + QStringLiteral("bench-cfg/"));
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
  // Two frames an iteration: the top frame and a sub-frame.
  State.SetItemsProcessed(State.iterations() * 2);
}
BENCHMARK(BM_DocumentScriptLookup)->Unit(benchmark::kMicrosecond);

// The real window, made once.
TQDMainFrm5 *GWindow = nullptr;
TQDMainFrm5 *Window() {
  if (!GWindow) {
    World();
    GWindow = TqdForm::Create<TQDMainFrm5>();
    GWindow->setWindowState(Qt::WindowNoState);
    GWindow->resize(1100, 700);
    GWindow->show();
    GWindow->RefreshExtesnion();
    QCoreApplication::processEvents();
  }
  return GWindow;
}

void BM_WindowSettingsMenu(benchmark::State &State) {
  TQDMainFrm5 *window = Window();
  for (auto _ : State) {
    QMenu *menu = window->ShowMenuModel(window->BuildSettingMenu(), nullptr);
    benchmark::DoNotOptimize(menu->actions().size());
    menu->close();
  }
}
BENCHMARK(BM_WindowSettingsMenu)->Unit(benchmark::kMillisecond);

void BM_WindowRefreshExtesnion(benchmark::State &State) {
  TQDMainFrm5 *window = Window();
  for (auto _ : State) {
    window->RefreshExtesnion();
  }
  State.counters["buttons"] = static_cast<double>(window->findChildren<TqdGlassButton *>().size());
}
BENCHMARK(BM_WindowRefreshExtesnion)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qdwindow::PrepareTestEngine();
  QApplication app(argc, argv);
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quenda-bench-XXXXXX"));
  if (!folder.isValid()) {
    return 3;
  }
  GProgramFolder = folder.path() + QLatin1Char('/');
  qdtest::LayOutProgramFolder(GProgramFolder, false);
  return qdwindow::RunInProgram(GProgramFolder, [&] {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete GWindow;
    return 0;
  });
}
