#include "support/widgetsupport.h"

#include "core/encoding/encoderun.h"
#include "core/filelist/filelist.h"

#include "gui/filerow.h"
#include "gui/filerowsview.h"
#include "gui/messagedialog.h"
#include "gui/window.h"

#include "support/testsupport.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

namespace TestSupport {

FileList *fileList(Window *window) { return window->findChild<FileList *>(); }

EncodeRun *encodeRun(Window *window) { return window->findChild<EncodeRun *>(); }

int rowCount(Window *window) { return fileList(window)->count(); }

QStringList rowPaths(Window *window)
{
    QStringList paths;
    for (int i = 0; i < rowCount(window); ++i)
        paths << entry(window, i).path;
    return paths;
}

bool allProbed(Window *window) { return allProbed(*fileList(window)); }

bool showListing(Window *window, const QStringList &files, int timeout)
{
    window->resize(900, 600);
    window->show();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window) && window->appendFiles(files) == files.size() &&
           QTest::qWaitFor([window] { return allProbed(window); }, timeout);
}

const FileEntry &entry(Window *window, int index) { return fileList(window)->at(index); }

FileRowsView *rowsView(Window *window)
{
    return window->findChild<FileRowsView *>(QStringLiteral("fileRows"));
}

FileRow *row(Window *window, int index) { return rowsView(window)->rowWidget(index); }

QLabel *errorLabel(Window *window, int index)
{
    return row(window, index)->findChild<QLabel *>(QStringLiteral("errorLabel"));
}

QProgressBar *progressBar(Window *window, int index)
{
    return row(window, index)->findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

// Goes through a TestRow so that the rule about hidden labels stands in one place.
QStringList infoLines(Window *window, int index) { return rowRef(window, index)->infoLines(); }

QPushButton *dialogButton(MessageDialog *dialog, const QString &text)
{
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // The whole text must match, including any ampersand that marks a shortcut key; the first
        // match wins.
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace TestSupport

#include "gui/settingspanel.h"

#include <QPushButton>

namespace TestSupport {

TestRow::TestRow(Window *window, quint64 id) : window(window), entryId(id) {}

// The window pointer turns null when the window is destroyed, and is tested first because rowsView
// would use it.
bool TestRow::alive() const { return window && rowsView(window)->showsEntry(entryId); }

// The field getters go through here, so asking about an entry that has left the list, or whose
// window is gone, aborts the test program instead of giving stale values.
const FileEntry &TestRow::entry() const
{
    const FileEntry *e = window ? fileList(window)->find(entryId) : nullptr;
    if (!e)
        qFatal("a test looked at a row that has gone");
    return *e;
}

bool TestRow::done() const { return entry().done; }
bool TestRow::invalid() const { return entry().invalid; }
bool TestRow::isProbed() const { return entry().probed; }
int TestRow::duration() const { return entry().duration; }
int TestRow::width() const { return entry().video ? entry().video->shape.width : 0; }
int TestRow::height() const { return entry().video ? entry().video->shape.height : 0; }
QString TestRow::path() const { return entry().path; }
QFileInfo TestRow::fileInfo() const { return QFileInfo(entry().path); }
FileRow *TestRow::widget() const
{
    const int index = fileList(window)->rowOf(entryId);
    return index < 0 ? nullptr : row(window, index);
}
QLabel *TestRow::errorLabel() const { return widget()->findChild<QLabel *>(QStringLiteral("errorLabel")); }

QProgressBar *TestRow::progressBar() const
{
    return widget()->findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

QStringList TestRow::infoLines() const
{
    QStringList lines;
    // A row given to another entry keeps the labels of its longer lists of lines, hidden.
    auto *info = widget()->findChild<QWidget *>(QStringLiteral("infoLines"));
    for (int i = 0; i < info->layout()->count(); ++i) {
        // The cast is unchecked: the layout may hold nothing but labels.
        auto *label = static_cast<QLabel *>(info->layout()->itemAt(i)->widget());
        // isHidden() reflects the label's own state, so lines still count in a window that was
        // never shown, where isVisible() would be false.
        if (!label->isHidden())
            lines << label->text();
    }
    return lines;
}

RowRef rowRef(Window *window, int index)
{
    // The index is used just once, to read the id. A reference taken at index 2 still means the
    // same entry after row 0 is removed and it moves to index 1.
    return std::make_shared<TestRow>(window, entry(window, index).id);
}

void removeRow(const RowRef &row)
{
    // click() runs directly connected slots before it returns, and does nothing on a disabled
    // button.
    row->widget()->findChild<QPushButton *>(QStringLiteral("deleteButton"))->click();
}

QPushButton *startButton(Window *window)
{
    return window->findChild<QPushButton *>(QStringLiteral("startButton"));
}
QPushButton *outputButton(Window *window)
{
    return window->findChild<QPushButton *>(QStringLiteral("outputButton"));
}
QPushButton *addButton(Window *window)
{
    return window->findChild<QPushButton *>(QStringLiteral("addButton"));
}
QWidget *settingsPanel(Window *window)
{
    return window->findChild<QWidget *>(QStringLiteral("settingsPanel"));
}

EncodeSettings currentSettings(Window *window)
{
    // The panel is found by name as a plain QWidget; the unchecked cast relies on that name
    // belonging to a SettingsPanel.
    return static_cast<SettingsPanel *>(settingsPanel(window))->settings();
}

bool startHangingRun(Window *window, const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("running.wav"));
    if (!writeFile(path, QByteArray()))
        return false;
    const QByteArray report = probeReport(
        "3.000000", {R"({"codec_type":"audio","codec_name":"pcm_s16le","channels":1,"sample_rate":"44100",)"
                     R"("bit_rate":"705600"})"});
    useFakeProgram(QStringLiteral("ffprobe"), "stdout " + fakeWord(QString::fromUtf8(report)) + "\nexit 0\n");
    useFakeProgram(QStringLiteral("ffmpeg"), "hang");
    window->setOutputFolder(folder);
    FileList *files = fileList(window);
    const int row = files->count();
    if (window->appendFiles({path}) != 1 || !QTest::qWaitFor([&] { return files->at(row).probed; }, 30000))
        return false;
    startButton(window)->click();
    return encodeRun(window)->isRunning();
}

Drawn::Drawn(QWidget *widget) : picture(widget->grab().toImage()) {}

QColor Drawn::fill() const { return picture.pixelColor(4, picture.height() / 2); }

QColor Drawn::border() const { return picture.pixelColor(picture.width() / 2, 0); }

QColor Drawn::ink() const
{
    // Inside the border and the rounded corners, where only the fill and the text are.
    const QRect inside = picture.rect().adjusted(3, 3, -3, -3);
    const QColor paper = fill();
    QRgb found = 0;
    int best = -1;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            // On a transparent background (the list's rows) a text is drawn in its colour with the coverage
            // as its alpha: the most covered pixel tells it. On a fill, the blends of the two run from the
            // fill to the text's colour, the farthest from the fill.
            const int score = paper.alpha() < 255 ? qAlpha(pixel)
                                                  : std::abs(qRed(pixel) - paper.red()) +
                                                        std::abs(qGreen(pixel) - paper.green()) +
                                                        std::abs(qBlue(pixel) - paper.blue());
            if (score > best) {
                best = score;
                found = pixel;
            }
        }
    }
    return QColor::fromRgb(found).toRgb();
}

bool Drawn::inkIs(const QColor &colour) const
{
    // Going back from premultiplied values rounds by a step.
    const QColor shown = ink();
    const auto near = [](int a, int b) {
        return std::abs(a - b) <= 1;
    };
    return near(shown.red(), colour.red()) && near(shown.green(), colour.green()) &&
           near(shown.blue(), colour.blue());
}

} // namespace TestSupport
