#pragma once

class QWidget;
class Window;

// Builds the settings column, loads the stored settings into its controls and into the window's current
// values, and keeps both and the settings file in step from then on.
QWidget *buildSettingsPanel(Window *window);
