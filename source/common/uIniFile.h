// Ini files in the system's profile format: "[Section]" lines followed by
// "Key=Value" lines. Section and key names ignore letter case and the blanks
// around them; a value loses the blanks around it and one pair of matching
// quotes; lines beginning with ";" or "#" and lines without "=" are not
// keys; the first section and key of a name count.
//
// Files: read whole (at most MaxIniFileSize bytes; a larger file reads as
// missing). A file with a UTF-16LE or UTF-8 byte-order mark is read in that
// encoding, a file that is valid UTF-8 as UTF-8, any other in the system code
// page. A write keeps the file's encoding, except that a system-code-page
// file becomes UTF-8 when the new text holds a character the page cannot
// hold; a new file is UTF-8 without a mark. Lines end with CR LF. Writes
// replace the file atomically (Path::WriteWholeFile); reads and writes of
// one process are serialised. Paths go through the path layer (LocateAppPath).
#pragma once

#include <QString>

constexpr qint64 MaxIniFileSize = 16 * 1024 * 1024;

// On the text of a file. A value written gets its CR and LF removed, so a
// value never starts another key or section.
QString IniValue(const QString &Text, const QString &Section, const QString &Key, const QString &Default,
                 bool *Found = nullptr);
QString WithIniValue(const QString &Text, const QString &Section, const QString &Key, const QString &Value);

// On files. ReadIniString gives Default when the file, the section or the
// key is missing; WriteIniString creates the file (not its folder) and is
// false when the path is refused or the file cannot be written.
QString ReadIniString(const QString &FilePath, const QString &Section, const QString &Key, const QString &Default);
bool WriteIniString(const QString &FilePath, const QString &Section, const QString &Key, const QString &Value);
