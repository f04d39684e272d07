#pragma once
// The start-up log ("startup.log" in the user settings folder), where notes
// about files go that are no message for the user.

#include <QString>

// Appends `line` to the start-up log, where notes about files go that are no
// message for the user (a damaged packet left out, the TIFF library's
// warnings). Nothing when the folder is not there. Safe on any thread.
void NoteInStartupLog(const QString& line);

// Notes a block of the master's metadata (its maker note, XMP packet,
// camera data) that a result leaves out, and why: "Master: its <block>
// <why>; left out of the <result>". Every block a result leaves out
// gets its line.
void NoteLeftOutOfResult(const QString& block, const QString& why, const QString& result);

// While one lives, NoteLeftOutOfResult says nothing on its thread: the
// metadata window reads a RAW file's camera data the way a result takes
// them, and no result is written then, so nothing is left out of one.
class CLeftOutNotesQuiet {
public:
    CLeftOutNotesQuiet();
    ~CLeftOutNotesQuiet();
    CLeftOutNotesQuiet(const CLeftOutNotesQuiet&) = delete;
    CLeftOutNotesQuiet& operator=(const CLeftOutNotesQuiet&) = delete;
};
