#pragma once

#include <QString>

// The places of the jobs in hand as a run shows them, lowest to highest: "3-4", or "3" for one.
QString placeRange(int first, int last);
