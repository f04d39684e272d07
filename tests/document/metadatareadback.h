/*
 * Opens a result file with Exiv2 and copies its Exif, IPTC and XMP data, the raw XMP packet and
 * any ICC profile into one SReadBack, so tests can query single entries by their Exiv2 key
 * strings. ReadBack fills the struct in one pass. A throw from opening or reading leaves ok false
 * and keeps the exception text in error. The lookups answer "(none)" for an absent key, so a
 * missing tag reads differently from an empty value.
 */
#pragma once

// A result's metadata read back with Exiv2, as other programs read them.

#include <QFile>
#include <QString>

#include <exiv2/exiv2.hpp>

#include <string>

namespace resultreadback {

struct SReadBack {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    std::string xmpPacket;
    Exiv2::DataBuf icc;
    // Set only after every read has finished, so check it before trusting the containers.
    bool ok = false;
    std::string error;

    // findKey stops at the first datum with the key, so a repeated tag reports only its first
    // value.
    std::string exifValue(const char* key) const
    {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it == exif.end() ? std::string("(none)") : it->toString();
    }
    // (a zero byte at a record's end, which readers drop, is dropped)
    std::string iptcValue(const char* key) const
    {
        const auto it = iptc.findKey(Exiv2::IptcKey(key));
        if (it == iptc.end())
            return "(none)";
        std::string value = it->toString();
        while (!value.empty() && value.back() == '\0')
            value.pop_back();
        return value;
    }
    // Whether any record under `key` (a list's parts) holds `value`.
    bool iptcHas(const char* key, const std::string& value) const
    {
        // Compares whole values as stored, so unlike iptcValue a trailing zero byte is not
        // stripped here.
        for (const Exiv2::Iptcdatum& datum : iptc)
            if (datum.key() == key && datum.toString() == value)
                return true;
        return false;
    }
    std::string xmpValue(const char* key) const
    {
        const auto it = xmp.findKey(Exiv2::XmpKey(key));
        return it == xmp.end() ? std::string("(none)") : it->toString();
    }
};

inline SReadBack ReadBack(const QString& path)
{
    SReadBack back;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        back.exif = image->exifData();
        back.iptc = image->iptcData();
        back.xmp = image->xmpData();
        back.xmpPacket = image->xmpPacket();
        if (image->iccProfileDefined())
            back.icc = Exiv2::DataBuf(image->iccProfile()->pData_, image->iccProfile()->size_);
        back.ok = true;
    } catch (const std::exception& e) {
        back.error = e.what();
    }
    return back;
}

} // namespace resultreadback
