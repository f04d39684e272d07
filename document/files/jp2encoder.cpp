#include "document/files/jp2encoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Jp2Encoder {

namespace {

// The codestream the codec writes, in memory: it writes forwards and goes
// back to complete box lengths.
struct SMemoryStream {
    QByteArray* file = nullptr;
    qint64 pos = 0;
    bool failed = false;
};

OPJ_SIZE_T StreamWrite(void* buffer, OPJ_SIZE_T bytes, void* user)
{
    auto* s = static_cast<SMemoryStream*>(user);
    try {
        const qint64 end = s->pos + qint64(bytes);
        if (end > s->file->size())
            s->file->resize(qsizetype(end));
        std::memcpy(s->file->data() + s->pos, buffer, bytes);
        s->pos = end;
        return bytes;
    } catch (...) {
        s->failed = true;
        return OPJ_SIZE_T(-1);
    }
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T bytes, void* user)
{
    auto* s = static_cast<SMemoryStream*>(user);
    if (s->pos + bytes < 0)
        return -1;
    s->pos += bytes;
    return bytes;
}

OPJ_BOOL StreamSeek(OPJ_OFF_T to, void* user)
{
    auto* s = static_cast<SMemoryStream*>(user);
    if (to < 0)
        return OPJ_FALSE;
    s->pos = to;
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

} // namespace

bool Encodes(FIBITMAP* dib, int flags)
{
    return dib && flags == 0 && FreeImage_GetImageType(dib) == FIT_RGB16 && FreeImage_HasPixels(dib) &&
           FreeImage_GetWidth(dib) > 0 && FreeImage_GetHeight(dib) > 0;
}

bool EncodeRgb16(FIBITMAP* dib, int flags, int threads, QByteArray& file)
{
    if (!Encodes(dib, flags))
        return false;
    const OPJ_UINT32 w = FreeImage_GetWidth(dib);
    const OPJ_UINT32 h = FreeImage_GetHeight(dib);

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_rates[0] = 16.0f; // the image library's rate without one in the flags
    parameters.tcp_numlayers = 1;
    parameters.cp_disto_alloc = 1;

    opj_image_cmptparm_t components[3];
    std::memset(components, 0, sizeof components);
    for (opj_image_cmptparm_t& c : components) {
        c.dx = OPJ_UINT32(parameters.subsampling_dx);
        c.dy = OPJ_UINT32(parameters.subsampling_dy);
        c.w = w;
        c.h = h;
        c.prec = 16;
        c.sgnd = 0;
    }
    opj_image_t* image = opj_image_create(3, components, OPJ_CLRSPC_SRGB);
    if (!image)
        return false;
    image->x0 = OPJ_UINT32(parameters.image_offset_x0);
    image->y0 = OPJ_UINT32(parameters.image_offset_y0);
    image->x1 = image->x0 + (w - 1) * OPJ_UINT32(parameters.subsampling_dx) + 1;
    image->y1 = image->y0 + (h - 1) * OPJ_UINT32(parameters.subsampling_dy) + 1;
    for (OPJ_UINT32 y = 0; y < h; ++y) {
        // FreeImage's scan line 0 is the bottom row; the codec's row 0 the top.
        const auto* row = reinterpret_cast<const FIRGB16*>(FreeImage_GetScanLine(dib, int(h - 1 - y)));
        const size_t at = size_t(y) * w;
        OPJ_INT32* r = image->comps[0].data + at;
        OPJ_INT32* g = image->comps[1].data + at;
        OPJ_INT32* b = image->comps[2].data + at;
        for (OPJ_UINT32 x = 0; x < w; ++x) {
            r[x] = row[x].red;
            g[x] = row[x].green;
            b[x] = row[x].blue;
        }
    }
    parameters.tcp_mct = 1; // three components: the colour transform

    bool ok = false;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    SMemoryStream memory;
    file.clear();
    memory.file = &file;
    if (codec && stream) {
        opj_set_info_handler(codec, Quiet, nullptr);
        opj_set_warning_handler(codec, Quiet, nullptr);
        opj_set_error_handler(codec, Quiet, nullptr);
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_write_function(stream, StreamWrite);
        opj_stream_set_skip_function(stream, StreamSkip);
        opj_stream_set_seek_function(stream, StreamSeek);
        ok = opj_setup_encoder(codec, &parameters, image) &&
             (threads <= 1 || opj_codec_set_threads(codec, threads)) && opj_start_compress(codec, image, stream) &&
             opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    if (stream)
        opj_stream_destroy(stream);
    if (codec)
        opj_destroy_codec(codec);
    opj_image_destroy(image);
    ok = ok && !memory.failed && !file.isEmpty();
    if (ok && memory.pos < file.size())
        file.truncate(qsizetype(memory.pos));
    return ok;
}

} // namespace Jp2Encoder
