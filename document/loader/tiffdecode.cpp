#include "document/loader/tiffdecode.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The mapped file as the TIFF library's client: read, seek and map.
struct SClient {
    const CMappedFile* f;
    uint64_t at = 0;
    unsigned long errors = 0;
};

tmsize_t readProc(thandle_t h, void* buffer, tmsize_t n)
{
    SClient& c = *static_cast<SClient*>(h);
    if (n < 0 || c.at >= c.f->size())
        return 0;
    const uint64_t take = std::min<uint64_t>(uint64_t(n), c.f->size() - c.at);
    std::memcpy(buffer, c.f->data() + c.at, size_t(take));
    c.at += take;
    return tmsize_t(take);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    SClient& c = *static_cast<SClient*>(h);
    const uint64_t base = whence == SEEK_CUR ? c.at : whence == SEEK_END ? c.f->size() : 0;
    c.at = base + offset;
    return c.at;
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t h) { return static_cast<SClient*>(h)->f->size(); }

int mapProc(thandle_t h, void** base, toff_t* size)
{
    SClient& c = *static_cast<SClient*>(h);
    *base = const_cast<unsigned char*>(c.f->data());
    *size = c.f->size();
    return c.f->size() > 0;
}

void unmapProc(thandle_t, void*, toff_t) {}

int countError(TIFF*, void* user, const char*, const char*, va_list)
{
    ++static_cast<SClient*>(user)->errors;
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most of a piece decoded, and the most the TIFF library may take at
// once for it (a codec's own buffer of a whole piece).
constexpr tmsize_t kScratch = 16 << 20;
constexpr tmsize_t kMaxAllocation = tmsize_t(1) << 30;

} // namespace

bool TiffEndPiecesDecode(const CMappedFile& f)
{
    if (f.size() < 8)
        return true;
    SClient client{&f};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    if (!options)
        return true;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), countError, &client);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, &client);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxAllocation);
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFClientOpenExt("file", "r", &client, readProc, writeProc, seekProc,
                                                                 closeProc, sizeProc, mapProc, unmapProc,
                                                                 options.get()),
                                               TIFFClose);
    if (!tif)
        return true;
    const bool tiled = TIFFIsTiled(tif.get());
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif.get()) : TIFFNumberOfStrips(tif.get());
    const uint64_t pieceSize = tiled ? TIFFTileSize64(tif.get()) : TIFFStripSize64(tif.get());
    uint32_t rows = 0, height = 0;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
    if (tiled) {
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &rows);
    } else if (TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &rows);
        rows = std::min(rows, height);
    }
    if (pieces == 0 || pieceSize == 0 || rows == 0)
        return true;
    // Whole rows of a piece (some codecs decode no part of a row), a
    // multiple of 16 (of every subsampling) where there are more; a JBIG
    // strip whole (its codec decodes no part of one).
    uint64_t scratchRows = rows;
    if (compression != COMPRESSION_JBIG && pieceSize > uint64_t(kScratch)) {
        scratchRows = std::max<uint64_t>(1, uint64_t(kScratch) / (pieceSize / rows + 1));
        if (scratchRows >= 16)
            scratchRows -= scratchRows % 16;
    }
    const uint64_t scratchBytes = scratchRows == rows ? pieceSize
                                  : tiled             ? TIFFVTileSize64(tif.get(), uint32_t(scratchRows))
                                                      : TIFFVStripSize64(tif.get(), uint32_t(scratchRows));
    if (scratchBytes == 0 || scratchBytes > uint64_t(kMaxAllocation))
        return true;
    const tmsize_t scratch = tmsize_t(scratchBytes);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[size_t(scratch)]);
    if (!buffer)
        return true;
    for (const uint32_t piece : {0u, pieces - 1}) {
        client.errors = 0;
        const tmsize_t decoded = tiled ? TIFFReadEncodedTile(tif.get(), piece, buffer.get(), scratch)
                                       : TIFFReadEncodedStrip(tif.get(), piece, buffer.get(), scratch);
        if (decoded < 0 || client.errors > 0)
            return false;
    }
    return true;
}
