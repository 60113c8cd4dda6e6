// Encodings, hashes and compression of the script library: bindings over
// the foundation's coders. Byte-oriented functions take an 8-bit string
// byte for byte and a text through the system code page, and give 8-bit
// strings.
//
// Encrypt and Decrypt only obscure: the default key is short, a setting,
// and the same for every copy of the program. Nothing secret (site logins,
// cookies) may be protected with them.
#include "common/uPublicFuncEncode.h"
#include "common/uPublicFuncFile.h"
#include "common/uencode.h"
#include "common/umd5.h"
#include "script/host/library/fs_idoscriptrttifuncs.h"
#include "script/host/library/uScriptValues.h"

namespace fs_idoscriptrtti {

namespace {

Variant Base64Encode(TfsMethodCall &c) {
  return ScriptByteResult(base64encode(ScriptBytes(c, 0)));
}
Variant Base64Decode(TfsMethodCall &c) {
  return ScriptByteResult(base64decode(ScriptBytes(c, 0)));
}
Variant Base16Encode(TfsMethodCall &c) {
  return ScriptByteResult(base16encode(ScriptBytes(c, 0)));
}
Variant Base16Decode(TfsMethodCall &c) {
  return ScriptByteResult(base16decode(ScriptBytes(c, 0)));
}
Variant Base32Encode(TfsMethodCall &c) {
  return ScriptByteResult(base32encode(ScriptBytes(c, 0)));
}
Variant Base32Decode(TfsMethodCall &c) {
  return ScriptByteResult(base32decode(ScriptBytes(c, 0)));
}

Variant Base64DecodeToFile(TfsMethodCall &c) {
  return Variant(base64decodeToFile(ScriptBytes(c, 0), ScriptText(c, 1)));
}

Variant Base64EncodeFile(TfsMethodCall &c) {
  return Variant(base64encodefile(ScriptText(c, 0)));
}

Variant Base64DecodeFile(TfsMethodCall &c) {
  return Variant(base64decodefile(ScriptText(c, 0), ScriptText(c, 1)));
}

Variant EncryptWith(TfsMethodCall &c) {
  return Variant(EncryptText(ScriptText(c, 0), ScriptText(c, 1)));
}
Variant DecryptWith(TfsMethodCall &c) {
  return Variant(DecryptText(ScriptText(c, 0), ScriptText(c, 1)));
}

// Broken, cut or oversized gzip data raises EZDecompressionError: a script
// error.
Variant GzDecode(TfsMethodCall &c) {
  return ScriptByteResult(gzdecode(ScriptBytes(c, 0)));
}
Variant GzEncode(TfsMethodCall &c) {
  return ScriptByteResult(gzencode(ScriptBytes(c, 0)));
}
Variant GzSaveFile(TfsMethodCall &c) {
  return Variant(gzsavefile(ScriptText(c, 0), ScriptBytes(c, 1)));
}
Variant GzReadFile(TfsMethodCall &c) {
  return ScriptByteResult(gzreadfile(ScriptText(c, 0)));
}
Variant GzBase64Encode(TfsMethodCall &c) {
  return ScriptByteResult(gzbase64encode(ScriptBytes(c, 0)));
}
Variant GzBase64Decode(TfsMethodCall &c) {
  return ScriptByteResult(gzbase64decode(ScriptBytes(c, 0)));
}

Variant GzBase64DecodeToFile(TfsMethodCall &c) {
  return Variant(gzbase64decodeToFile(ScriptBytes(c, 0), ScriptText(c, 1)));
}

// An 8-bit string is hashed byte for byte, a text through its UTF-8 bytes.
Variant Md5(TfsMethodCall &c) {
  const Variant source = c.GetParamValue(0);
  const int length = c.GetParamValue(1).ToInt();
  if (source.Kind() == Variant::vkAnsiString) {
    return Variant(md5OfBytes(source.AsAnsi(), length));
  }
  return Variant(md5(VarToStr(source), length));
}

Variant Md5File(TfsMethodCall &c) {
  return Variant(md5file(ScriptText(c, 0), c.GetParamValue(1).ToInt()));
}

const TLibraryFunction kEncode[] = {
    {u"function base64encode(Source:string):string", "ctBase64", Base64Encode},
    {u"function base64decode(Source:string):string", "ctBase64", Base64Decode},
    {u"function base64decodeToFile(Source,SaveFile:string):string", "ctBase64", Base64DecodeToFile},
    {u"function base16encode(Source:string):string", "ctBase64", Base16Encode},
    {u"function base16decode(Source:string):string", "ctBase64", Base16Decode},
    {u"function base32encode(Source:string):string", "ctBase64", Base32Encode},
    {u"function base32decode(Source:string):string", "ctBase64", Base32Decode},
    {u"function base64encodefile(filepath:string):String", "ctBase64", Base64EncodeFile},
    {u"function base64decodefile(filepath:string;enstr:string):String", "ctBase64", Base64DecodeFile},
    {u"function Encrypt(Source:string;mKey: string=''):string", "ctString", EncryptWith},
    {u"function Decrypt(Source:string;mKey: string=''):string", "ctString", DecryptWith},
    {u"function gzdecode(Source:string):String", "ctGZip", GzDecode},
    {u"function gzencode(Source:string):String", "ctGZip", GzEncode},
    {u"function gzsavefile(FilePath:string;FileBody:string):String", "ctGZip", GzSaveFile},
    {u"function gzreadfile(FilePath:string):String", "ctGZip", GzReadFile},
    {u"function gzbase64encode(Source:string):String", "ctGZip", GzBase64Encode},
    {u"function gzbase64decode(Source:string):String", "ctGZip", GzBase64Decode},
    {u"function gzbase64decodeToFile(Source:string;SaveFile:string):String", "ctGZip", GzBase64DecodeToFile},
    {u"function md5(Source:string;Len:integer=32):string", "ctMD5", Md5},
    {u"function md5file(FilePath:string;Len:integer=32):string", "ctMD5", Md5File},
};

}  // namespace

std::span<const TLibraryFunction> EncodeFunctions() {
  return kEncode;
}

}  // namespace fs_idoscriptrtti
