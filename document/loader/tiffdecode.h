#pragma once
// A TIFF file's data walked before FreeImage takes the picture's memory:
// every piece of its first page decoded by the TIFF library (the one
// FreeImage reads TIFF files with) or its coding's own into bounded scratch
// buffers.

#include "document/loader/mappedfile.h"

#include <cstdint>
#include <functional>

struct tiff;
enum class EJpegScans;

// The file opened by the TIFF library on its mapped bytes (every thread that
// decodes pieces opens its own), its errors counted and its warnings
// ignored; no allocation of the library larger than a gigabyte.
class CTiffHandle {
public:
    struct SClient {
        const CMappedFile* f;
        uint64_t at = 0;
        unsigned long errors = 0;
    };
    // The directory at `dir` made the current one (0: the first page's);
    // get() null where the library does not open it.
    CTiffHandle(const CMappedFile& f, uint64_t dir);
    ~CTiffHandle();
    CTiffHandle(const CTiffHandle&) = delete;
    CTiffHandle& operator=(const CTiffHandle&) = delete;
    tiff* get() const { return m_tif; }
    unsigned long& errors() { return m_client.errors; }

private:
    SClient m_client;
    tiff* m_tif = nullptr;
};

// Whether every strip or tile of the file's first page decodes without an
// error, each in turn within scratch buffers of at most kTiffWalkScratch
// bytes, on a few threads whose buffers together stay within that size
// where the pieces allow, stopping at the first piece that fails. Most
// pieces are decoded by the TIFF library (a strip larger than the scratch
// row by row; another tile larger than that shown to it as a strip and read
// row by row, except ThunderScan ones). The coding's own library decodes
// through the scratch: deflate, Zstandard (straight into the scratch where
// the piece fits), LZMA, PackBits and JPEG tiles larger than it, every
// PixarLog piece, every Zstandard and LZMA piece of the first bit first,
// and JPEG pieces of many scans whose coefficients would pass half the
// scratch (only which coefficients are not zero kept, compactly, scan by
// scan; Huffman-coded scans walked by the walk's own decoder, an
// end-of-band run over empty blocks passed whole), their frames held to the
// file's fields as the TIFF library's codec holds them. Zstandard pieces
// larger than the scratch are proven block by block over a small ring of
// memory; they and LZMA pieces larger than it are walked one at a time.
// Old-style JPEG pieces are decoded by libjpeg, their rows skipped (samples
// in planes of their own a frame a plane; chroma subsampled in planes of
// its own, which the TIFF library's codec does not decode, fails). A file
// whose compressed data are filler (zeros, a repeated byte) anywhere, or
// end before the pieces do, fails; FreeImage would take the whole picture
// first (3.3 GB for a 50 KB Zstandard file of 23000 x 23000 pixels at its
// coding's floor) and decode nothing into it, or keep the filler's rows.
// Pieces of the codings whose codec decodes a whole piece into a buffer of
// its own (WebP, JBIG, LERC) are judged by their coded bytes first: a
// lossless WebP piece walked code by code without its pixels, a lossy one
// larger than the scratch decoded into its last rows, a JBIG piece of one
// layer decoded line by line, a LERC blob larger than the scratch proven by
// its checksum. LZW pieces (of the first bit first) are proven by their
// codes, followed as the TIFF library's decoder follows them without
// writing the bytes they give; the library decodes a piece the codes fail,
// and its verdict stands. True for a file the TIFF library does not open
// (FreeImage refuses it itself) and for a page of no pieces. The page is
// the directory at offset `dir` where it is given (a thumbnail's, which
// FreeImage decodes with the first page, the header load too).
bool TiffPiecesDecode(const CMappedFile& f, uint64_t dir = 0);

// The walk's judgement of JPEG piece `piece` of the page open on `tif` by
// its coded bytes, ahead of the TIFF library's decode (see TiffPiecesDecode):
// a stream of many scans whose coefficients would pass half the walk's
// scratch decoded by the walk's own within `scratch` (of `room` bytes, a
// scanline at least), Fail where it is not the frame its tags declare or
// libjpeg finds it corrupt or ending early; Unread where it is left to the
// library's codec.
EJpegScans TiffJpegPieceScans(const CMappedFile& f, tiff* tif, uint32_t piece, unsigned char* scratch,
                              uint64_t room);

// Whether the coded bytes of piece `piece` of the page open on `tif`, of a
// coding whose codec decodes a whole piece into a buffer of its own (WebP,
// JBIG, LERC), lie in the file and declare the piece's pixels, as the walk
// judges them before any decode (see TiffPiecesDecode): a WebP file of one
// image of the piece's size, a JBIG header of its width and height, a LERC
// blob. (True for a piece of any other coding that lies in the file.)
bool TiffPieceDeclaresItsPixels(const CMappedFile& f, tiff* tif, uint32_t piece);

// A directory's fields as the TIFF library reads them (its defaults where
// the file gives none; the first of a tag given twice; every integer type
// it takes).
struct STiffLibraryFields {
    uint32_t width = 0, height = 0, tileWidth = 0, tileHeight = 0;
    uint16_t bits = 1, samples = 1, planar = 1, compression = 1, photometric = 0;
    bool tiled = false;
};

// The fields of the directory at `dir` (0: the first page's) as the TIFF
// library reads them into `out`, from the directory's entries of those
// fields alone (each as the file gives it); false where it does not open
// them.
bool TiffLibraryFields(const CMappedFile& f, uint64_t dir, STiffLibraryFields& out);

// The directory at `dir` (0: the first page's) as the TIFF library reads
// it from the entries of the fields TiffLibraryFields reads alone (with
// `layoutFields`, the predictor's, extra samples' and sample format's too),
// given to `read` (not mapped, its errors and warnings ignored); false
// where the library does not open it. (The library reads every entry's
// values: thousands of unknown tags cost a good part of a second a read.)
bool ReadTiffDirectoryAlone(const CMappedFile& f, uint64_t dir, bool layoutFields,
                            const std::function<void(tiff*)>& read);

// The most a piece's decode takes at once in the walk.
constexpr unsigned long long kTiffWalkScratch = 64ull << 20;
