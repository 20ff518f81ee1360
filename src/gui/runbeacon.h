#pragma once

#include "core/encoding/runprogress.h"

#include <QObject>
#include <QString>

class FileList;
class QSystemTrayIcon;
class QTimer;
class QWidget;

// A run as the desktop shows it outside the window: the progress on the taskbar button (Windows) or the
// launcher's icon (Linux), and a notification at its end when the user is elsewhere. It follows the list
// once a second while the run goes, so that a long list costs one walk a second however fast jobs report.
class RunBeacon : public QObject
{
    Q_OBJECT

public:
    RunBeacon(QWidget *window, FileList *files);
    ~RunBeacon() override;

    void runStarted(bool testMode);
    void setPaused(bool paused);
    // Succeeded, Failed or Stopped.
    void runEnded(RunEvent end);
    // The user came back to the window.
    void windowActivated();
    // Tells the user of a run's end, unless the window is the active one.
    void notifyEnd(const QString &summary);

    const OutsideProgress &shown() const { return showing; }
    // How long a run that ended with failures shows its error, in milliseconds.
    static constexpr int errorMoment = 4000;

private:
    void apply(RunEvent event, int permille = 0);
    int progressNow() const;

    QWidget *window;
    FileList *files;
    QTimer *ticker;
    QSystemTrayIcon *tray = nullptr;
    bool testMode = false;
    OutsideProgress showing;
};
