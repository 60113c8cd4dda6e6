// The reader's view of a site's rules: the page kinds (TUrlType) and the
// rule that classifies a URL, the expansion of search URL templates, and the
// cleaning of chapter text. The rules are the texts of a site extension's
// Info hash, read by fixed key names; absent keys read as empty.
//
// A trap for rule authors: URL patterns are unanchored regular expressions,
// and url_info is tested before url_chapter. A url_info such as
// "/book/(*)/" also matches the site's catalogue and chapter URLs, so every
// page of the book then counts as an information page; write it so that it
// matches the information page alone (for example "/book/\d+/$").
//
// Functions of values; thread-safe.
#pragma once

#include <QString>

#include "common/uHashes.h"

// The kinds of reader pages, as site scripts see them (enumeration TUrlType).
enum TUrlType : int { UTInfo = 0, UTList = 1, UTContent = 2, UTSearch = 3 };
// The names the enumeration is registered with.
inline const QString UrlTypeNames = QStringLiteral("UTInfo, UTList, UTContent, UTSearch");
// The value as a TUrlType; fallback for a number outside 0..3.
TUrlType UrlTypeOf(int value, TUrlType fallback);

// The kind of Url by the rules: url_info, then url_chapter, then
// "articleinfo.php" in the URL (an information page), else UTSearch when a
// search kind is wanted and UTList otherwise.
TUrlType GetUrlType(const QString &Url, const TStringHash &SiteCfg, bool SearchWanted);

// One alternative of url_search filled for Keyword and the search kind Kind:
// "$utf8" + Kind, "$" + Kind and "$escape" + Kind (any letter case) by the
// keyword's encodings, "#" and what follows removed, "$hot" and "$new"
// removed, pat_url_replace applied, "$page" as "1". Empty for an
// alternative that holds none of the keyword placeholders, and for one whose
// pat_url_replace does not compile.
QString ExpandSearchUrl(const QString &Template, const QString &Keyword, const QString &Kind,
                        const TStringHash &SiteCfg);

// The built-in book-page patterns (arguments of MatchBookInfo) of a search
// that lands on a book's page and of a catalogue update.
struct TBookPagePatterns {
  static const QString Title;
  static const QString Author;
  static const QString Desc;
  static const QString Cover;
};

// Chapter text as the page is given it: user_replace, then GlobalReplace,
// then every "<" written as "&lt" and every ">" as "&gt". A replacement list
// that does not compile is passed over. The text stays text for the page:
// pages put it into their documents as text, never as markup.
QString CleanChapterText(const QString &Text, const TStringHash &SiteCfg, const QString &GlobalReplace);

// The replacement list applied to Text; Text unchanged for an empty list or
// one that does not compile (or runs into a regular-expression limit).
QString ApplyReplaceList(const QString &Text, const QString &List);
