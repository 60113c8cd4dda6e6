// The address bar's state: the address text, its icon, the reload button
// and back and forward; the window's caption.
#include "shell/fMainAddress.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSet>

#include "common/uPublicDef.h"
#include "common/uPublicFuncPattern.h"
#include "controls/qdAddress.h"
#include "controls/qdGlassButton.h"
#include "controls/uQdIconList.h"
#include "controls/uQdTheme.h"
#include "controls/uUrlHistory.h"
#include "shell/fMain.h"
#include "shell/qdPageControl.h"
#include "shell/services/uFavorites.h"
#include "shell/services/uIconThread.h"
#include "shell/services/uShellServices.h"
#include "shell/web/QdWeb.h"

// Keeps the address bar and its buttons in step with the active tab, and turns typed text, list
// rows and clicks into navigation. RefreshBtnStatus reads the active sheet and its browser and
// passes the state to the text, the icon and the buttons. CreateAddressBar builds the widgets and
// hooks the drop-down list: AddressFillRows and AddressFillFavorites add rows, AddressDrawRow
// words them, and a chosen row reaches AddressSelect with its code. Negative codes from -1 to -3
// open search or reader pages; other codes navigate to the text or search for it.
void TQDMainFrm5::SetCaption(const QString &Text) {
  FApplicationTitle = Text.isEmpty() ? AppName() : Text + QStringLiteral(" - ") + AppName();
  setWindowTitle(FApplicationTitle);
}

// FAddressText keeps the address as given, while the box shows the form AddressShownText makes of
// it. When an edit is being protected, both stay as they were, so the two do not drift apart.
void TQDMainFrm5::SetAddressText(const QString &Url, bool KeepWhileEditing) {
  // Editing is a changed text in the box, not the focus alone: the box
  // takes the focus at every tab change.
  if (KeepWhileEditing && FAddressEdit && FAddressEdit->hasFocus() && FAddressEdit->isModified()) {
    return;
  }
  FAddressText = Url;
  if (FAddressEdit) {
    FAddressEdit->setText(AddressShownText(Url));
  }
}

// Index has three ranges. From 0 up it is a place in the shared icon list; -1 stands for the
// toolbar picture called Name, so "search" with -1 shows toolbar/search.png; anything lower leaves
// the picture alone. An icon that cannot be loaded also leaves the old picture.
void TQDMainFrm5::SetAddressIcon(const QString &Name, int Index) {
  // Recorded before the checks below, so the page's index is kept even when there is no icon label
  // yet or the picture does not change.
  if (Name == QLatin1String("page")) {
    FAddressIconIndex = Index;
  }
  if (Index < -1 || !FAddressIcon) {
    return;
  }
  const int shown = Index >= 0 ? Index : GetIconIndex(QStringLiteral("toolbar/") + Name + QStringLiteral(".png"));
  const QPixmap picture = GetIconList()->Pixmap(shown);
  if (!picture.isNull()) {
    FAddressIcon->setPixmap(picture);
  }
}

// Safe to call at any moment in the sense of state: with no page control, sheet or browser the
// flags become false and the address empty. The flags are worked out before the buttons are looked
// up, so they hold even where a button does not exist.
void TQDMainFrm5::RefreshBtnStatus() {
  if (FClosing) {
    return;
  }
  TqdTabSheet *sheet = FMainPage ? FMainPage->ActiveSheet() : nullptr;
  TQdWB *browser = sheet ? sheet->Browser() : nullptr;
  FBackEnabled = browser && browser->CanGoBack();
  FForwardEnabled = browser && browser->CanGoForward();
  // "stop" while the page reports progress, or has begun and reported none.
  FReloadBusy = browser && (sheet->Progress > 0 || browser->Busy());
  const QString url = sheet ? sheet->GetInfo(QStringLiteral("URL")) : QString();
  // The favourites are searched only for http addresses; for others the first test settles it.
  FFavorite = IsHttpUrl(url) && IsFavoriteUrl(url);
  if (sheet) {
    // This can run while the user is typing, so the text is passed with KeepWhileEditing set.
    SetAddressText(url, true);
    // The site's icon once its file is there; the address box shows the
    // tab's picture.
    const QString icon = TIconThreadManage::StoredIcon(url);
    // No stored icon gives -1, and the sheet then keeps the picture it has. The tab strip is
    // repainted only when the index really changes.
    const int index = icon.isEmpty() ? -1 : GetIconIndex(icon);
    if (index >= 0 && index != sheet->ImageIndex) {
      sheet->ImageIndex = index;
      FMainPage->Tabs()->update();
    }
    SetAddressIcon(QStringLiteral("page"), sheet->ImageIndex);
  }
  if (TqdGlassButton *button = FindToolButton(QStringLiteral("back"))) {
    button->setEnabled(FBackEnabled);
  }
  if (TqdGlassButton *button = FindToolButton(QStringLiteral("forward"))) {
    button->setEnabled(FForwardEnabled);
  }
  SetReloadButtonBusy(FReloadBusy);
  if (TqdGlassButton *button = FindToolButton(QStringLiteral("fav"))) {
    button->setVisible(IsHttpUrl(url));
    button->SetImageIndex(
        GetIconIndex(FFavorite ? QStringLiteral("toolbar/fav.png") : QStringLiteral("toolbar/favnone.png")));
  }
  if (TqdGlassButton *button = FindToolButton(QStringLiteral("reader"))) {
    // A private address that carries "url=" is taken as a reader page, and the button then offers
    // the way back to the source. On other private pages the button is hidden.
    const bool readerPage = IsPrivateUrl(url) && url.contains(QLatin1String("url="), Qt::CaseInsensitive);
    button->setVisible(readerPage || IsHttpUrl(url));
    button->SetImageIndex(
        GetIconIndex(readerPage ? QStringLiteral("toolbar/internet.png") : QStringLiteral("toolbar/reader.png")));
    button->setToolTip(GetUIText(readerPage ? QStringLiteral("return url") : QStringLiteral("reader")));
  }
  ShowAppButtonsFor(url);
}

// The flag is more than a picture: ReloadBtnClick reads it to tell whether the user saw "stop" or
// "reload" on the button.
void TQDMainFrm5::SetReloadButtonBusy(bool Busy) {
  FReloadBusy = Busy;
  if (TqdGlassButton *button = FindToolButton(QStringLiteral("reload"))) {
    button->SetImageIndex(
        GetIconIndex(Busy ? QStringLiteral("toolbar/stop.png") : QStringLiteral("toolbar/reload.png")));
    button->setToolTip(GetUIText(Busy ? QStringLiteral("stop") : QStringLiteral("reload")));
  }
}

void TQDMainFrm5::OpenInActiveTab(const QString &Url) {
  // The browser is null when no tab is active or the active one has no browser; the address then
  // gets a tab of its own instead of being lost.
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
  // The active tab is reused only if the caller allows it and it has a browser; otherwise the page
  // opens in a new tab. OpenSearchPage follows the same rule.
  if (NewTab || !browser) {
    OpenTab(page);
  } else {
    browser->NavigateUrl(page);
  }
}

// Kind picks the sort of search: "author" and "key" come from the list rows and the menu,
// AddressSearchKind from text that is no address.
void TQDMainFrm5::OpenSearchPage(const QString &Text, const QString &Kind, bool NewTab) {
  const QString page = SearchPageAddress(Text, Kind);
  TQdWB *browser = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  if (NewTab || !browser) {
    OpenTab(page);
  } else {
    browser->NavigateUrl(page);
  }
}

// The codes are those of the list's owner rows: -3 lists chapters, -2 searches for an author, -1
// for a book. These return at once; the rest, such as 0 for a plain row and -5 for "visit", go on
// to the navigation below.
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
  SetAddressIcon(QStringLiteral("page"), -1);  // the navigation brings the site's icon
  const QString target = AddressNavigationTarget(Text);
  TQdWB *browser = FMainPage ? FMainPage->ActiveBrowser() : nullptr;
  // An empty target means the text does not read as an address, so it is searched for instead.
  if (target.isEmpty()) {
    OpenSearchPage(Text.trimmed(), AddressSearchKind, false);
  } else if (browser && target.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)) {
    // Runs in the current page, which stays (the browser never navigates to it).
    bool cancel = false;
    WBBeforeNavigate2Event(browser, TQdFrame(), target, cancel);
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
  // Both must hold: the button shows "stop" and the browser is still loading. If the page finished
  // after the last refresh of the buttons, the click reloads instead of stopping nothing.
  if (browser->Busy() && FReloadBusy) {
    browser->Stop();
    return;
  }
  // A browser that has no location yet is represented by the address its sheet holds. The same
  // choice returns at the end, where such a browser is sent to that address because it has no page
  // to refresh.
  const QString url = browser->LocationURL().isEmpty() ? sheet->GetInfo(QStringLiteral("URL")) : browser->LocationURL();
  // Refreshing here would only show the error page again, so the address that failed is taken out
  // of it. Both spellings of the scheme are recognised, and without a usable target the click does
  // nothing.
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

// Works as a switch within one tab: an ordinary page goes to its reader page, and a private page
// goes back to the address ReaderReturnTarget finds in it. If it finds none, the tab stays where
// it is.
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

// Also a switch: an address already among the favourites is removed, another is added. Pages that
// are not http are left out, just as RefreshBtnStatus hides the button for them.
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
    // Without a browser there is no document title, so the address serves as the title.
    AddFavorite(url, sheet->Browser() ? sheet->Browser()->DocumentTitle() : url);
  }
  // Works out FFavorite anew and so changes the button's picture to match.
  RefreshBtnStatus();
}

QList<QPair<QString, QString>> TQDMainFrm5::NavHistoryItems() const {
  QList<QPair<QString, QString>> items;
  for (const TUrlHistoryEntry &entry : UrlHistory().Entries(hsLastUpdated)) {
    // The limit counts the items kept, not the entries looked at. Entries that are not http are
    // passed over without using up a place, so the loop runs until the list is full or the history
    // ends.
    if (items.size() >= NavHistoryMaxItems) {
      break;
    }
    if (IsHttpUrl(entry.Url)) {
      items.append({HistoryMenuCaption(entry.Title, entry.Url), entry.Url});
    }
  }
  return items;
}

// --- the toolbar row ---

void TQDMainFrm5::CreateAddressBar() {
  AddToolButton(
      QStringLiteral("back"), QStringLiteral("toolbar/prev.png"), 0, [this] { BackBtnClick(); }, FTopPanel);
  AddToolButton(
      QStringLiteral("forward"), QStringLiteral("toolbar/forward.png"), 32, [this] { ForwardBtnClick(); }, FTopPanel);
  AddToolButton(
      QStringLiteral("reload"), QStringLiteral("toolbar/reload.png"), 62, [this] { ReloadBtnClick(); }, FTopPanel);
  FAddressPanel = new QWidget(FTopPanel);
  FAddressPanel->setObjectName(QStringLiteral("AddressPanel"));
  // A child widget is see-through by default; without this the white set in the palette would not
  // be painted.
  FAddressPanel->setAutoFillBackground(true);
  QPalette white = FAddressPanel->palette();
  white.setColor(QPalette::Window, Qt::white);
  FAddressPanel->setPalette(white);
  SetRoundRegion(FAddressPanel, false, true);
  AddToolButton(
      QStringLiteral("fav"), QStringLiteral("toolbar/favnone.png"), 0, [this] { FavBtnClick(); }, FAddressPanel);
  AddToolButton(
      QStringLiteral("reader"), QStringLiteral("toolbar/reader.png"), 1, [this] { ReaderBtnClick(); }, FAddressPanel);
  AddToolButton(
      QStringLiteral("nav"), QStringLiteral("toolbar/nav.png"), 2, [this] { ShowNavMenu(); }, FAddressPanel);
  FAddressEdit = new TUrlEdit(FAddressPanel);
  FAddressEdit->setObjectName(QStringLiteral("AddressEdit"));
  FAddressEdit->setFrame(false);
  FAddressEdit->SetDropDownAnchor(FAddressPanel);
  // The site's picture stands left of the text, 5 pixels in.
  FAddressIcon = new QLabel(FAddressPanel);
  FAddressIcon->setObjectName(QStringLiteral("AddressIcon"));
  FAddressIcon->setFixedSize(16, 16);
  // The panel is given no layout in this method, so the row depends on the calls above having made
  // one. That is why the buttons are added before the icon and the text box.
  if (auto *row = qobject_cast<QBoxLayout *>(FAddressPanel->layout())) {
    row->setContentsMargins(5, 0, 5, 0);
    row->insertWidget(0, FAddressIcon, 0, Qt::AlignVCenter);
    row->insertSpacing(1, 6);
    row->insertWidget(2, FAddressEdit, 1);
    // The row now reads icon, gap of 6 pixels, text box, then what was there before. The last item
    // loses its stretch, so it does not share the spare width with the text box.
    row->setStretch(row->count() - 1, 0);
  }
  SetAddressIcon(QStringLiteral("page"), -1);
  if (auto *row = qobject_cast<QBoxLayout *>(FTopPanel->layout())) {
    // Placed before the row's last item, which then gives up its stretch too, so the address panel
    // takes the width left by the buttons.
    row->insertWidget(row->count() - 1, FAddressPanel, 1);
    row->setStretch(row->count() - 1, 0);
  }
  // The extension buttons join ExtPanel, left of the settings button.
  auto *extPanel = new QWidget(FTopPanel);
  extPanel->setObjectName(QStringLiteral("ExtPanel"));
  auto *extRow = new QHBoxLayout(extPanel);
  extRow->setContentsMargins(5, 0, 0, 0);
  extRow->setSpacing(0);
  if (auto *row = qobject_cast<QBoxLayout *>(FTopPanel->layout())) {
    row->insertWidget(row->count() - 1, extPanel, 0);
  }
  AddToolButton(
      QStringLiteral("setting"), QStringLiteral("toolbar/setting.png"), 1000, [this] { SettingBtnClick(); }, extPanel);
  // The two fill hooks stand on either side of the box's own filling. The favourites come last
  // because they are compared with the rows already in the list.
  FAddressEdit->OnBeforeFill = [this](TUrlEdit *Sender) { AddressFillRows(Sender); };
  FAddressEdit->OnAfterFill = [this](TUrlEdit *Sender) { AddressFillFavorites(Sender); };
  FAddressEdit->OnDrawRow = [this](TUrlEdit *Sender, QPainter &Painter, int Index, const QRect &Rect, bool,
                                   QString &Text, QString &Title, int &ImageIndex, bool &) {
    const QString icon = AddressDrawRow(Sender, Index, Text, Title);
    // The row's icon from the shared list; the box keeps its room.
    const int image = icon.isEmpty() ? -1 : GetIconIndex(icon);
    if (image >= 0) {
      // The picture is centred on a height of 16: a row 24 pixels high puts it 4 pixels below the
      // row's top.
      Painter.drawPixmap(Rect.left() + 5, Rect.top() + (Rect.height() - 16) / 2, GetIconList()->Pixmap(image));
      ImageIndex = -2;
    }
  };
  FAddressEdit->OnSelectItem = [this](TUrlEdit *Sender, int Index, bool &Close) {
    Close = true;
    const TDropDownList *list = Sender->GetDropDownList();
    // The row is null when there is no list or no row was chosen (Index below 0). The text in the
    // box is then used with code 0, as a plain address.
    const TUrlEditRow *row = list && Index >= 0 ? list->Row(Index) : nullptr;
    if (row && !row->OwnerRow) {
      // A plain row puts its address into the box before navigating; an owner row leaves the box
      // as the user typed it.
      Sender->setText(row->Text);
      AddressSelect(row->Text, 0);
    } else {
      // An owner row stands for the text it was made for.
      AddressSelect(row ? row->Text : Sender->text(), row ? row->Code : 0);
    }
  };
}

void TQDMainFrm5::AddressFillRows(TUrlEdit *Sender) {
  TDropDownList *list = Sender->GetDropDownList();
  if (!list) {
    return;
  }
  const QString text = Sender->text();
  const bool web = IsHttpUrl(text);
  for (const int code : AddressOwnerRowCodes(text)) {
    TUrlEditRow row;
    row.Text = text;
    row.OwnerRow = true;
    row.Code = code;
    // For the search rows the key agrees with the hint AddressDrawRow writes: Shift for the author
    // search (-2), Ctrl for the book search (-1) and the chapter list (-3).
    row.Enter = code == -5 ? (web ? ueShift : ueNone) : code == -2 ? ueShift : ueCtrl;
    list->AddRow(row);
  }
}

void TQDMainFrm5::AddressFillFavorites(TUrlEdit *Sender) {
  TDropDownList *list = Sender->GetDropDownList();
  const QString text = Sender->text().trimmed();
  // Every address contains the empty text, so without this test an empty box would list all the
  // favourites.
  if (!list || text.isEmpty()) {
    return;
  }
  // Holds the texts of the rows already there, so that the loop below can leave out a favourite
  // that is listed.
  QSet<QString> listed;
  for (const TUrlEditRow &row : list->Rows()) {
    listed.insert(row.Text.toLower());
  }
  QHash<QString, QString> favorites;
  CollectFavorites(favorites, 1);
  QStringList urls = favorites.keys();
  // A hash gives its keys in no fixed order; sorting keeps the rows in the same order each time.
  urls.sort();
  for (const QString &url : urls) {
    if (url.contains(text, Qt::CaseInsensitive) && !listed.contains(url)) {
      listed.insert(url);
      TUrlEditRow row;
      // OwnerRow is not set, so choosing the row navigates to the address instead of starting a
      // search.
      row.Text = url;
      row.Entry.Url = url;
      row.Entry.Title = FavoriteTitle(favorites.value(url));
      list->AddRow(row);
    }
  }
}

// Returns the name of the row's icon and changes Text and Title in place. A row that no longer
// exists gives an empty name and leaves both as they were, and the caller then draws no picture.
QString TQDMainFrm5::AddressDrawRow(TUrlEdit *Sender, int Index, QString &Text, QString &Title) {
  const TDropDownList *list = Sender->GetDropDownList();
  const TUrlEditRow *row = list ? list->Row(Index) : nullptr;
  if (!row) {
    return QString();
  }
  const QString typed = row->Text;
  // The code counts only on owner rows; a plain row is forced to 0 and so reaches the default
  // branch whatever its code holds.
  switch (row->OwnerRow ? row->Code : 0) {
    case -5:
      Text = GetUIText(QStringLiteral("visit")) + QStringLiteral(":") + typed;
      Title = QStringLiteral("[Enter]");
      return QStringLiteral("toolbar/page.png");
    case -3:
      Text = GetUIText(QStringLiteral("list chapters"));
      Title = QStringLiteral("[Ctrl + Enter]");
      return QStringLiteral("toolbar/search_key.png");
    case -2:
      Text = GetUIText(QStringLiteral("author search:")) + typed;
      Title = QStringLiteral("[Shift + Enter]");
      return QStringLiteral("toolbar/search_author.png");
    case -1:
      Text = GetUIText(QStringLiteral("book search:")) + typed;
      Title = QStringLiteral("[Ctrl + Enter]");
      return QStringLiteral("toolbar/search_key.png");
    default:
      // A plain row keeps its text; only the icon mark is cut from its title before it is shown.
      Title = matchreplace(Title, QStringLiteral("[icon:(*)]"), QString());
      return QStringLiteral("toolbar/page.png");
  }
}

QMenu *TQDMainFrm5::ShowNavMenu() {
  QMenu *menu = NewPopupMenu();
  // Read once when the menu opens. The actions below hold their own copy, so they act on this text
  // even if the box changes while the menu is up.
  const QString text = FAddressEdit ? FAddressEdit->text() : FAddressText;
  if (IsHttpUrl(text)) {
    menu->addAction(GetUIText(QStringLiteral("list chapters")), this,
                    [this, text] { OpenReaderPage(text, QStringLiteral("url"), false); });
  }
  // The program's own pages and about: pages are nothing to search for. The test looks anywhere in
  // the text, not just at its start.
  if (!text.isEmpty() && !text.contains(QLatin1String("qd:"), Qt::CaseInsensitive) &&
      !text.contains(QLatin1String("about:"), Qt::CaseInsensitive)) {
    menu->addAction(GetUIText(QStringLiteral("author search:")) + QStringLiteral("URL"), this,
                    [this, text] { OpenSearchPage(text, QStringLiteral("author"), false); });
    menu->addAction(GetUIText(QStringLiteral("book search:")) + QStringLiteral("URL"), this,
                    [this, text] { OpenSearchPage(text, QStringLiteral("key"), false); });
  }
  FillFavoritesMenu(menu->addMenu(GetUIText(QStringLiteral("favourites"))));
  QMenu *history = menu->addMenu(GetUIText(QStringLiteral("history")));
  for (const auto &entry : NavHistoryItems()) {
    const QString url = entry.second;
    // The address is captured by value because the entry is gone when the loop ends, long before
    // the item is clicked.
    QAction *item = history->addAction(entry.first, this, [this, url] { OpenInActiveTab(url); });
    item->setToolTip(url);
  }
  // Opens at the button's lower left corner. popup returns at once, so the caller receives the
  // menu while it is still open; without the button the menu is built but not shown.
  if (TqdGlassButton *button = FindToolButton(QStringLiteral("nav"))) {
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  }
  return menu;
}

void TQDMainFrm5::FillFavoritesMenu(QMenu *Menu) {
  QHash<QString, QString> found;
  CollectFavorites(found, 1);
  QStringList urls = found.keys();
  // Sorted by address, not by title, so the titles in the menu need not be in alphabetical order.
  urls.sort();
  for (const QString &url : urls) {
    QAction *item = Menu->addAction(FavoriteTitle(found.value(url)), this, [this, url] { OpenInActiveTab(url); });
    item->setToolTip(url);
  }
}
