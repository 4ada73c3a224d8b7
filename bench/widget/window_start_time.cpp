// Milliseconds from starting a program to its top-level window on screen, read from the X server's own
// notifications instead of by polling, then the program is ended.
//   window_start_time TITLE PROGRAM [ARGUMENTS...]   prints the milliseconds, or "-" (exit status 1) when the
//   program ends first or shows no such window within 30 s
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

using Clock = std::chrono::steady_clock;

bool named(Display *display, Window window, const char *title)
{
    char *name = nullptr;
    const bool same = XFetchName(display, window, &name) && name && std::strcmp(name, title) == 0;
    if (name)
        XFree(name);
    return same;
}

bool viewable(Display *display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// A viewable window of that title among the top-level windows and, under a reparenting window manager, their
// children (the frames hold the programs' windows).
bool window_on_screen(Display *display, const char *title)
{
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        if (!viewable(display, children[i]))
            continue;
        found = named(display, children[i], title);
        Window *inner = nullptr;
        unsigned int inner_count = 0;
        if (!found && XQueryTree(display, children[i], &root_return, &parent, &inner, &inner_count)) {
            for (unsigned int j = 0; j < inner_count && !found; ++j)
                found = viewable(display, inner[j]) && named(display, inner[j], title);
        }
        if (inner)
            XFree(inner);
    }
    if (children)
        XFree(children);
    return found;
}

// Windows come and go while the tree is read; one gone between the listing and the question about it is no error.
int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

void end(pid_t child)
{
    kill(child, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TITLE PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "window_start_time: no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    // Every window mapped on the screen, a frame or an override-redirect window, is announced to the root.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[2], &quiet, nullptr, argv + 2, environ) != 0) {
        std::puts("-");
        return 1;
    }

    double elapsed_ms = -1;
    while (Clock::now() - started < std::chrono::seconds(30)) {
        if (window_on_screen(display, argv[1])) {
            elapsed_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            break;
        }
        if (waitpid(child, nullptr, WNOHANG) == child) {
            child = 0;
            break;
        }
        // Look again when a window is mapped, or every 5 ms in case a notification was missed.
        pollfd connection { ConnectionNumber(display), POLLIN, 0 };
        if (!XPending(display))
            poll(&connection, 1, 5);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    if (child)
        end(child);
    // The next start must not find this window still on screen.
    for (int i = 0; i < 500 && window_on_screen(display, argv[1]); ++i)
        usleep(10000);
    XCloseDisplay(display);
    if (elapsed_ms < 0) {
        std::puts("-");
        return 1;
    }
    std::printf("%.0f\n", elapsed_ms);
    return 0;
}
