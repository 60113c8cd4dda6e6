// The page API's settings: the cookies of the calling tab's page, the
// program's and an extension's settings, the data files of records and the
// sign-in cookie.
#pragma once

struct TPageApiCall;

namespace PageApiSettings {
void Cookie(TPageApiCall &C);
void Config(TPageApiCall &C);
void AppConfig(TPageApiCall &C);
void Data(TPageApiCall &C);
void DataFile(TPageApiCall &C);
void GetAuth(TPageApiCall &C);
}  // namespace PageApiSettings
