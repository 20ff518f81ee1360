#include "gui/window.h"

#include "gui/accessibility.h"
#include "gui/appearance.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "sleep/sleepinhibitor.h"
#include "core/texts.h"
#include "gui/messagedialog.h"
#include "core/encoding/encoderun.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/progress.h"
#include "core/session/runrecord.h"
#include "gui/addfiles.h"
#include "core/filelist/filelist.h"
#include "gui/filerow.h"
#include "gui/filerowsview.h"
#include "core/filelist/mediafiles.h"
#include "gui/settingspanel.h"
#include "gui/toolscheck.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char *const dimmedStartSheet = "background: #BAC; border: 1px solid #BAC; color: #777";

QPushButton *makeButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    // Only the keyboard focuses a button, so that a click leaves no focus mark behind.
    button->setFocusPolicy(Qt::TabFocus);
    pressOnEnter(button);
    return button;
}

// The local files and folders a drag carries, in its order.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    const QList<QUrl> urls = data->urls();
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
#ifndef Q_OS_WIN
        // An address carries a name that is not valid UTF-8 as escaped bytes, which the address's own
        // decoding gives up on: decoded as a file name instead, it is spelled as the add dialog spells it.
        if (!QFileInfo::exists(path))
            path =
                QFile::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
#endif
        paths << path;
    }
    return paths;
}

// The list's frame. Its preferred size is taken once, from the list as it starts, empty: a window that grew
// with the longest name in the list could leave the screen, and the list scrolls sideways for such names.
class FileListArea : public QScrollArea
{
public:
    void keepSizeHint() { keptHint = QScrollArea::sizeHint(); }
    QSize sizeHint() const override { return keptHint.isValid() ? keptHint : QScrollArea::sizeHint(); }

protected:
    // Once Tab has moved the focus on, a scroll area brings the widget that had it into sight: here the whole
    // rows view, taller than the area, so the list jumped to its middle and the current row left the screen.
    // The view scrolls to its current row itself when the focus comes back.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

private:
    QSize keptHint;
};

} // namespace

Window::Window(QWidget *parent)
    : QWidget(parent), settings(std::make_unique<SettingsStore>(settingsFilePath())),
      outputDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
{
    // Before anything asks Qt about this window: an interface, once made, is kept.
    installAccessibleInterfaces();
    files = new FileList(this);
    run = new EncodeRun(files, this);
    record = new RunRecord(RunRecord::pathBeside(settings->fileName()), files, run, this);
    sleepInhibitor = new SleepInhibitor(QStringLiteral("ZorvEncoder is encoding"), this);
    clickTimer.start();
    clickClock = [this] {
        return clickTimer.elapsed();
    };
    applyWindowAppearance(this);
    setAcceptDrops(true);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(10, 10, 10, 10);
    mainLayout->setSpacing(6);

    auto *topArea = new QWidget;
    auto *topLayout = new QHBoxLayout(topArea);
    topLayout->setContentsMargins(0, 0, 0, 0);
    settingsPanel = new SettingsPanel(settings.get());
    topLayout->addWidget(settingsPanel);

    auto *fileColumn = new QWidget;
    auto *fileColumnLayout = new QVBoxLayout(fileColumn);
    fileColumnLayout->setContentsMargins(0, 0, 0, 0);
    fileColumnLayout->setSpacing(3);

    auto *scrollArea = new FileListArea;
    fileListArea = scrollArea;
    scrollArea->setObjectName(QStringLiteral("fileList"));
    scrollArea->setLayoutDirection(Qt::LeftToRight);
    scrollArea->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: transparent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    introLabel = new QLabel(Texts::intro());
    introLabel->setObjectName(QStringLiteral("introLabel"));
    introLabel->setWordWrap(true);
    introLabel->setFixedWidth(420);
    introLabel->setAlignment(Qt::AlignCenter);
    contentLayout->addWidget(introLabel, 132, Qt::AlignCenter);
    rowsView = new FileRowsView(files, scrollArea, [this](quint64 id) { run->removeEntry(id); });
    rowsView->setObjectName(QStringLiteral("fileRows"));
    rowsView->setStyleSheet(FileRow::rowsStyleSheet());
    contentLayout->addWidget(rowsView);
    contentLayout->addStretch(1);
    scrollArea->setWidget(content);
    scrollArea->keepSizeHint();
    fileColumnLayout->addWidget(scrollArea);

    addButton = makeButton(Texts::addFiles());
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setStyleSheet(QStringLiteral("background: #087; border: 1px solid #087; color: #FFF"));
    connect(addButton, &QAbstractButton::clicked, this, [this] { addFiles(); });
    fileColumnLayout->addWidget(addButton);
    topLayout->addWidget(fileColumn);
    mainLayout->addWidget(topArea);

    outputButton = makeButton(Texts::chooseOutput());
    outputButton->setObjectName(QStringLiteral("outputButton"));
    outputButton->setToolTip(Texts::outputTooltip());
    connect(outputButton, &QAbstractButton::clicked, this, [this] { chooseOutputFolder(); });
    mainLayout->addWidget(outputButton);

    startButton = makeButton(Texts::startEncoding());
    startButton->setObjectName(QStringLiteral("startButton"));
    connect(startButton, &QAbstractButton::clicked, this, [this] { startOrStop(); });
    mainLayout->addWidget(startButton);

    connect(run, &EncodeRun::runningChanged, this, [this](bool running) { onRunningChanged(running); });
    connect(run, &EncodeRun::placeChanged, this, [this](int first, int last, int total) {
        setWindowTitle(Texts::runningWindowTitle().arg(placeRange(first, last)).arg(total));
    });
    connect(run, &EncodeRun::runFinished, this,
            [this](int taken, int succeeded, int failed) { runFinished(taken, succeeded, failed); });

    applyRunningLooks();
    startButton->setEnabled(false);
    startButton->setStyleSheet(QString::fromLatin1(dimmedStartSheet));

    setUpKeyboard();
    // The window itself holds the focus when it opens: left to Qt, the first check box would take it and
    // show its mark to a user who never touched the keyboard. The first Tab goes on to that check box.
    setFocus(Qt::OtherFocusReason);
    setOutputFolder(settings->value(Keys::outputFolder()).toString());
    checkTools(this);
}

Window::~Window()
{
    // The record goes first: the run's end that its deletion brings is no end the user chose, and the list
    // on disk must still tell of the run. The run ends before the list it works on, and both before the rows
    // that show them.
    delete record;
    delete run;
    delete files;
}

bool Window::isRunning() const { return run->isRunning(); }

void Window::setOutputFolder(const QString &path)
{
    if (path.isEmpty() || !QDir(path).exists())
        return;
    outputDir = QDir(path);
    outputChosen = true;
    const QString absolute = outputDir.absolutePath();
    settings->setValue(Keys::outputFolder(), absolute);
    outputButton->setText(absolute);
    describeOutputButton();
    startButton->setEnabled(true);
    applyRunningLooks();
}

void Window::setUpKeyboard()
{
    // The reading order of a right-to-left window: the settings on the right, the list beside them with its
    // add button under it, then the two wide buttons at the bottom. Tab order after the panel goes on from
    // the last of its controls.
    QWidget *previous = settingsPanel;
    for (QWidget *next : {static_cast<QWidget *>(rowsView), static_cast<QWidget *>(addButton),
                          static_cast<QWidget *>(outputButton), static_cast<QWidget *>(startButton)}) {
        setTabOrder(previous, next);
        previous = next;
    }
    auto *addShortcut = new QShortcut(QKeySequence::Open, this);
    connect(addShortcut, &QShortcut::activated, this, [this] {
        if (addButton->isEnabled())
            addFiles();
    });
    introLabel->setAccessibleName(plainText(Texts::intro()));
    // The button shows the chosen folder in place of its name.
    outputButton->setAccessibleName(Texts::chooseOutput());
    describeOutputButton();
}

void Window::describeOutputButton()
{
    outputButton->setAccessibleDescription(outputChosen ? outputDir.absolutePath() : Texts::outputTooltip());
}

void Window::chooseOutputFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, Texts::chooseOutputCaption(), outputDir.absolutePath(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        setOutputFolder(folder);
}

void Window::addFiles() { appendFiles(chooseFiles(this, settings->value(Keys::openFolder()).toString())); }

int Window::appendFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return 0;
    settings->setValue(Keys::openFolder(), QFileInfo(paths.first()).absolutePath());
    // A chosen file whose name Qt cannot hold comes back spelled otherwise, as a path that does not exist.
    QStringList named;
    QList<QByteArray> unnamed;
    for (const QString &path : paths) {
        const QList<QByteArray> found = QFileInfo::exists(path) ? QList<QByteArray>() : unnamedFilesAt(path);
        if (found.isEmpty())
            named << path;
        unnamed << found;
    }
    return addExpanded(named) + addUnnamed(unnamed);
}

int Window::addPaths(const QStringList &paths)
{
    if (run->isRunning())
        return 0;
    QList<QByteArray> unnamed;
    const QStringList expanded =
        expandMediaPaths(paths, outputChosen ? outputDir.absolutePath() : QString(), nullptr, &unnamed);
    return addExpanded(expanded) + addUnnamed(unnamed);
}

int Window::addUnnamed(const QList<QByteArray> &paths)
{
    int added = 0;
    for (const QByteArray &path : paths)
        added += files->appendRejected(escapedPath(path), Texts::unnamedFile()) ? 1 : 0;
    if (added > 0)
        introLabel->hide();
    return added;
}

int Window::addExpanded(const QStringList &paths)
{
    if (paths.isEmpty())
        return 0;
    const int added = files->append(paths);
    introLabel->hide();
    return added;
}

void Window::restoreOrAdd(const QStringList &paths)
{
    const std::optional<SavedRun> saved = record->acquire() ? record->interruptedRun() : std::nullopt;
    if (!saved) {
        addPaths(paths);
        return;
    }
    const SavedRun run = *saved;
    // The bar lays its buttons out from the left: the default answer, which a right-to-left reader meets
    // first, goes last so that it stands on the right. Escape leaves the list on disk for the next start.
    (new MessageDialog(this))
        ->addButton(Texts::freshStart(),
                    [this, run, paths] {
                        record->discard(run);
                        addPaths(paths);
                    })
        ->addDefaultButton(Texts::resumeRun(),
                           [this, run, paths] {
                               restoreRun(run);
                               addPaths(paths);
                           })
        ->onEscape([this, paths] { addPaths(paths); })
        ->showMessage(Texts::resumeQuestion());
}

void Window::restoreRun(const SavedRun &saved)
{
    // A folder that is gone meanwhile leaves the one chosen now.
    setOutputFolder(saved.outputFolder);
    settingsPanel->setSettings(saved.settings);
    record->restore(saved);
    if (files->count() > 0)
        introLabel->hide();
}

void Window::showDropTarget(bool shown)
{
    // The window's sheet gives the list its grey frame. This rule names the list, so that it recolours the
    // frame alone: a rule without a selector would frame every label and row inside it as well.
    fileListArea->setStyleSheet(shown ? QStringLiteral("#fileList {border: 1px solid #087}") : QString());
}

void Window::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored enter is what makes the pointer tell the user that nothing can be dropped here now.
    if (run->isRunning() || localPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    showDropTarget(true);
}

void Window::dragLeaveEvent(QDragLeaveEvent *event)
{
    showDropTarget(false);
    QWidget::dragLeaveEvent(event);
}

void Window::dropEvent(QDropEvent *event)
{
    showDropTarget(false);
    const QStringList paths = localPaths(event->mimeData());
    if (run->isRunning() || paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    addPaths(paths);
}

void Window::setClickClock(std::function<qint64()> now) { clickClock = std::move(now); }

void Window::startOrStop()
{
    // The second click of a double click would undo the first: a start that stops at once, or a stop that
    // starts the run over.
    const qint64 now = clickClock();
    const bool tooSoon = lastClick && now - *lastClick < clickGuardMs;
    lastClick = now;
    if (tooSoon)
        return;
    if (run->isRunning()) {
        run->stop();
    } else {
        // Read at each start: the window has no control for it, the settings file does.
        run->setJobLimit(jobCountFor(settings->jobs()));
        record->beginRun(outputDir.absolutePath(), settingsPanel->settings());
        run->start(outputDir, settingsPanel->settings(), record->takeReserved());
    }
}

void Window::onRunningChanged(bool running)
{
    applyRunningLooks(running);
    if (running) {
        sleepInhibitor->acquire();
        return;
    }
    sleepInhibitor->release();
    setWindowTitle(QString());
    // The question has no point once the run has ended.
    if (closeQuestion) {
        closeQuestion->close();
        closeQuestion->deleteLater();
    }
}

void Window::runFinished(int taken, int succeeded, int failed)
{
    if (taken <= 0)
        return;
    const QString folder = outputDir.absolutePath();
    // The dialog's bar lays its buttons out from the left: the folder, which a right-to-left reader meets
    // first, goes last so that it stands on the right.
    (new MessageDialog(this))
        ->addButton(Texts::closeButton(), {})
        ->addButton(Texts::openOutputFolder(),
                    [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); })
        ->showMessage(runSummaryText(taken, succeeded, failed));
    if (!isActiveWindow())
        QApplication::alert(this);
}

void Window::closeEvent(QCloseEvent *event)
{
    if (!run->isRunning() || closeConfirmed) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    askBeforeClosing();
}

void Window::askBeforeClosing()
{
    // An answered question lingers, hidden, until the event loop disposes of it.
    if (closeQuestion && closeQuestion->isVisible()) {
        closeQuestion->raise();
        closeQuestion->activateWindow();
        return;
    }
    closeQuestion = new MessageDialog(this);
    closeQuestion->addButton(Texts::continueEncoding(), {})
        ->addButton(Texts::closeProgram(),
                    [this] {
                        record->endRun();
                        closeWithoutAsking();
                    })
        ->showMessage(Texts::closeWhileRunning());
}

void Window::closeWithoutAsking()
{
    closeConfirmed = true;
    close();
}

void Window::applyRunningLooks() { applyRunningLooks(run->isRunning()); }

void Window::applyRunningLooks(bool running)
{
    settingsPanel->setEnabled(!running);
    outputButton->setEnabled(!running);
    outputButton->setStyleSheet(
        running ? QStringLiteral("background: #DDD; color: #999; border: 1px solid #999")
                : QStringLiteral("background: #FFF; color: #000; border: 1px solid #999"));
    addButton->setEnabled(!running);
    addButton->setStyleSheet(
        running ? QStringLiteral("background: #7da7a2; border: 1px solid #7da7a2; color: #CCC")
                : QStringLiteral("background: #087; border: 1px solid #087; color: #FFF"));
    startButton->setText(running ? Texts::stopEncoding() : Texts::startEncoding());
    startButton->setStyleSheet(running
                                   ? QStringLiteral("background: #B05; border: 1px solid #B05; color: #FFF")
                                   : QStringLiteral("background: #61D; border: 1px solid #61D; color: #FFF"));
}
