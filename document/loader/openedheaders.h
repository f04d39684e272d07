#pragma once
// The headers of the JPEG photographs the loader opened, lent to a reader of
// the same file's metadata while the file stays as it was.

#include <FreeImage.h>

#include <QByteArray>

// A copy of the header (metadata, no pixels) that the loader's check read of
// the JPEG file at `path` when a load opened it, where the file has stayed as
// it was then (the same file, size and modification time): what
// CLoadThread::SafeToLoad and a header-only CLoadThread::LoadFile would give
// of it now. Null for a file no load opened, one whose header load drew the
// image library's messages, or one changed since. The caller unloads it.
FIBITMAP* OpenedJpegHeader(const QByteArray& path);
