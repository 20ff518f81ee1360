#pragma once

#include "core/encoding/runprogress.h"

#include <QString>

// What the window tells the Linux desktop over the session bus: a run's progress on its launcher or dock
// icon, and the notification at a run's end. Each call is a message sent without waiting for an answer; a
// desktop that listens to none of it, or no session bus, loses nothing but the showing.
namespace DesktopBus {

// The com.canonical.Unity.LauncherEntry signal that KDE's task manager, Dash to Dock and Plank read:
// "progress", "progress-visible" and "urgent" for the desktop entry `desktopId` (without ".desktop").
bool updateLauncher(const QString &desktopId, const OutsideProgress &progress);

// org.freedesktop.Notifications.Notify with the program's icon (named as its desktop entry) and name.
bool notify(const QString &desktopId, const QString &title, const QString &body);

} // namespace DesktopBus
