#pragma once

class Window;

// Tells the user, once per start, when ffprobe or ffmpeg is missing beside the executable.
void checkTools(Window *window);
