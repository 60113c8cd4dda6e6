// The file, picture and zip functions of script threads: the rules they
// decide by, as functions of plain values (the handlers are in uDoFile.cpp,
// uDoFilePicture.cpp and uDoFileZip.cpp).
//
// Objects: fopen gives a file stream (the engine's TFileStream), popen a
// picture (TScriptPicture), TZipFile.Create an archive; each is the calling
// thread's until the script closes it or the thread ends. A handle of
// another kind, another thread's or none gives the function's failure
// value.
//
// Encodings, as scripts rely on them: fwrite writes its text in the system
// code page, fread reads UTF-8, fgetc and fgets give each byte as the
// character of that code (U+0000 to U+00FF). So a text written and read
// back is only the same for ASCII, and copying bytes with fgetc and fwrite
// changes every byte from 0x80 on.
#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

#include "platform/uHandleTable.h"

class TStream;

// How fopen opens a file for a mode (any case; "b" and "t" are ignored, so
// "rb" is "r" and "wb" is "w"; an unknown mode is "r+").
struct TFileOpenMode {
  bool Read = true;
  bool Write = true;
  bool Create = false;    // a missing file is made
  bool Truncate = false;  // emptied
  bool AtEnd = false;     // the position starts at the end
};
TFileOpenMode FileOpenMode(const QString &mode);
// The line fgets gives from the stream's position: bytes up to CR or LF as
// characters of their codes (at most Limits::MaxScriptText of them); CR, LF
// or CR LF is consumed. At the end, an empty text.
QString ReadStreamLine(TStream &stream);

// A picture of a script (popen).
class TScriptPicture : public TObject {
 public:
  QString ClassName() const override { return QStringLiteral("TPicture"); }
  QImage Image;
};

// The reader popen picks by a file's first bytes: "BMP" for "BM", "JPEG"
// for FF D8, else empty (the picture stays empty).
const char *PictureReader(const QByteArray &head);
// The format psave writes for a file name, by its lower-cased extension:
// one containing ".jp" "JPEG", ".png" "PNG", ".gif" "GIF", ".bmp" "BMP",
// one containing ".tif" "TIFF"; else empty (nothing is written).
const char *PictureWriter(const QString &fileName);
// Where pdrawtext puts a text of size text on a picture of size picture
// (the text's top left corner): "x,y" parts with "right", "center",
// "bottom", "middle", numbers and "+n" / "-n" offsets; no "," is (0, 0).
QPoint PictureTextPosition(const QString &alignOrXY, const QSize &picture, const QSize &text);
// Draws text on image as pdrawtext does: the style letters b, i, u, s of
// fontStyle (separated by ","), the first installed font of fontNames
// (";"-separated), the size in points at 96 dots per inch, the colour (a
// name or "#rrggbb"; black when it is neither), the text shortened at its
// end until it fits the picture's width. False for an empty picture, or
// without the application object that fonts need.
bool DrawPictureText(QImage &image, QString text, const QString &alignOrXY, const QString &fontColor, int fontSize,
                     const QString &fontStyle, const QString &fontNames);
