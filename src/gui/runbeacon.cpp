#include "gui/runbeacon.h"

#include "core/filelist/filelist.h"
#include "core/system/desktop.h"
#include "core/texts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

#ifndef Q_OS_WIN
#include "sleep/desktopbus.h"
#endif

namespace {

// What a test-mode job encodes of each file.
constexpr int testSeconds = 60;

} // namespace

RunBeacon::RunBeacon(QWidget *window, FileList *files)
    : QObject(window), window(window), files(files), ticker(new QTimer(this))
{
    ticker->setInterval(1000);
    connect(ticker, &QTimer::timeout, this, [this] { apply(RunEvent::Advanced, progressNow()); });
}

RunBeacon::~RunBeacon() = default;

int RunBeacon::progressNow() const
{
    std::vector<RunShare> shares;
    shares.reserve(static_cast<size_t>(files->count()));
    for (int row = 0; row < files->count(); ++row) {
        const FileEntry &entry = files->at(row);
        // Neither the refused files nor those an earlier run finished are this run's work.
        if (entry.invalid || entry.keptFinished)
            continue;
        shares.push_back(RunShare{testMode ? std::min(entry.duration, testSeconds) : entry.duration,
                                  entry.progress, entry.done});
    }
    return runProgress(shares);
}

void RunBeacon::runStarted(bool test)
{
    testMode = test;
    apply(RunEvent::Started);
    ticker->start();
}

void RunBeacon::setPaused(bool paused)
{
    apply(paused ? RunEvent::Paused : RunEvent::Resumed, progressNow());
}

void RunBeacon::runEnded(RunEvent end)
{
    ticker->stop();
    apply(end);
    if (end == RunEvent::Failed)
        QTimer::singleShot(errorMoment, this, [this] { apply(RunEvent::MomentOver); });
}

void RunBeacon::windowActivated()
{
    if (showing.urgent)
        apply(RunEvent::Looked);
}

void RunBeacon::apply(RunEvent event, int permille)
{
    const OutsideProgress now = outsideProgress(showing, event, permille, !window->isActiveWindow());
    if (now == showing && event != RunEvent::Started)
        return;
    showing = now;
#ifdef Q_OS_WIN
    // The native window exists once the window is shown; before that there is no button to show it on.
    if (window->windowHandle())
        Desktop::setTaskbarProgress(static_cast<std::uintptr_t>(window->winId()), int(showing.state),
                                    showing.permille);
#else
    const QString id = QGuiApplication::desktopFileName();
    if (!id.isEmpty())
        DesktopBus::updateLauncher(id, showing);
#endif
}

void RunBeacon::notifyEnd(const QString &summary)
{
    if (window->isActiveWindow())
        return;
#ifdef Q_OS_WIN
    // A tray icon only for the message: shown with it and gone again once it has been read or has timed out.
    if (!tray) {
        tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
        connect(tray, &QSystemTrayIcon::messageClicked, tray, &QSystemTrayIcon::hide);
    }
    tray->show();
    tray->showMessage(QStringLiteral("ZorvEncoder"), summary, QApplication::windowIcon(), 10000);
    QTimer::singleShot(15000, tray, &QSystemTrayIcon::hide);
#else
    const QString id = QGuiApplication::desktopFileName();
    DesktopBus::notify(id.isEmpty() ? QStringLiteral("ZorvEncoder") : id, QStringLiteral("ZorvEncoder"),
                       summary);
#endif
}
