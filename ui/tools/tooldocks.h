#pragma once
// Small helpers shared by the docks and windows of ui/tools/.

class QTextBrowser;

namespace ToolDocks {

// Links in the browser's text take the style's text colour, underlined, so
// they stay readable on dark and light styles. Before the text is set.
void StyleLinks(QTextBrowser* browser);

} // namespace ToolDocks
