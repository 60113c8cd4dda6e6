// A small stand-in of the main window for the page-API branches: tabs as a
// list of addresses, a real widget as the dialog parent, real menus for the
// page menu, and a journal of what the window was asked to do. Calls reach
// a branch through the page API's own table.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

#include "script/host/extension/uExtension.h"
#include "shell/pageapi/fMainApi.h"
#include "shell/pageapi/fMainApiHost.h"

namespace pageapitest {

class TPageApiHostDouble : public TPageApiHost {
 public:
  struct TTab {
    QString Url;
    Variant Data;
  };

  int TabCount() const override { return static_cast<int>(Tabs.size()); }
  TQdWB *TabBrowser(int) const override { return nullptr; }
  QString TabUrl(int Index) const override {
    return Index >= 0 && Index < TabCount() ? Tabs[static_cast<size_t>(Index)].Url : QString();
  }
  int ActiveTab() const override { return Active; }
  // The calling browser of these tests (null) has the tab CallerTab.
  int TabOfBrowser(const TQdWB *) const override { return CallerTab; }
  void ActivateTab(int Index) override {
    Active = Index;
    Note(QStringLiteral("activate %1").arg(Index));
  }
  int OpenPageTab(const QString &Url, const QString &Referer, const QString &UserAgent,
                  const Variant &TabData) override {
    Tabs.push_back({Url, TabData});
    Note(QStringLiteral("tab %1 referer=%2 agent=%3").arg(Url, Referer, UserAgent));
    return TabCount() - 1;
  }
  TQdWB *BackgroundBrowser() const override { return nullptr; }

  TQdHint *Hint() const override { return nullptr; }
  QWidget *ToolButton(const QString &) const override { return nullptr; }
  bool Closing() const override { return false; }
  void ShowStatusText(const QString &Text) override { Note(QStringLiteral("status ") + Text); }
  void SetStatusTips(const QStringList &Tips) override { StatusTips = Tips; }
  void BringForward() override { Note(QStringLiteral("forward")); }
  QWidget *DialogParent() override { return &Window; }

  TWeb2Speech *Speech() const override { return nullptr; }
  bool InitSpeech() override { return false; }
  void SetSpeechCallbacks(std::unique_ptr<TJScriptArray>) override { Note(QStringLiteral("speech callbacks")); }
  Variant RunScriptThread(const Variant &, const QString &Extension, TQdWB *) override {
    Note(QStringLiteral("run ") + Extension);
    return Variant();
  }

  bool FullScreen() const override { return InFullScreen; }
  void ToggleFullScreen() override {
    InFullScreen = !InFullScreen;
    Note(QStringLiteral("full screen"));
  }
  void ChangeSkin(const QString &Name) override { Note(QStringLiteral("skin ") + Name); }
  // As the window does: the extensions are read again.
  void RefreshExtesnion() override {
    ExtensionManage().Reload();
    Note(QStringLiteral("refresh"));
  }
  void OpenSearchPage(const QString &Text, const QString &Kind, bool NewTab) override {
    Note(QStringLiteral("search %1 %2 %3").arg(Text, Kind, NewTab ? QStringLiteral("new") : QStringLiteral("here")));
  }
  QString PageSource(const QString &Url) override {
    Note(QStringLiteral("source ") + Url);
    return QStringLiteral("<p>") + Url;
  }

  QMenu *PageMenu(bool Fresh) override {
    if (!Menu || Fresh) {
      Menu = std::make_unique<QMenu>();
      Note(QStringLiteral("new menu"));
    }
    return Menu.get();
  }
  QAction *NewPageMenuItem(QMenu *Siblings, TQdWB *, const TPageObjectRef &Func, const QString &Script) override {
    auto *item = new QAction(Siblings);
    item->setData(Func ? QStringLiteral("function") : Script);
    return item;
  }
  void FillFavoritesMenu(QMenu *Favourites) override { Favourites->addAction(QStringLiteral("a favourite")); }
  int OpenPageWindow(const TPageObjectRef &, TQdWB *, int &Handle) override {
    Handle = WindowHandle;
    return WindowResult;
  }

  // Calls Name as a program page's call would reach its branch; the answer.
  Variant Call(const char *Name, const TArrVar &Args = {}) {
    const TPageApiName *entry = FindPageApiName(QLatin1String(Name));
    Variant result;
    if (entry && entry->Branch) {
      TPageApiCall call{*this, nullptr, result, static_cast<int>(Args.size()), Args};
      entry->Branch(call);
    }
    return result;
  }

  void Note(const QString &What) { Journal << What; }

  QWidget Window;
  std::vector<TTab> Tabs;
  int Active = -1;
  int CallerTab = -1;
  bool InFullScreen = false;
  QStringList StatusTips;
  std::unique_ptr<QMenu> Menu;
  int WindowHandle = 0;
  int WindowResult = -1;
  QStringList Journal;
};

}  // namespace pageapitest
