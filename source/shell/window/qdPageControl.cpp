// The page control: tab strip, sheets with their browsers, the tabs' page
// objects and the events re-raised to the main window.
#include "shell/window/qdPageControl.h"

#include <QMouseEvent>
#include <QVBoxLayout>

#include "script/host/bridge/QdWebBridge.h"
#include "shell/web/QdWeb.h"

namespace {

// Counts sheets ever built and is never lowered, so a browser's object name is not used twice in
// one run.
int CreatedSheets = 0;

// Puts Child into Parent's vertical layout, made without margins on first use, and hands Child
// back so that creation and placing fit in one expression. Without a parent the child is returned
// unplaced.
QWidget *Fill(QWidget *Parent, QWidget *Child) {
  if (Parent) {
    auto *layout = qobject_cast<QVBoxLayout *>(Parent->layout());
    if (!layout) {
      layout = new QVBoxLayout(Parent);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
    }
    layout->addWidget(Child);
  }
  return Child;
}

}  // namespace

// --- TqdTabSheet ---

TqdTabSheet::TqdTabSheet(TqdPageControl *Owner, bool WithBrowser) : QWidget(Owner) {
  // Raised before the name is built, so the first sheet's browser is called qdwb_1.
  ++CreatedSheets;
  if (Owner) {
    Owner->addWidget(this);
  }
  if (WithBrowser) {
    auto *browser = new TQdWB(this);
    browser->setObjectName(QStringLiteral("qdwb_") + QString::number(CreatedSheets));
    Fill(this, browser);
    FBrowser = browser;
  }
}

TqdTabSheet::~TqdTabSheet() = default;

int TqdTabSheet::SheetCount() {
  return CreatedSheets;
}

// Names are matched without regard to case. No browser or an unknown name gives an empty string,
// which callers cannot tell from an empty value.
QString TqdTabSheet::GetInfo(const QString &Name) const {
  TQdWB *browser = Browser();
  if (!browser) {
    return QString();
  }
  if (Name.compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0) {
    const QString location = browser->LocationURL();
    // A new tab has no address of its own until its load takes hold. Until then the address being
    // loaded is given, so a tab closed early still enters the closed-tab list with it; a tab truly
    // at about:blank, loading nothing, reports that.
    if (location.isEmpty() || location.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
      return browser->LoadingUrl().isEmpty() ? location : browser->LoadingUrl();
    }
    return location;
  }
  if (Name.compare(QLatin1String("TITLE"), Qt::CaseInsensitive) == 0) {
    return browser->HasDocument() ? browser->DocumentTitle() : QString();
  }
  return QString();
}

// Takes the sheet out of use at once but leaves the deletion for later. A second call does
// nothing, and Released tells others that the sheet is on its way out.
void TqdTabSheet::Release() {
  if (FReleased) {
    return;
  }
  FReleased = true;
  if (TQdWB *browser = Browser()) {
    browser->Stop();
    browser->hide();
    // The browser lives on until it is idle, so its callbacks are cut here; otherwise late events
    // would reach the window for a tab that is gone.
    browser->OnDocComplete = nullptr;
    browser->OnProgressChange = nullptr;
    browser->OnCommandStateChange = nullptr;
    browser->OnCallMethod = nullptr;
    browser->OnTitleChange = nullptr;
    browser->OnStatusTextChange = nullptr;
    browser->OnNewBeforeNavigate2 = nullptr;
    browser->OnHostStyle = nullptr;
    browser->OnCloseQuery = nullptr;
    browser->OnNewWindow3 = nullptr;
    browser->OnDomEvent = nullptr;
    browser->OnRefresh = nullptr;
    // The active browser must not keep pointing at one about to be deleted.
    if (ActiveBrowser() == browser) {
      SetActiveBrowser(nullptr);
    }
  }
  hide();
  // removeWidget only takes the sheet out of the stack and does not delete it, so the deletion
  // below is still needed.
  if (auto *pages = qobject_cast<QStackedWidget *>(parentWidget())) {
    pages->removeWidget(this);
  }
  if (TQdWB *browser = Browser()) {
    browser->FreeWhenIdle(this);  // its page may be in a call that closed the tab
  } else {
    deleteLater();
  }
}

// --- TqdMainPage ---

TqdMainPage::TqdMainPage(QObject *Owner, QWidget *PageParent, QWidget *TabParent) : QObject(Owner) {
  FTabs = static_cast<TqdTabs *>(Fill(TabParent, new TqdTabs(TabParent)));
  FTabs->SetShowButton(true);
  FTabs->SetAllowTabDrag(true);
  FTabs->SetTransparent(true);
  FPages = static_cast<TqdPageControl *>(Fill(PageParent, new TqdPageControl(PageParent)));

  FTabs->OnTabChange = [this](TqdTabs *) { StripChanged(); };
  FTabs->OnCloseTab = [this](TqdTabs *, int Index, bool &Close) { StripClose(Index, Close); };
  FTabs->OnAddClick = [this](TqdTabs *) {
    if (OnAddClick) {
      OnAddClick(this);
    }
  };
  FTabs->OnTabDrag = [this](TqdTabs *, int From, int To, bool &CanMove) {
    if (OnTabDrag) {
      OnTabDrag(this, From, To, CanMove);
    }
  };
  FTabs->OnMouseDown = [this](TqdTabs *, QMouseEvent *Event) {
    if (OnMouseDown) {
      OnMouseDown(this, Event);
    }
  };
}

TqdMainPage::~TqdMainPage() {
  // The strip belongs to TabParent and may outlive this object, while its callbacks hold a raw
  // this.
  if (FTabs) {
    FTabs->OnTabChange = nullptr;
    FTabs->OnCloseTab = nullptr;
    FTabs->OnAddClick = nullptr;
    FTabs->OnTabDrag = nullptr;
    FTabs->OnMouseDown = nullptr;
  }
  FValues.clear();
}

void TqdMainPage::StripChanged() {
  TqdTabSheet *sheet = ActiveSheet();
  // The page is turned before OnTabChange, so the window's handler already finds the new tab in
  // front.
  if (sheet && FPages) {
    FPages->setCurrentWidget(sheet);
  }
  if (OnTabChange) {
    OnTabChange(this);
  }
}

// The strip asks here before it drops a tab. The window may refuse through Close, unless FRemoving
// says that RemoveTab has already decided; only an accepted close releases the sheet.
void TqdMainPage::StripClose(int Index, bool &Close) {
  Close = true;
  if (!FRemoving && OnCloseTab) {
    OnCloseTab(this, Index, Close);
  }
  if (Close) {
    RemoveTab(Index, false);
  }
}

// The array stays owned by FValues, so the pointer holds only until the tab's data is replaced or
// the tab removed. A bad index looks up null, which SetTabData never stores, and so gives null.
TJScriptArray *TqdMainPage::GetTabData(int Index) const {
  const auto it = FValues.find(GetSheet(Index));
  return it == FValues.end() ? nullptr : it->second.get();
}

void TqdMainPage::SetTabData(int Index, const Variant &Value) {
  TqdTabSheet *sheet = GetSheet(Index);
  if (!sheet) {
    return;
  }
  FValues[sheet] = std::make_unique<TJScriptArray>(Value);
}

void TqdMainPage::Forget(const QObject *Sheet) {
  FValues.erase(Sheet);
}

void TqdMainPage::SetActiveTab(int Index) {
  if (FTabs && Index >= 0 && Index < Count()) {
    FTabs->SetActiveTab(Index);
  }
}

// The polite way to close: the strip comes back through StripClose and the window may refuse or
// delay. RemoveTab with true skips that question.
void TqdMainPage::CloseTab(int Index) {
  if (FTabs) {
    FTabs->DeleteTab(Index);
  }
}

TqdTabSheet *TqdMainPage::NewTab(const QString &, int AfterIndex) {
  auto *sheet = new TqdTabSheet(FPages, true);
  TQdWB *browser = sheet->Browser();
  QPointer<TqdTabSheet> guard(sheet);
  browser->OnTitleChange = [this, guard](TQdWB *Sender, const QString &Text) {
    if (!guard) {
      return;
    }
    // Looked up at each title change because tabs are dragged and closed; a sheet no longer in the
    // strip is ignored.
    const int index = IndexOfSheet(guard);
    if (index < 0) {
      return;
    }
    QString title = Text;
    if (OnTitleChange) {
      // The handler receives the local copy and may rewrite it, and the rewritten text becomes the
      // caption.
      OnTitleChange(Sender, title);
    }
    FTabs->SetTabCaption(index, title);
    FTabs->update();
  };
  browser->OnStatusTextChange = [this, guard](TQdWB *, const QString &Text) {
    if (guard && OnStatusTextChange) {
      OnStatusTextChange(guard, Text);
    }
  };
  // With three tabs, AfterIndex 1 inserts at 2, while -1 or 3 is out of range and appends.
  if (AfterIndex < 0 || AfterIndex >= Count()) {
    FTabs->AddTab(QString(), sheet);
  } else {
    FTabs->InsertTab(AfterIndex + 1, QString(), sheet);
  }
  return sheet;
}

// With true it runs twice: the outer call has the strip delete the tab, StripClose calls back with
// false, and that inner call releases the sheet. With false the strip is already deleting, so it
// must not be told again.
void TqdMainPage::RemoveTab(int Index, bool CloseTab) {
  if (Index < 0 || Index >= Count()) {
    return;
  }
  TqdTabSheet *sheet = GetSheet(Index);
  // The tab's page object dies here, before the sheet is released, so pointers from GetTabData
  // must not be used after this.
  Forget(sheet);
  if (CloseTab) {
    FRemoving = true;
    FTabs->DeleteTab(Index);  // comes back through StripClose, which releases the sheet
    FRemoving = false;
    return;
  }
  if (sheet) {
    sheet->Release();
  }
}

// Gives null for an index out of range and for a tab whose sheet is of another type; the other
// lookups rely on this.
TqdTabSheet *TqdMainPage::GetSheet(int Index) const {
  if (Index < 0 || Index >= Count()) {
    return nullptr;
  }
  return dynamic_cast<TqdTabSheet *>(FTabs->Sheet(Index));
}

TqdTabSheet *TqdMainPage::ActiveSheet() const {
  return Count() > 0 ? GetSheet(FTabs->ActiveTab()) : nullptr;
}

TQdWB *TqdMainPage::ActiveBrowser() const {
  TqdTabSheet *sheet = ActiveSheet();
  return sheet ? sheet->Browser() : nullptr;
}

TQdWB *TqdMainPage::GetBrowser(int Index) const {
  TqdTabSheet *sheet = GetSheet(Index);
  return sheet ? sheet->Browser() : nullptr;
}

int TqdMainPage::IndexOfSheet(const QObject *Sheet) const {
  // Without this test a null would match a tab that has no sheet.
  if (!Sheet) {
    return -1;
  }
  for (int i = Count() - 1; i >= 0; --i) {
    if (FTabs->Sheet(i) == Sheet) {
      return i;
    }
  }
  return -1;
}

// Relies on the browser being a direct child of its sheet, as the TqdTabSheet constructor sets it
// up. Wrapping it in another widget would make each callback lose its tab.
TqdTabSheet *TqdMainPage::SheetOfBrowser(const TQdWB *Browser) {
  return Browser ? dynamic_cast<TqdTabSheet *>(Browser->parentWidget()) : nullptr;
}
