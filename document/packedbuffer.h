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
#include <vector>

class QFileDevice;

namespace PackedBuffer {

// Input bytes of one piece (the last may be shorter).
constexpr size_t kPieceBytes = size_t(2) << 20;

// A packed stream as its parts: the 6 bytes of length and zlib header, the
// pieces' raw deflate data, the 4 bytes of adler32.
struct SPacked {
    QByteArray head;
    std::vector<QByteArray> pieces;
    QByteArray tail;
    size_t Size() const;
    bool IsEmpty() const { return head.isEmpty(); }
    // The parts one after the other (tests; writers write the parts).
    QByteArray Joined() const;
};

// Packs length bytes at the zlib level (0..9, -1 the default) in pieces on
// the engine's threads; false when memory runs out (out is then empty).
bool Pack(const char* data, size_t length, int level, SPacked& out);

// The index of a packed stream as it is written beside its file.
QByteArray Index(const SPacked& packed);
QString IndexPath(const QString& dataPath);

// Inflates the packed file (open for reading, fileSize bytes) into exactly
// length bytes of destination with the pieces its index names, on the
// engine's threads. False when the index does not fit the file or any piece
// fails; the destination may then hold anything, and the caller reads the
// file the plain way.
bool UnpackWithIndex(QFileDevice& file, qint64 fileSize, const QByteArray& index, char* destination, size_t length);

} // namespace PackedBuffer
