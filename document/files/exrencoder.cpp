/*
 * Writes a float RGB bitmap as an uncompressed half-float OpenEXR file through the image library's
 * I/O callbacks. WriteRgbf first converts the whole picture to interleaved half floats, top row
 * first, in row bands run on the engine's own threads. It then describes that buffer to OpenEXR as
 * three channel slices and writes it through an output file built on CFreeImageStream. Any
 * exception from either stage becomes a false return.
 */
#include "document/files/exrencoder.h"

#include "engine/core/ownthreads.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#include <Iex.h>
#include <half.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace ExrEncoder {

namespace {

// OpenEXR's output on the image library's I/O; a short write or failed
// seek throws, as OpenEXR's own streams do.
class CFreeImageStream : public Imf::OStream {
public:
    CFreeImageStream(FreeImageIO& io, fi_handle handle) : Imf::OStream(""), m_Io(io), m_Handle(handle) {}

    // A request of zero or fewer bytes writes nothing; any other short count throws, and WriteRgbf
    // turns that into false.
    void write(const char c[], int n) override
    {
        if (n > 0 && m_Io.write_proc(const_cast<char*>(c), 1, unsigned(n), m_Handle) != unsigned(n))
            throw Iex::IoExc("short write");
    }
    uint64_t tellp() override { return uint64_t(m_Io.tell_proc(m_Handle)); }
    void seekp(uint64_t pos) override
    {
        if (m_Io.seek_proc(m_Handle, long(pos), SEEK_SET) != 0)
            throw Iex::IoExc("failed seek");
    }

private:
    FreeImageIO& m_Io;
    fi_handle m_Handle;
};

} // namespace

bool Encodes(FIBITMAP* dib, int flags)
{
    return dib && flags == EXR_NONE && FreeImage_GetImageType(dib) == FIT_RGBF && FreeImage_HasPixels(dib) &&
           FreeImage_GetWidth(dib) > 0 && FreeImage_GetHeight(dib) > 0 && !FreeImage_GetThumbnail(dib);
}

bool WriteRgbf(FIBITMAP* dib, FreeImageIO& io, fi_handle handle, int threads)
{
    if (!Encodes(dib, EXR_NONE))
        return false;
    try {
        const int width = int(FreeImage_GetWidth(dib));
        const int height = int(FreeImage_GetHeight(dib));
        const size_t samples = 3 * size_t(width);
        // The half floats of the picture, top row first, made in row bands
        // on `threads` threads (OpenEXR takes the file's own sample type
        // only).
        std::unique_ptr<half[]> halves(new (std::nothrow) half[samples * size_t(height)]);
        if (!halves)
            return false;
        auto convert = [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const auto* row = reinterpret_cast<const float*>(FreeImage_GetScanLine(dib, height - 1 - y));
                half* out = halves.get() + size_t(y) * samples;
                for (size_t i = 0; i < samples; ++i)
                    out[i] = half(row[i]);
            }
        };
        // At least one band and never more bands than rows, so no band is empty; a threads value
        // of 0 or less gives one band.
        const int bands = std::max(1, std::min(threads, height));
        // Bands split the rows by integer division: height 10 on 4 threads starts bands at rows 0,
        // 2, 5 and 7, and the last ends at 10.
        auto bandStart = [&](int b) { return int(int64_t(height) * b / bands); };
        MP_ForEachPieceOnOwnThreads(size_t(bands), bands,
                                    [&](size_t b) { convert(bandStart(int(b)), bandStart(int(b) + 1)); });

        const Imath::Box2i window(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
        Imf::Header header(window, window, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y, Imf::NO_COMPRESSION);
        static const char* const kChannels[3] = {"R", "G", "B"};
        for (const char* name : kChannels)
            header.channels().insert(name, Imf::Channel(Imf::HALF));
        Imf::FrameBuffer frame;
        // Each channel's slice starts c halves into the interleaved buffer. A pixel is 3 halves (6
        // bytes) on, and a row is samples halves on: for width 4 that is 24 bytes.
        for (int c = 0; c < 3; ++c)
            frame.insert(kChannels[c], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.get() + c),
                                                  3 * sizeof(half), samples * sizeof(half)));
        CFreeImageStream stream(io, handle);
        Imf::OutputFile file(stream, header, Imf::globalThreadCount());
        file.setFrameBuffer(frame);
        // The frame buffer holds every row, so one call writes the whole picture.
        file.writePixels(height);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ExrEncoder
