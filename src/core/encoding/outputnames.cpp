#include "core/encoding/outputnames.h"

#include "core/encoding/encodercommand.h"

#include <QDir>
#include <QTextBoundaryFinder>

namespace {

constexpr int nameLimit = 255;
// MAX_PATH counts the terminating zero.
constexpr int windowsPathLimit = 259;

// The widest ending a name gets: the marker before the code, then a duplicate's number of up to four digits
// and the longest ending, the part's.
const QString marker = QStringLiteral(" @");
const QString widestEnding = partFile(QStringLiteral(" (9999)"));

int measure(QStringView text, NameUnits units)
{
    return units == NameUnits::Utf8Bytes ? text.toUtf8().size() : text.size();
}

} // namespace

QString fitBaseName(const QString &base, const QString &code, NameUnits units, int folderLength)
{
    const int tail = measure(marker, units) + measure(code, units) + measure(widestEnding, units);
    int budget = nameLimit - tail;

    // Each step of the boundary finder is one user-perceived character: a code point whole, or a letter with
    // the marks that follow it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, base);
    if (units == NameUnits::Utf16Units) {
        const int pathBudget = windowsPathLimit - folderLength - tail;
        const int first = finder.toNextBoundary();
        if (first > 0 && pathBudget >= first)
            budget = qMin(budget, pathBudget);
        finder.toStart();
    }
    if (measure(base, units) <= budget)
        return base;

    int kept = 0;
    int used = 0;
    for (int end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        used += measure(QStringView(base).mid(kept, end - kept), units);
        if (used > budget)
            break;
        kept = end;
    }
    return base.left(kept);
}

NameUnits platformNameUnits()
{
#ifdef Q_OS_WIN
    return NameUnits::Utf16Units;
#else
    return NameUnits::Utf8Bytes;
#endif
}

QString fitBaseName(const QString &base, const QString &code, const QDir &folder)
{
    // Measured from a name in the folder so that a root ("C:\") is not given a second separator.
    const int folderLength =
        QDir::toNativeSeparators(folder.absoluteFilePath(QStringLiteral("x"))).size() - 1;
    return fitBaseName(base, code, platformNameUnits(), folderLength);
}

QString fittedOutputName(const EncodeInput &input, const EncodeSettings &settings, const QDir &folder)
{
    // outputName() puts the marker and the code after the base; without a base it gives them alone.
    EncodeInput withoutBase = input;
    withoutBase.baseName.clear();
    const QString code = outputName(withoutBase, settings).mid(marker.size());
    EncodeInput fitted = input;
    fitted.baseName = fitBaseName(input.baseName, code, folder);
    return outputName(fitted, settings);
}
