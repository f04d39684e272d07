#pragma once
// The packed form of a project's data files, made and read on every engine
// thread. The file is what qCompress writes (a 4-byte big-endian length, then
// one zlib stream), so every earlier program and plain qUncompress read it;
// inside, the stream is a run of pieces of kPieceBytes input each, every one
// deflated on its own and ended on a byte boundary, so the pieces can be
// deflated side by side and their adler32 sums combined into the stream's.
//
// To inflate side by side, a reader must know where the pieces begin: the
// writer records that in a small index file beside the data file (path +
// ".pieces"), which nothing else reads. The index is trusted only when it
// names this very file (its length and stream sum) and every piece inflates
// to exactly its share and ends where the next begins; otherwise, and for
// files without an index (every project written before), the stream is read
// in one go.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFileDevice;

namespace PackedBuffer {

// The data files of a project packed here: the series' full-size image and
// manual weight map of exposure N ("CMap%04i.dat", "MWMap%04i.dat").
inline constexpr const char* kImageFilePattern = "CMap%04i.dat";
inline constexpr const char* kWeightFilePattern = "MWMap%04i.dat";
// The largest picture whose data file (6 bytes a pixel) the stream's 32-bit
// length holds: a third of 2^31 pixels.
inline constexpr size_t kLargestPicturePixels = 715827882;

// Input bytes of one piece (the last may be shorter).
constexpr size_t kPieceBytes = size_t(2) << 20;

// A packed stream as its parts: the 6 bytes of length and zlib header, the
// pieces' raw deflate data, the 4 bytes of adler32. Pieces written while the
// stream packed (SPackSide::write) are let go; their sizes stay.
struct SPacked {
    QByteArray head;
    std::vector<QByteArray> pieces;
    std::vector<size_t> sizes;
    QByteArray tail;
    size_t Size() const;
    bool IsEmpty() const { return head.isEmpty(); }
    // The parts one after the other (tests; writers write the parts).
    QByteArray Joined() const;
};

// What a pack may do on the way. With `write`, the stream's parts are
// handed to it in order on the calling thread: the head, each piece as soon
// as it and those before it are packed (while later ones still pack on the
// engine's threads), then the tail; a false answer cancels the pack. With
// `fingerprintOf`, Fingerprint() of those bytes (as many as the stream's) is
// made in the pack's tasks, piece by piece, into `fingerprint`.
struct SPackSide {
    std::function<bool(const QByteArray&)> write;
    const char* fingerprintOf = nullptr;
    quint64 fingerprint = 0;
};

// Packs length bytes at the zlib level (0..9, -1 the default) in pieces on
// the engine's threads; false when memory runs out or a write fails (out is
// then empty). A whole piece of zeros is the one such piece, packed once.
bool Pack(const char* data, size_t length, int level, SPacked& out, SPackSide* side = nullptr);

// The bytes of a stream made piece by piece where they are packed (a
// pre-coded form of a picture that is never made whole): the source writes
// the bytes [offset, offset + bytes) of the stream (a piece, kPieceBytes at
// most) to `to`. Called on the engine's threads, several pieces at once.
using PieceSource = std::function<void(size_t offset, size_t bytes, char* to)>;
bool Pack(size_t length, int level, const PieceSource& source, SPacked& out, SPackSide* side = nullptr);

// Packs length zero bytes as Pack() does, byte for byte, without them.
bool PackZeros(size_t length, int level, SPacked& out, SPackSide* side = nullptr);

// A pack of a stream made piece by piece (as Pack() with a source, the same
// bytes) done a few pieces at a time, so that it can run while the program
// is idle and be finished by whoever needs it first. `write` gets the
// stream's parts in order on the calling thread (a false answer fails the
// pack); with `fingerprintOf`, Fingerprint() of those bytes is made on the
// way.
class CSteppedPack {
public:
    CSteppedPack(size_t length, int level, PieceSource source, const char* fingerprintOf,
                 std::function<bool(const QByteArray&)> write);
    ~CSteppedPack();
    CSteppedPack(const CSteppedPack&) = delete;
    CSteppedPack& operator=(const CSteppedPack&) = delete;
    // Packs the next `pieces` pieces on the engine's threads and writes them
    // (the tail too after the last); false once the pack has failed.
    bool Step(size_t pieces);
    // Packs and writes all that is left, as many pieces at a time as the
    // engine has threads (no more outputs held than that).
    bool Finish();
    bool Done() const;
    bool Failed() const;
    // The stream's parts (the pieces let go, their sizes kept) once done.
    const SPacked& Packed() const;
    quint64 Fingerprint() const;

private:
    struct SState;
    std::unique_ptr<SState> m;
};

// The index of a packed stream as it is written beside its file.
QByteArray Index(const SPacked& packed);
QString IndexPath(const QString& dataPath);

// Inflates the packed file (open for reading, fileSize bytes) into exactly
// length bytes of destination with the pieces its index names, on the
// engine's threads. False when the index does not fit the file or any piece
// fails; the destination may then hold anything, and the caller reads the
// file the plain way.
bool UnpackWithIndex(QFileDevice& file, qint64 fileSize, const QByteArray& index, char* destination, size_t length);

// The same with the bytes of each piece handed to `sink` (its stream offset,
// its length, the bytes), once the piece has inflated whole; several pieces
// at once on the engine's threads.
using PieceSink = std::function<void(size_t offset, size_t bytes, const char* from)>;
bool UnpackWithIndex(QFileDevice& file, qint64 fileSize, const QByteArray& index, size_t length, const PieceSink& sink);

// A 64-bit fingerprint of length bytes, made on the engine's threads: the
// hashes of the pieces (64-bit XXH64 of kPieceBytes each) hashed together
// with the length. Two different buffers have the same one by chance only
// (about one in 2^64).
quint64 Fingerprint(const char* data, size_t length);
// Fingerprint() of length zero bytes, without them.
quint64 FingerprintOfZeros(size_t length);

// Whether length bytes of private anonymous memory (calloc's and malloc's
// blocks, the kept image blocks; never a mapped file) read as zeros, told
// mostly without touching them: a page the process has never written, or
// gave back, is neither in memory nor swapped out, and reads as zeros; only
// pages in memory or swapped out are read. A block made and never written
// (a weight map nobody painted) is so found zero without the kernel having
// to give it fresh pages first. False also where the page map cannot be read.
bool ReadsAsZeros(const char* data, size_t length);

} // namespace PackedBuffer
