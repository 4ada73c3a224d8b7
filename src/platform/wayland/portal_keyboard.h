#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Typing in GNOME and KDE Wayland sessions through the desktop portal's RemoteDesktop interface. The user approves
// a keyboard session once; where the portal hands out a restore token, it is kept so that later runs skip the
// dialog. The session belongs to the D-Bus connection that made it, so the keyboard keeps one connection for the
// life of the process and makes a new session when the old one ends. Keys go as keysyms: the compositor types the
// characters its current layout holds and drops the others, so those are pasted from the clipboard instead.
namespace murmex::platform
{

class PortalKeyboard
{
public:
    enum class State {
        // No session asked for yet, or the last one ended.
        Idle,
        Ready,
        // The user (or the portal) said no; nothing is asked again until permission is requested afresh.
        Refused,
        // No portal on the session bus, or it failed.
        Unavailable,
    };

    static PortalKeyboard &instance();

    // True when the session bus offers the portal's RemoteDesktop interface with a keyboard.
    static bool offered();

    // Types the code points in order, pausing `interval` seconds after each; line breaks press Return, tabs Tab.
    // Asks for a session first when there is none, which may show the consent dialog and wait for the user.
    bool type(const std::u32string &text, double interval);
    // One chord of keysyms: each pressed in order, then released in reverse.
    bool chord(const std::vector<std::uint32_t> &keysyms);

    State state() const;
    // Forgets the stored restore token and a refusal, and ends the session: the next typing asks the user again.
    // Safe from any process; in this one it does not wait for typing in progress.
    static void forget_permission();
    void ask_again();

    // The restore token is kept in a file of its own in the user's configuration folder, readable by the user
    // only: it opens nothing by itself (the portal checks that the same program presents it), so the keychain
    // would add a dependency and a prompt for no gain. A refusal is a file beside it.
    static std::string restore_token_path();
    static std::string stored_restore_token();
    static std::string refusal_path();
    // True once the user refused, until permission is asked for again.
    static bool refused_by_user();

    PortalKeyboard(const PortalKeyboard &) = delete;
    PortalKeyboard &operator=(const PortalKeyboard &) = delete;

private:
    // The D-Bus side, kept out of this header: Qt's keyword macros would clash with the X11 code that includes it.
    struct Channel;

    PortalKeyboard();
    ~PortalKeyboard();

    bool _ensure_session();
    bool _send(const std::vector<std::pair<std::uint32_t, bool>> &events, double interval);
    // Puts the run on the clipboard, pastes it with Ctrl+V and puts the user's clipboard back.
    bool _paste(const std::u32string &run);

    std::mutex _mutex;
    std::unique_ptr<Channel> _channel;
    std::atomic<State> _state = State::Idle;
    std::atomic<bool> _ask_again = false;
};

} // namespace murmex::platform
