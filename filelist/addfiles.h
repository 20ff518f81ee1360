#pragma once

#include <QStringList>

class QWidget;
class Window;

// Appends a row for each path not already in the list, stores the folder of the first path and hides the
// intro text. An empty selection changes nothing. Returns the number of rows added.
int appendFiles(Window *window, const QStringList &paths, QWidget *introLabel);

// The add button: asks for files, then appends them as above.
void addFiles(Window *window, QWidget *introLabel);
