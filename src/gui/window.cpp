#include "gui/window.h"

#include "core/encoding/encoderun.h"
#include "core/encoding/jobcount.h"
#include "core/encoding/progress.h"
#include "core/filelist/filelist.h"
#include "core/filelist/mediafiles.h"
#include "core/session/runrecord.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"
#include "core/texts.h"
#include "core/tools/tools.h"

#include "sleep/poweraction.h"
#include "sleep/sleepinhibitor.h"

#include "gui/accessibility.h"
#include "gui/addfiles.h"
#include "gui/appearance.h"
#include "gui/filerow.h"
#include "gui/filerowsview.h"
#include "gui/markup.h"
#include "gui/messagedialog.h"
#include "gui/runbeacon.h"
#include "gui/settingspanel.h"
#include "gui/toolscheck.h"
#include "gui/windowplace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace {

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
    content->setObjectName(QStringLiteral("fileListContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    introLabel = new QLabel(Markup::intro());
    introLabel->setObjectName(QStringLiteral("introLabel"));
    introLabel->setWordWrap(true);
    introLabel->setFixedWidth(420);
    introLabel->setAlignment(Qt::AlignCenter);
    introLabel->setText(Markup::intro() + Markup::aboutLink());
    connect(introLabel, &QLabel::linkActivated, this, [this] { showAbout(); });
    contentLayout->addWidget(introLabel, 132, Qt::AlignCenter);
    rowsView = new FileRowsView(files, scrollArea, [this](quint64 id) { run->removeEntry(id); });
    rowsView->setObjectName(QStringLiteral("fileRows"));
    rowsView->setMover([this](quint64 id, int to) { moveEntry(id, to); });
    contentLayout->addWidget(rowsView);
    contentLayout->addStretch(1);
    scrollArea->setWidget(content);
    scrollArea->keepSizeHint();
    fileColumnLayout->addWidget(scrollArea);

    addButton = makeButton(Texts::addFiles());
    addButton->setObjectName(QStringLiteral("addButton"));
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
    startButton->setToolTip(Texts::startTooltip());
    connect(startButton, &QAbstractButton::clicked, this, [this] { startOrStop(); });
    whenDoneBox = new QComboBox;
    whenDoneBox->setObjectName(QStringLiteral("whenDoneBox"));
    whenDoneBox->setFocusPolicy(Qt::TabFocus);
    for (WhenDone choice : {WhenDone::Nothing, WhenDone::Sleep, WhenDone::PowerOff, WhenDone::Quit})
        whenDoneBox->addItem(whenDoneText(choice), int(choice));
    whenDoneBox->setAccessibleName(Texts::whenDoneNothing());
    // The longest choice whole, with room for the arrow the sheet draws.
    whenDoneBox->setMinimumWidth(whenDoneBox->sizeHint().width() + 24);
    connect(whenDoneBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { setWhenDone(WhenDone(whenDoneBox->itemData(index).toInt())); });
    auto *startRow = new QHBoxLayout;
    startRow->setContentsMargins(0, 0, 0, 0);
    startRow->setSpacing(6);
    startRow->addWidget(startButton, 1);
    pauseButton = makeButton(Texts::pauseRun());
    pauseButton->setObjectName(QStringLiteral("pauseButton"));
    pauseButton->setToolTip(Texts::pauseTooltip());
    connect(pauseButton, &QAbstractButton::clicked, this, [this] { run->setPaused(!run->isPaused()); });
    startRow->addWidget(pauseButton);
    finishButton = makeButton(Texts::finishInHand());
    finishButton->setObjectName(QStringLiteral("finishButton"));
    finishButton->setToolTip(Texts::finishInHandTooltip());
    connect(finishButton, &QAbstractButton::clicked, this, [this] {
        run->finishInHand();
        finishButton->setEnabled(false);
    });
    startRow->addWidget(finishButton);
    pauseButton->hide();
    finishButton->hide();
    startRow->addWidget(whenDoneBox);
    mainLayout->addLayout(startRow);
    beacon = new RunBeacon(this, files);
    powerAction = new PowerAction(this);
    connect(powerAction, &PowerAction::accepted, this, [this] { endCountdown(); });
    connect(powerAction, &PowerAction::failed, this, [this](const QString &reason) {
        endCountdown();
        (new MessageDialog(this))
            ->addButton(Texts::closeButton(), {})
            ->showMessage(Texts::powerActionFailed().arg(reason.toHtmlEscaped()));
    });
    countdownTimer = new QTimer(this);
    countdownTimer->setInterval(1000);
    connect(countdownTimer, &QTimer::timeout, this, [this] {
        if (--countdownLeft > 0) {
            if (countdownDialog)
                countdownDialog->updateMessage(countdownText(whenDoneChoice, countdownLeft));
            return;
        }
        countdownTimer->stop();
        if (countdownDialog) {
            countdownDialog->close();
            countdownDialog->deleteLater();
        }
        actNow(whenDoneChoice);
    });

    noticeLabel = new QLabel;
    noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel->setWordWrap(true);
    noticeLabel->hide();
    mainLayout->addWidget(noticeLabel);
    connect(record, &RunRecord::keepingChanged, this, [this] { showNotice(); });

    connect(run, &EncodeRun::runningChanged, this, [this](bool running) { onRunningChanged(running); });
    connect(run, &EncodeRun::pausedChanged, this, [this](bool paused) { onPausedChanged(paused); });
    connect(run, &EncodeRun::placeChanged, this, [this](int first, int last, int total) {
        placeTitle = Texts::runningWindowTitle().arg(placeRange(first, last)).arg(total);
        showTitle();
    });
    connect(run, &EncodeRun::runFinished, this,
            [this](int taken, int succeeded, int failed) { runFinished(taken, succeeded, failed); });

    applyRunningLooks();
    // Dimmed until there is a folder to write to.
    startButton->setEnabled(false);

    setUpKeyboard();
    // The window itself holds the focus when it opens: left to Qt, the first check box would take it and
    // show its mark to a user who never touched the keyboard. The first Tab goes on to that check box.
    setFocus(Qt::OtherFocusReason);
    setOutputFolder(settings->value(Keys::outputFolder()).toString());
    restorePlace();
    checkTools(this);
}

Window::~Window()
{
    // The record goes first: the run's end that its deletion brings is no end the user chose, and the list
    // on disk must still tell of the run. The run ends before the list it works on, and both before the rows
    // that show them. Nor does the window follow that end: its handlers would reach the record, gone by then.
    run->disconnect(this);
    delete record;
    record = nullptr;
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
    outputButton->setText(shownPath(absolute));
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
                          static_cast<QWidget *>(outputButton), static_cast<QWidget *>(startButton),
                          static_cast<QWidget *>(pauseButton), static_cast<QWidget *>(finishButton),
                          static_cast<QWidget *>(whenDoneBox)}) {
        setTabOrder(previous, next);
        previous = next;
    }
    auto *addShortcut = new QShortcut(QKeySequence::Open, this);
    connect(addShortcut, &QShortcut::activated, this, [this] {
        if (addButton->isEnabled())
            addFiles();
    });
    // F5 and Ctrl+Q work wherever the focus is in the window, as its buttons would.
    auto *startShortcut = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(startShortcut, &QShortcut::activated, this, [this] {
        if (startButton->isEnabled())
            startOrStop();
    });
    auto *quitShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitShortcut, &QShortcut::activated, this, [this] { close(); });
    auto *aboutShortcut = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(aboutShortcut, &QShortcut::activated, this, [this] { showAbout(); });
    introLabel->setAccessibleName(plainText(Markup::intro()));
    // The button shows the chosen folder in place of its name.
    outputButton->setAccessibleName(Texts::chooseOutput());
    describeOutputButton();
}

void Window::describeOutputButton()
{
    outputButton->setAccessibleDescription(outputChosen ? QDir::toNativeSeparators(outputDir.absolutePath())
                                                        : Texts::outputTooltip());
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
    return addIntake(takePaths(paths, PathSource::Chosen));
}

int Window::addPaths(const QStringList &paths)
{
    // During a run too: files handed over or dropped then join the list after the others, and the run takes
    // them in turn.
    return addIntake(
        takePaths(paths, PathSource::Named, outputChosen ? outputDir.absolutePath() : QString()));
}

int Window::addIntake(const PathIntake &intake)
{
    // Something that is not a file becomes a rejected row in its place among the others.
    int added = 0;
    QStringList regular;
    for (const PathIntake::Row &row : intake.rows) {
        if (!row.notAFile) {
            regular << row.path;
            continue;
        }
        added += files->append(std::exchange(regular, {}));
        added += files->appendRejected(row.path, Texts::notAFile()) ? 1 : 0;
    }
    added += files->append(regular);
    int unnamed = 0;
    for (const PathIntake::Rejected &rejected : intake.rejected) {
        if (rejected.why == PathIntake::Rejected::Why::Unnamed)
            unnamed += files->appendRejected(escapedPath(rejected.bytes), Texts::unnamedFile()) ? 1 : 0;
    }
    if (!intake.rows.empty() || unnamed > 0)
        introLabel->hide();
    return added + unnamed;
}

void Window::takeHandedOver(const QStringList &paths)
{
    addPaths(paths);
    raise();
    activateWindow();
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

void Window::showNotice()
{
    QString text;
    switch (record->keeping()) {
    case RunRecord::Keeping::Kept:
        break;
    case RunRecord::Keeping::WriteFailing:
        // Once the run is over there is nothing left to lose.
        if (run->isRunning())
            text = Texts::listNotKept();
        break;
    case RunRecord::Keeping::HeldElsewhere:
        text = Texts::listHeldElsewhere();
        break;
    }
    noticeLabel->setText(text);
    noticeLabel->setAccessibleName(text);
    noticeLabel->setVisible(!text.isEmpty());
}

void Window::showDropTarget(bool shown)
{
    // The window's sheet recolours the list's frame while the property holds.
    setLookProperty(fileListArea, "dropTarget", shown);
}

void Window::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored enter is what makes the pointer tell the user that nothing can be dropped here now.
    if (localPaths(event->mimeData()).isEmpty()) {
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
    if (paths.isEmpty()) {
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
        stopAsked = true;
        run->stop();
    } else {
        stopAsked = false;
        // Read at each start: the window has no control for it, the settings file does.
        run->setJobLimit(jobCountFor(settings->jobs()));
        // takeResumedStart after beginRun, which keeps the restored run's start for the list.
        record->beginRun(outputDir.absolutePath(), settingsPanel->settings());
        run->start(outputDir, settingsPanel->settings(), record->takeReserved(), record->takeResumedStart(),
                   record->takeKeptPieces());
    }
}

void Window::onRunningChanged(bool running)
{
    applyRunningLooks(running);
    showNotice();
    if (running) {
        endTold = false;
        beacon->runStarted(settingsPanel->settings().testMode);
        sleepInhibitor->acquire();
        return;
    }
    // A run that ends by itself tells how in runFinished, right after this; one that was stopped does not.
    QTimer::singleShot(0, this, [this] {
        if (!endTold && !run->isRunning())
            beacon->runEnded(stopAsked ? RunEvent::Stopped : RunEvent::Succeeded);
        endTold = true;
    });
    // Held on until the countdown after the run, if one is to come: the computer must not doze off first.
    if (actionAfter(whenDoneChoice, stopAsked ? RunEnd::Stopped : RunEnd::ByItself) == WhenDone::Nothing)
        sleepInhibitor->release();
    else
        QTimer::singleShot(0, this, [this] {
            if (!countdownTimer->isActive() && !run->isRunning())
                sleepInhibitor->release();
        });
    placeTitle.clear();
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
    // Counted as the command line counts them: every file the list was given, the refused ones too.
    int rejected = 0;
    for (int row = 0; row < files->count(); ++row)
        rejected += files->at(row).invalid ? 1 : 0;
    const QString folder = outputDir.absolutePath();
    // The dialog's bar lays its buttons out from the left: the folder, which a right-to-left reader meets
    // first, goes last so that it stands on the right.
    endTold = true;
    beacon->runEnded(failed > 0 ? RunEvent::Failed : RunEvent::Succeeded);
    const QString summary = runSummaryText(taken, succeeded, failed, rejected);
    auto *dialog = new MessageDialog(this);
    // The user may be working in another program: the summary waits there, the taskbar button asks for
    // attention and the desktop's notification tells what it says.
    const bool away = !isActiveWindow();
    if (away)
        dialog->withoutActivating();
    dialog->addButton(Texts::closeButton(), {})
        ->addButton(Texts::openOutputFolder(),
                    [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); })
        ->showMessage(summary);
    if (away) {
        QApplication::alert(this);
        beacon->notifyEnd(summary);
    }
    const WhenDone action = actionAfter(whenDoneChoice, stopAsked ? RunEnd::Stopped : RunEnd::ByItself);
    if (action != WhenDone::Nothing)
        startCountdown(action, dialog);
}

void Window::onPausedChanged(bool paused)
{
    pauseButton->setText(paused ? Texts::resumeRunning() : Texts::pauseRun());
    beacon->setPaused(paused);
    // The computer may sleep while nothing is being encoded.
    if (paused)
        sleepInhibitor->release();
    else if (run->isRunning())
        sleepInhibitor->acquire();
    showTitle();
}

void Window::showTitle()
{
    if (placeTitle.isEmpty())
        return;
    setWindowTitle(run->isPaused() ? placeTitle + QStringLiteral(" — ") + Texts::pausedTitle() : placeTitle);
}

void Window::setWhenDone(WhenDone choice)
{
    whenDoneChoice = choice;
    whenDoneBox->setCurrentIndex(whenDoneBox->findData(int(choice)));
    whenDoneBox->setAccessibleName(whenDoneText(choice));
    showStartNote(run->isRunning());
}

void Window::showStartNote(bool running)
{
    // The start button carries the choice while one is set, so that it is seen where the run is started.
    const QString caption = running ? Texts::stopEncoding() : Texts::startEncoding();
    startButton->setText(whenDoneChoice == WhenDone::Nothing
                             ? caption
                             : caption + QStringLiteral(" · ") + whenDoneText(whenDoneChoice));
}

void Window::startCountdown(WhenDone action, QWidget *summary)
{
    countdownLeft = countdownLength;
    countdownDialog = new MessageDialog(this);
    if (!isActiveWindow())
        countdownDialog->withoutActivating();
    // Escape presses «لغو», the one button that changes nothing.
    countdownDialog->addButton(Texts::cancel(), [this] {
        countdownTimer->stop();
        sleepInhibitor->release();
    });
    countdownDialog->onEscape([this] {
        countdownTimer->stop();
        sleepInhibitor->release();
    });
    countdownDialog->showMessage(countdownText(action, countdownLeft));
    // Under the summary, which stays readable above it.
    if (summary && summary->isVisible())
        countdownDialog->move(countdownDialog->x(), summary->frameGeometry().bottom() + 8);
    countdownTimer->start();
}

void Window::actNow(WhenDone action)
{
    switch (action) {
    case WhenDone::Nothing:
        endCountdown();
        return;
    case WhenDone::Sleep:
        powerAction->request(PowerAction::Kind::Sleep);
        return;
    case WhenDone::PowerOff:
        powerAction->request(PowerAction::Kind::PowerOff);
        return;
    case WhenDone::Quit:
        endCountdown();
        closeWithoutAsking();
        return;
    }
}

void Window::endCountdown()
{
    // The choice was for one run.
    setWhenDone(WhenDone::Nothing);
    if (!run->isRunning())
        sleepInhibitor->release();
}

void Window::closeEvent(QCloseEvent *event)
{
    if (!run->isRunning() || closeConfirmed) {
        savePlace();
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
    addButton->setEnabled(!running);
    showStartNote(running);
    pauseButton->setVisible(running);
    finishButton->setVisible(running);
    finishButton->setEnabled(running && !run->isFinishingInHand());
    if (!running)
        pauseButton->setText(Texts::pauseRun());
    setLookProperty(startButton, "running", running);
}

bool Window::moveEntry(quint64 id, int to)
{
    const int from = files->rowOf(id);
    const QList<quint64> inHand = run->entriesInHand();
    const bool idle = !run->isRunning();
    // The last row crossed is the one the entry takes: rows before and after the move count alike there.
    const int row = reachableRow(from, to, files->count(), [this, idle, &inHand](int row) {
        const FileEntry &entry = files->at(row);
        return idle || (!entry.done && !inHand.contains(entry.id));
    });
    return row >= 0 && files->move(id, row);
}

void Window::showAbout()
{
    if (aboutPending || (aboutDialog && aboutDialog->isVisible()))
        return;
    aboutPending = true;
    // The tools are asked only when the user asks: the dialog opens once both have answered, or failed to.
    auto versions = std::make_shared<QStringList>(QStringList{QString(), QString()});
    auto left = std::make_shared<int>(2);
    const QStringList names{QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")};
    auto open = [this, versions] {
        aboutPending = false;
        QString tools;
        if (!(*versions)[0].isEmpty() && (*versions)[0] == (*versions)[1])
            tools = (*versions)[0];
        else
            tools = QStringLiteral("ffmpeg %1، ffprobe %2")
                        .arg((*versions)[0].isEmpty() ? Texts::toolVersionUnknown() : (*versions)[0],
                             (*versions)[1].isEmpty() ? Texts::toolVersionUnknown() : (*versions)[1]);
        aboutDialog = new MessageDialog(this);
        aboutDialog->addButton(Texts::closeButton(), {})
            ->showMessage(
                Texts::aboutText().arg(QCoreApplication::applicationVersion(), tools.toHtmlEscaped(),
                                       QDir::toNativeSeparators(settings->fileName()).toHtmlEscaped()));
    };
    for (int i = 0; i < 2; ++i) {
        auto *process = new QProcess(this);
        auto ended = [process, versions, left, i, open](const QByteArray &output) {
            process->deleteLater();
            (*versions)[i] = Tools::versionFrom(output);
            if (--*left == 0)
                open();
        };
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [process, ended](int, QProcess::ExitStatus) { ended(process->readAllStandardOutput()); });
        connect(process, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(QByteArray());
        });
        process->start(Tools::programPath(names[i]), {QStringLiteral("-version")}, QIODevice::ReadOnly);
    }
}

void Window::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        beacon->windowActivated();
}

void Window::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!screenWatched && windowHandle()) {
        screenWatched = true;
        connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitMinimumSize(); });
    }
    fitMinimumSize();
}

QSize Window::frameExtra() const
{
    // Until the window is on the screen its frame is unknown: a title bar and borders of the usual size.
    if (!isVisible() || !windowHandle())
        return QSize(16, 40);
    const QMargins margins = windowHandle()->frameMargins();
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void Window::fitMinimumSize()
{
    const QScreen *shown = screen();
    if (!shown)
        return;
    setMinimumSize(fittedMinimumSize(QSize(800, 570), shown->availableSize(), frameExtra()));
}

void Window::restorePlace()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    QList<QRect> screens;
    const QList<QScreen *> all = QGuiApplication::screens();
    for (const QScreen *one : all)
        screens << one->availableGeometry();
    const std::optional<WindowPlace> saved = windowPlaceFrom(settings->value(Keys::geometry()).toString());
    const QSize least = fittedMinimumSize(QSize(800, 570), primary->availableSize(), frameExtra());
    const std::optional<WindowPlace> place =
        saved ? placeOnScreens(*saved, screens, frameExtra(), least) : std::nullopt;
    if (!place) {
        setMinimumSize(least);
        // The layout's own size could be taller than a small or scaled screen.
        resize(sizeHint().boundedTo(primary->availableSize() - frameExtra()).expandedTo(least));
        return;
    }
    move(place->framePosition);
    resize(place->size);
    if (place->maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void Window::savePlace()
{
    const bool maximized = isMaximized();
    // A maximised window is kept with the place and size it returns to.
    const QRect normal = maximized ? normalGeometry() : geometry();
    const QPoint corner =
        maximized ? normal.topLeft() - (geometry().topLeft() - frameGeometry().topLeft()) : pos();
    settings->setValue(Keys::geometry(), windowPlaceText(WindowPlace{corner, normal.size(), maximized}));
}
