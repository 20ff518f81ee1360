/*
 * Decides what follows a run and words it for the list and the countdown. Window asks actionAfter
 * when a run ends and starts a countdown only if the answer is not Nothing.
 */
#include "gui/whendone.h"

#include "core/texts.h"

WhenDone actionAfter(WhenDone chosen, RunEnd end)
{
    return end == RunEnd::ByItself ? chosen : WhenDone::Nothing;
}

QString whenDoneText(WhenDone choice)
{
    switch (choice) {
    case WhenDone::Nothing:
        break;
    case WhenDone::Sleep:
        return Texts::whenDoneSleep();
    case WhenDone::PowerOff:
        return Texts::whenDonePowerOff();
    case WhenDone::Quit:
        return Texts::whenDoneQuit();
    }
    // Reached by Nothing, and by a number cast to WhenDone that matches no enumerator.
    return Texts::whenDoneNothing();
}

QString countdownText(WhenDone action, int seconds)
{
    switch (action) {
    case WhenDone::Nothing:
        break;
    case WhenDone::Sleep:
        return Texts::sleepCountdown().arg(seconds);
    case WhenDone::PowerOff:
        return Texts::powerOffCountdown().arg(seconds);
    case WhenDone::Quit:
        return Texts::quitCountdown().arg(seconds);
    }
    return QString();
}
