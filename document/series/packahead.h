#pragma once
// The picture's data file packed ahead of its first save. Between opening a
// photograph and its first undo point or save the picture does not change;
// its data file is packed then, a few pieces at a time while the program is
// idle (the window decides when), into a folder of the instance's own, and
// kept in mind (PackedBuffer::KeepFile) when done, so that the first point
// or save takes the finished file over instead of packing the picture. A
// save that comes before the pack is done finishes it first (the pieces
// packed stay packed), so nothing is packed twice. The file is the one that
// save would write, byte for byte.

#include <QString>

#include <cstddef>

class CExposure;
class CExposureSeries;

namespace PackAhead {

// Packs the next `pieces` pieces of the data file of the series' first
// exposure (its full-size picture, as an undo point saves it) into folder;
// starts the pack the first time, and starts it again for another exposure,
// picture or folder. False when nothing is left to pack (done, failed, or
// nothing to pack ahead: a synthetic exposure, no picture).
bool Step(const CExposureSeries& series, const QString& folder, size_t pieces);
// Finishes the pack of e's picture where one is under way and the save packs
// as it does (the pieces left packed on the engine's threads, the file kept
// in mind); nothing otherwise.
void Finish(const CExposure& e, int saveMode);
// Whether a pack of e's picture is under way (started, not finished).
bool UnderWay(const CExposure& e);
// Drops a pack under way of e (its file unwritten); any with null.
void Forget(const CExposure* e);

} // namespace PackAhead
