#pragma once

// The real camera photographs the tests read. A photograph that is missing
// fails the test that asks for it: what the test proves must be reproducible
// from the project alone.

#include "tests/photopath.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace testphotos {

// One photograph of the folder; a missing one is a failure of the calling
// test, and the path is returned all the same (reading it then fails too).
inline QString Photo(const QString& name)
{
    const QString file = PathOf(name);
    if (!QFileInfo::exists(file))
        ADD_FAILURE() << "missing test photograph " << file.toStdString();
    return file;
}

} // namespace testphotos
