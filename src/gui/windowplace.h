#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// Where the window was and how large, as the settings file keeps it: the top-left corner of its frame, the
// size inside the frame, and whether it was maximised (then the place and size are those it returns to).
struct WindowPlace
{
    QPoint framePosition;
    QSize size;
    bool maximized = false;
    bool operator==(const WindowPlace &o) const
    {
        return framePosition == o.framePosition && size == o.size && maximized == o.maximized;
    }
};

// "x,y,width,height" with ",maximized" after it when it was.
QString windowPlaceText(const WindowPlace &place);
// What windowPlaceText wrote; nothing for anything else, a size below one pixel included.
std::optional<WindowPlace> windowPlaceFrom(const QString &text);

// Where a remembered place puts the window among the screens' available areas now, or nothing when it
// would not lie on any of them (a screen unplugged, a resolution lowered): its frame's top edge, by which
// it is moved, must be on a screen and half the frame within it. On that screen it is made to fit whole,
// moved in and shrunk when needed, never below `minimum`. `frameExtra` is what the frame adds to the size.
std::optional<WindowPlace> placeOnScreens(const WindowPlace &place, const QList<QRect> &screens,
                                          const QSize &frameExtra, const QSize &minimum);

// The window's least size: `wanted` where the screen's available area holds it with the frame, else as
// much of it as the area leaves, so that every control stays within reach on a small or scaled screen.
QSize fittedMinimumSize(const QSize &wanted, const QSize &available, const QSize &frameExtra);
