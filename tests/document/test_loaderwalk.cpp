// Hostile files crafted against the loader's walks: a multi-part OpenEXR
// file ending inside a header, GIF code sizes no decoder takes, PNM headers
// the image library reads otherwise than other readers.

#include "documentfixture.h"
#include "loaderfixture.h"

#include "document/loader/formatchecks.h"
#include "document/loader/imageloader.h"

#include <QFile>


#include <ImfArray.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace loadertest;

namespace {

// Runs `body` in a child process for at most `limit`: true when it ended by
// itself with 0 (a child that hangs is killed and the result is false).
template <class Body>
bool inChildWithin(std::chrono::seconds limit, Body body)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        const bool ok = body();
        std::fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A multi-part OpenEXR file as OpenEXR writes it: two parts of w x h pixels
// of R, G, B halves, the first of value 0.25, the second 0.75.
bool writeTwoPartExr(const QString& file, int w, int h)
{
    try {
        std::vector<Imf::Header> headers;
        for (const char* name : {"first", "second"}) {
            Imf::Header header(w, h);
            for (const char* c : {"R", "G", "B"})
                header.channels().insert(c, Imf::Channel(Imf::HALF));
            header.setName(name);
            header.setType(Imf::SCANLINEIMAGE);
            header.compression() = Imf::ZIP_COMPRESSION;
            headers.push_back(header);
        }
        Imf::MultiPartOutputFile out(QFile::encodeName(file).constData(), headers.data(), int(headers.size()));
        for (int part = 0; part < 2; ++part) {
            Imf::Array<half> samples(size_t(w) * size_t(h));
            for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
                samples[i] = half(part == 0 ? 0.25f : 0.75f);
            Imf::FrameBuffer frame;
            for (const char* c : {"R", "G", "B"})
                frame.insert(c, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(&samples[0]), sizeof(half),
                                           sizeof(half) * size_t(w)));
            Imf::OutputPart writer(out, part);
            writer.setFrameBuffer(frame);
            writer.writePixels(h);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// A GIF of w x h pixels, a colour table of two entries, its first image's
// LZW code size `codeSize` and data `lzw` (in sub-blocks).
QByteArray gifCoded(quint16 w, quint16 h, unsigned codeSize, const QByteArray& lzw)
{
    QByteArray f("GIF89a");
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    f += QByteArray("\x2C\x00\x00\x00\x00", 5);
    putLe(f, w, 2);
    putLe(f, h, 2);
    f += char(0) + char(codeSize);
    for (qsizetype at = 0; at < lzw.size(); at += 255) {
        const QByteArray block = lzw.mid(at, 255);
        f += char(block.size()) + block;
    }
    return f + QByteArray("\x00\x3B", 2);
}

} // namespace

// A multi-part OpenEXR file whose first header is whole and whose second
// runs past the end of the file (the image library's stream gave OpenEXR
// nothing past the end without failing, and its multi-part reader asked for
// more forever: the load never ended) is refused by the check, and the
// image library's reader, given it anyway, fails at the end of the file.
// Each in a child process with a time limit. The whole two-part file opens
// with its first part's picture.
TEST_F(LoaderTest, MultiPartOpenExrEndingInAHeaderIsRefusedAndItsReadEnds)
{
    const QString whole = path("two_parts.exr");
    ASSERT_TRUE(writeTwoPartExr(whole, 600, 520));
    const QByteArray bytes = readFile(whole);
    const QByteArray channels("channels\0chlist\0", 16);
    const qsizetype second = bytes.indexOf(channels, bytes.indexOf(channels) + 1);
    ASSERT_GT(second, 0);
    const QString cut = path("second_header_cut.exr");
    ASSERT_TRUE(writeFile(cut, bytes.left(second + 40)));

    const QByteArray cutPath = QFile::encodeName(cut);
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] { return !CLoadThread::SafeToLoad(cutPath, FIF_EXR); }))
        << "the check took the file or did not end";
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(30), [&] {
        FIBITMAP* b = CLoadThread::LoadFile(FIF_EXR, cutPath.constData(), 0);
        if (b)
            FreeImage_Unload(b);
        return b == nullptr;
    })) << "the image library's read did not end at the end of the file";
    EXPECT_TRUE(inChildWithin(std::chrono::seconds(60), [&] {
        const SLoadResult r = loadWithin(cut, std::chrono::seconds(50));
        return r.done && r.bitmap == nullptr;
    })) << "the load did not refuse the file";

    // Its offset tables cut off: damaged too.
    const QString tables = path("offset_tables_cut.exr");
    // The second header is the first's with a name one letter longer; an
    // empty header ends the list.
    const qsizetype headersEnd = second + (second - 8) + 1 + 1;
    ASSERT_EQ(bytes.mid(headersEnd - 2, 2), QByteArray("\0\0", 2));
    ASSERT_TRUE(writeFile(tables, bytes.left(headersEnd + 8)));
    EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(tables), FIF_EXR));

    EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(whole), FIF_EXR));
    const SLoadResult r = loadWithin(whole, std::chrono::seconds(60));
    ASSERT_TRUE(r.done);
    ASSERT_TRUE(r.bitmap);
    ASSERT_EQ(FreeImage_GetWidth(r.bitmap), 600u);
    ASSERT_EQ(FreeImage_GetHeight(r.bitmap), 520u);
    const FIRGBF* px = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(r.bitmap, 260)) + 300;
    EXPECT_FLOAT_EQ(px->red, 0.25f);
    EXPECT_FLOAT_EQ(px->blue, 0.25f);
    FreeImage_Unload(r.bitmap);
}

// A GIF's LZW code size outside 2..8 is no GIF's: such a file of 23000 x
// 23000 pixels with 130 KB of codes (above the floor; the code counter took
// such sizes for fine) took the image library 54-67 CPU seconds and 4-6 GB.
// Refused as damaged; valid GIFs of code sizes 2 and 8 open.
TEST_F(LoaderTest, GifCodeSizesOutsideTwoToEightAreDamaged)
{
    const QByteArray codes(130 * 1024, char(0x55));
    for (unsigned codeSize : {0u, 1u, 9u, 12u, 13u, 255u}) {
        SCOPED_TRACE(codeSize);
        const QString file = path(QString("code_size_%1.gif").arg(codeSize));
        ASSERT_TRUE(writeFile(file, gifCoded(23000, 23000, codeSize, codes)));
        EXPECT_FALSE(FrameHeaderLoadable(QFile::encodeName(file).constData(), FIF_GIF, 536870911ULL));
        EXPECT_FALSE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_GIF));
    }
    // The image library's encoder: a two-colour picture (code size 2) and
    // one of 256 colours (code size 8).
    for (unsigned bits : {1u, 8u}) {
        SCOPED_TRACE(bits);
        FIBITMAP* b = FreeImage_Allocate(600, 520, int(bits));
        ASSERT_TRUE(b);
        for (unsigned y = 0; y < 520; ++y) {
            BYTE* row = FreeImage_GetScanLine(b, int(y));
            for (unsigned i = 0; i < FreeImage_GetLine(b); ++i)
                row[i] = BYTE(y * 7 + i);
        }
        const QString file = path(QString("valid_%1.gif").arg(bits));
        ASSERT_TRUE(FreeImage_Save(FIF_GIF, b, QFile::encodeName(file).constData(), 0));
        FreeImage_Unload(b);
        // The code size: after the image descriptor and its colour table,
        // extensions skipped.
        const QByteArray gif = readFile(file);
        qsizetype at = 13 + ((uchar(gif[10]) & 0x80) ? 3 << ((uchar(gif[10]) & 7) + 1) : 0);
        while (at < gif.size() && uchar(gif[at]) == 0x21) { // its label, sub-blocks, an empty one
            for (at += 2; at < gif.size() && gif[at] != 0; at += 1 + uchar(gif[at])) {
            }
            ++at;
        }
        ASSERT_EQ(uchar(gif[at]), 0x2C);
        ASSERT_LT(at + 10, gif.size());
        const uchar flags = uchar(gif[at + 9]);
        at += 10 + ((flags & 0x80) ? 3 << ((flags & 7) + 1) : 0);
        ASSERT_EQ(uchar(gif[at]), bits == 1 ? 2 : 8) << "code size";
        EXPECT_TRUE(CLoadThread::SafeToLoad(QFile::encodeName(file), FIF_GIF));
        const SLoadResult r = loadWithin(file, std::chrono::seconds(60));
        ASSERT_TRUE(r.bitmap);
        EXPECT_EQ(FreeImage_GetWidth(r.bitmap), 600u);
        FreeImage_Unload(r.bitmap);
    }
}

// A PNM header is read as the image library reads it (it skips whatever is
// no digit before a number and takes any character for the end of one),
// and one that other readers read otherwise is damaged: with
// "P6\n23000!23000\n65535\n" and 1 KB the check read a height of 0 and let
// the file through, the image library read 23000 x 23000 (40-58 CPU seconds,
// up to 6.5 GB). Headers with comments and every kind of white space open.
TEST_F(LoaderTest, PnmHeadersAreReadAsTheImageLibraryReadsThem)
{
    const QByteArray kilobyte(1024, '\x40');
    const QByteArray raster(4 * 2 * 3, '\x40');
    const SDeclared cases[] = {
        {"bang.ppm", QByteArray("P6\n23000!23000\n65535\n") + kilobyte, false},
        {"bang_after_max.ppm", QByteArray("P6\n4 2\n255!") + raster, false},
        {"letter_before_width.ppm", QByteArray("P6\nx4 2\n255\n") + raster, false},
        {"hash_ends_number.ppm", QByteArray("P6\n4#5\n2\n255\n") + raster, false},
        {"comment_ends_at_cr.ppm", QByteArray("P6\n# x\r4 2\n255\n") + raster, false},
        {"space.ppm", QByteArray("P6\n23000 23000\n65535\n") + kilobyte, false},
        {"comments.ppm", QByteArray("P6\n# made by hand 123\n4 # four\n2\n255\n") + raster, true},
        {"white_space.ppm", QByteArray("P6\t4\r\n2\v\f255\r") + raster, true},
        {"crlf_comment.ppm", QByteArray("P6\r\n# x\r\n4 2\r\n255\n") + raster, true},
        {"text.pgm", QByteArray("P2\n# grey\n4 2\n255\n1 2 3 4\n5 6 7 8\n"), true},
    };
    for (const SDeclared& c : cases) {
        expectLoads(c, path(c.name));
        const QByteArray p = QFile::encodeName(path(c.name));
        EXPECT_EQ(CLoadThread::SafeToLoad(p, CLoadThread::ReadableFormat(p)), c.loads) << c.name;
    }
}

