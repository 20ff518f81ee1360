/*
 * Turns a window's place into one line of text and back, and fits a remembered place to the
 * screens there are now. Parsing rejects a malformed line whole rather than repairing it. Sizes
 * exclude the frame, so the frame's extra is added or taken off wherever a size meets a screen
 * area.
 */
#include "gui/windowplace.h"

#include <QStringList>

#include <algorithm>

QString windowPlaceText(const WindowPlace &place)
{
    QString text = QStringLiteral("%1,%2,%3,%4")
                       .arg(place.framePosition.x())
                       .arg(place.framePosition.y())
                       .arg(place.size.width())
                       .arg(place.size.height());
    if (place.maximized)
        text += QStringLiteral(",maximized");
    return text;
}

std::optional<WindowPlace> windowPlaceFrom(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    // The fifth part is compared untrimmed, whereas the numbers may have spaces around them.
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == QLatin1String("maximized")))
        return std::nullopt;
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (numbers[2] < 1 || numbers[3] < 1)
        return std::nullopt;
    return WindowPlace{QPoint(numbers[0], numbers[1]), QSize(numbers[2], numbers[3]), parts.size() == 5};
}

std::optional<WindowPlace> placeOnScreens(const WindowPlace &place, const QList<QRect> &screens,
                                          const QSize &frameExtra, const QSize &minimum)
{
    const QRect frame(place.framePosition, place.size + frameExtra);
    const QPoint topMiddle(frame.left() + frame.width() / 2, frame.top());
    const QRect *home = nullptr;
    for (const QRect &screen : screens) {
        if (!screen.contains(topMiddle))
            continue;
        const QRect within = screen.intersected(frame);
        // Doubling the overlap avoids rounding a half, and qint64 keeps the products from
        // overflowing int.
        if (qint64(within.width()) * within.height() * 2 >= qint64(frame.width()) * frame.height()) {
            home = &screen;
            break;
        }
    }
    if (!home)
        return std::nullopt;
    WindowPlace fitted = place;
    // The minimum is applied last, so it wins even where the screen is smaller.
    fitted.size = place.size.boundedTo(home->size() - frameExtra).expandedTo(minimum);
    const QSize frameSize = fitted.size + frameExtra;
    // Moved in from the right and bottom first, so that a window larger than the screen keeps its top-left
    // corner, and with it the title bar, on the screen.
    int x = std::min(place.framePosition.x(), home->right() + 1 - frameSize.width());
    // QRect's bottom() is top + height - 1, hence the + 1: on a screen 1080 high from 0, a frame
    // 600 high gets y = 480 at most.
    int y = std::min(place.framePosition.y(), home->bottom() + 1 - frameSize.height());
    fitted.framePosition = QPoint(std::max(x, home->left()), std::max(y, home->top()));
    return fitted;
}

QSize fittedMinimumSize(const QSize &wanted, const QSize &available, const QSize &frameExtra)
{
    return wanted.boundedTo(available - frameExtra).expandedTo(QSize(1, 1));
}
