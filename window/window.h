#pragma once

#include "encoding/encodercommand.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QProcess;
class QPushButton;
class QSettings;
class QVBoxLayout;
class ProbeQueue;
class WFile;
struct EncodeJob;

// The one main window. It also holds the state that the settings panel, the file rows and the run share.
class Window : public QWidget
{
    Q_OBJECT

public:
    explicit Window(QWidget *parent = nullptr);
    ~Window() override;

    // Makes an existing folder the output folder; anything else is ignored.
    void setOutputFolder(const QString &path);
    // Switches the settings panel and the three buttons between their idle and running looks.
    void setRunning(bool running);

    // The run (defined with the encoding code).
    void startOrStop();
    void encodeNext();
    void endJob(const QString &message);
    bool isRunning() const;

    // A row tells the window that its probe has ended, so that a run waiting for that row can go on.
    void probeEnded(WFile *file);
    // The delete button of a row: ends the row's job if it is being encoded, then removes the row.
    void removeFile(WFile *file);

    EncodeSettings currentSettings() const;

    bool testMode = false;
    bool mono = true;
    bool stopping = false;
    int videoQuality = 14;
    int audioQuality = 14;
    int volumeBoost = 0;
    int frameRate = 24;
    int resolutionIndex = 14;
    QWidget *settingsPanel = nullptr;
    QSettings *settings = nullptr;
    QVBoxLayout *fileListLayout = nullptr;
    QDir outputDir;
    QString outputBase;
    QRegularExpression progressPattern;
    QPushButton *startButton = nullptr;
    QPushButton *outputButton = nullptr;
    QPushButton *addButton = nullptr;
    QProcess *encoderProcess = nullptr;
    WFile *currentFile = nullptr;
    // At most a few ffprobe run at once; the other rows wait their turn here.
    std::unique_ptr<ProbeQueue> probeQueue;

private:
    void chooseOutputFolder();
    WFile *nextPendingFile() const;
    void onEncoderError(const std::shared_ptr<EncodeJob> &job, int error);
    void onEncoderFinished(const std::shared_ptr<EncodeJob> &job, int exitCode);
    void onEncoderOutput(const std::shared_ptr<EncodeJob> &job);
    bool finishJob(const std::shared_ptr<EncodeJob> &job);

    // A row picked by the run whose probe has not ended yet: the run waits for it.
    WFile *awaitedFile = nullptr;
    // Output bases written by this run, so that no job overwrites an earlier one's output.
    QSet<QString> runOutputs;
    // Set while QProcess::start runs, where a failure to start can end the job (on Windows).
    bool launching = false;
    bool relaunch = false;
};
