// The dynamic array types shared by the foundation, the script library and
// the page API. The script types ArrayString and ArrayInteger map onto
// TArrStr and TArrInt. All are Qt value types (implicitly shared, copied on
// write); indexes count from 0.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/uVariant.h"

using TArrStr = QStringList;   // strings
using TArrInt = QList<int>;    // 32-bit integers
using TArrBool = QList<bool>;  // booleans
using TArrVar = TVariantList;  // variants (script arrays, page-call arguments)
