/*
 * Takes one snapshot of the session's windows over a short-lived Wayland connection. The registry
 * handler binds the toplevel manager, the manager's handler adds a Handle for each window
 * announced, and that handle's listener fills in its app_id and focus state. All handlers run
 * inside the round trips of wayland_toplevels(), on the calling thread, and write to the Listing
 * on its stack. The result is copied out before the proxies and the connection are torn down.
 */
#include "platform/wayland/wayland_toplevels.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <wayland-client.h>

namespace murmex::platform
{

namespace
{

struct Handle {
    zwlr_foreign_toplevel_handle_v1 *proxy = nullptr;
    WaylandToplevel toplevel;
};

struct Listing {
    zwlr_foreign_toplevel_manager_v1 *manager = nullptr;
    std::vector<std::unique_ptr<Handle>> handles;
};

// Events of no interest still need a handler, because libwayland aborts when an event arrives for
// a null listener entry.
void on_title(void *, zwlr_foreign_toplevel_handle_v1 *, const char *) { }

void on_app_id(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *app_id)
{
    // A std::string must not be assigned a null pointer, so null becomes "".
    static_cast<Handle *>(data)->toplevel.app_id = app_id ? app_id : "";
}

void on_output(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) { }

void on_state(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *state)
{
    // The array's size is in bytes: 8 bytes are two states. Each event carries the full set, so a
    // missing activated entry clears the flag.
    const auto *entries = static_cast<const std::uint32_t *>(state->data);
    const std::size_t count = state->size / sizeof(std::uint32_t);
    static_cast<Handle *>(data)->toplevel.activated
        = std::find(entries, entries + count, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) != entries + count;
}

void on_done(void *, zwlr_foreign_toplevel_handle_v1 *) { }
void on_closed(void *, zwlr_foreign_toplevel_handle_v1 *) { }
void on_parent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) { }

// Entries follow the protocol's event order; on_output stands twice, for entering and leaving an
// output.
const zwlr_foreign_toplevel_handle_v1_listener HANDLE_LISTENER
    = { on_title, on_app_id, on_output, on_output, on_state, on_done, on_closed, on_parent };

void on_toplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *proxy)
{
    auto handle = std::make_unique<Handle>();
    handle->proxy = proxy;
    // Attached while the announcement is being handled, so the window's own events, which come
    // after it, find the listener. It keeps a raw pointer to the Handle, which stays valid as the
    // vector grows because each Handle is allocated separately.
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &HANDLE_LISTENER, handle.get());
    static_cast<Listing *>(data)->handles.push_back(std::move(handle));
}

void on_finished(void *, zwlr_foreign_toplevel_manager_v1 *) { }

const zwlr_foreign_toplevel_manager_v1_listener MANAGER_LISTENER = { on_toplevel, on_finished };

void on_global(void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t version)
{
    auto *listing = static_cast<Listing *>(data);
    // Version 3 is the newest the handle listener has entries for: a compositor offering 4 is
    // bound at 3, one offering 2 at 2.
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 && !listing->manager)
        listing->manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<std::uint32_t>(version, 3)));
}

void on_global_remove(void *, wl_registry *, std::uint32_t) { }

const wl_registry_listener REGISTRY_LISTENER = { on_global, on_global_remove };

} // namespace

std::vector<WaylandToplevel> wayland_toplevels()
{
    // A connection of its own for each look: the list is wanted once per dictation, and the compositor sends the
    // whole of it to a new listener at once.
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return {};
    Listing listing;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY_LISTENER, &listing);
    std::vector<WaylandToplevel> found;
    // First the globals, then the windows, then each window's names and state.
    if (wl_display_roundtrip(display) >= 0 && listing.manager) {
        zwlr_foreign_toplevel_manager_v1_add_listener(listing.manager, &MANAGER_LISTENER, &listing);
        // A failed round trip leaves the result empty rather than partly filled.
        if (wl_display_roundtrip(display) >= 0 && wl_display_roundtrip(display) >= 0)
            for (const auto &handle : listing.handles)
                found.push_back(handle->toplevel);
    }
    // Runs after failures too; proxies must go before the connection they belong to.
    for (const auto &handle : listing.handles)
        zwlr_foreign_toplevel_handle_v1_destroy(handle->proxy);
    if (listing.manager)
        zwlr_foreign_toplevel_manager_v1_destroy(listing.manager);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}

} // namespace murmex::platform
