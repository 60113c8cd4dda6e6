// The window as the host of what it shows but does not hold: the screen
// capture and catch word (TCaptureHost), its pages' pop-ups (TPopupHost) and
// the site icons of its tabs (TSiteIconHost).
#include <QApplication>
#include <QCursor>
#include <QPointer>

#include "controls/qdTabs.h"
#include "shell/capture/fCacthScreen.h"
#include "shell/fMain.h"
#include "shell/qdPageControl.h"
#include "shell/web/QdWeb.h"

// --- screen capture and catch word ---

void TQDMainFrm5::StartCatchScreen() {
  ::StartCatchScreen([Window = QPointer<TQDMainFrm5>(this)](const QString &Text) {
    // The QPointer turns null when the window is destroyed, so a text that arrives after that is
    // dropped.
    if (Window) {
      Window->ShowStatusText(Text);
    }
  });
}

void TQDMainFrm5::StartCatchWord() {
  FCatchWord.Start();
}

void TQDMainFrm5::StopCatchWord() {
  FCatchWord.Stop();
}

void TQDMainFrm5::CatchWordText(const QString &Title, const QString &Url, const QString &Text) {
  FCatchWord.Text(Title, Url, Text);
}

void TQDMainFrm5::CatchWordTitleChanged(const QString &Title) {
  FCatchWord.TitleChanged(Title);
}

void TQDMainFrm5::SaveCatchWord() {
  FCatchWord.Save();
}

void TQDMainFrm5::FeedCatchWord() {
  FCatchWord.Feed();
}

// BrowserUnderMouse, when set, replaces the search. Otherwise the search climbs from the innermost
// widget at the cursor, since that may be a child of the browser; null means no browser is there.
TQdWB *TQDMainFrm5::GetElementUnderMouse() {
  if (BrowserUnderMouse) {
    return BrowserUnderMouse();
  }
  for (QWidget *w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget()) {
    if (auto *browser = dynamic_cast<TQdWB *>(w)) {
      return browser;
    }
  }
  return nullptr;
}

// The rectangle is in global screen coordinates, and empty when there is no status panel to be
// seen, which includes a hidden or minimized window.
QRect TQDMainFrm5::StatusTextRect() const {
  if (!FStatusPanel || !isVisible() || isMinimized()) {
    return QRect();
  }
  return QRect(FStatusPanel->mapToGlobal(QPoint(0, 0)), FStatusPanel->size());
}

// --- site icons ---

int TQDMainFrm5::IconTabCount() const {
  return FMainPage ? FMainPage->Count() : 0;
}

QString TQDMainFrm5::IconTabUrl(int Index) const {
  const TqdTabSheet *sheet = FMainPage ? FMainPage->GetSheet(Index) : nullptr;
  return sheet ? sheet->GetInfo(QStringLiteral("URL")) : QString();
}

int TQDMainFrm5::IconTabImage(int Index) const {
  const TqdTabSheet *sheet = FMainPage ? FMainPage->GetSheet(Index) : nullptr;
  // -1 stands for a tab that does not exist.
  return sheet ? sheet->ImageIndex : -1;
}

// Only stores the index and ignores a tab that is gone. The repaint is asked for separately,
// through IconTabsChanged.
void TQDMainFrm5::SetIconTabImage(int Index, int Image) {
  if (TqdTabSheet *sheet = FMainPage ? FMainPage->GetSheet(Index) : nullptr) {
    sheet->ImageIndex = Image;
  }
}

bool TQDMainFrm5::IconTabActive(int Index) const {
  // The middle test matters: without it a missing sheet would equal a missing active sheet, and
  // the tab would count as active.
  return FMainPage && FMainPage->GetSheet(Index) && FMainPage->GetSheet(Index) == FMainPage->ActiveSheet();
}

void TQDMainFrm5::IconTabsChanged() {
  if (FMainPage) {
    // update() only queues a repaint, so several icon changes in a row can share one.
    FMainPage->Tabs()->update();
  }
}
