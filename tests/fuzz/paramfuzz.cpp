// Hostile parameter values for the post-processing chain: kept out of CTest,
// run by tests/fuzz/paramfuzz.py under a time limit (and, in a sanitizer
// build, AddressSanitizer/UBSan).
//
// For every operator of the catalogue a valid one-operator preset is written
// with the program's own writer, read back with its reader, and then each
// value slot of each parameter is replaced by each of a set of values a
// preset file can hold (stored values are thousandths from 0 to 4294967.295:
// the edges, the unit range, pixel and byte scales). Each case runs the chain
// on a small full-size image and through the preview path of a large image,
// and draws the preview's pixmap as a preset tile does.
//
//   paramfuzz list                     operator count
//   paramfuzz run <op> [first case]    prints "CASE n ..." before each case
//   paramfuzz fields <op> [first case]  hostile text in the preset's fields
//   paramfuzz film 0 [first case]       hostile rows of the film-type table
//   paramfuzz timing <op>              times the slider end against beyond it
//   paramfuzz file <preset.ini>        loads one preset file and runs it

#include "document/kernelrunner.h"
#include "document/postprocessing/postprocessing.h"
#include "engine/MP_calc.h"
#include "paramfuzzcommon.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace paramfuzz;

namespace {


std::vector<unsigned short> Image(int w, int h)
{
    std::vector<unsigned short> image(size_t(w) * size_t(h) * 3u);
    unsigned s = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3u;
            image[i] = static_cast<unsigned short>(x * 65535 / (w - 1));
            image[i + 1] = static_cast<unsigned short>(y * 65535 / (h - 1));
            image[i + 2] = static_cast<unsigned short>((s >> 8) & 0xFFFF);
        }
    return image;
}

// Full-size run on 40 x 30 and preview run of a 6000 x 4000 image on 60 x 40.
int RunBoth(CPostProcessing& chain)
{
    static const std::vector<unsigned short> small = Image(40, 30);
    static const std::vector<unsigned short> preview = Image(60, 40);
    CPostProcessingResult mainResult, previewResult;
    if (!mainResult.Fill(small.data(), QSize(40, 30), QSize(40, 30)))
        return -50;
    int a = chain.Process(mainResult, 40, 30, false);
    if (!previewResult.Fill(preview.data(), QSize(60, 40), QSize(60, 40)))
        return -51;
    int b = chain.Process(previewResult, 6000, 4000, true);
    (void)previewResult.Pixmap(false);
    return a < 0 ? a : b;
}

// The film-type table beside the program holds any finite float; the dock
// hands a row of it to the chain's film pass.
class CFilmRow : public IFilmSettings {
public:
    int FilmTypeIndex() const override { return 1; }
    float FilmTypeIntensity() const override { return intensity; }
    float FilmTypeGraining() const override { return graining; }
    bool FilmTypeRow(int row, float values[PP_FILMTYPE_VALUES]) const override
    {
        if (row != 1)
            return false;
        std::memcpy(values, this->values, sizeof(this->values));
        return true;
    }
    float intensity = 1.0f;
    float graining = 0.0f;
    float values[PP_FILMTYPE_VALUES] = {};
};

// Each value of a neutral film row replaced by finite values of every scale
// and sign, at full and half intensity, with and without grain.
int Film(long first)
{
    const float neutral[PP_FILMTYPE_VALUES] = {0.0f, 0.5f, 0.5f, 0.0f, 0.5f, 0.36f, 0.2f, 0.1f, 0.5f,
                                               0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  0.5f, 0.0f};
    const float hostile[] = {-3.0e38f, -1.0e6f, -1000.0f, -1.0f, -0.001f, 0.0f, 0.5f,
                             1.0f,     2.0f,    1000.0f,  1.0e6f, 3.0e38f};
    CFilmRow film;
    CPostProcessing::SetFilmSettings(&film);
    MP_UI_SetFilmTypeAfterPPMode(1);
    CPostProcessing chain;
    long n = 0;
    for (int v = 0; v < PP_FILMTYPE_VALUES; ++v)
        for (const float h : hostile)
            for (int mode = 0; mode < 4; ++mode, ++n) {
                if (n < first)
                    continue;
                std::memcpy(film.values, neutral, sizeof(neutral));
                film.values[v] = h;
                film.intensity = (mode & 1) ? 0.5f : 1.0f;
                film.graining = (mode & 2) ? 1.0f : 0.0f;
                std::printf("CASE %ld film value %d = %g intensity %.1f graining %.1f\n", n, v, double(h),
                            double(film.intensity), double(film.graining));
                std::fflush(stdout);
                g_case = n;
                std::printf("RESULT %d\n", RunBoth(chain));
                std::fflush(stdout);
            }
    CPostProcessing::SetFilmSettings(nullptr);
    std::printf("DONE %ld\n", n);
    return 0;
}

// Time of each operator on a 1000 x 750 full-size picture: the catalogue
// preset against each slider at the largest stored value and against every
// value at the largest (a value beyond the slider's range must not cost more
// than the slider's end does).
int Timing(const CPPOperatorCatalogue& catalogue, int index)
{
    static const std::vector<unsigned short> image = Image(1000, 750);
    CPostProcessingResult result;
    auto run = [&](CPostProcessing& chain) {
        if (!result.Fill(image.data(), QSize(1000, 750), QSize(1000, 750)))
            return -1.0;
        const auto start = std::chrono::steady_clock::now();
        chain.Process(result, 1000, 750, false);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    CPostProcessing chain;
    chain.m_vecOperators.append(catalogue.MakeOperator(index));
    const SOperator valid = chain.m_vecOperators[0];
    g_case = 0;
    const double base = run(chain);
    double endOfRange = base;
    double worst = 0.0;
    for (int j = 0; j < valid.parameters.size(); ++j) {
        if (valid.parameters[j].eType != ePTSlider)
            continue;
        chain.m_vecOperators[0] = valid;
        chain.m_vecOperators[0].parameters[j].pfValues[0] = 1.0f;
        g_case = 1 + 2 * j;
        endOfRange = std::max(endOfRange, run(chain));
        chain.m_vecOperators[0].parameters[j].pfValues[0] = 4294967.295f;
        g_case = 2 + 2 * j;
        worst = std::max(worst, run(chain));
    }
    std::printf("TIMING %d %s base %.1f ms slider end %.1f ms beyond %.1f ms ratio %.1f\n", index,
                valid.kernel.toUtf8().constData(), base, endOfRange, worst, worst / std::max(endOfRange, 0.1));
    return 0;
}

// The fields of one operator's preset file replaced by hostile text: the
// kernel name, the type codes, the pre-smoothing count, the array size, the
// element numbers and the stored values.
int Fields(const CPPOperatorCatalogue& catalogue, int index, long first, const QString& folder)
{
    if (index < 0 || index >= catalogue.m_vecEntries.size())
        return 2;
    const QString path = folder + QStringLiteral("/fields.ini");
    CPostProcessing writer;
    writer.m_vecOperators.append(catalogue.MakeOperator(index));
    const QStringList ints = {QStringLiteral("-1"), QStringLiteral("7"), QStringLiteral("2147483647"),
                              QStringLiteral("-2147483648"), QStringLiteral("99999999999999"), QStringLiteral("abc"),
                              QString(), QStringLiteral("1e300"), QStringLiteral("nan")};
    const QStringList texts = {QString(), QStringLiteral("MP_unknown"), QString(100000, QLatin1Char('A')),
                               QStringLiteral("MP_calcPixelbwpoint"), QStringLiteral("\0")};
    struct Edit {
        QString key;
        QString value;
    };
    std::vector<Edit> edits;
    const QString g = QStringLiteral("Operator_000000/");
    for (const QString& t : texts)
        edits.push_back({g + QStringLiteral("Kernel"), t});
    for (const QString& v : ints) {
        edits.push_back({g + QStringLiteral("eType"), v});
        edits.push_back({g + QStringLiteral("iprecalcSmooth"), v});
        for (int j = 0; j < writer.m_vecOperators[0].parameters.size(); ++j) {
            const QString pg = g + QStringLiteral("Parameter_%1/").arg(j);
            edits.push_back({pg + QStringLiteral("eType"), v});
            edits.push_back({pg + QStringLiteral("pfValues/size"), v});
            edits.push_back({pg + QStringLiteral("pfValues/1/uiValue"), v});
            edits.push_back({pg + QStringLiteral("pfValues/") + v + QStringLiteral("/uiValue"), QStringLiteral("5000")});
        }
    }
    long n = 0;
    for (const Edit& e : edits) {
        if (n < first) {
            ++n;
            continue;
        }
        if (!writer.ToSettings(path))
            return 2;
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(e.key, e.value);
        }
        std::printf("CASE %ld %s=%s\n", n, e.key.toUtf8().constData(), e.value.left(40).toUtf8().constData());
        std::fflush(stdout);
        g_case = n;
        CPostProcessing chain;
        chain.SetSettingsPath(path);
        chain.FromSettings();
        std::printf("RESULT %d\n", RunBoth(chain));
        std::fflush(stdout);
        ++n;
    }
    std::printf("DONE %ld\n", n);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    MP_ResetSettingsToInitial();
    MP_UI_SetIdealThreadCount(4);
    MP_UI_SetTM3dIterations(1);
    Watchdog(argc > 4 ? std::atoi(argv[4]) : 20);

    CPPOperatorCatalogue catalogue;
    if (!catalogue.Load())
        return 2;
    // Every texture slot holds a small patterned picture.
    for (int slot = 0; slot < MP_TEXTURE_SLOTS; ++slot) {
        const int tw = slot == 3 ? 256 : 32, th = slot == 3 ? 1024 : 24;
        MP_UI_AllocTextureData(slot, tw, th, 6, 0);
        if (uint16_t* t = MP_UI_GetTexturePointer(slot))
            for (int i = 0; i < tw * th * 3; ++i)
                t[i] = static_cast<uint16_t>((i * 2654435761u) >> 16);
    }
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("list")) {
        std::printf("%d\n", int(catalogue.m_vecEntries.size()));
        return 0;
    }
    if (mode == QLatin1String("file") && argc > 2) {
        CPostProcessing chain;
        g_case = 0;
        chain.FromSettings(QString::fromLocal8Bit(argv[2]));
        const int r = RunBoth(chain);
        std::printf("RESULT %d operators %d\n", r, int(chain.m_vecOperators.size()));
        return 0;
    }
    if (mode == QLatin1String("timing") && argc > 2)
        return Timing(catalogue, std::atoi(argv[2]));
    if (mode == QLatin1String("film") && argc > 2)
        return Film(argc > 3 ? std::atol(argv[3]) : 0);
    if (mode == QLatin1String("fields") && argc > 2)
        return Fields(catalogue, std::atoi(argv[2]), argc > 3 ? std::atol(argv[3]) : 0, home.path());
    int index = 0;
    long first = 0;
    CPostProcessing chain;
    if (!RunArguments(argc, argv, catalogue, index, first) ||
        !ValidPreset(catalogue, index, home.filePath(QStringLiteral("preset.ini")), true, chain))
        return 2;
    const SOperator valid = chain.m_vecOperators[0];

    long n = 0;
    // The valid preset itself, and with pre-smoothing, black/white point and gradation.
    for (int extra = 0; extra < 2; ++extra, ++n) {
        if (n < first)
            continue;
        chain.m_vecOperators[0] = valid;
        if (extra) {
            chain.m_vecOperators[0].iprecalcSmooth = 1;
            chain.m_vecOperators[0].bCalcBW = chain.m_vecOperators[0].bCalcGradation = true;
            chain.m_vecOperators[0].bReadBWPoint = true;
        }
        std::printf("CASE %ld valid extra=%d\n", n, extra);
        std::fflush(stdout);
        g_case = n;
        std::printf("RESULT %d\n", RunBoth(chain));
    }
    n = HostileValues(valid, chain, n, first, [&chain](long c) {
        g_case = c;
        std::printf("RESULT %d\n", RunBoth(chain));
        std::fflush(stdout);
    });
    std::printf("DONE %ld\n", n);
    return 0;
}
