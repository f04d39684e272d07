// The translation files: every text the sources pass through the translator
// is in both files and finished (lupdate scans the sources as they are now),
// and the compiled files carry the program's keys.

#include "appfixture.h"

#include "document/documentseams.h"
#include "document/series/exposure.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeySequence>
#include <QLibraryInfo>
#include <QPushButton>
#include <QSettings>

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// One message of a .ts file. It is finished only when its translation element carries no type
// attribute and its text is not empty.
struct SMessage {
    QString context;
    QString source;
    QString translation;
    bool finished = false;
};

// Streams the XML once and builds messages from three elements. The latest context name is carried
// into every following source. Each source starts a fresh message, and each translation completes
// that message and appends it. A source with no translation element is never recorded. A file that
// cannot be opened yields an empty list.
QList<SMessage> readTs(const QString& path)
{
    QList<SMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    SMessage current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The context's name holds for all sources after it, until the next name element.
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            // Translation and finished are reset here, so nothing from the previous message
            // carries over.
            current = SMessage{context, xml.readElementText(), QString(), false};
        } else if (xml.name() == QLatin1String("translation")) {
            // Any type, such as "unfinished" or "vanished", keeps the message from counting as
            // finished.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            current.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements); // plural forms too
            // For example, an empty translation without a type is still unfinished, as is a filled
            // one marked "unfinished".
            current.finished = type.isEmpty() && !current.translation.isEmpty();
            messages << current;
        }
    }
    return messages;
}

// Context and source joined by '|', e.g. "CCropWindow" and "Reset" give "CCropWindow|Reset".
// Comments and disambiguations are not part of the key, so equal sources in one context share a
// key.
QString key(const SMessage& m) { return m.context + QLatin1Char('|') + m.source; }

} // namespace

TEST(Translations, EverySourceTextIsTranslatedInBothFiles)
{
    // The build supplies lupdate's path. An empty or nonexistent path skips the test rather than
    // failing it.
    const QString lupdate = QStringLiteral(LUMIVEX_LUPDATE);
    if (lupdate.isEmpty() || !QFile::exists(lupdate))
        GTEST_SKIP() << "lupdate is not installed";
    QTemporaryDir dir;
    const QString scan = dir.filePath(QStringLiteral("scan.ts"));
    // With locations off, the scan holds no file or line references. The options come first, then
    // the folders, then the -ts target.
    QStringList arguments = {QStringLiteral("-silent"), QStringLiteral("-locations"), QStringLiteral("none")};
    for (const char* folder : {"app", "ui", "document"}) {
        const QString path = QStringLiteral(LUMIVEX_SOURCE_DIR "/") + QLatin1String(folder);
        // Only folders that exist are scanned, so a missing one is left out rather than failing
        // lupdate.
        if (QFileInfo(path).isDir())
            arguments << path;
    }
    arguments << QStringLiteral("-ts") << scan;
    QProcess p;
    p.start(lupdate, arguments);
    // Waits up to 120000 ms (two minutes). A longer scan fails the test.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QList<SMessage> texts = readTs(scan);
    // More than 100 texts guards against a scan that found nearly nothing and would pass every
    // check below trivially.
    ASSERT_GT(texts.size(), 100);

    // Only the two .ts sources are compared. Messages that exist in a shipped file but not in the
    // scan are not checked.
    for (const char* locale : {"de_DE", "en_GB"}) {
        SCOPED_TRACE(locale);
        const QList<SMessage> shipped =
            readTs(QStringLiteral(LUMIVEX_SOURCE_DIR "/data/translations/hdrvorlix_%1.ts").arg(QLatin1String(locale)));
        // When two messages share a key, the later one replaces the earlier.
        QHash<QString, SMessage> byKey;
        for (const SMessage& m : shipped)
            byKey.insert(key(m), m);
        // A text missing from the shipped file is reported, and the loop continues. This way one
        // gap shows all the others too.
        for (const SMessage& t : texts) {
            const auto it = byKey.constFind(key(t));
            if (it == byKey.cend()) {
                ADD_FAILURE() << "missing: " << qPrintable(t.context) << " / " << qPrintable(t.source);
                continue;
            }
            EXPECT_TRUE(it->finished) << "unfinished: " << qPrintable(t.context) << " / " << qPrintable(t.source);
        }
    }
}

TEST(Translations, CompiledFilesCarryTheProgramKeys)
{
    // One lookup in a compiled file, with the text it must return.
    struct SCase {
        const char* file;
        const char* context;
        const char* source;
        const char* expected;
    };
    // A German source looked up in de_DE may translate to itself ("Abbrechen" stays "Abbrechen"),
    // while en_GB turns it into "Cancel". en_US is checked here as well, though it has no .ts
    // comparison above.
    const SCase cases[] = {
        {"de_DE", "Program", "VERSION_NAME LUMIVEX", "Lumivex"},
        {"de_DE", "Program", "LUMIVEX VERSION_PRO", "Pro"},
        {"de_DE", "HDROptionsWindow", "Abbrechen", "Abbrechen"},
        {"en_GB", "HDROptionsWindow", "Abbrechen", "Cancel"},
        {"en_US", "SplashScreen", "Initialisiere System", "Initialising system"},
        {"en_GB", "HDRMainWindow", "HomepageURL LUMIVEX PRO", "lumivex.invalid/"},
        {"de_DE", "HDRMainWindow", "Homepage URL", "https://CODE_HOMEPAGEURL"},
        {"en_GB", "HDRMainWindow", "Rahmenfarbe: Graukarte", "Frame colour: grey card"},
        // The program's name in the menus and the open dialog's title.
        {"de_DE", "HDRMainWindow", "lumivex Einzelbild laden...", "Lumivex Einzelbild laden..."},
        {"en_GB", "HDRMainWindow", "lumivex Einzelbild laden...", "Load Lumivex single image..."},
        {"de_DE", "HDRMainWindow", "lumivex Einzelbild laden", "Lumivex Einzelbild laden"},
        {"en_GB", "HDRMainWindow", "lumivex Einzelbild laden", "Load Lumivex single image"},
        {"de_DE", "HDRMainWindow", "RAW-Entwicklung lumivex...", "RAW-Entwicklung Lumivex..."},
        {"en_GB", "HDRMainWindow", "RAW-Entwicklung lumivex...", "Lumivex RAW development..."},
    };
    for (const SCase& c : cases) {
        // A fresh translator for each case. The base name is given without suffix, and
        // QTranslator::load also tries it with ".qm" appended.
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_%1").arg(QLatin1String(c.file))))
            << c.file;
        // translate returns an empty string for an unknown key, so a missing key fails as a
        // mismatch with the expected text.
        EXPECT_EQ(translator.translate(c.context, c.source).toStdString(), c.expected) << c.file << " " << c.source;
    }
    // The start page holds the picture and the homepage placeholders the main
    // window replaces.
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_de_DE")));
    // The whole start page is one message. The checks look only for the two placeholders inside
    // it.
    const QString start = german.translate("HDRMainWindow", "Lumivex Start");
    EXPECT_TRUE(start.contains(QStringLiteral("<img src=\"images\\startup.png\"")));
    EXPECT_TRUE(start.contains(QStringLiteral("CODE_HOMEPAGEURL")));
}

namespace {

// Records the messages the document posts.
class CRecordingSink : public IProgressSink {
public:
    // The message texts in the order the document posted them.
    QStringList m_Messages;
    void OpenCategory(unsigned int, bool) override {}
    void SetTitle(const QString&) override {}
    // Only the text is kept. The category, type and number are dropped.
    void AddMessage(unsigned int, const QString& text, unsigned int, float) override { m_Messages << text; }
    void AddFraction(unsigned int, float) override {}
};

// The messages of loading and reloading an image, which the exposure looks up
// in its own translation context.
const char* const kLoadTexts[] = {
    "Datei konnte nicht geladen werden.",
    "Hotpixel werden entfernt",
    "dunkle Bereiche werden optimiert",
    "Weißabgleich wird berechnet",
    "Entrauschen wird berechnet",
    "Die Bilddatei konnte nicht neu geladen werden",
    "Die neu geladene Bilddatei hat nicht die passene Auflösung",
};

// The compiled files in the application folder, sorted by name. The list is empty if the folder is
// missing, which the size assertion below catches.
QStringList ShippedTranslations()
{
    return QDir(QStringLiteral(LUMIVEX_APP_DIR "/translations"))
        .entryList({QStringLiteral("hdrvorlix_*.qm")}, QDir::Files, QDir::Name);
}

} // namespace

// Every compiled translation finds every load message in the context the code
// asks (German ones as German, the English ones in English), and an exposure
// that cannot load its file reports it in the installed language.
TEST(Translations, LoadMessagesAreFoundInEveryShippedTranslation)
{
    const QStringList files = ShippedTranslations();
    // Fewer than three files means a translation was not compiled or not copied.
    ASSERT_GE(files.size(), 3) << "de_DE, en_GB and en_US are shipped";
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/") + file));
        // For example, "hdrvorlix_de_DE.qm" contains "_de_", but "hdrvorlix_en_GB.qm" and
        // "hdrvorlix_en_US.qm" do not.
        const bool german = file.contains(QLatin1String("_de_"));
        for (const char* text : kLoadTexts) {
            // The exposure asks in the "IExposure" context, so each text must be found under that
            // name.
            const QString translated = translator.translate("IExposure", text);
            EXPECT_FALSE(translated.isEmpty()) << "missing: " << text;
            // An English file that hands back the German source unchanged counts as untranslated.
            if (!german)
                EXPECT_NE(translated, QString::fromUtf8(text)) << "German in the English file: " << text;
        }
    }

    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_en_GB")));
    // Installing en_GB makes the exposure's lookups return English while it loads.
    QCoreApplication::installTranslator(&english);
    CRecordingSink sink;
    // SetSink returns the sink it replaces, which is put back right after the load.
    IProgressSink* previous = CDocumentProgress::SetSink(&sink);
    CExposure exposure;
    // The load must fail for this path and post exactly one message.
    EXPECT_FALSE(exposure.Load(QStringLiteral("/photos/harbour.jpg"), nullptr));
    // The sink and the translator are undone before the checks. Later tests then find the previous
    // sink and no extra translator.
    CDocumentProgress::SetSink(previous);
    QCoreApplication::removeTranslator(&english);
    // The message names only the file, not its folder, followed by the English text.
    EXPECT_EQ(sink.m_Messages, QStringList{QStringLiteral("harbour.jpg: The file could not be loaded.")});
}

// Qt's own texts (standard buttons, key names in shortcuts, file dialogs)
// follow the chosen language when the system has Qt's translation of it.
TEST_F(AppTest, QtsOwnTextsFollowTheChosenLanguage)
{
    // Qt's own German translation comes from Qt's installed translations folder.
    const QString qtGerman = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_de.qm");
    if (!QFile::exists(qtGerman))
        GTEST_SKIP() << "Qt's German translation is not installed (qt6-translations-l10n)";
    // The returned name has no suffix: ".../qtbase_de.qm" chopped by three gives ".../qtbase_de".
    EXPECT_EQ(COptions::QtTranslationFile(QStringLiteral("de_DE")), qtGerman.chopped(3));

    {
        // The settings object is scoped so that it writes the file when destroyed, before init
        // reads the locale from it.
        QSettings ini(COptions::LanguageIniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("locale"), QStringLiteral("de_DE"));
    }
    COptions* options = COptions::getInstance();
    options->init();
    // Installs the program's translator and Qt's translator, kept in m_translator and
    // m_qtTranslator.
    options->InstallTranslators(qApp);
    // Native key names come from Qt's translation, so Ctrl reads "Strg" in German.
    const QString shortcut = QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText);
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    // The '&' marks the mnemonic letter and is removed before comparing.
    const QString cancel = buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&'));
    // The program's own texts still come from its translation.
    const QString own = QCoreApplication::translate("HDROptionsWindow", "Abbrechen");
    // Both translators are removed before the checks, so the following tests run untranslated.
    QCoreApplication::removeTranslator(&options->m_translator);
    QCoreApplication::removeTranslator(&options->m_qtTranslator);
    EXPECT_EQ(shortcut, QStringLiteral("Strg+S"));
    EXPECT_EQ(cancel, QStringLiteral("Abbrechen"));
    EXPECT_EQ(own, QStringLiteral("Abbrechen"));
}

// Texts whose source is English read German in the German interface, and the
// blend modes carry the English names photographers know (or say what the mode
// does where there is none).
TEST(Translations, EnglishSourcesReadGermanAndBlendModesTheirKnownNames)
{
    struct SCase {
        const char* file;
        const char* context;
        const char* source;
        // For a null expected text, the check is only that the translation is non-empty and
        // differs from the source.
        const char* expected; // null: any text other than the source
    };
    const SCase cases[] = {
        {"de_DE", "PPOperators.xml", "Local Contrast", "Lokaler Kontrast"},
        {"de_DE", "PPOperators.xml", "Local Contour", nullptr},
        {"de_DE", "PPOperators.xml", "Color Contrast", nullptr},
        {"de_DE", "PPOperators.xml", "Veiling Glare", nullptr},
        {"de_DE", "PPOperators.xml", "Posterize", nullptr},
        {"de_DE", "HDRPresetsDockWidget", "Preset Import", "Importieren"},
        {"de_DE", "HDRPresetsDockWidget", "Preset Export", "Exportieren"},
        {"de_DE", "HDRPostProcessingDockWidget", "Post-Processing Filter", "Nachbearbeitungsfilter"},
        {"de_DE", "HDRPostProcessingDockWidget", "Layer Effekt: ", nullptr},
        {"de_DE", "CExposureSeries", "Projekt could not be loaded", nullptr},
        {"de_DE", "HDRMainWindow", "Compare Window", nullptr},
        {"de_DE", "HDRMainWindow", "Timeline", nullptr},
        {"de_DE", "HDRRAWDevelopmentWindow", "cubic", nullptr},
        {"de_DE", "CCropWindow", "Reset", nullptr},
        {"de_DE", "Benchmark", "Marks", nullptr},
        {"en_GB", "HDRPostProcessingDockWidget", "Blendmode Negativ Multiplizieren", "Screen"},
        {"en_GB", "HDRPostProcessingDockWidget", "Blendmode Länge", "Soft multiply"},
        {"en_GB", "HDRPostProcessingDockWidget", "Blendmode Doppelte Stärke", "Double effect"},
        {"en_GB", "HDRPostProcessingDockWidget", "Blendmode Kubisch", "Cubic contrast"},
        {"en_GB", "HDRPostProcessingDockWidget", "Blendmode Euklidisch", "Soft lighten"},
        {"en_GB", "HDRPostProcessingDockWidget", "Blendmode Überblenden", "Overlay"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.context << " / " << c.source);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(LUMIVEX_APP_DIR "/translations/hdrvorlix_%1").arg(QLatin1String(c.file))));
        const QString translated = translator.translate(c.context, c.source);
        // An empty result means the key is missing from the compiled file.
        EXPECT_FALSE(translated.isEmpty());
        // A translation equal to its source counts as not translated, even in de_DE.
        EXPECT_NE(translated, QString::fromUtf8(c.source));
        if (c.expected)
            EXPECT_EQ(translated, QString::fromUtf8(c.expected));
    }
}

// No translation names the program in lower case (the sources do, as do some
// keys): "Load lumivex single image..." and "RAW-Entwicklung lumivex..." were
// shown; the compiled files' cases are above.
TEST(Translations, TheProgramIsNamedLumivexInBothLanguages)
{
    // Matches "lumivex" as a whole word, case-sensitively, unless ".invalid" follows. "Load
    // lumivex single image..." matches. "Lumivex" and the placeholder "lumivex.invalid/" do not.
    const QRegularExpression lower(QStringLiteral("\\blumivex\\b(?!\\.invalid)"));
    for (const char* locale : {"de_DE", "en_GB"}) {
        SCOPED_TRACE(locale);
        const QList<SMessage> shipped =
            readTs(QStringLiteral(LUMIVEX_SOURCE_DIR "/data/translations/hdrvorlix_%1.ts").arg(QLatin1String(locale)));
        // More than 100 messages guards against a missing or unreadable file passing with nothing
        // checked.
        ASSERT_GT(shipped.size(), 100);
        // Every translation is checked, unfinished ones included. For plural messages, all forms
        // are read together as one text.
        for (const SMessage& m : shipped)
            EXPECT_FALSE(lower.match(m.translation).hasMatch())
                << qPrintable(m.context) << " / " << qPrintable(m.source) << ": " << qPrintable(m.translation);
    }
}
