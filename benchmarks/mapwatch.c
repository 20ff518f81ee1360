/* Times a window program's start: from just before it is started to the first map of a top-level window
 * on the display, as an X client watching the root window sees it. Then ends the program and waits for it.
 *
 *   mapwatch PROGRAM [ARGS...]     prints "MILLISECONDS WIDTHxHEIGHT CPU_MILLISECONDS" on standard output
 *   mapwatch                        exits 0 once the display (DISPLAY) accepts a client
 *
 * CPU_MILLISECONDS is what the program's threads had run on a processor by the map (-1 where Linux's
 * scheduler figures cannot be read): on a busy machine the wall time also counts the waits for a processor.
 * The program's own output goes to /dev/null. Written against Xlib alone so that it starts nothing of its
 * own that the timed program might share.
 */
#define _POSIX_C_SOURCE 200809L

#include <X11/Xlib.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* The first figure of each thread's schedstat: nanoseconds run on a processor. */
static double cpuMs(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR *tasks = opendir(path);
    if (!tasks)
        return -1;
    double total = 0;
    int counted = 0;
    struct dirent *task;
    while ((task = readdir(tasks))) {
        if (task->d_name[0] == '.')
            continue;
        char file[320];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, task->d_name);
        FILE *stat = fopen(file, "r");
        if (!stat)
            continue;
        unsigned long long ns;
        if (fscanf(stat, "%llu", &ns) == 1) {
            total += ns / 1e6;
            ++counted;
        }
        fclose(stat);
    }
    closedir(tasks);
    return counted ? total : -1;
}

/* Waits up to `ms` for the child to end; true when it has been reaped. */
static int reap(pid_t child, int ms)
{
    const struct timespec pause = {0, 10000000};
    for (int waited = 0; waited <= ms; waited += 10) {
        const pid_t done = waitpid(child, NULL, WNOHANG);
        if (done == child || (done < 0 && errno == ECHILD))
            return 1;
        nanosleep(&pause, NULL);
    }
    return 0;
}

static void stop(pid_t child)
{
    kill(child, SIGTERM);
    if (!reap(child, 5000)) {
        kill(child, SIGKILL);
        reap(child, 5000);
    }
}

int main(int argc, char *argv[])
{
    Display *display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    if (argc < 2) {
        XCloseDisplay(display);
        return 0;
    }
    const Window root = DefaultRootWindow(display);
    /* A client of its own maps its windows as children of the root when no window manager runs. */
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = nowMs();
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        close(ConnectionNumber(display));
        const int nullDevice = open("/dev/null", O_WRONLY);
        if (nullDevice >= 0) {
            dup2(nullDevice, STDOUT_FILENO);
            dup2(nullDevice, STDERR_FILENO);
            close(nullDevice);
        }
        execvp(argv[1], argv + 1);
        _exit(127);
    }

    const int timeoutMs = 30000;
    struct pollfd watched = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            /* Pop-ups and tool tips are not the window the user waits for. */
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            const double mapped = nowMs();
            const double cpu = cpuMs(child);
            XWindowAttributes attributes;
            int width = 0, height = 0;
            if (XGetWindowAttributes(display, event.xmap.window, &attributes)) {
                width = attributes.width;
                height = attributes.height;
            }
            printf("%.1f %dx%d %.1f\n", mapped - start, width, height, cpu);
            fflush(stdout);
            stop(child);
            XCloseDisplay(display);
            return 0;
        }
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "mapwatch: %s ended before it mapped a window\n", argv[1]);
            return 2;
        }
        const int left = timeoutMs - (int)(nowMs() - start);
        if (left <= 0) {
            fprintf(stderr, "mapwatch: %s mapped no window within %d ms\n", argv[1], timeoutMs);
            stop(child);
            return 3;
        }
        poll(&watched, 1, left < 100 ? left : 100);
    }
}
