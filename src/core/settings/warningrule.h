#pragma once

#include "core/settings/encodesettings.h"

#include <QStringList>

// The 21 entries of the resolution list, from 1920 down to 640 in steps of 64.
QStringList resolutionEntries();

// True when a 16:9 picture at the chosen side and frame rate is too heavy for the platform's older players.
bool resolutionWarning(int resolutionIndex, int frameRate);
