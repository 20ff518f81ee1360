#pragma once

#include <QString>
#include <QStringList>

class EncodeRun;
class FileRow;
class FileList;
class FileRowsView;
class MessageDialog;
class QLabel;
class QPushButton;
class QProgressBar;
class Window;
struct FileEntry;

// How widget tests reach into a window: through its children, as a user's tools would, never its members.
namespace TestSupport {

FileList *fileList(Window *window);
EncodeRun *encodeRun(Window *window);
int rowCount(Window *window);
// The paths of the window's rows, in order.
QStringList rowPaths(Window *window);
// Whether every row of the window has been probed.
bool allProbed(Window *window);
FileRowsView *rowsView(Window *window);
const FileEntry &entry(Window *window, int index);
// The row widget that shows entry `index`, made if the row is out of sight.
FileRow *row(Window *window, int index);
QLabel *errorLabel(Window *window, int index);
QProgressBar *progressBar(Window *window, int index);
// The grey lines under the row's name, in order.
QStringList infoLines(Window *window, int index);
// The dialog's button that shows `text`; null when it has none.
QPushButton *dialogButton(MessageDialog *dialog, const QString &text);

} // namespace TestSupport

#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"
#include "core/settings/encodesettings.h"

#include "gui/filerow.h"

#include <QColor>
#include <QFileInfo>
#include <QImage>
#include <QPointer>

#include <memory>

class QPushButton;
class QWidget;

namespace TestSupport {

// One row as a test follows it: the entry's fields and the row's widgets, looked up afresh at each call so
// that a check made after a run sees the run's effect. It outlives the row; alive() tells whether a widget
// still shows the entry.
class TestRow
{
public:
    TestRow(Window *window, quint64 id);

    quint64 id() const { return entryId; }
    bool alive() const;
    bool done() const;
    bool invalid() const;
    bool isProbed() const;
    int duration() const;
    int width() const;
    int height() const;
    QString path() const;
    QFileInfo fileInfo() const;
    FileRow *widget() const;
    QLabel *errorLabel() const;
    QProgressBar *progressBar() const;
    QStringList infoLines() const;

private:
    const FileEntry &entry() const;

    // A test may ask about a row after its window has gone.
    QPointer<Window> window;
    quint64 entryId;
};
using RowRef = std::shared_ptr<TestRow>;

RowRef rowRef(Window *window, int index);
// The delete button of a row, as a click would.
void removeRow(const RowRef &row);

// Shows the window, makes it the active one and lists `files`, waiting up to `timeout` ms for each to be
// probed: the window as a user finds it after adding them. False when a step failed.
bool showListing(Window *window, const QStringList &files, int timeout);

QPushButton *startButton(Window *window);
QPushButton *outputButton(Window *window);
QPushButton *addButton(Window *window);
QWidget *settingsPanel(Window *window);
// The settings a run started now would use.
EncodeSettings currentSettings(Window *window);

// Starts a run in the window, as a user would, on one file added to its list (`folder`/running.wav, made
// empty, also the output folder) with fake tools: the probe finds three seconds of sound, the encoder
// works until it is killed. The window's state is then the run's own. True once the run goes.
bool startHangingRun(Window *window, const QString &folder);

// A widget as the user sees it, for tests of looks: a colour checked where it is painted fails on a rule
// that no longer reaches its widget, which a copy of the sheet's strings would not.
class Drawn
{
public:
    explicit Drawn(QWidget *widget);

    // Inside the border, away from any text.
    QColor fill() const;
    // At the middle of the top edge.
    QColor border() const;
    // The colour of its text, as far as a stroke covers a pixel: the pixel farthest from the fill inside the
    // border, or on a transparent background the most covered one.
    QColor ink() const;
    // Whether the text is drawn in `colour`.
    bool inkIs(const QColor &colour) const;
    const QImage &image() const { return picture; }

private:
    QImage picture;
};

} // namespace TestSupport
