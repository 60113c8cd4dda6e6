// The multipart/form-data body: boundary, field parts, file parts, end line.
#include "common/uMsMultiPartFormData.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include "platform/uCodePage.h"
#include "platform/uPath.h"
#include "platform/uRtl.h"

TMsMultiPartFormDataStream::TMsMultiPartFormDataStream()
    : FBoundary(QStringLiteral("---------------------------") +
                FormatDateTime(QStringLiteral("mmddyyhhnnsszzz"), Now())) {}

QString TMsMultiPartFormDataStream::RequestContentType() const {
  return QStringLiteral("multipart/form-data; boundary=") + FBoundary;
}

QString TMsMultiPartFormDataStream::EscapeHeaderName(const QString &name) {
  QString result;
  result.reserve(name.size());
  for (QChar c : name) {
    if (c == QLatin1Char('"')) {
      result += QStringLiteral("%22");
    } else if (c == QLatin1Char('\r')) {
      result += QStringLiteral("%0D");
    } else if (c == QLatin1Char('\n')) {
      result += QStringLiteral("%0A");
    } else {
      result += c;
    }
  }
  return result;
}

QString TMsMultiPartFormDataStream::MimeTypeForFileName(const QString &fileName) {
  // The common kinds from a table of our own, so that they never depend on
  // the system's MIME database; the database for the rest.
  static const struct {
    const char *ext;
    const char *type;
  } common[] = {{"png", "image/png"},       {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
                {"gif", "image/gif"},       {"bmp", "image/bmp"},       {"webp", "image/webp"},
                {"txt", "text/plain"},      {"htm", "text/html"},       {"html", "text/html"},
                {"css", "text/css"},        {"js", "text/javascript"},  {"json", "application/json"},
                {"xml", "application/xml"}, {"zip", "application/zip"}, {"gz", "application/gzip"},
                {"pdf", "application/pdf"}, {"mp3", "audio/mpeg"},      {"mp4", "video/mp4"}};
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
  for (const auto &row : common) {
    if (ext == QLatin1String(row.ext)) {
      return QLatin1String(row.type);
    }
  }
  static const QMimeDatabase database;
  const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) {
    return QStringLiteral("application/octet-stream");
  }
  return type.name();
}

// A field part opens the body with "--"; every other part, and every file
// part, opens with CR LF first.
void TMsMultiPartFormDataStream::BeginPart(bool firstMayOmitBreak) {
  if (!(firstMayOmitBreak && FFirstPart)) {
    FData += "\r\n";
  }
  FData += "--" + TextToAnsi(FBoundary) + "\r\n";
  FFirstPart = false;
}

void TMsMultiPartFormDataStream::AddFormField(const QString &fieldName, const QByteArray &value) {
  BeginPart(true);
  FData += TextToAnsi(
      QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n\r\n").arg(EscapeHeaderName(fieldName)));
  FData += value;
}

void TMsMultiPartFormDataStream::AddFormField(const QString &fieldName, const QString &value) {
  AddFormField(fieldName, TextToAnsi(value));
}

void TMsMultiPartFormDataStream::AddFile(const QString &fieldName, const QString &filePath, const QString &mimeType) {
  QByteArray bytes;
  QString error;
  if (!Path::ReadWholeFile(filePath, bytes, Limits::MaxFileRead, &error)) {
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(filePath, error));
  }
  const QString baseName = QFileInfo(filePath).fileName();
  BeginPart(false);
  FData += TextToAnsi(QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n")
                          .arg(EscapeHeaderName(fieldName), EscapeHeaderName(baseName)));
  FData += TextToAnsi(
      QStringLiteral("Content-Type: %1\r\n\r\n").arg(mimeType.isEmpty() ? MimeTypeForFileName(baseName) : mimeType));
  FData += bytes;
}

void TMsMultiPartFormDataStream::PrepareStreamForDispatch() {
  FData += "\r\n--" + TextToAnsi(FBoundary) + "--\r\n";
}
