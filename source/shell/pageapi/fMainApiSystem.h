// The page API's system and file methods: the version, host objects, text
// functions (md5, sign, pinyin, urlencode, html2txt, formatword,
// timestamp), files and folders under the page-path rules, and the save and
// folder dialogs. Every path a page passes goes through ResolvePagePath.
#pragma once

struct TPageApiCall;

namespace PageApiSystem {
void Version(TPageApiCall &C);
void CreateObject(TPageApiCall &C);
void Md5(TPageApiCall &C);
void Md5File(TPageApiCall &C);
void Sign(TPageApiCall &C);
void PinYin(TPageApiCall &C);
void UrlEncode(TPageApiCall &C);
void Path(TPageApiCall &C);
void GetFiles(TPageApiCall &C);
void GetDirs(TPageApiCall &C);
void RenameFile(TPageApiCall &C);
void ReplaceFileNameChar(TPageApiCall &C);
void DeleteFile(TPageApiCall &C);
void IsFile(TPageApiCall &C);
void IsDir(TPageApiCall &C);
void Html2Txt(TPageApiCall &C);
void FormatWordBranch(TPageApiCall &C);
void TimeStamp(TPageApiCall &C);
void WriteFile(TPageApiCall &C);
void ReadFile(TPageApiCall &C);
void SaveDialog(TPageApiCall &C);
void OpenDirectory(TPageApiCall &C);
void SelectDir(TPageApiCall &C);
void Test(TPageApiCall &C);
}  // namespace PageApiSystem
