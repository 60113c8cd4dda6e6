// The program's one picture writer: JPEG, PNG, BMP and GIF (over giflib:
// exact up to 256 colours, quantised above), written whole through the
// program's save or not at all. The page picture of the main window and the
// scripts' psave both write through it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Image in Format ("JPEG", "PNG", "GIF", "BMP", "TIFF"); Quality 0..100 for
// JPEG, below 0 the writer's default. False, with the reason in *Error (may
// be null), when there is no writer for the format or the image is empty.
bool EncodePicture(const QImage &Image, const char *Format, int Quality, QByteArray &Bytes, QString *Error = nullptr);
// The GIF of Image: its own colours when it has at most 256, else a
// quantised palette of 256.
bool EncodeGif(const QImage &Image, QByteArray &Bytes, QString *Error = nullptr);
// Encodes and saves whole (the folders made); false with the reason, and
// no file left behind, when a step fails.
bool SavePictureFile(const QImage &Image, const QString &FileName, const char *Format, int Quality,
                     QString *Error = nullptr);
