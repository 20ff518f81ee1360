#pragma once

#include "gui/whendone.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class EncodeRun;
class FileList;
class FileRowsView;
class PowerAction;
class RunBeacon;
class QComboBox;
class QLabel;
class QTimer;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class RunRecord;
class SettingsPanel;
class SettingsStore;
class SleepInhibitor;
class MessageDialog;
struct PathIntake;
struct SavedRun;

// The one main window: the layout and looks of the program, wired to the file list, the run and the
// settings store, which do the work.
class Window : public QWidget
{
    Q_OBJECT

public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // Makes an existing folder the output folder; anything else is ignored.
    void setOutputFolder(const QString &path);
    QString outputFolder() const { return outputDir.absolutePath(); }

    // Files chosen in the add dialog: rows for those not listed yet, the dialog's folder remembered.
    // Returns the number of rows added.
    int appendFiles(const QStringList &paths);
    // Files and folders dropped on the window or named on the command line (relative to the current
    // folder): the media files they stand for, as the add button would add them, but without making their
    // folder the add dialog's. During a run they join the list after the others, and the run takes them in
    // turn. Returns the number of rows added.
    int addPaths(const QStringList &paths);
    // Files another copy of the program handed over ("Open with", "Send to"): added as addPaths adds them,
    // during a run too, and the window comes forward.
    void takeHandedOver(const QStringList &paths);

    // Takes this copy's run list and, when it tells of a run that was cut short, asks whether to bring that
    // run back; then adds `paths` as addPaths does, after the rows brought back. Called once the window is
    // shown: until then the window neither reads nor writes the list, so that another copy's stays as it is.
    void restoreOrAdd(const QStringList &paths);

    // Closes the window even while a run goes on, as when the system asks the program to end. The run's list
    // stays in force, to be offered at the next start.
    void closeWithoutAsking();

    // A click on the start/stop button this soon after the one before is taken as part of a double click.
    static constexpr qint64 clickGuardMs = 500;
    // Where the button's clicks take their time from, in milliseconds on any steady scale (tests).
    void setClickClock(std::function<qint64()> now);

    bool isRunning() const;

    SettingsStore *settingsStore() const { return settings.get(); }

    // Moves an entry towards row `to` (counted after it left its own), as far as it may go: during a run,
    // only entries with work left and not in hand move, and never past one that is in hand or done.
    // Returns whether it moved.
    bool moveEntry(quint64 id, int to);

    // What the program does after a run that ends by itself; one run's choice, never stored.
    void setWhenDone(WhenDone choice);
    WhenDone whenDone() const { return whenDoneChoice; }
    // How long the countdown before it lasts, in seconds (tests shorten it).
    static constexpr int countdownSeconds = 60;
    void setCountdownSeconds(int seconds) { countdownLength = seconds; }

    // The program's own message dialog with its version, licences, the tools' version and the settings file.
    void showAbout();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Tab order, shortcuts and what a screen reader is told beyond the visible texts.
    void setUpKeyboard();
    void describeOutputButton();
    void chooseOutputFolder();
    void addFiles();
    void startOrStop();
    // The run started or ended.
    // Follows the run's start and end: the looks, the sleep lock, the title, the close question.
    void onRunningChanged(bool running);
    // Switches the settings panel and the three buttons between their idle and running looks.
    void applyRunningLooks();
    void applyRunningLooks(bool running);
    void runFinished(int taken, int succeeded, int failed);
    void startCountdown(WhenDone action, QWidget *summary);
    void actNow(WhenDone action);
    void endCountdown();
    void showStartNote(bool running);
    void onPausedChanged(bool paused);
    void showTitle();
    void askBeforeClosing();
    void showDropTarget(bool shown);
    int addIntake(const PathIntake &intake);
    void restoreRun(const SavedRun &saved);
    // The grey line under the buttons: whether the run is kept on disk, when it is not.
    void showNotice();
    // Back where the settings file says the window was, when that lies on a screen now; else the
    // layout's size, within the screen.
    void restorePlace();
    void savePlace();
    // The least size the screen the window is on leaves room for.
    void fitMinimumSize();
    QSize frameExtra() const;

    std::unique_ptr<SettingsStore> settings;
    FileList *files = nullptr;
    EncodeRun *run = nullptr;
    RunRecord *record = nullptr;
    QDir outputDir;
    // Until a folder is chosen, outputDir is only where the folder dialog opens: no outputs lie there yet.
    bool outputChosen = false;
    SettingsPanel *settingsPanel = nullptr;
    QLabel *introLabel = nullptr;
    FileRowsView *rowsView = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *outputButton = nullptr;
    QPushButton *startButton = nullptr;
    QLabel *noticeLabel = nullptr;
    QScrollArea *fileListArea = nullptr;
    SleepInhibitor *sleepInhibitor = nullptr;
    // The run's state as the window shows it.
    bool closeConfirmed = false;
    QPointer<MessageDialog> closeQuestion;
    QPointer<MessageDialog> aboutDialog;
    QComboBox *whenDoneBox = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *finishButton = nullptr;
    // The run's place as its title shows it, kept for the paused mark.
    QString placeTitle;
    WhenDone whenDoneChoice = WhenDone::Nothing;
    int countdownLength = countdownSeconds;
    int countdownLeft = 0;
    QTimer *countdownTimer = nullptr;
    QPointer<MessageDialog> countdownDialog;
    PowerAction *powerAction = nullptr;
    RunBeacon *beacon = nullptr;
    // The run's end has been told outside the window (the taskbar, the launcher).
    bool endTold = false;
    // The user stopped the run: nothing is done after it.
    bool stopAsked = false;
    bool aboutPending = false;
    bool screenWatched = false;
    QElapsedTimer clickTimer;
    std::function<qint64()> clickClock;
    std::optional<qint64> lastClick;
};
