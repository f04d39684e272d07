#include "document/loader/codingfloors.h"

#include "document/loader/declaredpicture.h"

// The floors of the codings (see SCodingFloor). Bits a row, most bytes a
// byte, slack; each with what decides it.
constexpr double kSlack = 65536.0;
constexpr SCodingFloor kCodingFloors[] = {
    // JPEG, Huffman-coded (baseline, extended, progressive): every 8 x 8
    // block of every component takes one bit at the least (its DC code), 64
    // samples a bit. The picture counted as the components' blocks.
    {FIF_JPEG, 0xC0, 0, 512, 0},
    {FIF_JPEG, 0xC1, 0, 512, 0},
    {FIF_JPEG, 0xC2, 0, 512, 0},
    // Arithmetic-coded: the coder codes a block of one colour in far less
    // than a bit (cjpeg's file of a flat 8000 x 8000 picture: 208 bytes,
    // four of them scan data; its 23000 x 23000 one is as long): no floor.
    {FIF_JPEG, 0xC9, 0, 0, 0},
    {FIF_JPEG, 0xCA, 0, 0, 0},
    // A thumbnail FreeImage decodes with the header, before the memory
    // check, whatever its coding: the Huffman floor (no camera codes one
    // arithmetically).
    {FIF_JPEG, kEmbeddedJpegCoding, 0, 512, 0},
    // PNG: deflate's greatest ratio, a 258-byte match in two bits: 1032.
    {FIF_PNG, 0, 0, 1032, kSlack},
    // GIF: LZW of codes up to 12 bits; with its table of 4096 strings full,
    // one code gives at most about 4094 pixels (a byte each): 4096 a byte.
    {FIF_GIF, 0, 0, 4096, kSlack},
    // PCX: a run of up to 63 bytes in two bytes, a run whose count is 0
    // one of 256 (the image library's reader counts down from 0): 128.
    // Its runs are walked besides (pcxLinesFilled in formatchecks.cpp).
    {FIF_PCX, 0, 0, 1, 0},
    {FIF_PCX, kRunLengthCoding, 0, 128, kSlack},
    // BMP, run-length coded: the codes may leave the rest of the picture
    // empty on purpose (an end-of-bitmap code): no more than 10,000 pixels
    // a byte of the file (RLE8 a byte a pixel, RLE4 half).
    {FIF_BMP, 1, 0, 10000, 0},
    {FIF_BMP, 2, 0, 5000, 0},
    // Radiance: four bytes a pixel flat; run-length coded, a 4-byte mark a
    // scanline and runs of up to 127 bytes of a channel in two bytes.
    {FIF_HDR, 0, 0, 1, 0},
    {FIF_HDR, kRunLengthCoding, 32, 63.5, 0},
    // SGI, run-length coded: a row's offset and length (eight bytes) in the
    // tables, a run of up to 127 bytes in two.
    {FIF_SGI, kRunLengthCoding, 64, 63.5, kSlack},
    // Sun raster, by the file's type, the picture as its rows: stored
    // (types 0, 1, 3) as they are; run-length coded (2), a run of up to 256
    // bytes in three.
    {FIF_RAS, 0, 0, 1, kSlack},
    {FIF_RAS, 1, 0, 1, kSlack},
    {FIF_RAS, 2, 0, 85.4, kSlack},
    {FIF_RAS, 3, 0, 1, kSlack},
    // WBMP: rows of a bit a pixel as they are.
    {FIF_WBMP, 0, 0, 1, kSlack},
    // Text PBM, PGM, PPM, the picture as its samples: PBM a character a
    // pixel, PGM and PPM a digit and a separator a sample.
    {FIF_PBM, 0, 0, 1, kSlack},
    {FIF_PGM, 0, 0, 0.5, kSlack},
    {FIF_PPM, 0, 0, 0.5, kSlack},
    // TGA stored (colour-mapped, true-colour, grey): the pixels as they are.
    {FIF_TARGA, 1, 0, 1, kSlack},
    {FIF_TARGA, 2, 0, 1, kSlack},
    {FIF_TARGA, 3, 0, 1, kSlack},
    // IFF stored rows (its run-length coded ones are walked).
    {FIF_IFF, 0, 0, 1, kSlack},
    // Dr. Halo CUT: every line its length word and its end (three bytes),
    // a run of up to 127 pixels in two bytes.
    {FIF_CUT, kRunLengthCoding, 24, 63.5, kSlack},
    // DDS: DXT1's four bits a pixel decode into 32: 8.
    {FIF_DDS, 0, 0, 8, kSlack},
    // TIFF, by its Compression. The picture counted as its pieces' rows of
    // the declared samples.
    {FIF_TIFF, 1, 0, 1, 0},
    // CCITT modified Huffman: rows byte-aligned (RLEW: word-aligned), a
    // run of 2560 pixels in 12 bits.
    {FIF_TIFF, 2, 8, 214, kSlack},
    {FIF_TIFF, 32771, 16, 214, kSlack},
    // CCITT Group 3 and 4: a row like the one above takes one bit (its
    // vertical code), whatever its width.
    {FIF_TIFF, 3, 1, 0, kSlack},
    {FIF_TIFF, 4, 1, 0, kSlack},
    // LZW: about 1703 (a run whose every code is a byte longer than the one
    // before, up to the TIFF library's table of 5119 codes); 2048 here.
    {FIF_TIFF, 5, 0, 2048, kSlack},
    // JPEG (old and new): one bit a block, 4:2:0 YCbCr decoded to RGB (six
    // blocks for 16 x 16 pixels of three samples), 12-bit samples in two
    // bytes: 2048.
    {FIF_TIFF, 6, 0, 2048, kSlack},
    {FIF_TIFF, 7, 0, 2048, kSlack},
    // Deflate: 1032, as PNG.
    {FIF_TIFF, 8, 0, 1032, kSlack},
    {FIF_TIFF, 32946, 0, 1032, kSlack},
    // NeXT: 2-bit pixels, a run of up to 63 of them a byte.
    {FIF_TIFF, 32766, 0, 16, kSlack},
    // PackBits: 128 bytes from two.
    {FIF_TIFF, 32773, 0, 64, kSlack},
    // ThunderScan: 4-bit pixels, a run of up to 63 of them a byte.
    {FIF_TIFF, 32809, 0, 32, kSlack},
    // PixarLog: deflate of 16-bit samples, given as floats at most: 2064.
    {FIF_TIFF, 32909, 0, 2064, kSlack},
    // JBIG: an arithmetic coder, which codes a flat picture in next to
    // nothing (tiffcp's 8000 x 8000 picture of one colour in one strip of
    // 146 bytes: 54,800 bytes of the picture a byte): no floor. Filler is
    // found by decoding (TiffPiecesDecode); the memory check decides.
    {FIF_TIFF, 34661, 0, 0, 0},
    // SGILog: runs of up to 129 bytes of a byte plane in two, three 16-bit
    // samples declared for four bytes coded: 130. SGILog24: three bytes a
    // pixel, not run-length coded.
    {FIF_TIFF, 34676, 0, 130, kSlack},
    {FIF_TIFF, 34677, 0, 4, kSlack},
    // LERC: a tile of one value in its header's few dozen bytes, and a blob
    // in a Zstandard stream gains Zstandard's ratio on top of its own (the
    // TIFF library's 8448 x 8448 strip of a smooth gradient: 378 bytes, some
    // 190,000 bytes of the picture a byte): no floor. Every piece is proven
    // by decoding or by its blob's checksum (TiffPiecesDecode); the memory
    // check decides.
    {FIF_TIFF, 34887, 0, 0, 0},
    // LZMA: xz codes a gigabyte of zeros in some 150 KB (7000); 16384.
    {FIF_TIFF, 34925, 0, 16384, kSlack},
    // Zstandard: a block of 128 KB of one byte value in four bytes: 32768.
    {FIF_TIFF, 50000, 0, 32768, kSlack},
    // WebP: lossless of one colour costs next to nothing a pixel, but in
    // a TIFF file it codes pieces of at most 16383 x 16383 pixels, each a
    // stream of its own; a 256 x 256 RGBA tile takes some 30 bytes: 32768.
    {FIF_TIFF, 50001, 0, 32768, kSlack},
    // JPEG 2000, by tiles: every tile takes a tile-part of its own, at the
    // least its start-of-tile and start-of-data markers (14 bytes). Within a
    // tile no floor: the arithmetic coder codes a flat picture in next to
    // nothing (opj_compress's 8000 x 8000 picture of one colour in 219 bytes
    // with 13 resolutions): the memory check decides.
    {FIF_J2K, kJpeg2000Coding, 112, 0, 0},
    // WebP lossy, by 16 x 16 macroblocks: a key frame codes each one's
    // modes with fixed probabilities, two bits at the least (cwebp's best of
    // a flat 8000 x 8000 picture: 3.6 bits a macroblock); one here.
    {FIF_WEBP, kWebpLossyCoding, 1, 0, 0},
    // WebP lossless: a Huffman code of one symbol takes no bit a pixel
    // (cwebp -z 0 writes a flat 8000 x 8000 picture in 38 bytes): the memory
    // check decides.
    {FIF_WEBP, kWebpLosslessCoding, 0, 0, 0},
    // OpenEXR, by compression, the picture as its channels' samples; every
    // chunk (of lines or a tile) takes its offset, place and length: 16
    // bytes at the least. Uncompressed: the samples.
    {FIF_EXR, 0, 128, 1, 0},
    // RLE: runs of up to 127 bytes in two.
    {FIF_EXR, 1, 128, 63.5, kSlack},
    // ZIPS, ZIP: deflate's 1032 (the library writes a chunk that does not
    // shrink as it is).
    {FIF_EXR, 2, 128, 1032, kSlack},
    {FIF_EXR, 3, 128, 1032, kSlack},
    // PIZ: Huffman codes of at least a bit, a run of up to 256 values (512
    // bytes) in a code and a byte: 455 (the library's flat pictures: 241).
    {FIF_EXR, 4, 128, 512, kSlack},
    // PXR24: deflate of floats cut to 24 bits: 1032 x 4 / 3.
    {FIF_EXR, 5, 128, 1376, kSlack},
    // B44: 16 half samples (32 bytes) in 14; B44A a flat block in 3.
    {FIF_EXR, 6, 128, 2.3, kSlack},
    {FIF_EXR, 7, 128, 10.7, kSlack},
    // DWAA, DWAB: a block of 64 half samples (128 bytes) leaves its DC
    // value and an end-of-block code (2 bytes each) to deflate: 128 x 1032 /
    // 2 = 66048 (the library's flat pictures: 9973 and 18049).
    {FIF_EXR, 8, 128, 66048, kSlack},
    {FIF_EXR, 9, 128, 66048, kSlack},
    // DNG, by the main image's compression, the picture as its samples at a
    // bit each: uncompressed at least a byte a sample (8 bits); lossless
    // JPEG a Huffman code of at least a bit; lossy JPEG a bit a block of 64;
    // deflate 1032 samples of a byte a byte. A coding not named here takes
    // the unlisted one's bit a sample, as every camera's own coding does
    // (Huffman, Golomb or packed bits).
    {FIF_RAW, 1, 0, 0.125, kSlack},
    {FIF_RAW, 7, 0, 1, kSlack},
    {FIF_RAW, 34892, 0, 64, kSlack},
    {FIF_RAW, 8, 0, 129, kSlack},
};

// A coding the table does not name: taken to give no more than it takes.
constexpr SCodingFloor kUnlistedCoding = {FIF_UNKNOWN, 0, 0, 1, kSlack};

SCodingFloor CodingFloor(FREE_IMAGE_FORMAT fif, unsigned coding)
{
    for (const SCodingFloor& c : kCodingFloors)
        if (c.fif == fif && c.coding == coding)
            return c;
    SCodingFloor unlisted = kUnlistedCoding;
    unlisted.fif = fif;
    unlisted.coding = coding;
    return unlisted;
}

bool CodingHoldsPicture(FREE_IMAGE_FORMAT fif, unsigned coding, double rows, double pictureBytes, double codedBytes)
{
    const SCodingFloor c = CodingFloor(fif, coding);
    if (codedBytes * 8.0 < rows * c.leastBitsPerRow)
        return false;
    return c.mostBytesPerByte == 0.0 || pictureBytes <= codedBytes * c.mostBytesPerByte + c.slack;
}
