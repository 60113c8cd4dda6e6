// The one exception hierarchy of the program, modelled on the run-time
// library's: every error carries a message and a class name that scripts see
// (try/except fills "ExceptionClassName" and "ExceptionMessage" from them).
#pragma once

#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toStdString()) {}
  ~Exception() override = default;
  const QString &Message() const { return FMessage; }
  // The class name as scripts see it, for example "EConvertError".
  virtual QString ClassName() const { return QStringLiteral("Exception"); }
  const char *what() const noexcept override { return FUtf8.c_str(); }

 private:
  QString FMessage;
  std::string FUtf8;
};

// Declares a descendant of Parent whose ClassName() is the class's own name.
#define QD_DECLARE_EXCEPTION(Name, Parent)                               \
  class Name : public Parent {                                           \
   public:                                                               \
    using Parent::Parent;                                                \
    QString ClassName() const override { return QStringLiteral(#Name); } \
  };

QD_DECLARE_EXCEPTION(EConvertError, Exception)
QD_DECLARE_EXCEPTION(EInvalidOperation, Exception)
QD_DECLARE_EXCEPTION(EInvalidPointer, Exception)
QD_DECLARE_EXCEPTION(EOutOfMemory, Exception)
QD_DECLARE_EXCEPTION(EListError, Exception)
QD_DECLARE_EXCEPTION(EStringListError, Exception)
QD_DECLARE_EXCEPTION(EAbort, Exception)
// Arithmetic.
QD_DECLARE_EXCEPTION(EIntError, Exception)
QD_DECLARE_EXCEPTION(EDivByZero, EIntError)    // "Division by zero"
QD_DECLARE_EXCEPTION(EIntOverflow, EIntError)  // "Integer overflow"
QD_DECLARE_EXCEPTION(ERangeError, EIntError)   // "Range check error"
QD_DECLARE_EXCEPTION(EMathError, Exception)
QD_DECLARE_EXCEPTION(EInvalidOp, EMathError)   // "Invalid floating point operation"
QD_DECLARE_EXCEPTION(EZeroDivide, EMathError)  // "Floating point division by zero"
QD_DECLARE_EXCEPTION(EOverflow, EMathError)    // "Floating point overflow"
// Variants.
QD_DECLARE_EXCEPTION(EVariantError, Exception)
QD_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)     // "Could not convert variant of type (X) into type (Y)"
QD_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError)    // "Invalid variant operation"
QD_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)     // "Arithmetic overflow"
QD_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)     // "Variant or safe array index out of bounds"
QD_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError)  // "Error creating variant or safe array"
QD_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError)   // "Variant is not an array"
// Files and streams.
QD_DECLARE_EXCEPTION(EStreamError, Exception)
QD_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
QD_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)  // "Cannot create file \"%s\". %s"
QD_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)    // "Cannot open file \"%s\". %s"
QD_DECLARE_EXCEPTION(EReadError, EStreamError)         // "Stream read error"
QD_DECLARE_EXCEPTION(EWriteError, EStreamError)        // "Stream write error"
QD_DECLARE_EXCEPTION(EInOutError, Exception)
// Late-bound automation objects.
QD_DECLARE_EXCEPTION(EOleError, Exception)
QD_DECLARE_EXCEPTION(EOleSysError, EOleError)
