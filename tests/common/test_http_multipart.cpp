// The multipart/form-data body byte for byte: boundary, first part without
// a leading line break, file parts with the base name and the type, the end
// line, escaped names.
#include <QRegularExpression>

#include "common/uMsMultiPartFormData.h"
#include "platform/uCodePage.h"
#include "support/qdTestSupport.h"

// The boundary is 27 dashes followed by 15 digits, 42 characters in all. The header names it bare;
// delimiter lines in the body put two more dashes in front of it.
TEST(HttpMultipart, BoundaryAndContentType) {
  TMsMultiPartFormDataStream form;
  static const QRegularExpression shape(QStringLiteral("^-{27}\\d{15}$"));
  EXPECT_TRUE(shape.match(form.Boundary()).hasMatch()) << form.Boundary().toStdString();
  EXPECT_EQ(form.RequestContentType(), QStringLiteral("multipart/form-data; boundary=") + form.Boundary());
}

TEST(HttpMultipart, FieldsThenEnd) {
  TMsMultiPartFormDataStream form;
  // The expected bytes have to be built from this form's own boundary. Latin-1 loses nothing here,
  // as the boundary is dashes and digits.
  const QByteArray b = form.Boundary().toLatin1();
  form.AddFormField(QStringLiteral("a"), QStringLiteral("1"));
  form.AddFormField(QStringLiteral("名"), QStringLiteral("中文"));
  form.PrepareStreamForDispatch();
  // A name or value given as QString goes through TextToAnsi, so both arrive in the system code
  // page. The first delimiter has no CRLF before it, the second one does.
  const QByteArray expected = "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1" + "\r\n--" + b +
                              "\r\nContent-Disposition: form-data; name=\"" + TextToAnsi(QStringLiteral("名")) +
                              "\"\r\n\r\n" + TextToAnsi(QStringLiteral("中文")) + "\r\n--" + b + "--\r\n";
  EXPECT_EQ(form.Data(), expected);
}

TEST(HttpMultipart, FileThenFieldStartsOnANewLine) {
  const QString dir = qdtest::FreshDir(QStringLiteral("multipart"));
  const QString file = dir + QStringLiteral("notes.txt");
  qdtest::WriteBytes(file, "line1\r\nline2");
  TMsMultiPartFormDataStream form;
  const QByteArray b = form.Boundary().toLatin1();
  form.AddFile(QStringLiteral("upload"), file);
  form.AddFormField(QStringLiteral("after"), QByteArray("x"));
  form.PrepareStreamForDispatch();
  // With a file as the first part the body does start with CRLF, unlike a form that starts with a
  // field. The CRLF inside the file's content passes through untouched.
  const QByteArray expected = "\r\n--" + b +
                              "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"notes.txt\"\r\n"
                              "Content-Type: text/plain\r\n\r\nline1\r\nline2" +
                              "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"after\"\r\n\r\nx" + "\r\n--" +
                              b + "--\r\n";
  EXPECT_EQ(form.Data(), expected);
}

TEST(HttpMultipart, TypesByName) {
  struct {
    const char *name;
    const char *type;
  } rows[] = {{"a.png", "image/png"},
              {"a.JPG", "image/jpeg"},
              {"a.html", "text/html"},
              {"a.zip", "application/zip"},
              {"noext", "application/octet-stream"},
              {"a.unknownext", "application/octet-stream"}};
  // The extension is matched without regard to case; a missing or unknown one falls back to
  // application/octet-stream.
  for (const auto &row : rows) {
    EXPECT_EQ(TMsMultiPartFormDataStream::MimeTypeForFileName(QLatin1String(row.name)), QLatin1String(row.type))
        << row.name;
  }
}

TEST(HttpMultipart, NamesCannotBreakThePartHeader) {
  EXPECT_EQ(TMsMultiPartFormDataStream::EscapeHeaderName(QStringLiteral("a\"b\r\nc")), QStringLiteral("a%22b%0D%0Ac"));
  TMsMultiPartFormDataStream form;
  // Unescaped, the quote in this name would close the name parameter and add a filename. Data() is
  // read without PrepareStreamForDispatch, since the part is in place once AddFormField returns.
  form.AddFormField(QStringLiteral("x\"; filename=\"evil"), QByteArray("v"));
  EXPECT_TRUE(form.Data().contains("name=\"x%22; filename=%22evil\"\r\n"));
}

TEST(HttpMultipart, MissingFileRaises) {
  TMsMultiPartFormDataStream form;
  EXPECT_THROW(form.AddFile(QStringLiteral("f"), QStringLiteral("/no/such/file")), EFOpenError);
  // Nothing of the part's header may be written before the file is open, or a caught error would
  // leave half a part in the form.
  EXPECT_TRUE(form.Data().isEmpty());
}
