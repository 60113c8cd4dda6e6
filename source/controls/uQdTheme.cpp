// The theme: skin values, colour and file lookups, the page style sheet and
// the UI text table (see uQdTheme.h).
#include "controls/uQdTheme.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QUrl>

#include "common/uPublicDef.h"
#include "common/uPublicFuncFile.h"
#include "controls/uQdThemeTexts.h"
#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

namespace {

// A text as the content of a double-quoted CSS string.
QString CssStringContent(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F) {
      // A CSS hex escape runs on as long as hex digits follow, so the blank marks its end. A quote
      // before "a" becomes "\22 a"; without the blank it would read as the code 22a.
      out += QLatin1Char('\\') + QString::number(c.unicode(), 16) + QLatin1Char(' ');
    } else {
      out += c;
    }
  }
  return out;
}

// The URL of a local picture for CSS: percent-encoded, so that no character
// of the path can end the string or the rule.
QString PictureUrl(const QString &path) {
  return CssStringContent(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

}  // namespace

int HtmlColorToColor(const QString &Text) {
  QString t = Trim(Text);
  if (t.startsWith(QLatin1Char('#'))) {
    t.remove(0, 1);
  }
  if (t.size() == 3) {
    // "#abc" becomes "aabbcc". The leading QString makes the sum a string concatenation instead of
    // an addition of characters.
    t = QString(t[0]) + t[0] + t[1] + t[1] + t[2] + t[2];
  } else if (t.size() < 6) {
    // "12" becomes "120000" and an empty text "000000". After this step at least six characters
    // exist, which the indexing below relies on.
    t += QString(6 - t.size(), QLatin1Char('0'));
  }
  int channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigitValue(t[2 * i]);
    const int low = HexDigitValue(t[2 * i + 1]);
    // A bad digit answers 0, which is black, and not the -1 that GetColor uses for "no colour".
    if (high < 0 || low < 0) {
      return 0;
    }
    channels[i] = high * 16 + low;
  }
  // "#c4dfd6" has the channels 196, 223 and 214, which gives 196 + 57088 + 14024704 = 14081988.
  return channels[0] + channels[1] * 256 + channels[2] * 65536;
}

// The inverse of HtmlColorToColor. GetColor's -1 ends here as an invalid QColor, and bits above
// the low 24 are ignored.
QColor ColorToQColor(int Color) {
  if (Color < 0) {
    return QColor();
  }
  return QColor(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
}

// Works in two passes because a value is looked up by trimmed name among the names as written.
// With "Color_BG=1" followed by " color_bg =2", the first pass records 1 under "color_bg" and 2
// under the name with its blanks. In the second pass both lines trim to "color_bg", so both store
// 1 under "COLOR_BG".
void ParseSkinIni(const QString &Text, TStringHash &Table) {
  struct TLine {
    QString Name;  // as written before the "="
    QString Value;
  };
  QList<TLine> lines;
  // The first value of each name as written, keyed ignoring letter case.
  QHash<QString, QString> firstValue;
  // The pair "\r\n" is replaced first, so that it counts as one line end; a lone "\r" also ends a
  // line.
  const QStringList raw = QString(Text)
                              .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                              .replace(QLatin1Char('\r'), QLatin1Char('\n'))
                              .split(QLatin1Char('\n'));
  for (const QString &line : raw) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) {
      continue;
    }
    // Later "=" signs belong to the value: "a=b=c" gives the name "a" and the value "b=c".
    TLine entry{line.left(eq), line.mid(eq + 1)};
    const QString folded = entry.Name.toCaseFolded();
    if (!firstValue.contains(folded)) {
      firstValue.insert(folded, entry.Value);
    }
    lines.append(std::move(entry));
  }
  for (const TLine &line : lines) {
    const QString name = Trim(line.Name);
    if (name.isEmpty() || name.startsWith(QLatin1Char('#'))) {
      continue;
    }
    // GetValue and ReadSkinValue upper-case the name they ask for, so the key must be stored in
    // the same form.
    Table.SetItems(name.toUpper(), firstValue.value(name.toCaseFolded()));
  }
}

QString DecodeSkinText(const QByteArray &Bytes) {
  if (Bytes.startsWith("\xFF\xFE")) {
    return DecodeCodePage(Bytes.mid(2), CodePages::UTF16LE);
  }
  if (Bytes.startsWith("\xFE\xFF")) {
    return DecodeCodePage(Bytes.mid(2), CodePages::UTF16BE);
  }
  return StreamToText(Bytes, -1);  // a UTF-8 mark is skipped; not UTF-8 falls back to the system page
}

bool IsPlainSkinName(const QString &Name) {
  // Both kinds of separator are refused, so that the name stays a single component when
  // SkinFolderOf joins it to "skin/".
  return !Name.isEmpty() && Name.size() <= 255 && Name != QLatin1String(".") && Name != QLatin1String("..") &&
         !Name.contains(QLatin1Char('/')) && !Name.contains(QLatin1Char('\\')) && Path::IsAcceptable(Name);
}

QString SkinFolderOf(const QString &Name) {
  if (!IsPlainSkinName(Name)) {
    return QString();
  }
  const QString folder = Path::FindExisting(ResolveAppPath(QStringLiteral("skin/") + Name));
  if (!QFileInfo(folder).isDir()) {
    return QString();
  }
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

namespace {

// A file that cannot be read leaves the table as it was. Callers therefore pass an empty table, or
// clear it first as Load does.
void ReadSkinIni(const QString &folder, TStringHash &table) {
  QByteArray bytes;
  if (Path::ReadRegularFile(Path::FindExisting(folder + QStringLiteral("skin.ini")), MaxSkinIniSize, &bytes)) {
    ParseSkinIni(DecodeSkinText(bytes), table);
  }
}

}  // namespace

bool InterfaceIsEnglish() {
  return SettingValue(QString(), QStringLiteral("language"), QString(), false)
             .trimmed()
             .compare(QLatin1String("en"), Qt::CaseInsensitive) == 0;
}

// Chinese and English texts go into separate tables. AddText replaces, so for a key that comes
// twice in the Chinese table the later text counts. No skin is loaded here; that takes a call of
// LoadSkin or LoadDefaultSkin.
TqdTheme::TqdTheme() {
  for (const TUIText &pair : UITextTable()) {
    AddText(QString::fromUtf16(pair.Key), QString::fromUtf16(pair.Text));
  }
  for (const TUIText &pair : EnglishUITextTable()) {
    FEnglishTexts.SetItems(QString::fromUtf16(pair.Key), QString::fromUtf16(pair.Text));
  }
}

QString TqdTheme::GetValue(const QString &Name) const {
  return FSkin.Items(Name.toUpper());
}

QString TqdTheme::GetText(const QString &Key) const {
  // The language setting is read only for keys that have an English text. AddText writes to
  // FTexts, so in English a key's entry in FEnglishTexts still answers after AddText has changed
  // its other text.
  if (FEnglishTexts.Isset(Key) && InterfaceIsEnglish()) {
    return FEnglishTexts.Items(Key);
  }
  return FTexts.Isset(Key) ? FTexts.Items(Key) : Key;
}

void TqdTheme::AddText(const QString &Key, const QString &Text) {
  FTexts.SetItems(Key, Text);
}

QString TqdTheme::ReadSkinValue(const QString &SkinName, const QString &Name) {
  const QString folder = SkinFolderOf(SkinName);
  if (folder.isEmpty()) {
    return QString();
  }
  TStringHash table(true);
  ReadSkinIni(folder, table);
  return table.Items(Name.toUpper());
}

QString TqdTheme::ResolvePath(const QString &FileName) const {
  if (FileName.isEmpty() || !Path::IsAcceptable(FileName)) {
    return QString();
  }
  if (Path::IsAbsolute(FileName)) {
    return Path::Resolve(FileName);
  }
  // Before the first skin is loaded FSkinDir is empty, and a relative name goes straight to
  // skin/default/. Later a file missing from the skin falls back to the default one file by file,
  // so a skin may hold just the files it changes.
  if (!FSkinDir.isEmpty()) {
    const QString candidate = Path::FindExisting(Path::Resolve(FileName, FSkinDir));
    if (!candidate.isEmpty() && QFileInfo::exists(candidate)) {
      return candidate;
    }
  }
  return Path::FindExisting(Path::Resolve(FileName, ResolveAppPath(QStringLiteral("skin/default/"))));
}

QString TqdTheme::GetPath(const QString &Name) const {
  const QString value = GetValue(QStringLiteral("path_") + Name);
  return value.isEmpty() ? QString() : ResolvePath(value);
}

int TqdTheme::GetColor(const QString &Name) const {
  const QString value = GetValue(QStringLiteral("color_") + Name);
  // An absent colour must stay distinct from black, which is 0; GetQColor turns the negative value
  // into its Default.
  return value.isEmpty() ? -1 : HtmlColorToColor(value);
}

QColor TqdTheme::GetQColor(const QString &Name, const QColor &Default) const {
  const int color = GetColor(Name);
  return color < 0 ? Default : ColorToQColor(color);
}

bool TqdTheme::LoadSkin(const QString &Name) {
  const QString folder = SkinFolderOf(Name);
  if (folder.isEmpty()) {
    return false;
  }
  // The trailing "/" is cut off because fileName() of a path ending in "/" is empty. The skin name
  // is thus taken from the folder that was found, not from the spelling the caller used.
  Load(QFileInfo(folder.chopped(1)).fileName(), folder);
  return true;
}

void TqdTheme::LoadDefaultSkin() {
  if (!LoadSkin(QStringLiteral("default"))) {
    Load(QStringLiteral("default"), ResolveAppPath(QStringLiteral("skin/default/")));
  }
}

// The order matters: GetPath below resolves against FSkinDir and reads FSkin, so the folder and
// the values must be in place before the background is chosen. Clearing FSkin first keeps values
// of the previous skin from surviving when the new one has no readable skin.ini.
void TqdTheme::Load(const QString &Name, const QString &Folder) {
  FSkinDir = Folder;
  FSkin.Clear();
  ReadSkinIni(Folder, FSkin);
  // The user's own picture wins over the skin's.
  const QString background = SettingValue(QString(), QStringLiteral("background"), QString(), false);
  if (!background.isEmpty()) {
    // Stored directly in the table, so the key has to be written in upper case: GetPath("BG") asks
    // for "path_BG", which GetValue turns into "PATH_BG".
    FSkin.SetItems(QStringLiteral("PATH_BG"), background);
  } else if (GetPath(QStringLiteral("BG")).isEmpty()) {
    FSkin.SetItems(QStringLiteral("PATH_BG"), QStringLiteral("background.jpg"));
  }
  FSkinName = Name;
}

// Builds the sheet from general to specific: scroll bars, body, background layer, then the skin's
// own file. The file comes last so that its rules win over the built-in ones of equal weight.
QString TqdTheme::GetPageCSS(const QString &CssFile) const {
  QString css;
  const QString scroll = GetValue(QStringLiteral("COLOR_SCROLL"));
  if (!scroll.isEmpty()) {
    css += QStringLiteral("html{");
    for (const char *part : {"face", "highlight", "3dlight", "darkshadow", "Shadow"}) {
      css += QStringLiteral("scrollbar-") + QLatin1String(part) + QStringLiteral("-color:") + scroll + QLatin1Char(';');
    }
    css += QStringLiteral("scrollbar-arrow-color:#fff;scrollbar-track-color:#c4dfd6;}");
    // The same colours for the web engine's scroll bars.
    css += QStringLiteral("::-webkit-scrollbar{width:14px;height:14px}::-webkit-scrollbar-thumb{background:") + scroll +
           QStringLiteral("}::-webkit-scrollbar-track{background:#c4dfd6}");
  }
  const QString picture = QString(GetPath(QStringLiteral("BG"))).replace(QLatin1Char('\\'), QLatin1Char('/'));
  const QString image = picture.isEmpty() ? QStringLiteral("none")
                                          : QStringLiteral("url(\"") + PictureUrl(picture) + QStringLiteral("\")");
  // The body keeps its own size (a width or height of 100% with the page's
  // margins makes every short page scroll) and takes the skin's text colour,
  // which the skin chose to read on its own background; skin.css may say
  // otherwise. The colour goes in as #rrggbb, never as written.
  css += QStringLiteral("body{");
  const int word = GetColor(QStringLiteral("word"));
  if (word >= 0) {
    css += QStringLiteral("color:") + ColorToQColor(word).name();
  }
  css += QLatin1Char('}');
  css += QStringLiteral(".wrap_bg{z-index:-1;background:#F2F2F2 ") + image +
         QStringLiteral(
             " fixed repeat -6px -64px;position:fixed;top:0;left:0;width:100%;min-height:100%;"
             "*_height:0;filter:alpha(opacity=60);opacity:0.6;}");
  const QString file = ResolvePath(CssFile);
  // ResolvePath can answer a path in skin/default/ that does not exist, so the file is tested
  // before it is read.
  if (!file.isEmpty() && QFileInfo(file).isFile()) {
    css += readfile(file, CHARSET_UTF8);
  }
  return css;
}

TqdTheme &QdTheme() {
  static TqdTheme theme;
  return theme;
}

QString GetUIText(const QString &Key) {
  return QdTheme().GetText(Key);
}

QString GetUILabel(const QString &Key) {
  return GetUIText(Key) + (InterfaceIsEnglish() ? QStringLiteral(": ") : QStringLiteral("："));
}

QString AddUIText(const QString &Key, const QString &Text) {
  QdTheme().AddText(Key, Text);
  return Text;
}

QFont QdUIFont(const QString &Family, int PointSize) {
  QFont font;
  // Qt tries the families in this order, so the design's family is preferred and the later ones
  // fill in the characters it lacks.
  font.setFamilies({Family, QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC")});
  font.setPointSize(PointSize);
  return font;
}
