/*
 * Gives a text browser's links the current style's text colour, underlined and bold, through the
 * style engine's code replacement.
 */
#include "ui/tools/tooldocks.h"

#include "ui/toolkit/styleengine.h"

#include <QTextBrowser>
#include <QTextDocument>

namespace ToolDocks {

void StyleLinks(QTextBrowser* browser)
{
    if (!browser)
        return;
    browser->document()->setDefaultStyleSheet(CStyleEngine::instance().ReplaceStyleSheetCodes(
        QStringLiteral("a { color: #STYLE_TEXTCOLOR; text-decoration: underline; font-weight: bold; }")));
}

} // namespace ToolDocks
