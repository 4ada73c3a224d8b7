/*
 * Publishes formats on the Wayland clipboard and reads them back through the wlr data-control
 * protocol, which needs no focused window. The first call that needs the compositor connects and
 * starts a dispatcher thread, which passes clipboard events to the _on_ methods. Published bytes
 * stay in memory, and each request for them is served on a detached thread. A foreign clipboard
 * arrives as an offer, then its types, then a selection event that makes it current; content()
 * then fetches the bytes through pipes. Callers and dispatcher share the source and offers under
 * _mutex, which is released while pipe data moves.
 */
#include "platform/wayland/wayland_clipboard.h"

#include "data-control-unstable-v1-client-protocol.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>

namespace murmex::platform
{

namespace
{

// How long a read of another program's clipboard may take before it counts as unreadable.
constexpr int READ_TIMEOUT_MS = 1000;
// How long one program may take to read what we hold before we stop serving it.
constexpr int READER_TIME_LIMIT_MS = 5000;
// A program can put anything on the clipboard; content beyond this is not kept aside.
constexpr std::size_t READ_LIMIT = 32 * 1024 * 1024;

// set_text offers the same bytes under each of these names, because a reader asks for one exact
// name and may know only the older X11-style ones.
const std::vector<std::string> TEXT_TYPES
    = { "text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING" };

// A member stays null when the compositor does not announce that global, which is how _connect
// learns that the clipboard is out of reach.
struct Globals {
    wl_seat *seat = nullptr;
    zwlr_data_control_manager_v1 *manager = nullptr;
};

void on_global(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    // With several seats the first one announced is kept. Both globals are bound at version 1, so
    // only requests and events of that version may be used on them.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        globals->manager = static_cast<zwlr_data_control_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}

void on_global_remove(void *, wl_registry *, std::uint32_t) { }

const wl_registry_listener REGISTRY_LISTENER = { on_global, on_global_remove };

void source_send(void *data, zwlr_data_control_source_v1 *, const char *mime_type, int32_t fd)
{
    auto *source = static_cast<WaylandClipboard::Source *>(data);
    source->owner->_on_send(source, mime_type, fd);
}

void source_cancelled(void *data, zwlr_data_control_source_v1 *)
{
    auto *source = static_cast<WaylandClipboard::Source *>(data);
    source->owner->_on_cancelled(source);
}

const zwlr_data_control_source_v1_listener SOURCE_LISTENER = { source_send, source_cancelled };

void offer_type(void *data, zwlr_data_control_offer_v1 *offer, const char *mime_type)
{
    static_cast<WaylandClipboard *>(data)->_on_offered_type(offer, mime_type);
}

const zwlr_data_control_offer_v1_listener OFFER_LISTENER = { offer_type };

void device_data_offer(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    static_cast<WaylandClipboard *>(data)->_on_data_offer(offer);
}

void device_selection(void *data, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *offer)
{
    static_cast<WaylandClipboard *>(data)->_on_selection(offer);
}

void device_finished(void *, zwlr_data_control_device_v1 *) { }

const zwlr_data_control_device_v1_listener DEVICE_LISTENER = { device_data_offer, device_selection, device_finished };

// Gives one reader the bytes on a thread of its own, so that a reader that stalls holds up nobody else, and gives
// up on it after the time limit. A reader that closes its end early makes the write fail; the signal that a closed
// pipe raises is held back on this thread and dropped, so it never ends the process.
void serve_reader(int fd, const std::string &bytes)
{
    // The mask is not restored afterwards, so this must run on a thread that ends with it, as the
    // one started in _on_send does.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    // Without O_NONBLOCK a full pipe would block inside write, and the deadline below would never
    // be looked at.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(READER_TIME_LIMIT_MS);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            break;
        // The pipe is full. The wait gets only what is left of the one deadline: after 4200 ms of
        // the 5000, poll waits at most 800 ms, however much was written before.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd writable { fd, POLLOUT, 0 };
        if (left.count() <= 0 || poll(&writable, 1, static_cast<int>(left.count())) <= 0)
            break;
    }
    close(fd);
    const timespec no_wait {};
    // A blocked SIGPIPE stays pending on the thread; the zero timeout takes it off the queue
    // without waiting when there is none.
    while (sigtimedwait(&broken_pipe, nullptr, &no_wait) > 0) { }
}

// Reads a pipe to its end, within the time limit.
std::optional<std::string> read_all(int fd)
{
    std::string bytes;
    char buffer[65536];
    // One deadline covers the whole read, so a writer that trickles bytes cannot extend it: 400 ms
    // in, the next poll waits at most 600 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(READ_TIMEOUT_MS);
    while (true) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd readable { fd, POLLIN, 0 };
        if (poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // Zero bytes means that every write end is closed. This is the only successful exit, so
        // partial content is never returned as complete.
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The limit holds for each format, not their sum. Exactly 32 MiB still passes; the check
        // follows the append, so the string can exceed the limit by at most one 64 KiB buffer
        // before it is dropped.
        if (bytes.size() > READ_LIMIT)
            return std::nullopt;
    }
}

} // namespace

WaylandClipboard &WaylandClipboard::instance()
{
    static WaylandClipboard clipboard;
    return clipboard;
}

WaylandClipboard::WaylandClipboard() = default;

// The dispatcher uses both the wake descriptor and the display, so it is joined before either is
// closed. _stopping is set before the write, so the woken loop sees it.
WaylandClipboard::~WaylandClipboard()
{
    if (_dispatcher.joinable()) {
        _stopping = true;
        const std::uint64_t one = 1;
        (void)!write(_wake_fd, &one, sizeof one);
        _dispatcher.join();
    }
    if (_wake_fd >= 0)
        close(_wake_fd);
    // The offer destroys its proxy, which needs the connection still open.
    _selection.reset();
    if (_display)
        wl_display_disconnect(_display);
}

bool WaylandClipboard::available()
{
    std::lock_guard lock(_mutex);
    return _connect();
}

// Callers hold _mutex. The connection is tried once per process: after a failure _device stays
// null, and later calls return false before they reach wl_display_get_error with a display that
// may be null.
bool WaylandClipboard::_connect()
{
    if (_tried)
        return _device != nullptr && wl_display_get_error(_display) == 0;
    _tried = true;
    _display = wl_display_connect(nullptr);
    if (!_display)
        return false;
    Globals globals;
    wl_registry *registry = wl_display_get_registry(_display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &globals);
    // Globals are announced by events, so the seat and manager are known only once this roundtrip
    // has dispatched them.
    wl_display_roundtrip(_display);
    _seat = globals.seat;
    _manager = globals.manager;
    if (!_seat || !_manager)
        return false;
    _device = zwlr_data_control_manager_v1_get_data_device(_manager, _seat);
    zwlr_data_control_device_v1_add_listener(_device, &DEVICE_LISTENER, this);
    // The device announces the current clipboard straight away.
    wl_display_roundtrip(_display);
    // The wake descriptor must exist before the thread starts, since the loop polls it from its
    // first pass.
    _wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    _dispatcher = std::thread([this] { _dispatch_loop(); });
    return wl_display_get_error(_display) == 0;
}

void WaylandClipboard::_dispatch_loop()
{
    const int display_fd = wl_display_get_fd(_display);
    while (!_stopping) {
        // prepare_read fails while events are still queued, so the queue is emptied first;
        // otherwise poll could sleep on events that have already been read.
        while (wl_display_prepare_read(_display) != 0)
            wl_display_dispatch_pending(_display);
        wl_display_flush(_display);
        pollfd fds[2] = { { display_fd, POLLIN, 0 }, { _wake_fd, POLLIN, 0 } };
        if (poll(fds, 2, -1) <= 0 || !(fds[0].revents & POLLIN)) {
            // Each successful prepare_read must be paired with a read or a cancel. This branch
            // also takes the wake-up from the destructor, after which the loop condition ends the
            // thread.
            wl_display_cancel_read(_display);
            if (fds[0].revents & (POLLERR | POLLHUP))
                return;
            continue;
        }
        if (wl_display_read_events(_display) < 0)
            return;
        wl_display_dispatch_pending(_display);
    }
}

// Replaces whatever this process offered before; an empty list clears the clipboard. Returns false
// when there is no connection or the request could not be sent.
bool WaylandClipboard::_publish(Formats formats, std::function<void()> on_fetched)
{
    std::lock_guard lock(_mutex);
    if (!_connect())
        return false;
    if (_source) {
        zwlr_data_control_source_v1_destroy(_source->proxy);
        _source.reset();
    }
    if (formats.empty()) {
        zwlr_data_control_device_v1_set_selection(_device, nullptr);
        return wl_display_flush(_display) >= 0;
    }
    auto source = std::make_unique<Source>();
    source->owner = this;
    source->formats = std::make_shared<const Formats>(std::move(formats));
    source->on_fetched = std::move(on_fetched);
    source->proxy = zwlr_data_control_manager_v1_create_data_source(_manager);
    // The listener keeps a raw pointer to the Source. Moving the unique_ptr into _source below
    // leaves the object at the same address, so the pointer stays good.
    zwlr_data_control_source_v1_add_listener(source->proxy, &SOURCE_LISTENER, source.get());
    for (const auto &format : *source->formats)
        zwlr_data_control_source_v1_offer(source->proxy, format.first.c_str());
    // The types are offered before this call because a source may not gain any once it is the
    // selection. A request that arrives at once waits in _on_send for _mutex, and so finds _source
    // already set.
    zwlr_data_control_device_v1_set_selection(_device, source->proxy);
    _source = std::move(source);
    return wl_display_flush(_display) >= 0 && wl_display_get_error(_display) == 0;
}

bool WaylandClipboard::set_text(const std::string &utf8_text, std::function<void()> on_fetched)
{
    Formats formats;
    for (const std::string &type : TEXT_TYPES)
        formats.emplace_back(type, utf8_text);
    return _publish(std::move(formats), std::move(on_fetched));
}

bool WaylandClipboard::set_content(const ClipboardContent &content)
{
    return _publish(content.formats, {});
}

// An empty ClipboardContent means that nothing is on the clipboard, while nullopt means that it
// could not be read. One unreadable format fails the whole call, so a caller never gets part of
// the content as if it were all. The time limit applies to each format: three slow ones can take
// about three seconds.
std::optional<ClipboardContent> WaylandClipboard::content()
{
    std::shared_ptr<Offer> offer;
    {
        std::lock_guard lock(_mutex);
        if (!_connect())
            return std::nullopt;
        // Our own offer is read from memory: asking the compositor would route the request back to this process.
        if (_source)
            return ClipboardContent { *_source->formats };
        // The shared copy keeps the offer's proxy alive through the reads below, even if the
        // dispatcher installs a new selection meanwhile.
        offer = _selection;
    }
    ClipboardContent content;
    if (!offer)
        return content;
    for (const std::string &type : offer->mime_types) {
        int pipe_fds[2];
        if (pipe2(pipe_fds, O_CLOEXEC) != 0)
            return std::nullopt;
        {
            std::lock_guard lock(_mutex);
            zwlr_data_control_offer_v1_receive(offer->proxy, type.c_str(), pipe_fds[1]);
            // The request has to leave the buffer before the read starts, or the owner would never
            // be told to write and the read would time out.
            wl_display_flush(_display);
        }
        // Our copy of the write end must go first, since the read sees the end of the data only
        // when no writer is left.
        close(pipe_fds[1]);
        std::optional<std::string> bytes = read_all(pipe_fds[0]);
        close(pipe_fds[0]);
        if (!bytes)
            return std::nullopt;
        content.formats.emplace_back(type, std::move(*bytes));
    }
    return content;
}

void WaylandClipboard::_on_send(Source *source, const std::string &mime_type, int fd)
{
    std::shared_ptr<const Formats> formats;
    std::function<void()> on_fetched;
    {
        std::lock_guard lock(_mutex);
        // A request for a source that has been replaced finds no formats here; its descriptor is
        // closed below, and the reader gets an empty result.
        if (_source.get() == source) {
            formats = source->formats;
            on_fetched = source->on_fetched;
        }
    }
    const auto found = !formats
        ? Formats::const_iterator()
        : std::find_if(formats->begin(), formats->end(), [&](const auto &format) { return format.first == mime_type; });
    if (!formats || found == formats->end()) {
        close(fd);
        return;
    }
    try {
        // The thread shares ownership of the formats, so the pointer to the bytes stays valid even
        // if a new publish drops the source while a slow reader is served.
        std::thread([fd, formats, bytes = &found->second, on_fetched = std::move(on_fetched)] {
            serve_reader(fd, *bytes);
            if (!on_fetched)
                return;
            // Queued to the application object's thread, so the callback does not run on this
            // short-lived one. It follows the end of serving, including when the reader gave up or
            // ran out of time.
            if (QCoreApplication *application = QCoreApplication::instance())
                QMetaObject::invokeMethod(application, on_fetched, Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error &) {
        close(fd);
    }
}

// Runs when another selection takes over. Dropping _source makes content() ask the compositor
// again instead of answering from memory.
void WaylandClipboard::_on_cancelled(Source *source)
{
    std::lock_guard lock(_mutex);
    if (_source.get() == source) {
        zwlr_data_control_source_v1_destroy(source->proxy);
        _source.reset();
    }
}

// The offer waits in the pending list because its types arrive in later events, and only the
// selection event tells that it is the current clipboard.
void WaylandClipboard::_on_data_offer(zwlr_data_control_offer_v1 *proxy)
{
    std::lock_guard lock(_mutex);
    auto offer = std::make_unique<Offer>();
    offer->proxy = proxy;
    zwlr_data_control_offer_v1_add_listener(proxy, &OFFER_LISTENER, this);
    _pending_offers.push_back(std::move(offer));
}

void WaylandClipboard::_on_offered_type(zwlr_data_control_offer_v1 *proxy, const std::string &mime_type)
{
    std::lock_guard lock(_mutex);
    for (const auto &offer : _pending_offers) {
        if (offer->proxy == proxy)
            offer->mime_types.push_back(mime_type);
    }
}

// Makes the matching pending offer current and destroys the other pending ones. A null proxy
// matches none, so _selection becomes empty, as it should for a cleared clipboard.
void WaylandClipboard::_on_selection(zwlr_data_control_offer_v1 *proxy)
{
    std::lock_guard lock(_mutex);
    std::shared_ptr<Offer> next;
    for (auto it = _pending_offers.begin(); it != _pending_offers.end();) {
        if ((*it)->proxy == proxy) {
            // The proxy is destroyed with the last shared owner, which may be a content() call
            // still reading rather than _selection.
            next = std::shared_ptr<Offer>(it->release(), [](Offer *offer) {
                zwlr_data_control_offer_v1_destroy(offer->proxy);
                delete offer;
            });
            it = _pending_offers.erase(it);
        } else {
            zwlr_data_control_offer_v1_destroy((*it)->proxy);
            it = _pending_offers.erase(it);
        }
    }
    _selection = next;
}

} // namespace murmex::platform
