// The program's own files, damaged: kept out of CTest, run in a sanitizer
// build (AddressSanitizer/UBSan) under a time limit.
//
// A valid file of each kind is made with the program's own writer (or taken
// from the shipped data), then damaged in a seeded loop (bytes changed, cut
// short, parts repeated, numbers replaced by hostile ones: huge, negative,
// NaN, text) and read back with the program's reader.
//
//   filefuzz <kind> <seed> <rounds>
//   kinds: catalogue filmtypes preset presetheader statistic kernelini shortcuts

#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "engine/core/device.h"
#include "engine/openclmanager.h"
#include "platform/userpaths.h"
#include "ui/options/ShortcutHelper.h"
#include "ui/postprocessing/presetfiles.h"
#include "ui/tools/hdrstatistic.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// The first thirteen entries look like numbers and are the only ones the number replacement in
// Damage draws from (random() % 13), so new entries belong after them; the rest are text and
// markup that break the file's structure when inserted.
const char* const kHostile[] = {"-2147483648", "2147483647", "4294967295", "-1", "0", "nan", "NaN", "inf", "-inf",
                                "1e39", "-1e39", "99999999999999999999", "0x7fffffff", "", "\"", "@Variant(\\0\\0)",
                                "\xff\xfe", "1.#INF", "3.4028235e38", "1e-45", "true", "[General]", "<", "</a>",
                                "=", "\n", "\\", "%", "&#0;", "&amp;", "\t"};

QByteArray Damage(QByteArray data, std::mt19937& random)
{
    // Each call makes one to six changes, all to the same copy, so later steps can hit the bytes
    // earlier ones changed.
    const int steps = 1 + int(random() % 6);
    static const QRegularExpression number(QStringLiteral("-?[0-9]+(\\.[0-9]+)?"));
    // The loop stops once the data is empty, because the position below is taken modulo
    // data.size().
    for (int s = 0; s < steps && !data.isEmpty(); ++s) {
        const qsizetype at = qsizetype(random() % quint32(data.size()));
        // Cases 0 to 4 are explicit and both 5 and 6 fall to default, so replacing a number is
        // drawn two times in seven.
        switch (random() % 7) {
        case 0: data[at] = char(random()); break;
        case 1: data.truncate(at); break;
        case 2: data.insert(at, kHostile[random() % (sizeof(kHostile) / sizeof(kHostile[0]))]); break;
        case 3: {
            // Repeats up to 199 bytes starting at at; mid clips at the end, so near the end fewer
            // bytes are repeated.
            const qsizetype length = qsizetype(random() % 200);
            data.insert(at, data.mid(at, length));
            break;
        }
        // A length of 0 removes nothing and leaves that step as a no-op.
        case 4: data.remove(at, qsizetype(random() % 64)); break;
        default: {
            // A number near at replaced by a hostile one.
            const QString text = QString::fromLatin1(data);
            // Finds the first number at or after at, not before it; for "w=12.5" with at 1, "12.5"
            // is replaced, and with no number after at the data stays as it was.
            const QRegularExpressionMatch m = number.match(text, at);
            if (m.hasMatch())
                data = text.left(m.capturedStart()).toLatin1() +
                       kHostile[random() % 13] + text.mid(m.capturedEnd()).toLatin1();
            break;
        }
        }
    }
    return data;
}

bool Write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A short write counts as failure, but the rounds ignore the result and read whatever reached
    // the file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    // Runs without a display, with HOME set to a throwaway folder so that settings and the user
    // settings folder land there.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    unsetenv("XDG_RUNTIME_DIR");
    QApplication app(argc, argv);
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(4);
    // Exit code 2 marks a run that could not start, separate from a crash inside a round.
    if (argc < 4)
        return 2;
    const QString kind = QString::fromLocal8Bit(argv[1]);
    std::mt19937 random(unsigned(std::strtoul(argv[2], nullptr, 10)));
    const long rounds = std::strtol(argv[3], nullptr, 10);
    const QString folder = lumivex::platform::userSettingsFolder();
    lumivex::platform::ensureFolder(folder);

    // The shipped catalogue is loaded for every kind, since the preset kinds build their chain
    // from its entries.
    CPPOperatorCatalogue shipped;
    if (!shipped.Load())
        return 2;
    QByteArray valid;
    // The preset kinds use file.ini; statistic and kernelini replace the path with the file their
    // writer made.
    QString path = folder + QStringLiteral("file.ini");
    if (kind == QLatin1String("catalogue")) {
        QFile file(CPPOperatorCatalogue::ResourcePath());
        if (!file.open(QIODevice::ReadOnly))
            return 2;
        valid = file.readAll();
    } else if (kind == QLatin1String("filmtypes")) {
        valid = Read(QString::fromLocal8Bit(LUMIVEX_SOURCE_DIR "/data/settings/filmtypes_lumivex.xml"));
    } else if (kind == QLatin1String("preset") || kind == QLatin1String("presetheader")) {
        CPostProcessing chain;
        // Up to six operators, each from a random catalogue entry, drawn from the seeded
        // generator, so one seed always builds the same preset.
        for (int i = 0; i < shipped.m_vecEntries.size() && i < 6; ++i)
            chain.m_vecOperators.append(shipped.MakeOperator(int(random() % shipped.m_vecEntries.size())));
        chain.m_strDisplayName = QStringLiteral("Preset");
        chain.m_strCategory = QStringLiteral("user");
        chain.m_uiTimeStamp = 12345;
        if (!chain.ToSettings(path))
            return 2;
        valid = Read(path);
    } else if (kind == QLatin1String("statistic")) {
        HDRStatistic statistic(folder);
        statistic.HandleValue(QStringLiteral("m_iProgramStarted"), 3);
        statistic.Flush();
        path = statistic.IniFile();
        valid = Read(path);
    } else if (kind == QLatin1String("kernelini")) {
        OpenCLManager::getInstance()->kernelSpeedToSettings();
        path = folder + QStringLiteral("kernel.ini");
        valid = Read(path);
    } else if (kind == QLatin1String("shortcuts")) {
        valid = Read(QString::fromLocal8Bit(LUMIVEX_SOURCE_DIR "/data/settings/shortcuts.ini"));
    }
    // An unknown kind also ends here, because valid stays empty.
    if (valid.isEmpty()) {
        std::printf("no valid %s\n", argv[1]);
        return 2;
    }

    for (long n = 0; n < rounds; ++n) {
        // Every round damages a fresh copy of the valid file, so damage never piles up across
        // rounds.
        const QByteArray damaged = Damage(valid, random);
        // Printed to stderr before the read, so the last CASE line before a crash names the round
        // that caused it.
        std::fprintf(stderr, "CASE %ld\n", n);
        if (kind == QLatin1String("catalogue")) {
            CPPOperatorCatalogue catalogue;
            catalogue.LoadFromData(damaged);
            for (int i = 0; i < catalogue.m_vecEntries.size(); ++i) {
                const SOperator op = catalogue.MakeOperator(i);
                (void)catalogue.IndexOfId(op.id);
            }
        } else if (kind == QLatin1String("filmtypes")) {
            CFilmTypeTable table;
            table.LoadFromData(damaged);
        } else if (kind == QLatin1String("preset")) {
            // The file-based kinds write the damaged bytes to path and let the program's reader
            // open it; catalogue and filmtypes read from memory.
            Write(path, damaged);
            CPostProcessing chain;
            chain.SetSettingsPath(path);
            chain.FromSettings();
            (void)chain.m_vecOperators.size();
        } else if (kind == QLatin1String("presetheader")) {
            Write(path, damaged);
            (void)PresetFiles::CheckImportable(path);
        } else if (kind == QLatin1String("statistic")) {
            Write(path, damaged);
            // The damaged statistic file is read, turned into text, then written over again
            // through HandleValue and Flush.
            HDRStatistic statistic(folder);
            (void)statistic.CreateText();
            statistic.HandleValue(QStringLiteral("m_iProgramStarted"), 1);
            statistic.Flush();
        } else if (kind == QLatin1String("kernelini")) {
            Write(path, damaged);
            OpenCLManager::getInstance()->kernelSpeedFromSettings();
        } else if (kind == QLatin1String("shortcuts")) {
            Write(path, damaged);
            CShortcutHelper helper(path);
            for (const char* category : {"Menu", "Other", "PostProcessing", "Views"}) {
                helper.SetCategory(QLatin1String(category));
                for (const char* name : {"newProjectAct", "openProjectAct", "loadImageAct", "getUndoAct", "zoomIn", "left"})
                    (void)helper.GetShortcut(QLatin1String(name), 0);
            }
        }
    }
    // Reached only when every round returned, so a missing DONE line means a crash or a timeout.
    std::printf("DONE %ld\n", rounds);
    return 0;
}
