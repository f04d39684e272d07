// The save flow's format memory and dialog filters.

#include "document/files/resultsaveformat.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace RSF = ResultSaveFormat;

TEST(ResultSaveFormat, TailsFiltersAndSuffixes)
{
    // Each row ties a path's suffix to its format index, to the dialog filter for that index, and
    // to the suffix read back from that filter.
    struct Case {
        const char* path;
        int index;
        const char* filter;
        const char* suffix;
    };
    const Case cases[] = {
        {"a.tif", 0, "TIF 8-Bit (*.tif)", "tif"},
        {"a.jpg", 1, "Jpeg 8-Bit (*.jpg)", "jpg"},
        {"a.tiff", 2, "TIFF 16-Bit (*.tiff)", "tiff"},
        {"a.hdr", 3, "Radiance RGBE (*.hdr)", "hdr"},
        {"a.exr", 4, "Open EXR (*.exr)", "exr"},
        {"a.tif32", 5, "TIFF 32-Bit (*.tif32 *.tif)", "tif32"},
        {"a.pfm", 6, "Portable Floatmap 32-Bit (*.pfm)", "pfm"},
        {"a.png", 7, "PNG 16-Bit (*.png)", "png"},
        {"a.jp2", 8, "Jpeg 16-Bit (*.jp2)", "jp2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RSF::IndexForPath(c.path), c.index) << c.path;
        EXPECT_EQ(RSF::FilterForIndex(c.index), c.filter);
        EXPECT_EQ(RSF::SuffixForFilter(c.filter), c.suffix);
    }
    // Matching is exact and case-sensitive: upper case, the .jpeg spelling, no suffix and an empty
    // path all give -1.
    for (const char* none : {"a.TIF", "a.jpeg", "Bild", "a.Tif32", ""})
        EXPECT_EQ(RSF::IndexForPath(none), -1) << none;
    // Indices outside 0..8 give an empty filter.
    for (int outside : {-1, -100, 9, 42})
        EXPECT_TRUE(RSF::FilterForIndex(outside).isEmpty()) << outside;
    EXPECT_TRUE(RSF::SuffixForFilter("All files").isEmpty());
}

TEST(ResultSaveFormat, LastSavedFormatMemory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath("lastsaveformat.ini");
    // There are two different defaults: no ini file at all gives 1 (JPEG), while an ini without
    // the key gives 0.
    EXPECT_EQ(RSF::ReadLastSavedFormat(ini), 1); // no file: JPEG
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue("other", 5);
    }
    EXPECT_EQ(RSF::ReadLastSavedFormat(ini), 0); // file without the key
    // Storing derives the index from the path's suffix, so .tiff stores 2.
    RSF::StoreLastSavedFormat("/x/result.tiff", ini);
    EXPECT_EQ(RSF::ReadLastSavedFormat(ini), 2);
    RSF::StoreLastSavedFormat("/x/result.TIFF", ini); // no index: key untouched
    RSF::StoreLastSavedFormat("/x/Bild", ini);
    EXPECT_EQ(RSF::ReadLastSavedFormat(ini), 2);
    RSF::StoreLastSavedFormat("/x/a.tif32", ini);
    EXPECT_EQ(RSF::ReadLastSavedFormat(ini), 5);
    // Storing writes only its own key, so the unrelated value survives.
    EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value("other").toInt(), 5);
    // The real ini path lies in the program's own settings folder.
    EXPECT_TRUE(RSF::IniPath().endsWith("/Lumivex Pro/lastsaveformat.ini"));
}
