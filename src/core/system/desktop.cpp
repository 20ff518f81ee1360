#include "core/system/desktop.h"

#ifdef _WIN32
#include <cstdio>
#include <windows.h>
#endif

namespace Desktop {

#ifdef _WIN32

bool attachParentConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    // The C streams were bound to nothing when the program started without a console.
    FILE *stream = nullptr;
    return freopen_s(&stream, "CONOUT$", "w", stdout) == 0;
}

#else

bool attachParentConsole() { return true; }

#endif

} // namespace Desktop
