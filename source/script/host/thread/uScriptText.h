// The text forms of scripts, as plain functions of values: templates and
// their conversion to script source, the bytes of a script file (plain text
// in any encoding, gzip-compressed UTF-8, or a packaged script) and the
// packaged format itself. Thread-safe; no files are touched.
//
// Packaged scripts ("RUDIRIREVI1.0", "2.0", "3.0" after gzip) hold the
// compiled intermediate form scrambled with a key that travels in the file:
// it is obfuscation, never protection, and nothing treats a packaged script
// as trusted or secret.
#pragma once

#include <QByteArray>
#include <QString>

#include "platform/uException.h"

// A script file that cannot be read as a script: too large, a gzip member
// that does not inflate (cut, damaged, inflating past the bound) or a
// packaged script whose body does not decode. The message says which.
QD_DECLARE_EXCEPTION(EScriptFileError, Exception)

// The largest script file, and the most its gzip form may inflate to.
constexpr qsizetype MaxScriptFileSize = qsizetype(64) << 20;

// The template form: text with "<?" code blocks, "<?=" expression blocks
// and literal text in between, optionally opened by a first line
// "#language name" (which may be wrapped in "<?" and "?>"). Gives script
// source that starts with "#language" and outputs every literal part with
// echo; line ends of the literal parts stay line ends of the source, so
// positions in code blocks keep their lines. Without a known language on
// the first line the language is defaultLanguage.
QString TemplateToScript(const QString &text, const QString &defaultLanguage = QStringLiteral("js"));

// The first line of a template as TemplateToScript reads it: the language
// it names, or empty when it is no "#language" line.
QString TemplateLanguage(const QString &text);

struct TScriptFileText {
  QString Text;
  // 1, 2 or 3 for a packaged script (Text is then its intermediate form);
  // 0 for plain and gzip-compressed text.
  int PackagedVersion = 0;
};

// The script text of a file's bytes. A gzip member (first bytes 1F 8B 08, a
// flags byte without bits 5 to 7, at least 10 bytes) is inflated and read
// as UTF-8; when that text begins with a packaged header it is decoded.
// Other bytes are read as UTF-8 when they are valid UTF-8 (a byte-order mark
// dropped), else as readfile with charset -1 reads them. Raises
// EScriptFileError for the failures named above.
TScriptFileText DecodeScriptFile(const QByteArray &bytes);

// The packaged text (header, key, body) of intermediate form in a version
// 1 to 3, as the Data model gives it; empty for another version. The key of
// version 3 comes from the current time.
QString PackageScriptText(const QString &il, int version);
// The file bytes of a packaged text (one gzip member of its UTF-8 bytes).
QByteArray PackagedFileBytes(const QString &packagedText);
// Decodes a packaged text; false when it has no packaged header. Raises
// EScriptFileError when the body does not decode to intermediate form.
bool DecodePackagedText(const QString &data, QString &il, int &version);
