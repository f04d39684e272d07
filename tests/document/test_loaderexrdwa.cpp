// OpenEXR DWAA and DWAB chunks judged by their coded bytes: the walk's
// verdict is OpenEXR's own, chunk for chunk (its counts, its channel rules,
// each of its parts), and a chunk as large as the picture costs the walk
// no buffer of its size.

#include "documentfixture.h"
#include "exrfixture.h"
#include "loaderfixture.h"

#include <QFile>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfTiledOutputFile.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

using namespace loadertest;

namespace {

struct SChannel {
    const char* name;
    Imf::PixelType type;
    int sampling = 1; // across and down (lines alone)
};

// A w x h OpenEXR file of `channels` written by OpenEXR in `compression`,
// in lines or in tiles of tw x th; the left third flat, the rest a noisy
// gradient that differs from channel to channel (a subsampled channel
// takes the samples at its pixels).
void writeChannels(const QString& file, Imf::Compression compression, const std::vector<SChannel>& channels, int w,
                   int h, int tw = 0, int th = 0, Imf::LevelMode levels = Imf::ONE_LEVEL)
{
    Imf::Header header(w, h);
    header.compression() = compression;
    for (const SChannel& c : channels)
        header.channels().insert(c.name, Imf::Channel(c.type, c.sampling, c.sampling));
    // Four bytes a sample whatever the type (halves use the first two).
    std::vector<std::vector<unsigned char>> planes(channels.size(), std::vector<unsigned char>(size_t(w) * h * 4));
    Imf::FrameBuffer frame;
    unsigned seed = 11;
    for (size_t k = 0; k < channels.size(); ++k) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const bool flat = x < w / 3;
                const float v = flat ? 0.25f : float(x + int(k + 1) * y) / float(w + h) + float(seed >> 24) / 1024.0f;
                unsigned char* at = planes[k].data() + (size_t(y) * w + x) * 4;
                if (channels[k].type == Imf::HALF) {
                    const half hv(v);
                    std::memcpy(at, &hv, 2);
                } else if (channels[k].type == Imf::FLOAT) {
                    std::memcpy(at, &v, 4);
                } else {
                    const unsigned u = flat ? 3u : seed >> 20;
                    std::memcpy(at, &u, 4);
                }
            }
        const int n = channels[k].sampling;
        frame.insert(channels[k].name, Imf::Slice(channels[k].type, reinterpret_cast<char*>(planes[k].data()), 4 * n,
                                                   size_t(w) * 4 * n, n, n));
    }
    writeExrFrame(file, header, frame, tw, th, levels);
}

// A byte of part `p` changed at `where` (0 its first, 1 its middle, 2 its
// last); a part of no bytes is left as it is.
std::function<void(QByteArray&)> changedIn(int p, int where)
{
    return [p, where](QByteArray& d) {
        const auto [at, n] = part(d, p);
        if (n == 0)
            return;
        const qsizetype i = at + (where == 0 ? 0 : where == 1 ? n / 2 : n - 1);
        d[i] = char(d[i] ^ 0x5a);
    };
}

} // namespace

// DWAA and DWAB files of lossy red, green and blue (half and float),
// luminance channels, channels kept as they are and run-length alpha, in
// lines, tiles, one tile and mipmap levels; a chunk damaged in each of its
// counts, its rules, each of its parts, cut or lengthened: the walk refuses
// exactly what OpenEXR's own reader fails.
TEST_F(LoaderTest, OpenExrDwaChunksPassTheWalkExactlyWhereOpenExrDecodesThem)
{
    using Damage = std::function<void(QByteArray&)>;
    std::vector<std::pair<std::string, Damage>> damages = {
        {"whole", [](QByteArray&) {}},
        {"cut_by_a_byte", [](QByteArray& d) { d.chop(1); }},
        {"a_byte_more", [](QByteArray& d) { d.append('\0'); }},
        {"half", [](QByteArray& d) { d.truncate(d.size() / 2); }},
        {"counts_only", [](QByteArray& d) { d.truncate(88); }},
        {"cut_in_the_counts", [](QByteArray& d) { d.truncate(87); }},
        {"rules_a_byte_shorter", [](QByteArray& d) { d[88] = char(d[88] - 1); }},
        {"rules_a_byte_longer", [](QByteArray& d) { d[88] = char(d[88] + 1); }},
        {"rules_of_no_bytes", [](QByteArray& d) { d[88] = 0; d[89] = 0; }},
        {"rules_past_the_chunk", [](QByteArray& d) { d[89] = char(0x7f); }},
        {"a_rule_of_scheme_3", [](QByteArray& d) { d[88 + 2 + 2] = char(0x0c); }},
        {"a_rule_of_type_3", [](QByteArray& d) { d[88 + 2 + 3] = char(3); }},
    };
    // Rules that sort the channels otherwise, in every chunk (OpenEXR's
    // codec keeps its buffers and sets of channels from chunk to chunk: a
    // file whose chunks sort them differently decodes as the reader's order
    // of chunks has it, and is left to OpenEXR).
    const std::pair<const char*, Damage> everyChunk[] = {
        {"a_rule_for_another_channel", [](QByteArray& d) { d[88 + 2] = 'Q'; }},
        {"a_rule_without_its_place", [](QByteArray& d) { d[88 + 2 + 2] = char(d[88 + 2 + 2] & 0x0f); }},
        {"a_rule_of_runs", [](QByteArray& d) { d[88 + 2 + 2] = char((d[88 + 2 + 2] & 0xf3) | 0x08); }},
        {"a_rule_kept", [](QByteArray& d) { d[88 + 2 + 2] = char(d[88 + 2 + 2] & 0xf3); }},
        {"a_rule_of_any_case", [](QByteArray& d) { d[88 + 2 + 2] = char(d[88 + 2 + 2] | 1); }},
    };
    for (const auto& [name, damage] : everyChunk)
        damages.push_back({std::string("every_chunk_") + name, damage});
    for (int c = 0; c < 11; ++c) {
        const std::string n = "count_" + std::to_string(c);
        damages.push_back({n + "_zero", [c](QByteArray& d) { setCount(d, c, 0); }});
        damages.push_back({n + "_plus_one", [c](QByteArray& d) { setCount(d, c, count(d, c) + 1); }});
        damages.push_back({n + "_minus_one", [c](QByteArray& d) { setCount(d, c, count(d, c) - 1); }});
        damages.push_back({n + "_negative", [c](QByteArray& d) { setCount(d, c, count(d, c) | (1ull << 63)); }});
        damages.push_back({n + "_doubled", [c](QByteArray& d) { setCount(d, c, count(d, c) * 2); }});
    }
    for (int p = 0; p < 4; ++p)
        for (int where = 0; where < 3; ++where)
            damages.push_back({"part_" + std::to_string(p) + "_byte_" + std::to_string(where), changedIn(p, where)});
    // A chunk of an older version: no rules of its own (the codec's older
    // rules), its parts right after the counts.
    damages.push_back({"version_older", [](QByteArray& d) { setCount(d, kVersion, 1); }});

    const std::vector<std::pair<const char*, std::vector<SChannel>>> channelSets = {
        {"rgb_half", {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}},
        {"rgb_float", {{"B", Imf::FLOAT}, {"G", Imf::FLOAT}, {"R", Imf::FLOAT}}},
        {"luminance", {{"BY", Imf::HALF}, {"RY", Imf::HALF}, {"Y", Imf::HALF}}},
        {"kept_and_runs", {{"A", Imf::HALF}, {"Z", Imf::FLOAT}, {"id", Imf::UINT}}},
        {"layers",
         {{"A", Imf::FLOAT}, {"left.B", Imf::HALF}, {"left.G", Imf::HALF}, {"left.R", Imf::HALF}, {"right.Y", Imf::HALF},
          {"Z", Imf::FLOAT}}},
        // Subsampled channels (in lines alone): luminance and chroma as
        // OpenEXR's RGBA writer makes them; with red, green and blue sampled
        // alike (decoded together, their own samples' blocks) or not (each
        // alone); with run-length alpha and a kept channel subsampled too.
        {"luminance_chroma", {{"BY", Imf::HALF, 2}, {"RY", Imf::HALF, 2}, {"Y", Imf::HALF}}},
        {"chroma_and_rgb_halved",
         {{"B", Imf::HALF, 2}, {"BY", Imf::HALF, 2}, {"G", Imf::HALF, 2}, {"R", Imf::HALF, 2}, {"RY", Imf::HALF, 2},
          {"Y", Imf::FLOAT}}},
        {"chroma_and_blue_halved",
         {{"B", Imf::HALF, 2}, {"BY", Imf::HALF, 2}, {"G", Imf::HALF}, {"R", Imf::HALF}, {"RY", Imf::HALF, 2},
          {"Y", Imf::HALF}}},
        {"chroma_alpha_and_kept",
         {{"A", Imf::HALF, 2}, {"BY", Imf::FLOAT, 4}, {"RY", Imf::HALF, 2}, {"Y", Imf::HALF}, {"Z", Imf::FLOAT, 2}}},
    };
    struct SLayout {
        const char* name;
        int w, h, tw, th;
        Imf::LevelMode levels;
    };
    const SLayout layouts[] = {{"lines", 67, 300, 0, 0, Imf::ONE_LEVEL},
                               {"tiles", 67, 45, 24, 16, Imf::ONE_LEVEL},
                               {"one_tile", 37, 29, 40, 32, Imf::ONE_LEVEL},
                               {"mipmap", 45, 37, 16, 16, Imf::MIPMAP_LEVELS}};
    // (Of subsampled channels: a window of a multiple of their sampling.)
    const SLayout subsampledLayouts[] = {{"lines", 68, 300, 0, 0, Imf::ONE_LEVEL}};
    SExrTally tally;
    for (const Imf::Compression coding : {Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION}) {
        for (const auto& [channelsName, channels] : channelSets) {
            const bool subsampled =
                std::any_of(channels.begin(), channels.end(), [](const SChannel& c) { return c.sampling > 1; });
            for (const SLayout& layout : subsampled ? std::span<const SLayout>(subsampledLayouts) : std::span<const SLayout>(layouts)) {
                const QString valid = path(QString("%1_%2_%3.exr").arg(int(coding)).arg(channelsName, layout.name));
                writeChannels(valid, coding, channels, layout.w, layout.h, layout.tw, layout.th, layout.levels);
                const SChunks whole = chunksOf(readFile(valid));
                ASSERT_FALSE(whole.data.empty());
                for (const auto& [name, damage] : damages) {
                    for (const size_t c : {size_t(0), whole.data.size() > 1 ? size_t(1) : size_t(0)}) {
                        SCOPED_TRACE(QString("%1 %2 %3 %4 chunk %5")
                                         .arg(int(coding))
                                         .arg(channelsName, layout.name, QString::fromStdString(name))
                                         .arg(c)
                                         .toStdString());
                        SChunks s = whole;
                        // Chunks stored as they are (none here) have no counts.
                        ASSERT_GE(s.data[c].size(), 92);
                        if (name.rfind("every_chunk_", 0) == 0) {
                            if (c > 0)
                                continue;
                            // (Small chunks of later levels are stored as they are.)
                            for (QByteArray& d : s.data)
                                if (d.size() > 100 && count(d, kVersion) == 2)
                                    damage(d);
                        } else {
                            damage(s.data[c]);
                        }
                        // (Damaged in one chunk only: its rules may sort the
                        // channels otherwise, its AC count leave a decoder
                        // reading past its values.)
                        tally.check(path("damaged.exr"), s, name.rfind("every_chunk_", 0) != 0 && name != "whole");
                    }
                }
            }
        }
    }
    tally.expectBothKinds();
}

// One DWAA tile and one DWAB tile as large as the picture (4000 x 4000
// pixels of three halves: 96 MB decoded): OpenEXR's codec takes buffers of
// the tile's size (its AC values, its planes, its output) before it decides.
// The walk judges them by their coded bytes as OpenEXR does (the whole tile
// passes; its twins damaged at the end of the AC values, in the count of
// the DC or AC values are refused where OpenEXR refuses them), taking no
// memory of the chunk's size.
TEST_F(LoaderTest, OpenExrDwaTilesAsLargeAsThePictureAreJudgedWithoutTheirBuffers)
{
    constexpr int kSide = 4000;
    using Damage = std::function<void(QByteArray&)>;
    const std::pair<const char*, Damage> damages[] = {
        {"whole", [](QByteArray&) {}},
        {"last_ac_byte_changed", changedIn(1, 2)},
        {"one_dc_value_more", [](QByteArray& d) { setCount(d, kDcCount, count(d, kDcCount) + 1); }},
        {"one_ac_value_less", [](QByteArray& d) { setCount(d, kAcCount, count(d, kAcCount) - 1); }},
    };
    for (const Imf::Compression coding : {Imf::DWAA_COMPRESSION, Imf::DWAB_COMPRESSION}) {
        // (A DWAA tile codes its AC values with zlib, a DWAB tile with
        // OpenEXR's Huffman coding, which reads a changed last byte as
        // OpenEXR's decoder does: it holds.)
        const QString valid = path(QString("dwa_%1_tile.exr").arg(int(coding)));
        writeChannels(valid, coding, {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}}, kSide, kSide, kSide, kSide);
        const SChunks whole = chunksOf(readFile(valid));
        ASSERT_EQ(whole.data.size(), 1u);
        for (const auto& [name, damage] : damages) {
            SCOPED_TRACE(QString("%1 %2").arg(int(coding)).arg(name).toStdString());
            SChunks s = whole;
            damage(s.data[0]);
            const QString file = path(QString("dwa_%1_%2.exr").arg(int(coding)).arg(name));
            ASSERT_TRUE(writeFile(file, fileOf(s)));
            const bool passes = openExrReads(file);
            EXPECT_EQ(passes, QByteArray(name) == "whole" ||
                                  (coding == Imf::DWAB_COMPRESSION && QByteArray(name) == "last_ac_byte_changed"));
            CPeakMemory memory;
            EXPECT_EQ(walkPasses(file), passes);
            EXPECT_LT(memory.GrowthMB(), 40);
        }
    }
}
