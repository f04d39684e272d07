// Loads each file named on the command line as the program's load thread does
// (one CLoadThread a file, the image library's messages counted as the
// program counts them) and prints on stderr, one line a file,
//   RESULT <file> OPENED <w>x<h> type=<t> bpp=<b> hash=<SHA-1 of the rows and palette, 16 hex digits>
// or
//   RESULT <file> refused
// The loader driver of bench/hostile_table.sh; run it one process a file to
// time a load (/usr/bin/time, farm-bench). LUMIVEX_LOADCHECK_MEMORY=<bytes>
// has the loader take that much memory as available (a smaller machine).
// A second line a file,
//   CPU <file> start=<s> load=<s> hashing=<s>
// splits the process's CPU seconds (user + system, every thread): its start
// up to the first load (the libraries' linking, Qt's and the engine's
// start), the load itself (CLoadThread from its start to its end) and the
// hash of its picture, which the program does not compute.
#include "document/loader/imageloader.h"
#include "document/loader/jpegreader.h"
#include "document/loader/tiffmetadata.h"
#include "engine/MP_calc.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QThread>
#include <FreeImage.h>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
static unsigned long long s_memory = 0;
static unsigned long long simulatedMemory()
{
    return s_memory;
}
// The process's CPU seconds so far, user and system, all its threads.
static double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}
static void DLL_CALLCONV msg(FREE_IMAGE_FORMAT, const char* m)
{
    std::fprintf(stderr, "*** %s ***\n", m ? m : "");
    NoteImageLibraryMessage();
}
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(QThread::idealThreadCount()); // as the program starts its engine
    FreeImage_SetOutputMessage(msg);
    if (const char* memory = std::getenv("LUMIVEX_LOADCHECK_MEMORY")) {
        s_memory = std::strtoull(memory, nullptr, 10);
        CLoadThread::SetAvailableMemoryProbe(simulatedMemory);
    }
    RouteTiffLibraryMessages();
    double before = cpuSeconds();
    const double started = before;
    for (int i = 1; i < argc; ++i) {
        CLoadThread t(QString::fromLocal8Bit(argv[i]), true);
        t.start();
        t.wait();
        const double loaded = cpuSeconds();
        FIBITMAP* b = t.m_pBitmap;
        if (!b) {
            std::fprintf(stderr, "RESULT %s refused\n", argv[i]);
            std::fprintf(stderr, "CPU %s start=%.3f load=%.3f hashing=0\n", argv[i], i == 1 ? started : 0.0,
                         loaded - before);
            before = cpuSeconds();
            continue;
        }
        QCryptographicHash h(QCryptographicHash::Sha1);
        const unsigned w = FreeImage_GetWidth(b), hh = FreeImage_GetHeight(b), bpp = FreeImage_GetBPP(b);
        const unsigned line = FreeImage_GetLine(b);
        for (unsigned y = 0; y < hh; ++y)
            h.addData(QByteArrayView(reinterpret_cast<const char*>(FreeImage_GetScanLine(b, int(y))), qsizetype(line)));
        if (FreeImage_GetPalette(b) && FreeImage_GetColorsUsed(b))
            h.addData(QByteArrayView(reinterpret_cast<const char*>(FreeImage_GetPalette(b)),
                                     qsizetype(FreeImage_GetColorsUsed(b) * sizeof(RGBQUAD))));
        std::fprintf(stderr, "RESULT %s OPENED %ux%u type=%d bpp=%u hash=%s\n", argv[i], w, hh,
                     int(FreeImage_GetImageType(b)), bpp, h.result().toHex().left(16).constData());
        const double hashed = cpuSeconds();
        std::fprintf(stderr, "CPU %s start=%.3f load=%.3f hashing=%.3f\n", argv[i], i == 1 ? started : 0.0,
                     loaded - before, hashed - loaded);
        UnloadBitmap(b);
        before = cpuSeconds();
    }
    return 0;
}
