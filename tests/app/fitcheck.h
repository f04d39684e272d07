/*
 * Findings takes the window and each descendant that Shown accepts, and joins the lines that
 * CutTexts and OutsideParent return for them. ForeignTexts is a separate pass: the caller gives it
 * GermanWords or EnglishWords as the language that must not appear. CutTexts measures text with
 * TextWidth in the widget's own font metrics and compares that with the room the widget or its
 * style reports, mostly with one pixel of slack. Where names every finding by the chain of names
 * below the window. Each function only reads widgets and returns a QStringList, so results join
 * with operator<<.
 */
#pragma once
// Looks for what a photographer would see as broken in a shown window, by
// the fonts' metrics rather than by pixels: texts that do not fit their
// label, button, check box, group title or tab, and controls that stand
// outside the widget holding them. Returns one line per finding.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace fitcheck {

// The widget's path below the window, by object names or class names.
inline QString Where(const QWidget* widget, const QWidget* top)
{
    QStringList names;
    // Walking up and prepending puts the outermost name first, and top itself is left out. A
    // QLabel named "size" inside an unnamed QGroupBox gives "QGroupBox/size".
    for (const QWidget* w = widget; w && w != top; w = w->parentWidget())
        names.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
    return names.join(QLatin1Char('/'));
}

// The width a text takes in the font, line by line, without mnemonics.
inline int TextWidth(const QFontMetrics& metrics, QString text)
{
    // The lookahead removes an ampersand that marks a mnemonic, so "&Save" is measured as "Save".
    // In "A&&B" only the second ampersand goes, leaving "A&B" as it is shown.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    int width = 0;
    // A text on several lines is as wide as its widest line.
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// A widget the user sees: visible up to the window and not scrolled away
// inside a zero-sized parent.
inline bool Shown(const QWidget* widget, const QWidget* top)
{
    // Visibility is judged relative to top, so a window that is not yet shown can still be
    // checked. Widgets of zero width or height are skipped.
    return widget->isVisibleTo(top) && widget->width() > 0 && widget->height() > 0;
}

// The texts of widget that do not fit.
inline QStringList CutTexts(const QWidget* widget, const QWidget* top)
{
    QStringList found;
    const QFontMetrics metrics = widget->fontMetrics();
    auto report = [&](const QString& text, int need, int have) {
        found << QStringLiteral("cut: %1 \"%2\" needs %3 px, has %4 px")
                     .arg(Where(widget, top), text.left(60))
                     .arg(need)
                     .arg(have);
    };
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = label->text();
        // Word-wrapped and rich-text labels are skipped, because a single line's advance says
        // nothing about their layout. An AutoText label counts as rich when Qt::mightBeRichText
        // says so.
        if (text.trimmed().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText ||
            (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return found;
        // A label that shortens its text with an ellipsis holds it whole in
        // its tooltip.
        if (label->toolTip().contains(text.toHtmlEscaped()))
            return found;
        // The margin counts on both sides. A negative indent adds nothing.
        const int margin = 2 * label->margin() + std::max(label->indent(), 0);
        const int need = TextWidth(metrics, text) + margin;
        const int have = label->contentsRect().width();
        // One pixel of slack: a need of 101 against 100 passes, and 102 is reported.
        if (need > have + 1)
            report(text, need, have);
        const int lines = int(text.count(QLatin1Char('\n'))) + 1;
        // Line count times font height, less 2 px of slack. Two lines at 16 px need 30 px.
        const int high = lines * metrics.height() - 2;
        if (high > label->contentsRect().height())
            found << QStringLiteral("low: %1 \"%2\" needs %3 px high, has %4 px")
                         .arg(Where(widget, top), text.left(60))
                         .arg(high)
                         .arg(label->contentsRect().height());
    } else if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget)) {
        const auto* box = static_cast<const QAbstractButton*>(widget);
        // Check boxes and radio buttons are judged by their size hint, which includes the
        // indicator and its spacing, not by text width alone.
        if (!box->text().isEmpty() && box->sizeHint().width() > box->width() + 1)
            report(box->text(), box->sizeHint().width(), box->width());
    } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        if (button->text().isEmpty())
            return found;
        // The option copies the button's text, icon and flatness, so the style's frame and padding
        // are taken off the contents rectangle.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        option.features = button->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        int need = TextWidth(metrics, button->text());
        // An icon adds its width plus 4 px of assumed spacing.
        if (!button->icon().isNull())
            need += button->iconSize().width() + 4;
        if (need > contents.width() + 1)
            report(button->text(), need, contents.width());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        if (!group->title().isEmpty()) {
            QFont font = group->font();
            // A checkable group adds 20 px for its box. Unlike the other checks, this one compares
            // with the full width and allows no slack.
            const int need = TextWidth(QFontMetrics(font), group->title()) + (group->isCheckable() ? 20 : 0);
            if (need > group->width())
                report(group->title(), need, group->width());
        }
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect rect = tabs->tabRect(i);
            const int need = TextWidth(metrics, tabs->tabText(i));
            // 8 px of tab padding comes off each tab's rectangle. Hidden tabs are measured but
            // never reported.
            if (tabs->isTabVisible(i) && need > rect.width() - 8)
                report(tabs->tabText(i), need, rect.width() - 8);
        }
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        if (combo->currentText().isEmpty())
            return found;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        // The style's edit-field rectangle leaves out the frame and the arrow. An icon on the
        // current item adds its width plus 4 px.
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        int need = TextWidth(metrics, combo->currentText());
        if (!combo->itemIcon(combo->currentIndex()).isNull())
            need += combo->iconSize().width() + 4;
        if (need > field.width() + 1)
            report(combo->currentText(), need, field.width());
    }
    return found;
}

// Children that reach past the widget that holds them (scroll area contents
// are meant to).
inline QStringList OutsideParent(const QWidget* widget, const QWidget* top)
{
    QStringList found;
    const QWidget* parent = widget->parentWidget();
    // Windows, widgets without a parent, and children of a parent whose rectangle is empty are not
    // judged.
    if (!parent || widget->isWindow() || !parent->rect().isValid())
        return found;
    // Children of a scroll area's viewport, and the viewport itself, may reach past their parent.
    if (qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) ||
        qobject_cast<const QAbstractScrollArea*>(parent))
        return found;
    // One pixel of tolerance on each side. A child at -1,-1 that is 102 px wide still fits in a
    // 100 px wide parent.
    const QRect inside = parent->rect().adjusted(-1, -1, 1, 1);
    if (!inside.contains(widget->geometry()))
        found << QStringLiteral("outside: %1 at %2,%3 %4x%5 in %6x%7")
                     .arg(Where(widget, top))
                     .arg(widget->x())
                     .arg(widget->y())
                     .arg(widget->width())
                     .arg(widget->height())
                     .arg(parent->width())
                     .arg(parent->height());
    return found;
}

// Words that mark a text as German, or as English.
inline const QRegularExpression& GermanWords()
{
    // Built once and kept in a static. An umlaut or eszett alone marks German. Words match only
    // whole and by case, which is why "Neu" and "neu" are both listed.
    static const QRegularExpression german(QStringLiteral(
        "[äöüÄÖÜß]|\\b(und|der|die|das|nicht|mit|für|oder|eine?|Bild|Bilder|Datei|Einstellungen|Belichtung|"
        "Vorschau|speichern|Speichern|Abbrechen|Farbe|Stärke|Helligkeit|Schärfe|weich|hell|dunkel|stark|schwach|"
        "klein|Ebene|aktiv|Fenster|Hilfe|Ordner|zurücksetzen|Zurücksetzen|Maske|Voreinstellung|Verlauf|Rauschen|"
        "Kontrast|Sättigung|Farbton|Bearbeiten|Ansicht|Beenden|Projekt|Ergebnis|Einzelbild|Gewicht|Wert|"
        "auswählen|löschen|Löschen|Neu|neu|Alle|alle|Keine?|keine?|nur|Modus)\\b"));
    return german;
}
inline const QRegularExpression& EnglishWords()
{
    // The short words "of", "or" and "the" match any whole occurrence, so an English title is
    // likely to trip this pattern.
    static const QRegularExpression english(QStringLiteral(
        "\\b(the|and|of|with|for|or|Save|Open|Cancel|Close|Settings|Reset|Image|Images|File|Folder|Preview|Exit|"
        "Automatic|Size|Quality|Colour|Color|Brightness|Strength|Soft|soft|Light|Dark|small|large|weak|strong|"
        "Help|Delete|New|All|None|only|Mode|Window|Compare|Timeline|Layer|Mask|Exposure|Weight|Value)\\b"));
    return english;
}

// Texts of the widget and its children (titles, labels, buttons, lists,
// tooltips, actions) that match the words of the other language.
inline QStringList ForeignTexts(const QWidget* top, const QRegularExpression& foreign)
{
    QStringList found;
    auto check = [&](const QWidget* widget, const QString& what, const QString& text) {
        QString plain = text;
        // Anything between angle brackets is removed before matching, so markup cannot match. The
        // report shows the text with whitespace simplified and cut to 80 characters.
        plain.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
        if (foreign.match(plain).hasMatch())
            found << QStringLiteral("foreign: %1 %2 \"%3\"").arg(Where(widget, top), what, plain.simplified().left(80));
    };
    // The top comes first, then every descendant at any depth.
    QList<const QWidget*> widgets{top};
    for (const QWidget* w : top->findChildren<QWidget*>())
        widgets << w;
    for (const QWidget* w : widgets) {
        // Hidden descendants are skipped, but the top is always checked.
        if (w != top && !w->isVisibleTo(top))
            continue;
        check(w, QStringLiteral("tooltip"), w->toolTip());
        if (w->isWindow())
            check(w, QStringLiteral("title"), w->windowTitle());
        // Actions, with those of the menus they open (a menu bar's menus are
        // hidden windows until opened).
        QList<const QAction*> actions;
        for (const QAction* action : w->actions())
            actions << action;
        // The list grows while it is walked, so an index loop picks up nested menus' actions. The
        // contains test stops an action reachable from two menus, or through a cycle, from being
        // added twice.
        for (int i = 0; i < actions.size(); ++i) {
            check(w, QStringLiteral("action"), actions[i]->text());
            check(w, QStringLiteral("action tooltip"), actions[i]->toolTip());
            if (const QMenu* menu = actions[i]->menu())
                for (const QAction* inner : menu->actions())
                    if (!actions.contains(inner))
                        actions << inner;
        }
        // Only one branch runs per widget. QAbstractButton covers push, tool, check and radio
        // buttons alike.
        if (const auto* label = qobject_cast<const QLabel*>(w))
            check(w, QStringLiteral("label"), label->text());
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            check(w, QStringLiteral("button"), button->text());
        else if (const auto* group = qobject_cast<const QGroupBox*>(w))
            check(w, QStringLiteral("group"), group->title());
        else if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                check(w, QStringLiteral("item"), combo->itemText(i));
        } else if (const auto* tabs = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                check(w, QStringLiteral("tab"), tabs->tabText(i));
        } else if (const auto* list = qobject_cast<const QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i) {
                check(w, QStringLiteral("row"), list->item(i)->text());
                check(w, QStringLiteral("row tooltip"), list->item(i)->toolTip());
            }
        }
    }
    return found;
}

// Every finding in the window and the widgets it shows.
inline QStringList Findings(const QWidget* top)
{
    // The window's own texts are checked, but not its place in a parent. Descendants must pass
    // Shown, which also needs a nonzero size.
    QStringList found = CutTexts(top, top);
    for (const QWidget* widget : top->findChildren<QWidget*>()) {
        if (!Shown(widget, top))
            continue;
        found << CutTexts(widget, top) << OutsideParent(widget, top);
    }
    return found;
}

} // namespace fitcheck
