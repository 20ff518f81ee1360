/*
 * Lays out the main window, switches it between idle and running looks, and takes down the encoder
 * process and probes on closing. The constructor opens the settings first, builds the panel from
 * them, then creates the file list and buttons, whose clicks lead to addFiles, chooseOutputFolder
 * and startOrStop. Starting stays disabled until setOutputFolder accepts an existing folder,
 * either the stored one or one the user picks. The values edited in the panel live in fields of
 * the window, and currentSettings gathers them for an encode.
 */
#include "window/window.h"

#include "app/appearance.h"
#include "app/settingskeys.h"
#include "app/texts.h"
#include "filelist/addfiles.h"
#include "filelist/probequeue.h"
#include "filelist/wfile.h"
#include "window/settingspanel.h"
#include "window/toolscheck.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Look of the start button while no output folder is accepted; setRunning replaces it with the
// idle or running colours.
const char *const dimmedStartSheet = "background: #BAC; border: 1px solid #BAC; color: #777";

QPushButton *makeButton(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The desktop is only where the folder dialog first opens, not an accepted output folder. The
// pattern captures the digits, colons and dots between "time=" and the next space:
// "time=00:01:23.45 " gives "00:01:23.45", while "time=N/A " does not match.
Window::Window(QWidget *parent)
    : QWidget(parent), outputDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)),
      progressPattern(QStringLiteral("time=([0-9:.]+) ")), probeQueue(std::make_unique<ProbeQueue>())
{
    // Must be set before buildSettingsPanel, which reads it at once.
    settings = new QSettings(settingsFilePath(), QSettings::IniFormat);
    applyWindowAppearance(this);

    auto *mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(10, 10, 10, 10);
    mainLayout->setSpacing(6);

    auto *topArea = new QWidget;
    auto *topLayout = new QHBoxLayout(topArea);
    topLayout->setContentsMargins(0, 0, 0, 0);
    settingsPanel = buildSettingsPanel(this);
    topLayout->addWidget(settingsPanel);

    auto *fileColumn = new QWidget;
    auto *fileColumnLayout = new QVBoxLayout(fileColumn);
    fileColumnLayout->setContentsMargins(0, 0, 0, 0);
    fileColumnLayout->setSpacing(3);

    auto *scrollArea = new QScrollArea;
    scrollArea->setObjectName(QStringLiteral("fileList"));
    scrollArea->setLayoutDirection(Qt::LeftToRight);
    // Lets the content widget follow the size of the visible area, which gives the stretch factors
    // below spare height to share.
    scrollArea->setWidgetResizable(true);
    auto *content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: transparent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto *introLabel = new QLabel(Texts::intro());
    introLabel->setObjectName(QStringLiteral("introLabel"));
    introLabel->setWordWrap(true);
    introLabel->setFixedWidth(420);
    introLabel->setAlignment(Qt::AlignCenter);
    // While shown, the intro takes 132 of 133 parts of the spare height and so sits near the
    // middle. A hidden label drops out of the layout; the final stretch then takes the spare
    // height and keeps the rows at the top.
    contentLayout->addWidget(introLabel, 132, Qt::AlignCenter);
    auto *rows = new QWidget;
    fileListLayout = new QVBoxLayout(rows);
    fileListLayout->setContentsMargins(10, 10, 10, 10);
    fileListLayout->setSpacing(10);
    contentLayout->addWidget(rows);
    contentLayout->addStretch(1);
    scrollArea->setWidget(content);
    fileColumnLayout->addWidget(scrollArea);

    addButton = makeButton(Texts::addFiles());
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setStyleSheet(QStringLiteral("background: #087; border: 1px solid #087; color: #FFF"));
    connect(addButton, &QAbstractButton::clicked, this, [this, introLabel] { addFiles(this, introLabel); });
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

    // Needs the panel and all three buttons to exist. It also gives the start button its active
    // colours, so the dimmed look has to be applied afterwards.
    setRunning(false);
    startButton->setEnabled(false);
    startButton->setStyleSheet(QString::fromLatin1(dimmedStartSheet));

    // Runs after the start button is disabled, since a valid stored folder enables it again. With
    // no stored folder the empty string is ignored and the button stays dimmed.
    setOutputFolder(settings->value(Keys::outputFolder()).toString());
    checkTools(this);
}

Window::~Window()
{
    // Closing the window during a run ends it; unlike a stop, the partial output stays on disk.
    if (QProcess *process = encoderProcess) {
        // close() kills the process and waits for it, so handlers of its signals can run before it
        // returns; the flag must already be set for them. The local pointer stays usable even if
        // encoderProcess is cleared meanwhile.
        stopping = true;
        process->close();
        // Its deferred deletion would never run once the event loop has ended.
        delete process;
    }
    awaitedFile = nullptr;
    // The probes go before the rows do, so that no probe reports to a row being destroyed.
    probeQueue.reset();
    // QSettings writes changes still pending when it is destroyed.
    delete settings;
}

void Window::setOutputFolder(const QString &path)
{
    // The empty check is needed because QDir treats an empty path as the current directory, which
    // would pass the exists test.
    if (path.isEmpty() || !QDir(path).exists())
        return;
    outputDir = QDir(path);
    // Storing the absolute form makes the folder independent of the working directory: "out"
    // chosen under /data is saved as "/data/out".
    const QString absolute = outputDir.absolutePath();
    settings->setValue(Keys::outputFolder(), absolute);
    outputButton->setText(absolute);
    // setRunning leaves the start button's enabled state alone, so it is set here, and the call
    // after it replaces the dimmed colours. That call also unlocks the other controls, so this
    // method belongs to the idle state.
    startButton->setEnabled(true);
    setRunning(false);
}

void Window::chooseOutputFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, Texts::chooseOutputCaption(), outputDir.absolutePath(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the previous folder stays.
    if (!folder.isEmpty())
        setOutputFolder(folder);
}

// Changes only looks and enabled states; it neither starts nor stops a process. The start button
// is not disabled here because it serves as the stop button during a run.
void Window::setRunning(bool running)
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

// Returns a copy, so later changes to the window's fields do not reach settings already handed
// out. It reads the fields that the panel's handlers keep current, not the controls.
EncodeSettings Window::currentSettings() const
{
    EncodeSettings s;
    s.testMode = testMode;
    s.mono = mono;
    s.videoQuality = videoQuality;
    s.audioQuality = audioQuality;
    s.volumeBoost = volumeBoost;
    s.frameRate = frameRate;
    s.resolutionIndex = resolutionIndex;
    return s;
}
