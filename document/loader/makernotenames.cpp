#include "document/loader/makernotenames.h"

#include <exiv2/exiv2.hpp>

namespace {

// Where FreeImage and Exiv2 read a Canon maker note alike: its own
// directory, and the arrays of the camera settings, the shot and the
// processing, entry by entry. Tag 0x0012 is left out: FreeImage reads it as
// the focus points, Exiv2 as the picture's sizes.
struct SGroup {
    const char* prefix; // FreeImage's, before the ':' ("" for the directory)
    const char* group;  // Exiv2's
};
constexpr SGroup kCanon[] = {
    {"", "Canon"},
    {"CameraSettings", "CanonCs"},
    {"ShotInfo", "CanonSi"},
    {"ProcessingInfo", "CanonPr"},
};

} // namespace

QString MakerNoteTagName(const QString& make, const QString& prefix, uint16_t tag)
{
    if (make.trimmed().compare(QLatin1String("Canon"), Qt::CaseInsensitive) != 0)
        return QString();
    for (const SGroup& g : kCanon) {
        if (prefix != QLatin1String(g.prefix))
            continue;
        try {
            const std::string known = Exiv2::ExifKey(tag, g.group).tagName();
            // Exiv2 names a tag it does not know by its number too.
            if (known.empty() || known.rfind("0x", 0) == 0)
                return QString();
            const QString text = QString::fromStdString(known);
            return prefix.isEmpty() ? text : prefix + QLatin1Char(':') + text;
        } catch (...) {
            return QString();
        }
    }
    return QString();
}
