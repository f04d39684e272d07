#pragma once
// What a bitmap carries beside its pixels, given to another bitmap of the
// same photograph.

#include <FreeImage.h>

// The metadata, resolution and colour profile (with its flags) of `from` on
// `to`: a decoded picture takes them from its header load, a result's head
// from the result.
void CopyMetadataResolutionAndProfile(FIBITMAP* to, FIBITMAP* from);
