#pragma once

#include <QString>

// The window's rich texts: the core's words with the markup and colours the window draws them in.
namespace Markup {
// The list's welcome while it is empty, with its link to the About dialog.
QString intro();
QString aboutLink();
QString settingsHeading();
// The note under the settings when they make an output too heavy for old players.
QString warningNote();
} // namespace Markup
