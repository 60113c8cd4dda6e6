// The window object of another page, as one page hands it to another (a
// tab's onClose(window), a pop-up's onClose(openerWindow), its opener's
// closeCallback(popupWindow)). The two pages live in renderers of their
// own, so the object is a proxy: a member call becomes an asynchronous call
// of that page's global function with the arguments by value (JSON), and
// answers undefined; "closed", "location.href" and "document.title" are
// snapshots taken when the proxy was handed over. Closures, "this",
// results, writes and DOM access do not cross.
//
// A proxy travels to the page as a plain object carrying a token (random,
// one per pair of pages); the page's side builds the proxy of it: the
// channel script (scripts/qdexternal.js) where the page reaches the
// program, and CallPageFunctionWithProxies in the main world, whose member
// calls go through the page's window.external. The host serves a token
// only to the page it was handed to, and only while both pages exist. The
// main world of a web page reaches the program by no path: it gets the
// snapshots without a token, and its member calls do nothing.
#pragma once

#include <QString>
#include <memory>

#include "common/uGlobalJS.h"
#include "platform/uVariant.h"
#include "script/host/bridge/QdWebBridge.h"

class TQdWB;

class TQdWindowProxy : public TJSObject {
 public:
  // The member that marks the plain object as a window proxy (its token).
  static constexpr const char *MarkerMember = "__qdWindowProxy";
  // The page-API name of a proxy's member call: (token, member, arguments as JSON).
  static constexpr const char *CallName = "windowcall";

  // The proxy of Page's window for Holder's page; Null without Page.
  // Closed marks a window that is closing.
  static Variant Of(TQdWB *Page, TQdWB *Holder, bool Closed = false);

  // A member call of Holder's page: Page's global function Member runs
  // with the arguments (a JSON array) soon after. False, and nothing done,
  // when the token is unknown, was handed to another page, a page went, or
  // either page shows another origin than when the token was made.
  static bool CallMember(const QString &Token, TQdWB *Caller, const QString &Member, const QString &ArgsJson);
  // Tokens handed out and still valid (tests).
  static int LiveTokens();

  const QString &Token() const { return FToken; }

  TQdWindowProxy(QList<TMember> Members, QString Token) : TJSObject(std::move(Members)), FToken(std::move(Token)) {}

 private:
  QString FToken;
};

// The browser whose page holds Object (a page object it handed over),
// among the browsers wired for page events; Otherwise when none does.
TQdWB *BrowserOfObject(const TPageObjectRef &Object, TQdWB *Otherwise);
// A browser whose page may hold page objects (WirePageEvents adds it).
void AddObjectHolder(TQdWB *Browser);

// Calls the global function Name of Browser's main world with Args, whose
// window proxies become proxies there (in a web page: their snapshots, with
// members that do nothing); Done (may be empty) gets the answer (Gone when
// there is no such function).
void CallPageFunctionWithProxies(TQdWB *Browser, const QString &Name, const TVariantList &Args,
                                 TPageObject::TCallDone Done);
