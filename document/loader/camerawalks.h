#pragma once
// Walks of camera sensors in the Huffman codings the camera library reads
// on past the end of their data without a failure (Pentax's, Nikon's and
// Olympus' own): each stream followed code by code as the library's decoder
// reads it, with its bit reader, so that a stream ending before its
// sensor's samples is found before the library reads zeros for the rest.

#include <cstdint>
#include <string_view>

class CMappedFile;

enum class ESensorWalk {
    Held,     // every sample read from the stream's own bits
    Short,    // the stream ends (or the reading stops) before the last sample
    Unwalked, // no walk of this decoder, or the sensor's stream not found
};

// The walk of the sensor of camera file `f` that the camera library reads
// with `decoder` (its decoder's name: "pentax_load_raw()",
// "nikon_load_raw()" or "olympus_load_raw()"), of rawWidth x rawHeight
// samples and `height` rows of the picture, all as the library gives them.
// The stream is the directory's of those sides (the chain of directories
// and their sub-directories, the first in that order); Pentax's table and
// Nikon's coding version are read from the camera's notes where the
// library reads them, or from the start of the file where they have none
// or the library does not read them for the camera's maker (it reads from
// offset 0 then).
ESensorWalk WalkCameraSensor(const CMappedFile& f, std::string_view decoder, uint64_t rawWidth, uint64_t rawHeight,
                             uint64_t height);

// Whether the camera library's reading of a Nikon file's curve (as it
// takes the file's format) would read far outside its own memory: the
// notes' coding version 0x44 0x20 or 0x44 0x40 with a curve of fewer than
// two points, where the library takes the step between them from memory it
// never set. Such a file ends the program at its first look.
bool NikonCurveUnreadable(const char* path);
