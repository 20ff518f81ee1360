#pragma once

#include <vector>

// One entry's part in a run's progress: its media seconds (the first minute's in test mode), how far its job
// got in thousandths (-1 before it started), and whether its job has ended, whichever way.
struct RunShare
{
    int seconds = 0;
    int progress = -1;
    bool done = false;
};

// The run's media seconds done over its total, in thousandths: an ended job counts whole, the jobs in hand
// as far as they got, the entries still waiting not at all. 0 for a run of no length.
int runProgress(const std::vector<RunShare> &shares);

// What the taskbar button or the launcher shows of a run.
struct OutsideProgress
{
    enum class State
    {
        Hidden,
        Normal,
        Paused,
        Error
    };
    State state = State::Hidden;
    int permille = 0;
    // The launcher asks for attention: the run has ended while the user looked elsewhere.
    bool urgent = false;
    bool operator==(const OutsideProgress &o) const
    {
        return state == o.state && permille == o.permille && urgent == o.urgent;
    }
};

// What happens to a run as the taskbar follows it.
enum class RunEvent
{
    Started,
    Advanced, // the run's progress moved on to `permille`
    Paused,
    Resumed,
    Succeeded,  // the run ended by itself without a failed file
    Failed,     // the run ended by itself with at least one failed file: shown in error for a moment
    Stopped,    // the user stopped it
    MomentOver, // the moment an error is shown for has passed
    Looked,     // the user came back to the window
};

// The taskbar's showing after `event`, from what it showed before; `permille` is the run's progress for
// Advanced and ignored otherwise. `away` says whether the window was not the active one when the run ended.
OutsideProgress outsideProgress(const OutsideProgress &was, RunEvent event, int permille, bool away);
