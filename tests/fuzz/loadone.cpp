// Image files through the loader as the program opens them, in a process of
// their own, for measuring a file's cost with /usr/bin/time: the loader's
// checks, the memory check and the decode (CImageLoader). Not part of CTest.
//
//   loadone <file>...
//     prints "LOADED <w>x<h> <file>" or "REFUSED <file>" for each file.

#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"

#include <FreeImage.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

void ignoreMessage(FREE_IMAGE_FORMAT, const char*) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FreeImage_SetOutputMessage(ignoreMessage);
    int loaded = 0;
    for (int i = 1; i < argc; ++i) {
        const QString file = QFile::decodeName(argv[i]);
        CImageLoader loader;
        loader.Enqueue(file, true);
        loader.Load();
        FIBITMAP* bitmap = loader.m_vecBitmaps.empty() ? nullptr : loader.m_vecBitmaps.front();
        if (!bitmap) {
            std::printf("REFUSED %s\n", argv[i]);
            continue;
        }
        std::printf("LOADED %ux%u %s\n", FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap), argv[i]);
        UnloadBitmap(bitmap);
        ++loaded;
    }
    return loaded == argc - 1 ? 0 : 1;
}
