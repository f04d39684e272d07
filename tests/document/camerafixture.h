#pragma once
// Crafted camera files for the loader tests: a sensor of one strip in a
// camera's own coding, behind a directory of its maker and model.

#include "documentfixture.h"
#include "loaderfixture.h"

#include <FreeImage.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <vector>

namespace loadertest {

// Filler bytes that no encoder would write: a fixed pseudo-random run.
inline QByteArray filler(qsizetype n, unsigned seed = 1)
{
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = char(seed >> 16);
    }
    return out;
}

// A huge picture of a crafted file is refused without its memory.
inline void expectRefusedWithoutThePicture(const QString& file, const QByteArray& bytes)
{
    ASSERT_TRUE(writeFile(file, bytes));
    CPeakMemory memory;
    const SLoadResult r = loadWithin(file, std::chrono::seconds(120));
    ASSERT_TRUE(r.done);
    EXPECT_FALSE(r.bitmap);
    EXPECT_LT(memory.GrowthMB(), 100) << "the picture's memory was taken";
    if (r.bitmap)
        FreeImage_Unload(r.bitmap);
}

// A camera file of one directory (little-endian, after the 4-byte `head`)
// holding `entries`, the camera's maker and model, and the sensor's `data`
// last: `dataTag` points to it, `lengthTag` (where given) holds its length.
inline QByteArray cameraFileOf(const QByteArray& head, std::vector<STiffEntry> entries, const QByteArray& make,
                        const QByteArray& model, unsigned dataTag, unsigned lengthTag, const QByteArray& data)
{
    const QByteArray names = make + '\0' + model + '\0';
    const quint32 at = quint32(8 + 2 + 12 * (entries.size() + (lengthTag ? 4 : 3)) + 4);
    entries.push_back({271, 2, unsigned(make.size() + 1), at});
    entries.push_back({272, 2, unsigned(model.size() + 1), quint32(at + make.size() + 1)});
    entries.push_back({dataTag, 4, 1, quint32(at + names.size())});
    if (lengthTag)
        entries.push_back({lengthTag, 4, 1, quint32(data.size())});
    return tiffOf(entries, 0, names + data).replace(0, 4, head);
}

// A camera file of one strip holding a w x h colour-filter sensor of
// `bits` a sample in the camera's `compression`, after the 4-byte `head`.
inline QByteArray sensorStripOf(const QByteArray& head, const QByteArray& make, const QByteArray& model, unsigned bits,
                         unsigned compression, unsigned w, unsigned h, const QByteArray& data)
{
    return cameraFileOf(head,
                        {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, bits}, {259, 3, 1, compression},
                         {262, 3, 1, 32803}, {277, 3, 1, 1}},
                        make, model, 273, 279, data);
}

// A Nikon file (NEF) of a w x h 12-bit sensor in Nikon's Huffman coding.
inline QByteArray nikonOf(unsigned w, unsigned h, const QByteArray& data)
{
    return sensorStripOf(QByteArray("II*\0", 4), "NIKON CORPORATION", "NIKON D800", 12, 34713, w, h, data);
}

// An Olympus file (ORF) of a w x h 12-bit sensor in 16-bit words, its
// strip shorter than those: Olympus' own coding.
inline QByteArray olympusOf(unsigned w, unsigned h, const QByteArray& data)
{
    return sensorStripOf("IIRO", "OLYMPUS IMAGING CORP.", "E-M5", 16, 1, w, h, data);
}

} // namespace loadertest
