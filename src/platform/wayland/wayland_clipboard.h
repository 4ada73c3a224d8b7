#pragma once

#include "platform/clipboard.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_seat;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;

// The clipboard of a Wayland session, reached directly through the compositor (wlroots compositors). The widget
// itself runs on XWayland, and a compositor need not hand what an X11 program copies to a native window that has
// the focus: text meant for the user's window goes on the Wayland clipboard itself.
namespace murmex::platform
{

class WaylandClipboard
{
public:
    // The process's one connection, made on first use and served by a thread of its own for the process's life.
    static WaylandClipboard &instance();

    // True when the compositor offers its clipboard to this client.
    bool available();
    bool set_text(const std::string &utf8_text, std::function<void()> on_fetched);
    std::optional<ClipboardContent> content();
    bool set_content(const ClipboardContent &content);

    WaylandClipboard(const WaylandClipboard &) = delete;
    WaylandClipboard &operator=(const WaylandClipboard &) = delete;

    using Formats = std::vector<std::pair<std::string, std::string>>;
    // What one offer of ours holds; the compositor asks for it by format whenever a program pastes. Readers share
    // the formats, so a read under way outlives the offer that a new clipboard replaces.
    struct Source {
        WaylandClipboard *owner = nullptr;
        zwlr_data_control_source_v1 *proxy = nullptr;
        std::shared_ptr<const Formats> formats;
        std::function<void()> on_fetched;
    };
    // Another program's (or our own) current clipboard, as announced.
    struct Offer {
        zwlr_data_control_offer_v1 *proxy = nullptr;
        std::vector<std::string> mime_types;
    };

    // Event handlers, run on the dispatch thread.
    void _on_send(Source *source, const std::string &mime_type, int fd);
    void _on_cancelled(Source *source);
    void _on_data_offer(zwlr_data_control_offer_v1 *proxy);
    void _on_offered_type(zwlr_data_control_offer_v1 *proxy, const std::string &mime_type);
    void _on_selection(zwlr_data_control_offer_v1 *proxy);

private:
    WaylandClipboard();
    ~WaylandClipboard();

    bool _connect();
    bool _publish(Formats formats, std::function<void()> on_fetched);
    void _dispatch_loop();

    // Recursive: the first connection's round trips run the event handlers on the thread that holds it.
    std::recursive_mutex _mutex;
    bool _tried = false;
    wl_display *_display = nullptr;
    wl_seat *_seat = nullptr;
    zwlr_data_control_manager_v1 *_manager = nullptr;
    zwlr_data_control_device_v1 *_device = nullptr;
    std::unique_ptr<Source> _source;
    std::vector<std::unique_ptr<Offer>> _pending_offers;
    std::shared_ptr<Offer> _selection;
    int _wake_fd = -1;
    std::atomic<bool> _stopping { false };
    std::thread _dispatcher;
};

} // namespace murmex::platform
