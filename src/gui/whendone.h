#pragma once

#include <QString>

// What the computer or the program does once a run is over, as the user chose for this run.
enum class WhenDone
{
    Nothing,
    Sleep,
    PowerOff,
    Quit
};

// How a run came to its end.
enum class RunEnd
{
    ByItself, // every file was done, or the files in hand were finished as asked
    Stopped,  // the user stopped it
    Closed,   // the window was closed, or the system ended the program
};

// What happens now: the choice, only after a run that ended by itself; a stop or a close means the user is
// there and wants nothing done behind their back.
WhenDone actionAfter(WhenDone chosen, RunEnd end);

// The choice as its list shows it, and the countdown's words with `seconds` left.
QString whenDoneText(WhenDone choice);
QString countdownText(WhenDone action, int seconds);
