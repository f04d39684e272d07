#pragma once
// A floatmap (PFM) read as other programs read it, for the tests of the files
// the plug-in and the program write: "PF" (three floats a pixel) or "Pf" (one),
// then width, height and scale as numbers separated by white space, one
// white-space character, and the rows from the bottom up, little-endian
// floats for a negative scale and big-endian ones for a positive scale (read
// on a little-endian machine). Plain C++: the plug-in's tests use it too.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace testfloatmap {

struct SFloatmap {
    int width = 0;
    int height = 0;
    // From the top row down, three samples a pixel (a grey value three times).
    std::vector<float> samples;
    float At(int x, int y, int c) const { return samples[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)]; }
};

// The floatmap in the bytes; an empty one (width 0) for bytes that are no
// floatmap or do not hold exactly its raster.
inline SFloatmap Read(const char* data, size_t size)
{
    SFloatmap map;
    if (size < 3 || data[0] != 'P' || (data[1] != 'F' && data[1] != 'f'))
        return map;
    const int channels = data[1] == 'F' ? 3 : 1;
    size_t at = 2;
    auto token = [&] {
        while (at < size && std::isspace(static_cast<unsigned char>(data[at])))
            ++at;
        const size_t from = at;
        while (at < size && !std::isspace(static_cast<unsigned char>(data[at])))
            ++at;
        return std::string(data + from, at - from);
    };
    const long w = std::atol(token().c_str());
    const long h = std::atol(token().c_str());
    const double scale = std::atof(token().c_str());
    ++at;
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || scale == 0.0 || at > size ||
        size - at != size_t(w) * size_t(h) * size_t(channels) * 4)
        return map;
    map.width = int(w);
    map.height = int(h);
    map.samples.resize(size_t(w) * size_t(h) * 3);
    for (long fileRow = 0; fileRow < h; ++fileRow)
        for (long x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                char bytes[4];
                std::memcpy(bytes, data + at + ((size_t(fileRow) * size_t(w) + size_t(x)) * size_t(channels) +
                                                size_t(channels == 3 ? c : 0)) * 4, 4);
                if (scale > 0.0)
                    std::reverse(bytes, bytes + 4);
                std::memcpy(&map.samples[(size_t(h - 1 - fileRow) * size_t(w) + size_t(x)) * 3 + size_t(c)], bytes, 4);
            }
    return map;
}

inline SFloatmap Read(const std::string& bytes)
{
    return Read(bytes.data(), bytes.size());
}

} // namespace testfloatmap
