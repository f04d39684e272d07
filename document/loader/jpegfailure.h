#pragma once
// libjpeg's errors for the walk's decoders: an error or a warning of
// corrupt data (libjpeg's level -1, among them the data's early end, which
// it would fill) ends the decode by a longjmp to the caller's setjmp on
// `jump`; nothing is printed.

#include <cstdio> // jpeglib.h wants FILE declared
#include <jpeglib.h>

#include <csetjmp>

struct SJpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] inline void JpegFails(j_common_ptr c)
{
    std::longjmp(reinterpret_cast<SJpegFailure*>(c->err)->jump, 1);
}

// Sets `d`'s error manager to `failure`; the caller sets up its setjmp on
// failure.jump before libjpeg is called.
inline void FailOnJpegWarnings(jpeg_decompress_struct& d, SJpegFailure& failure)
{
    d.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegFails;
    failure.manager.emit_message = [](j_common_ptr c, int level) {
        if (level < 0)
            JpegFails(c);
    };
    failure.manager.output_message = [](j_common_ptr) {};
}
