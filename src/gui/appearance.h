#pragma once

#include <QPalette>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QWidget;

// The sheet of the main window; it reaches every widget and dialog whose parent chain leads there. Its
// controls' states are pseudo-states or properties (setLookProperty), never sheets of their own.
QString windowStyleSheet();
// The sheet of each message dialog, over the window's.
QString dialogStyleSheet();
// Sets a property the sheets select on (`#startButton[running="true"]`) and has the widget styled again
// when it changed.
void setLookProperty(QWidget *widget, const char *name, bool value);

// What the whole interface relies on, set up before the window gets any child: the embedded fonts,
// right-to-left layout, the minimum size, the window's style sheet and the palette.
void applyWindowAppearance(QWidget *window);

// The application palette: the light one the sheets are drawn against, whatever the desktop's theme, with
// disabled texts drawn flat.
QPalette interfacePalette();

// The first of `folders` that holds `name`.qm, or an empty string.
QString qtTranslationFolder(const QStringList &folders, const QString &name);
// Qt's own Persian texts (its file dialogs' buttons, the context menus), where a copy of them is found;
// returns whether they were installed. Installing them also turns Qt's own dialogs right to left.
bool installQtTranslation(QCoreApplication *app);

// `path` as the window shows it: native separators, embedded left to right. With Qt's Persian texts
// installed the whole application is right to left, and a button then draws "/tmp/out" as "tmp/out/" (the
// leading slash is neutral and takes the paragraph's direction), and a path of Persian folder names with
// its separators in reverse order. The embedding marks draw nothing.
QString shownPath(const QString &path);
