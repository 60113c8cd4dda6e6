// Helpers of the controls tests: skin folders in the test's program folder
// and screenshots under <build>/screenshots/.
#pragma once

#include <QImage>
#include <QMap>
#include <QString>

class QWidget;

namespace qdtest {

// Copies the repository's default skin into the program folder's skin/.
void InstallDefaultSkin();
// Makes skin/<name>/ with the given files (name relative to the folder ->
// bytes); an existing folder is emptied first. Answers the folder with "/".
QString MakeSkin(const QString &name, const QMap<QString, QByteArray> &files);
// Sets the global setting "background" (empty clears it).
void SetBackgroundSetting(const QString &value);
// A 16 x 16 PNG of one colour.
QByteArray SolidPng(QRgb color, int size = 16);

// <build>/screenshots/<name>.png; the widget is grabbed as it is drawn.
QString ScreenshotPath(const QString &name);
QImage SaveScreenshot(QWidget *widget, const QString &name);

}  // namespace qdtest
