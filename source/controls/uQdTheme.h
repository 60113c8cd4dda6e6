// The theme: the values of the current skin (its skin.ini), colour and file
// lookups that fall back to the skin "default", the style sheet of the
// program's own pages, the fonts of the program's windows, and the UI text
// table through which every window finds its user-visible words.
//
// A skin is a folder skin/<name>/ of the program folder (through
// ResolveAppPath, so developer mode redirects it). One global theme exists
// from its first use to the end of the process. Main thread only; the
// theme has no lock.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include "common/uHashes.h"

namespace qdtheme {
// A rectangle from its left, top and (exclusive) right and bottom, the way
// the skinned windows lay out their parts; never of negative size.
inline QRect Span(int Left, int Top, int Right, int Bottom) {
  return QRect(Left, Top, Right > Left ? Right - Left : 0, Bottom > Top ? Bottom - Top : 0);
}
}  // namespace qdtheme

// "#rgb", "#rrggbb" and shorter texts as a colour value with red in the low
// byte (R + G*256 + B*65536): one "#" is dropped, three digits are doubled,
// a shorter text is padded with "0" on the right, characters after the sixth
// are ignored. A pair that is not hexadecimal gives 0.
int HtmlColorToColor(const QString &Text);
// A colour value (red in the low byte) as a QColor; an invalid QColor for a
// negative value (no colour).
QColor ColorToQColor(int Color);

// skin.ini: lines "name=value". A line is split at its first "="; the name
// is trimmed; lines without "=", with an empty name or a name beginning with
// "#" are skipped. The value is the untrimmed text after the "=" of the first
// line whose name, exactly as written, equals the trimmed name ignoring case
// (so a name written with blanks around it yields an empty value). Values
// are stored under the upper-cased name, later lines replacing earlier ones.
void ParseSkinIni(const QString &Text, TStringHash &Table);
// The text of a skin file: a byte-order mark (UTF-8, UTF-16LE, UTF-16BE)
// decides, else UTF-8 when the bytes are valid UTF-8, else the system page.
QString DecodeSkinText(const QByteArray &Bytes);
// The largest skin.ini that is read; a larger one reads as missing.
constexpr qint64 MaxSkinIniSize = 1024 * 1024;

// A skin name as pages and settings give it is taken only when it is a plain
// folder name: not empty, no "/" or "\", not "." or "..", none of the
// characters the path layer refuses.
bool IsPlainSkinName(const QString &Name);
// The folder of the skin (an existing folder under skin/, found ignoring
// case), absolute with a trailing "/"; empty when Name is not a plain name of
// an existing folder.
QString SkinFolderOf(const QString &Name);

// The interface language of the program's windows is English: the setting
// "language" is "en" (any case), as for the program's pages; anything else
// is Chinese (InterfaceLanguage of uPublicDef.h). Read at every call, so a
// change shows at the next text.
bool InterfaceIsEnglish();

class TqdTheme {
 public:
  // Registers the UI text table.
  TqdTheme();
  TqdTheme(const TqdTheme &) = delete;
  TqdTheme &operator=(const TqdTheme &) = delete;

  // The raw value of a skin key (any letter case); empty when absent.
  QString GetValue(const QString &Name) const;
  // The display text of a key (any letter case); the key itself when it is
  // not registered. A key registered with an empty text answers empty.
  QString GetText(const QString &Key) const;
  // Registers a key's text, replacing an earlier one.
  void AddText(const QString &Key, const QString &Text);

  // One value of another skin's skin.ini without touching the loaded skin;
  // empty when the name is not a plain name of a skin folder, or the skin has
  // no skin.ini (the skin menu lists every folder and must not fail on one).
  static QString ReadSkinValue(const QString &SkinName, const QString &Name);

  // The full path of a skin file: an absolute path stays (normalised); a
  // relative one lies in the skin folder when it exists there, else in
  // skin/default/ (whether it exists there is not tested). Empty for a name
  // the path layer refuses (drive letters, UNC forms).
  QString ResolvePath(const QString &FileName) const;
  // ResolvePath of the value "path_" + Name; empty when that value is empty.
  QString GetPath(const QString &Name) const;
  // HtmlColorToColor of the value "color_" + Name; -1 when that is empty.
  int GetColor(const QString &Name) const;
  // The same as a QColor; Default when the skin sets none.
  QColor GetQColor(const QString &Name, const QColor &Default = QColor()) const;

  // Makes the named skin current: its folder, its skin.ini values (a
  // missing or unreadable skin.ini gives an empty table), and the background
  // under "PATH_BG" (the setting "background" when set, else the skin's
  // path_bg, else "background.jpg"). False, and nothing changes, when the
  // name is not a plain name of an existing skin folder.
  bool LoadSkin(const QString &Name);
  // Makes skin/default/ current even when that folder is missing (a broken
  // installation still gets a theme; every lookup then answers empty).
  void LoadDefaultSkin();

  // The style sheet of the program's pages: the scroll bar colours when the
  // skin sets color_scroll, the page body (the skin's color_word as its text
  // colour, no size of its own) and the background layer ".wrap_bg" (its
  // picture URL percent-encoded), then the text of the skin file CssFile
  // (UTF-8; empty when missing).
  QString GetPageCSS(const QString &CssFile) const;

  // The loaded skin's name (its folder's name) and folder (with a trailing
  // "/"); empty before the first LoadSkin.
  QString SkinName() const { return FSkinName; }
  QString SkinDir() const { return FSkinDir; }

 private:
  void Load(const QString &Name, const QString &Folder);

  TStringHash FSkin{true};
  TStringHash FTexts{true};
  TStringHash FEnglishTexts{true};
  QString FSkinName;
  QString FSkinDir;
};

// The global theme.
TqdTheme &QdTheme();
// GetText of the global theme: every user-visible word goes through it.
QString GetUIText(const QString &Key);
// The UI text of Key as a label: followed by the colon of the interface
// language ("：" in Chinese, ": " in English).
QString GetUILabel(const QString &Key);
// AddText on the global theme; answers Text.
QString AddUIText(const QString &Key, const QString &Text);

// The font of the program's windows: the design's family (for example
// "Tahoma" or "宋体") followed by families that this system has for Latin
// and Chinese text, so that Chinese always renders.
QFont QdUIFont(const QString &Family = QStringLiteral("Tahoma"), int PointSize = 9);
