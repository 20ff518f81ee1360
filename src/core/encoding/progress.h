#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <optional>

// The report ffmpeg writes as it goes; its first group is the encoded time.
const QRegularExpression &progressPattern();

// What the progress value is a share of: the first minute in test mode, else the whole file.
int progressDivisor(bool testMode, int durationSeconds);

// The bar's new value, in thousandths, from one chunk of ffmpeg's standard error; nothing when the chunk
// carries no progress report, the divisor is 0, or the value lies outside 0 to 1000.
std::optional<int> progressValue(const QByteArray &chunk, const QRegularExpression &pattern, int divisor);

// The places of the jobs in hand as a run shows them, lowest to highest: "3-4", or "3" for one.
QString placeRange(int first, int last);
