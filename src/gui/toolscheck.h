#pragma once

#include <QString>

class QWidget;

// What the user is told to do about it on this platform.
QString toolsMissingText();

// Tells the user, once per start, when ffprobe or ffmpeg cannot be found.
void checkTools(QWidget *window);
