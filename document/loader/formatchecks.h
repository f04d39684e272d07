#pragma once
// Cheap checks of image files before FreeImage reads them: what FreeImage's
// readers of some formats would follow unchecked (a crash, gigabytes taken
// for a file of a few bytes) is found from the file's own structure. Each
// check is true for a file it cannot read (FreeImage refuses that itself).

#include "document/loader/codingfloors.h"

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A camera file's coding the loader does not classify (the file is no DNG):
// not in the table, the unlisted coding's floor, its samples counted at a
// bit each (every camera's own coding takes a bit a sample at the least).
constexpr unsigned kUnclassifiedRawCoding = 0;

// Whether a camera file that the RAW reader's header gives a sensor of
// width x height holds its samples at the floor of their coding: a DNG
// file by its main image's compression (see FrameHeaderLoadable); a file
// whose sensor the camera library reads in a coding it reads on past the
// file's end (Panasonic's, Nikon's, Olympus' and Pentax' own, Kodak's 262,
// Sony's first) by the fewest bits a sample of that coding takes, against
// the whole file, the decoder and the sensor's sides as the camera library
// itself reads them from the header; Pentax', Nikon's and Olympus' streams
// then walked code by code (camerawalks.h), refused where they end before
// their samples; a Fuji compressed sensor whose strips the camera library
// would run out of (fujicompressed.h), or a lossless JPEG sensor whose
// strip starts no stream, refused; any other by the unclassified coding's
// against the whole file.
bool RawFileHoldsSensor(const char* path, unsigned width, unsigned height);

// Whether FreeImage's RAW reader may be given the file. It hands a RAW
// file's embedded JPEG preview to its JPEG reader on every load (the header
// load and the full decode too: it takes the metadata from it), so every
// such JPEG must pass JpegBytesSafeForFreeImage. They are found through the
// file's TIFF structure (the directories reached from the first: the chain,
// sub-directories and the EXIF directory): the JPEGs that a strip, a tile, a
// JPEG thumbnail (offset and length) or a tag's own value start with. In a
// RAF file, the JPEG its header points to. A thumbnail in a directory without
// a compression tag is read as a bitmap into a buffer of the directory's
// image size whatever its length: it must not be longer than the image's
// samples. True for a file of another layout.
bool RawPreviewsSafeForFreeImage(const char* path, unsigned long long maxPixels);

// Whether FreeImage may be given a file of one of the formats it reads
// without a header-only load, or whose reader misreads what its header load
// passes, as far as the file's own structure tells: false for
// - a declared frame of more than maxPixels pixels (DDS, Sun raster, IFF,
//   MNG and JNG, WBMP, XBM, JPEG 2000, WebP, OpenEXR, DNG;
//   FreeImage allocates it first);
// - a Sun raster image wider or taller than 65,535 pixels (FreeImage's
//   reader crashes on the one and never ends on the other), or of more than
//   8 bits a pixel with an RGB colour map (a crash);
// - an IFF file whose chunks run past the end of the file before its image
//   data (FreeImage's reader never ends);
// - an MNG or JNG chunk longer than the whole file (FreeImage allocates its
//   length), a file ending before or inside a chunk header (FreeImage goes
//   on with a length it never read), or JPEG data in one that
//   JpegBytesSafeForFreeImage refuses (FreeImage hands it to its JPEG
//   reader);
// - a WBMP header with extension headers (no type-0 file has them), an XBM
//   file with fewer values after its declaration's line than its size needs
//   (FreeImage's readers never end);
// - a run-length coded TGA file whose identification field and colour map
//   end past the end of the file (FreeImage's reader crashes), whose packets
//   run past the image's last pixel (it writes past its bitmap) or end
//   before the image does, or whose data are too short for the cache it
//   reads them through (it reads on, from that cache, for seconds);
// - an ICO file whose first icon is a bitmap of a bit count FreeImage has
//   no bitmap for, of a negative width or height, or whose directory or
//   bitmap header the file does not hold (it reads rows longer than its
//   bitmap's into it), or whose colour table and rows it does not hold
//   (FreeImage allocates the declared size first); an ICO file shorter than
//   its header and one directory entry, a Koala file shorter than its
//   picture (FreeImage reads the rest from memory it never wrote);
// - a Radiance HDR size line of a negative width (FreeImage reads rows far
//   past its bitmap), or scanlines FreeImage's reader fails (walked as it
//   reads them: a mark of another width, a run or copy past its channel's
//   end, data that end before the last scanline);
// - a TIFF file whose first page FreeImage's strip readers stop on an
//   assertion for (planes of samples of less than a byte, more than four
//   1-bit samples a pixel) or writes past its bitmap for (four or more 4-bit
//   palette indices a pixel, LogLuv data of other than three samples);
// - a Dr. Halo CUT file with more line ends than rows before its pixels
//   are all there, an IFF PBM file whose run-length packets run past the
//   bitmap (FreeImage writes below or past its bitmap), a packed IFF PBM or
//   ILBM image that ends before its rows do (FreeImage reads on after the
//   end a byte at a time, forever after a no-op count);
// - an uncompressed SGI file that ends before the data its header declares
//   (FreeImage reads on, a byte at a time, for the whole image), a run
//   length coded one of a byte a sample whose offset table or rows, read
//   as FreeImage reads them, run past the end of the file;
// - a PBM, PGM or PPM header number beyond 31 bits (FreeImage wraps it and
//   writes past its bitmap), or a header other readers read otherwise than
//   FreeImage (a separator that is neither white space nor a comment), a binary PBM, PGM or PPM file that ends before
//   the raster its header declares (FreeImage reads it without a word, the
//   missing rows black), PCX scan lines too short for the width
//   (FreeImage reads past them), a run-length coded PCX file whose runs
//   fill fewer than three quarters of its scan lines (FreeImage opens it
//   with the rest black);
// - a PFM width or height with a sign or beyond 31 bits (FreeImage skips
//   the one and wraps the other), or a PFM file that ends before its raster;
// - a Macintosh PICT file that FreeImage's reader would write or read
//   outside its buffers on, or never finish (see PictBytesLoadable);
// - a TIFF file whose tiles (of the first page or its thumbnail) decode,
//   together, to more than the walk's scratch and four times the picture
//   (the TIFF library decodes a tile whole, outside the picture too, into
//   a buffer of its size: tiles no larger than the picture stay below);
// - a TIFF file whose strips or tiles (of the first page and its
//   thumbnail) reach past the end of the file by the byte counts it
//   declares, or, uncompressed, are missing, too short for the rows of
//   the picture or share their bytes (FreeImage takes the whole picture
//   first and leaves empty what the file lacks: half a gigabyte for a file
//   of 120 bytes);
// - an uncompressed BMP file that ends before its rows do (the same); a
//   run-length coded BMP file whose codes FreeImage's reader fails, walked
//   as it reads them (RLE8: a file ending before its end-of-bitmap code, a
//   row or move below the last row, a run right of a row's end, pixels as
//   they are past it; RLE4: a file ending before the picture or its end
//   code), or below its coding's floor (CodingHoldsPicture);
// - files below their coding's floor (CodingHoldsPicture) for the picture
//   they declare: a Radiance HDR file, a PNG file (its image data), a TIFF
//   file of any compression (its pieces, bytes they share counted once;
//   YCbCr rows at their least subsampling), a GIF file (the LZW data of its
//   first image), a PCX file, an SGI file, a DDS file, a JPEG 2000 file
//   (its tiles), a WebP file (its first image's bitstream),
//   an OpenEXR file (its chunks after the first header), a DNG file (its
//   main image's pieces; see ReadDeclaredPicture), a text PBM, PGM or PPM
//   file (its samples), a Sun raster file (its rows, stored or run-length
//   coded), an MNG file (its first PNG image's data), a WBMP file (its
//   rows); a GIF file whose LZW codes give fewer than three quarters of
//   its first image's pixels (counted without writing them), or whose LZW
//   code size is outside 2..8, a compressed TIFF file one of whose pieces
//   (of its first page or thumbnail) the TIFF library does not decode
//   (TiffPiecesDecode), an OpenEXR file
//   one of whose chunks OpenEXR does not decode (ExrChunksDecode), a WebP
//   file of one picture or an animation whose (first) picture libwebp's
//   decode fails (walked before the picture is taken: a lossy one decoded
//   into its last rows, its alpha plane walked where it is larger than the
//   scratch, a lossless one followed code by code), a camera file whose
//   lossless JPEG sensor stream (CR2) ends or fails before its samples, a
//   PNG image (a PNG file's, an
//   ICO or MNG file's first) whose data libpng does not read whole (its
//   IDAT chunks inflated through a window: a CRC wrong, a stream damaged,
//   ended or cut before the rows, another chunk between them); JPEG
//   files are
//   checked so by JpegSafeForFreeImage (see JpegScansHoldFrame); a TIFF
//   directory whose strip or tile offsets or byte counts lie outside the
//   file (the TIFF library reads them only after it took the picture); a
//   JPEG 2000 code stream with a tile-part cut by its end or a tile
//   without one;
// - an XPM file whose colour or pixel rows are shorter than its header
//   declares (FreeImage reads each row's declared length, past the row's
//   end into its heap), or that ends before them.
// True for every other format, and for a file FreeImage refuses itself.
bool FrameHeaderLoadable(const char* path, FREE_IMAGE_FORMAT fif, unsigned long long maxPixels);

// FrameHeaderLoadable for an OpenEXR file, giving in `deepSamples` the
// samples of its first part of deep lines as its chunks' tables count them
// (0 for a flat part, or where the chunks were left to OpenEXR's own read).
bool ExrFrameLoadable(const char* path, unsigned long long maxPixels, uint64_t& deepSamples);

// FrameHeaderLoadable for a TIFF file without the walk of its first page's
// pieces: for a load that decodes none of them (a header-only load), or
// whose pieces were walked just before (see CLoadThread::LoadFile). The
// thumbnail's pieces (FreeImage decodes them on a header load too) are
// walked where `walkThumbnails`.
bool TiffStructureLoadable(const char* path, unsigned long long maxPixels, bool walkThumbnails);

// Whether FreeImage's PICT reader may be given a file of these bytes,
// walked as the reader walks it: its opcodes up to the first bitmap, the
// bitmap's header and its packed rows. False for
// - a file without the version opcode after its 512-byte header and frame
//   (only zeros there, or an empty file, keep the reader reading forever),
//   of a version other than 1 or 2, or without a bitmap before its end
//   opcode;
// - an opcode that runs past the end of the file or skips backwards (a
//   clip region shorter than its length field, a negative 32-bit length:
//   the reader goes round in a loop);
// - a colour table of more than 256 entries or with an entry's index
//   beyond its count (the reader writes past its table on its stack), or,
//   for a picture of up to 8 bits a pixel, without an entry for one of the
//   indices below its count (that colour of the palette comes from the
//   reader's stack);
// - bounds of no width or height, a pixel size other than 1, 2, 4, 8, 16
//   or 32 (the reader gives up), bounds of more than maxPixels pixels (it
//   allocates them first);
// - a row that unpacks to more than the bitmap's row (the reader writes on
//   past it): 1, 2 and 4 bits a pixel are expanded to a byte each, whole
//   bytes at a time, and a row the reader takes as not packed (row bytes
//   below 8) as the width's count of bytes; at 32 bits a pixel, a row that
//   unpacks to more than the reader's row buffer (the row bytes as 16
//   bits), or row bytes too few for the width's 3 or 4 planes (the reader
//   reads past its buffer), or whose planes would be read from bytes of the
//   reader's row buffer that neither the row nor one before it wrote (a
//   first row unpacking short: pixels of uninitialised memory);
// - QuickTime data whose JPEG start is not found within the opcode's length
//   inside the file (the reader looks for it forever), or whose JPEG
//   JpegBytesSafeForFreeImage refuses.
// Rows cut by the end of the file are taken as the reader takes them.
bool PictBytesLoadable(const unsigned char* data, size_t size, unsigned long long maxPixels);

// A run-length coded BMP file (RLE8, RLE4) whose last row ends with an
// end-of-line code right before its end-of-bitmap code (ImageMagick writes
// its files so): FreeImage's reader takes that code for a row past its
// bitmap and refuses the file, which ImageMagick, Pillow and the browsers
// read whole. `bytes` receives the file's bytes with that code made the end
// of the bitmap; false (and `bytes` untouched) for every other file.
bool RleBitmapLastRowEndAsOtherReaders(const char* path, std::vector<unsigned char>& bytes);

// What FreeImage's GIF reader reads of a GIF file for its first image, the
// one it decodes. It walks every block of the file as it opens it (a seek
// and a read a sub-block), keeps every comment of it as a tag of its own
// and every application extension's loop count: a file of a small picture
// and millions of empty extensions or frames kept it busy for seconds and
// took hundreds of megabytes; and its decoder resets its table at every
// clear code (millions in a row: seconds). Refused where its walk refuses
// the file (a file that ends before its trailer, inside a block or its
// sub-blocks, a byte that starts no block) or the file holds no image.
// FirstImage where the file holds more than 64 KiB beside its first image,
// or runs of clear codes: `bytes` receives that image alone as a file of
// its own (the header and global colour table, the graphic control
// extension before the image as the reader reads it, the image's
// descriptor, local colour table and data, the trailer; clear codes that
// only repeat the one before them left out), which it decodes to the same
// picture. AsItIs (`bytes` untouched) for every other file, and one without
// a GIF signature.
enum class EGifRead { AsItIs, FirstImage, Refused };
EGifRead GifFirstImageAlone(const char* path, std::vector<unsigned char>& bytes);

// What FreeImage's JPEG reader may be given of a JPEG file. Damaged when
// its header load alone would take memory for more than maxPixels pixels,
// read far outside the file's metadata or crash, or decode a picture the
// file cannot hold (JpegScansHoldFrame): a frame header declaring more than
// maxPixels pixels (a progressive image's coefficients: gigabytes from a
// few bytes); an EXIF block (an APP1 "Exif" segment) whose first
// directory's entry count runs past the block, or whose thumbnail's offset
// plus length overflows 32 bits (FreeImage follows both unchecked); IPTC
// records (APP13) whose record version is not two bytes long (FreeImage
// keeps a tag without a value and copies it). These markers are found by
// their bytes anywhere in the file outside its thumbnails (libjpeg takes a
// marker wherever it meets one). A thumbnail FreeImage decodes with the
// header (an EXIF thumbnail, a JFXX one) is checked as a stream of its own
// bytes (JpegBytesSafeForFreeImage); one that does not pass is left out
// (ThumbnailsLeftOut): *withoutThumbnails, when given, receives the file's
// bytes with the pointers to it cleared, for FreeImage to read instead of
// the file (the photograph itself is sound). Safe for a file without such
// markers, or one that cannot be opened (FreeImage refuses it itself).
enum class EJpegCheck { Safe, ThumbnailsLeftOut, Damaged };
EJpegCheck CheckJpegFile(const char* path, unsigned long long maxPixels,
                         std::vector<unsigned char>* withoutThumbnails = nullptr);

// Whether FreeImage's JPEG reader can be given the file, read as
// CLoadThread::LoadFile reads it: CheckJpegFile does not find it damaged.
bool JpegSafeForFreeImage(const char* path, unsigned long long maxPixels);

// The same for the JPEG stream of `size` bytes at `data` (a thumbnail held in
// another file's metadata, which FreeImage decodes as a JPEG file, before the
// memory check: held to kEmbeddedJpegCoding's floor), its own thumbnails
// included.
bool JpegBytesSafeForFreeImage(const unsigned char* data, size_t size, unsigned long long maxPixels);

// Whether the JPEG stream of `size` bytes at `data` can hold the picture its
// frame declares: its scans' coded data (the segments walked from the start
// of the stream as libjpeg walks them, each scan's data up to the next
// marker that is no restart marker) must meet the floor of the frame's
// coding (CodingHoldsPicture, the picture counted as the components' 8 x 8
// blocks): one bit a block for a Huffman-coded file, progressive ones too
// (a progressive file's AC scans may code thousands of blocks in a few
// bits, its DC scans never); none for an arithmetic-coded one. True for a
// stream without a frame header, which libjpeg refuses itself.
bool JpegScansHoldFrame(const unsigned char* data, size_t size);

// Whether FreeImage's EXIF reader keeps inside the TIFF structure (an EXIF
// block without the "Exif" signature) of `length` bytes at `tiff`: the check
// JpegSafeForFreeImage makes of a JPEG file's EXIF segment, for such a block
// in another format.
bool ExifBlockSafeForFreeImage(const unsigned char* tiff, size_t length);
