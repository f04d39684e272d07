#pragma once
// The file the image library itself writes of a bitmap, in memory: what the
// writer's own encoders are held against.

#include <FreeImage.h>

#include <QByteArray>

// Empty where the library does not write it.
inline QByteArray LibraryFile(FREE_IMAGE_FORMAT fif, FIBITMAP* dib, int flags)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    QByteArray file;
    if (FreeImage_SaveToMemory(fif, dib, memory, flags)) {
        BYTE* bytes = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &bytes, &size);
        file = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    }
    FreeImage_CloseMemory(memory);
    return file;
}
