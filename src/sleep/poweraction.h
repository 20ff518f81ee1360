#pragma once

#include <QObject>
#include <QString>

// Puts the computer to sleep or switches it off, for the window's "when done" choice.
//
// On Linux it asks systemd-logind over the system bus (Suspend, PowerOff, not interactive: no password
// prompt can answer at the end of an overnight run) and waits for its reply without blocking. On Windows it
// calls the system at once, taking the shutdown privilege first. Either way the answer comes as a signal.
class PowerAction : public QObject
{
    Q_OBJECT

public:
    enum class Kind
    {
        Sleep,
        PowerOff
    };

    explicit PowerAction(QObject *parent = nullptr);

    void request(Kind kind);

signals:
    // The system took the request.
    void accepted();
    // It refused, or could not be asked; `reason` is the system's own words, for the user.
    void failed(const QString &reason);
};
