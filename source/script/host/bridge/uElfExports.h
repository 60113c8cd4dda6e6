// Reading a shared object's dynamic symbol table without loading it: a
// library is loaded (and its constructors run) only once it is known to
// export the symbol that says it speaks the plug-in interface.
#pragma once

#include <QByteArrayView>
#include <QString>

// True when image is an ELF shared object (32 or 64 bit, either byte order)
// whose dynamic symbol table defines the function name as a global or weak
// symbol of default or protected visibility. Any damage answers false.
bool ElfExportsFunction(QByteArrayView image, const char *name);
// The same for an open file of at most maxBytes bytes, read through the
// descriptor from its current position (the start of a fresh descriptor) to
// its end. The descriptor stays open; a read error answers false.
bool ElfFileExportsFunction(int fd, const char *name, qint64 maxBytes);
