/*
 * Copies what FreeImage keeps beside a bitmap's pixels from `from` onto `to`: its metadata, its
 * resolution and its colour profile with the profile's flags.
 */
#include "document/loader/bitmapmetadata.h"

void CopyMetadataResolutionAndProfile(FIBITMAP* to, FIBITMAP* from)
{
    FreeImage_CloneMetadata(to, from);
    FreeImage_SetDotsPerMeterX(to, FreeImage_GetDotsPerMeterX(from));
    FreeImage_SetDotsPerMeterY(to, FreeImage_GetDotsPerMeterY(from));
    const FIICCPROFILE* icc = FreeImage_GetICCProfile(from);
    // An empty profile is skipped; the flags are set afterwards because creating the copy takes
    // only its bytes and size.
    if (icc && icc->data && icc->size > 0) {
        if (FIICCPROFILE* copy = FreeImage_CreateICCProfile(to, icc->data, long(icc->size)))
            copy->flags = icc->flags;
    }
}
