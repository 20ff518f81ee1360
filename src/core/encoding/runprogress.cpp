/*
 * Works out a run's progress weighted by media length, and the next state of the indicator shown
 * outside the window. Both functions keep nothing between calls: the caller holds the
 * OutsideProgress and passes it back with each event.
 */
#include "core/encoding/runprogress.h"

#include <algorithm>

int runProgress(const std::vector<RunShare> &shares)
{
    long long total = 0;
    long long done = 0;
    for (const RunShare &share : shares) {
        const long long seconds = std::max(0, share.seconds);
        total += seconds;
        if (share.done)
            done += seconds * 1000;
        else if (share.progress > 0)
            done += seconds * std::min(share.progress, 1000);
    }
    // An ended 60 s entry and a 180 s one at 500 give (60000 + 90000) / 240 = 625.
    return total > 0 ? static_cast<int>(done / total) : 0;
}

OutsideProgress outsideProgress(const OutsideProgress &was, RunEvent event, int permille, bool away)
{
    using State = OutsideProgress::State;
    OutsideProgress now = was;
    switch (event) {
    case RunEvent::Started:
        return OutsideProgress{State::Normal, 0, false};
    case RunEvent::Advanced:
        // A paused run's bar stays paused; the figure still follows.
        if (was.state == State::Normal || was.state == State::Paused)
            now.permille = std::clamp(permille, 0, 1000);
        return now;
    case RunEvent::Paused:
        if (was.state == State::Normal)
            now.state = State::Paused;
        return now;
    case RunEvent::Resumed:
        if (was.state == State::Paused)
            now.state = State::Normal;
        return now;
    case RunEvent::Succeeded:
        // Urgent only when the user was away as the run ended; it then lasts until Looked or a new
        // start.
        return OutsideProgress{State::Hidden, 0, away};
    case RunEvent::Failed:
        return OutsideProgress{State::Error, 1000, away};
    case RunEvent::Stopped:
        return OutsideProgress{};
    case RunEvent::MomentOver:
        // In any other state the event is ignored, so one arriving after a new run has started
        // does not hide its bar.
        if (was.state == State::Error)
            return OutsideProgress{State::Hidden, 0, was.urgent};
        return now;
    case RunEvent::Looked:
        now.urgent = false;
        return now;
    }
    return now;
}
