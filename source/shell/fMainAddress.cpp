// The address bar's state: the address text, its icon, the reload button
// and back and forward.
#include "controls/uUrlHistory.h"
#include "shell/fMain.h"
#include "shell/qdPageControl.h"
#include "shell/uFavorites.h"
#include "shell/uShellServices.h"
#include "shell/web/QdWeb.h"

void TQDMainFrm5::SetAddressText(const QString &Url, bool KeepWhileEditing) {
  if (KeepWhileEditing && FAddressEditing) {
    return;
  }
  FAddressText = Url;
}

void TQDMainFrm5::SetAddressIcon(const QString &Name, int Index) {
  if (Name == QLatin1String("page")) {
    FAddressIconIndex = Index;
  }
}

void TQDMainFrm5::RefreshBtnStatus() {
  TqdTabSheet *sheet = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  TQdWB *browser = sheet ? sheet->Browser() : nullptr;
  FBackEnabled = browser && browser->CanGoBack();
  FForwardEnabled = browser && browser->CanGoForward();
  FReloadBusy = browser && browser->Busy();
  const QString url = sheet ? sheet->GetInfo(QStringLiteral("URL")) : QString();
  FFavorite = IsHttpUrl(url) && IsFavoriteUrl(url);
}

void TQDMainFrm5::OpenInActiveTab(const QString &Url) {
  TQdWB *browser = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  if (browser) {
    browser->NavigateWithReferer(Url, QString(), QByteArray());
  } else {
    OpenTab(Url);
  }
}

void TQDMainFrm5::OpenReaderPage(const QString &Url, const QString &Kind, bool NewTab) {
  const QString page = ReaderPageAddress(Url, Kind);
  TQdWB *browser = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  if (NewTab || !browser) {
    OpenTab(page);
  } else {
    browser->NavigateUrl(page);
  }
}

void TQDMainFrm5::OpenSearchPage(const QString &Text, const QString &Kind, bool NewTab) {
  const QString page = SearchPageAddress(Text, Kind);
  TQdWB *browser = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  if (NewTab || !browser) {
    OpenTab(page);
  } else {
    browser->NavigateUrl(page);
  }
}

void TQDMainFrm5::AddressSelect(const QString &Text, int Code) {
  switch (Code) {
    case -3:
      OpenReaderPage(Text, QStringLiteral("url"), false);
      SetAddressIcon(QStringLiteral("search_author"), -1);
      return;
    case -2:
      OpenSearchPage(Text, QStringLiteral("author"), false);
      SetAddressIcon(QStringLiteral("search_author"), -1);
      return;
    case -1:
      OpenSearchPage(Text, QStringLiteral("key"), false);
      SetAddressIcon(QStringLiteral("search"), -1);
      return;
    default:
      break;
  }
  SetAddressIcon(QStringLiteral("page"), -1);  // no site icons yet
  const QString target = AddressNavigationTarget(Text);
  if (target.isEmpty()) {
    OpenSearchPage(Text.trimmed(), QStringLiteral("key&from=addressbar"), false);
  } else {
    OpenInActiveTab(target);
  }
}

void TQDMainFrm5::BackBtnClick() {
  if (TQdWB *browser = FMainPage ? FMainPage->ActiveBrowser() : nullptr) {
    browser->GoBack();
  }
}

void TQDMainFrm5::ForwardBtnClick() {
  if (TQdWB *browser = FMainPage ? FMainPage->ActiveBrowser() : nullptr) {
    browser->GoForward();
  }
}

void TQDMainFrm5::ReloadBtnClick() {
  TqdTabSheet *sheet = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  TQdWB *browser = sheet ? sheet->Browser() : nullptr;
  if (!browser) {
    return;
  }
  if (browser->Busy() && FReloadBusy) {
    browser->Stop();
    return;
  }
  const QString url = browser->LocationURL().isEmpty() ? sheet->GetInfo(QStringLiteral("URL")) : browser->LocationURL();
  if (url.contains(QLatin1String("qd://error"), Qt::CaseInsensitive) ||
      url.contains(QLatin1String("qd:error"), Qt::CaseInsensitive)) {
    // Only a web or qd: address behind "u=": a link could put script there.
    const QString target = ErrorPageReloadTarget(url);
    if (!target.isEmpty()) {
      browser->NavigateUrl(target);
    }
    return;
  }
  if (browser->LocationURL().isEmpty()) {
    browser->NavigateUrl(sheet->GetInfo(QStringLiteral("URL")));
  } else {
    browser->Refresh();
  }
}

void TQDMainFrm5::ReaderBtnClick() {
  TqdTabSheet *sheet = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  TQdWB *browser = sheet ? sheet->Browser() : nullptr;
  if (!browser) {
    return;
  }
  const QString url = sheet->GetInfo(QStringLiteral("URL"));
  if (!IsPrivateUrl(url)) {
    OpenReaderPage(url, QStringLiteral("url"), false);
    return;
  }
  const QString target = ReaderReturnTarget(url);
  if (!target.isEmpty()) {
    browser->NavigateUrl(target);
  }
}

void TQDMainFrm5::FavBtnClick() {
  TqdTabSheet *sheet = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  if (!sheet) {
    return;
  }
  const QString url = sheet->GetInfo(QStringLiteral("URL"));
  if (!IsHttpUrl(url)) {
    return;
  }
  if (IsFavoriteUrl(url)) {
    DeleteFavoriteUrl(url);
  } else {
    AddFavorite(url, sheet->Browser() ? sheet->Browser()->DocumentTitle() : url);
  }
  RefreshBtnStatus();
}

QList<QPair<QString, QString>> TQDMainFrm5::NavHistoryItems() const {
  QList<QPair<QString, QString>> items;
  constexpr int MaxItems = 31;
  for (const TUrlHistoryEntry &entry : UrlHistory().Entries(hsLastUpdated)) {
    if (items.size() >= MaxItems) {
      break;
    }
    if (IsHttpUrl(entry.Url)) {
      items.append({HistoryMenuCaption(entry.Title, entry.Url), entry.Url});
    }
  }
  return items;
}
