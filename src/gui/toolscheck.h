#pragma once

class QWidget;

// Tells the user, once per start, when ffprobe or ffmpeg cannot be found.
void checkTools(QWidget *window);
