#pragma once
// Which data files already written a save can take over, and when. A data
// file is taken over, not packed again, where what it holds is what the
// save would write:
//  - a file written or read whole is kept in mind with what it holds (the
//    kept files, below), and a later save of the same content puts that
//    file in its place;
//  - the picture's file is packed ahead while the program is idle after a
//    photograph opens (PackAhead), and kept in mind when done;
//  - a project save hands the participants the old data files they only
//    ever replace whole as links, not copies (FilesReplacedWhole, linked by
//    ProjectFiles::SaveProject).

#include "document/packedbuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

class CExposure;
class CExposureSeries;

namespace TakeOver {

// ---- kept files ---------------------------------------------------------------------
// A data file written or read whole is kept in mind (held open, with what its
// bytes stand for), so that a later save of the same content puts the same
// file in its place (a hard link to it, where the file system has them, else
// a copy of it) instead of pre-coding and packing the picture again. The file
// is only taken while it is still the one kept, of its length and time; one
// whose last name has gone since is copied from the descriptor held. Files
// are replaced only whole (a new file renamed over the old), never written in
// place, so the folders that share one never change each other's, and
// removing one leaves the others whole.

// What a data file holds: the buffer it stands for (its fingerprint and
// length, before pre-coding), the pre-coding flags and whether it is packed.
struct SContent {
    quint64 fingerprint = 0;
    quint64 length = 0;
    int mode = 0;
    bool packed = false;
    bool operator==(const SContent&) const = default;
};
// Keeps the file at path in mind as holding content, with the index written
// or read beside it (empty: none). The last four files are kept.
void KeepFile(const QString& path, const SContent& content, const QByteArray& index);
// Puts a kept file of that content at path (nothing to do where it is there
// already) with its index beside it, or no index; false when no such file is
// kept or it could not be put there (the caller then writes the file).
bool TakeOverKeptFile(const SContent& content, const QString& path);
// Whether a file of that length, mode and packing is kept, whatever it holds
// (content's fingerprint is not looked at): where none is, a save need not
// fingerprint its buffer before it writes to look for one.
bool KeepsFileLike(const SContent& content);
// The content and index of the kept file that the file at path is now (the
// same file, still the one kept); false where there is none.
bool KeptFileAt(const QString& path, SContent& content, QByteArray& index);
// Lets every kept file go (not while a CKeptFilesHeld lives).
void ForgetKeptFiles();
// While one lives, the kept files stay when the document closes: an undo
// point opened in its place finds its picture's file kept, and the block
// that held the closed document's picture (NoteClosedPicture), which its
// picture is asked for in first (ClosedPicture; null while none lives).
class CKeptFilesHeld {
public:
    CKeptFilesHeld();
    ~CKeptFilesHeld();
    CKeptFilesHeld(const CKeptFilesHeld&) = delete;
    CKeptFilesHeld& operator=(const CKeptFilesHeld&) = delete;
};
void NoteClosedPicture(const void* block);
const void* ClosedPicture();

// ---- the picture's data file packed ahead --------------------------------------------
// The picture's data file packed ahead of its first save. Between opening a
// photograph and its first undo point or save the picture does not change;
// its data file is packed then, a few pieces at a time while the program is
// idle (the window decides when), into a folder of the instance's own, and
// kept in mind (KeepFile) when done, so that the first point
// or save takes the finished file over instead of packing the picture. A
// save that comes before the pack is done finishes it first (the pieces
// packed stay packed), so nothing is packed twice. The file is the one that
// save would write, byte for byte.
namespace PackAhead {

// Packs the next `pieces` pieces of the data file of the series' first
// exposure (its full-size picture, as an undo point saves it) into folder;
// starts the pack the first time, and starts it again for another exposure,
// picture or folder. The picture is fingerprinted by the pack on its way;
// a change of it (its generation, IExposure::PictureChanged()) begins the
// pack again. False when nothing is left to pack (done, failed, or nothing
// to pack ahead: a synthetic exposure, no picture).
bool Step(const CExposureSeries& series, const QString& folder, size_t pieces);
// Finishes the pack of e's picture where one is under way and the save packs
// as it does (the pieces left packed on the engine's threads, the file kept
// in mind); nothing otherwise. The picture's fingerprint (Fingerprint() of
// its pixels, made by the pack on its way) where the pack is done, else none.
std::optional<quint64> Finish(const CExposure& e, int saveMode);
// Whether a pack of e's picture is under way (started, not finished).
bool UnderWay(const CExposure& e);
// Drops a pack under way of e (its file unwritten); any with null.
void Forget(const CExposure* e);

} // namespace PackAhead

// ---- files replaced whole ------------------------------------------------------------
// The data files of exposure 0 and their indexes: they are only ever
// replaced whole (a new file renamed over the old one) or removed, never
// written in place, so a project save may hand the old ones to the
// participants as links (ProjectFiles::SSaveRequest::wholeFiles).
QStringList FilesReplacedWhole();

} // namespace TakeOver
