#pragma once

#include <QString>

class QWidget;

// The sheet of the main window; it reaches every widget and dialog whose parent chain leads there.
QString windowStyleSheet();

// What the whole interface relies on, set up before the window gets any child: the embedded fonts,
// right-to-left layout, the minimum size, the window's style sheet and the palette.
void applyWindowAppearance(QWidget *window);
