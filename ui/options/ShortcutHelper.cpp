/*
 * Turns the text values of a shortcut ini file into key sequences and window-wide QShortcut
 * objects, and records which keys one window's commands already hold. GetShortcut looks the value
 * up under the category set by SetCategory and picks its form by prefix, using the two name tables
 * for the first two forms. CreateShortcut builds on GetShortcut and gives null for an empty
 * sequence. Until a category is set, every lookup gives no shortcut.
 */
#include "ui/options/ShortcutHelper.h"

#include "platform/userpaths.h"

#include <QSettings>
#include <QShortcut>
#include <QWidget>

#include <iostream>

namespace {

// QKeySequence::StandardKey names in enumeration order (values 1..65).
const char* const kStandardKeys[] = {
    "HelpContents", "WhatsThis", "Open", "Close", "Save", "New", "Delete", "Cut", "Copy", "Paste", "Undo", "Redo",
    "Back", "Forward", "Refresh", "ZoomIn", "ZoomOut", "Print", "AddTab", "NextChild", "PreviousChild", "Find",
    "FindNext", "FindPrevious", "Replace", "SelectAll", "Bold", "Italic", "Underline", "MoveToNextChar",
    "MoveToPreviousChar", "MoveToNextWord", "MoveToPreviousWord", "MoveToNextLine", "MoveToPreviousLine",
    "MoveToNextPage", "MoveToPreviousPage", "MoveToStartOfLine", "MoveToEndOfLine", "MoveToStartOfBlock",
    "MoveToEndOfBlock", "MoveToStartOfDocument", "MoveToEndOfDocument", "SelectNextChar", "SelectPreviousChar",
    "SelectNextWord", "SelectPreviousWord", "SelectNextLine", "SelectPreviousLine", "SelectNextPage",
    "SelectPreviousPage", "SelectStartOfLine", "SelectEndOfLine", "SelectStartOfBlock", "SelectEndOfBlock",
    "SelectStartOfDocument", "SelectEndOfDocument", "DeleteStartOfWord", "DeleteEndOfWord", "DeleteEndOfLine",
    "InsertParagraphSeparator", "InsertLineSeparator", "SaveAs", "Preferences", "Quit"};
// The name at index i stands for the enum value i + 1; the two asserts hold the table to Qt's
// count and to both ends of the enumeration.
static_assert(sizeof(kStandardKeys) / sizeof(kStandardKeys[0]) == 65);
static_assert(QKeySequence::Quit == 65 && QKeySequence::HelpContents == 1);

struct SNamedKey {
    const char* name;
    int key;
};
const SNamedKey kKeys[] = {{"Key_Left", Qt::Key_Left}, {"Key_Right", Qt::Key_Right}, {"Key_Up", Qt::Key_Up},
                           {"Key_Down", Qt::Key_Down}, {"Key_Plus", Qt::Key_Plus},   {"Key_Minus", Qt::Key_Minus}};

// The modifier is combined bit by bit: adding Control to a key that already
// carries Control would carry into the next modifier flag (Alt).
QKeySequence withModifier(int combined, int modifier) { return QKeySequence(combined | modifier); }

} // namespace

CShortcutHelper::CShortcutHelper(const QString& path)
    : m_pSettings(new QSettings(lumivex::platform::settingsToRead(path), QSettings::IniFormat))
{
}

CShortcutHelper::~CShortcutHelper() { delete m_pSettings; }

int CShortcutHelper::TranslateStandardKey(const QString& name) const
{
    // A linear search by exact, case-sensitive name: "Undo" sits at index 10 and gives 11.
    for (int i = 0; i < 65; ++i) {
        if (name == QLatin1String(kStandardKeys[i]))
            return i + 1;
    }
    return 0;
}

int CShortcutHelper::TranslateKey(const QString& name) const
{
    for (const SNamedKey& k : kKeys) {
        if (name == QLatin1String(k.name))
            return k.key;
    }
    return 0;
}

QKeySequence CShortcutHelper::GetShortcut(const QString& name, EModifier modifier) const
{
    if (m_strCategory.isEmpty() || !m_pSettings)
        return QKeySequence();
    // The key is group/name, so category "Main" and name "Save" read "Main/Save".
    const QString key = QStringLiteral("%1/%2").arg(m_strCategory, name);
    if (!m_pSettings->contains(key))
        return QKeySequence();
    const QString value = m_pSettings->value(key).toString();
    if (value.isEmpty())
        return QKeySequence();
    if (value.startsWith(QLatin1String("QKeySequence::"))) {
        // 14 is the length of "QKeySequence::". The platform binding is returned as it is; the
        // modifier does not apply to this form.
        const int standard = TranslateStandardKey(value.mid(14));
        if (standard == 0)
            return QKeySequence();
        return QKeySequence(static_cast<QKeySequence::StandardKey>(standard));
    }
    if (value.startsWith(QLatin1String("Qt::")))
        return withModifier(TranslateKey(value.mid(4)), modifier);
    const QKeySequence parsed = QKeySequence::fromString(value, QKeySequence::PortableText);
    // Text that does not parse also leaves only the modifier.
    if (parsed.isEmpty())
        return withModifier(0, modifier);
    // Only the first combination is kept: "Ctrl+S, Ctrl+Q" with Shift gives Ctrl+Shift+S.
    return withModifier(parsed[0].toCombined(), modifier);
}

QShortcut* CShortcutHelper::CreateShortcut(QWidget* widget, const QString& name, EModifier modifier) const
{
    const QKeySequence sequence = GetShortcut(name, modifier);
    if (sequence.isEmpty())
        return nullptr;
    // The widget becomes its Qt parent. Nothing is connected, so the caller must hook up
    // activated.
    return new QShortcut(sequence, widget, nullptr, nullptr, Qt::WindowShortcut);
}

bool CShortcutClaims::Claim(const QKeySequence& key, const char* name)
{
    // Keys are compared in claim order. An empty key never matches, because none is stored.
    for (const auto& [used, holder] : m_vecTaken)
        if (used == key) {
            std::cout << "shortcuts.ini: " << name << " repeats " << qPrintable(key.toString()) << " of " << holder
                      << ", left without a shortcut" << std::endl;
            return false;
        }
    // Commands without a shortcut neither take a key nor block one.
    if (!key.isEmpty())
        m_vecTaken.emplace_back(key, name);
    return true;
}
