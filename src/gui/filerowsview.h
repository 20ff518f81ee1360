#pragma once

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <vector>

class FileList;
class FileRow;
class QScrollArea;

// The rows of the file list, one under the other, inside the list's scroll area. A list can hold thousands
// of entries, so only the rows in sight have widgets: each entry keeps its size, measured once for every
// change that can move its lines, and a row scrolled out of sight is given to an entry scrolled in.
class FileRowsView : public QWidget
{
public:
    // `area` is the scroll area this view is the content of (or is inside); its bars say what is in sight.
    FileRowsView(FileList *list, QScrollArea *area, std::function<void(quint64)> onDelete);
    ~FileRowsView() override;

    QSize minimumSizeHint() const override;

    // The widget that shows row `index`, made now if the row is out of sight, and kept for as long as its
    // entry is listed: for whoever needs to hold on to one row's widgets.
    FileRow *rowWidget(int index);
    // Whether a widget shows this entry now.
    bool showsEntry(quint64 id) const { return shown.contains(id); }
    // How many row widgets exist, in sight or kept aside.
    int widgetCount() const;

    // Around a row, and between two rows.
    static constexpr int margin = 10;
    static constexpr int spacing = 10;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    struct Extent
    {
        int height = 0;
        int minimumWidth = 0; // below this, the list scrolls sideways
    };

    void inserted(int first, int last);
    void removed(int first, int last);
    void changed(int first, int last);
    Extent measure(int index);
    // Sizes changed: the list's size hints follow, and the rows move, on the event loop's next pass.
    void sizesChanged();
    void updateTops() const;
    // The rows that overlap the part of the view in sight.
    std::pair<int, int> rowsInSight() const;
    void placeRows();
    // The widget that shows row `index`, in its place; one out of use or a new one if none shows it yet.
    FileRow *takeWidget(int index);
    QRect rowGeometry(int index) const;
    void release(quint64 id);

    // Guarded: the window ends the list before its own widgets.
    QPointer<FileList> list;
    QScrollArea *area;
    std::function<void(quint64)> onDelete;
    std::vector<Extent> extents;
    // Where each row starts, and the widest row: worked out again after a change, once, when next needed.
    mutable std::vector<int> tops;
    mutable int totalHeight = 0;
    mutable int widestMinimum = 0;
    mutable bool topsStale = false;
    bool placePending = false;
    // The widgets that show entries now, by entry; the kept ones stay when they leave sight.
    QHash<quint64, FileRow *> shown;
    QSet<quint64> kept;
    // Widgets out of use, for rows that come into sight.
    std::vector<FileRow *> spare;
    // A row never shown, laid out with an entry to learn the entry's size.
    FileRow *ruler = nullptr;
};
