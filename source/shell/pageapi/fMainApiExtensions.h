// The page API's extension methods: an extension's information, reading
// them again, the user's extensions, their packages in and out through
// dialogs, deleting one, and the site information of an address.
#pragma once

#include <QString>

#include "script/host/extension/uExtension.h"

struct TPageApiCall;

namespace PageApiExtensions {
void GetExtension(TPageApiCall &C);
void RefreshExtension(TPageApiCall &C);
void GetUserExtension(TPageApiCall &C);
void ImportExtension(TPageApiCall &C);
void DeleteExtension(TPageApiCall &C);
void ExportExtension(TPageApiCall &C);
void MatchSite(TPageApiCall &C);
}  // namespace PageApiExtensions

// The installed user extension of that bare name (no separators, no "."
// or ".."); raises "Name: not an installed user extension: " + Name
// otherwise (system extensions included).
TqdExtensionRef InstalledUserExtension(const QString &Name);
