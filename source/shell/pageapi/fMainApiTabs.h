// The page API's tab and page methods: tabopen and tabset, the calling
// page's status and navigation (status, go), program files as data (load),
// the source of qd: pages, the URL history and useragent.
#pragma once

struct TPageApiCall;

namespace PageApiTabs {
void Load(TPageApiCall &C);
void Source(TPageApiCall &C);
void Status(TPageApiCall &C);
void Go(TPageApiCall &C);
void TabOpen(TPageApiCall &C);
void TabSet(TPageApiCall &C);
void UrlHistory(TPageApiCall &C);
void UserAgent(TPageApiCall &C);
}  // namespace PageApiTabs
