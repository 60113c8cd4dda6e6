// The address bar's state: the address text, its icon, the reload button
// and back and forward.
#include "shell/fMain.h"
#include "shell/qdPageControl.h"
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
}
