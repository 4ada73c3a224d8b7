#include "platform/playback_streams.h"

#include "platform/windows/com_ptr.h"
#include "platform/windows/utf16.h"

#include <audioclient.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

// Each program that plays sound on Windows has an audio session per output device, with its own level and mute
// (the per-application sliders of the volume mixer); those of the default output are the streams turned down.
// Wine 8 answers IAudioSessionManager2::GetSessionEnumerator with E_NOTIMPL, so under Wine nothing is listed.
namespace murmex::platform
{

namespace
{

// COM for the length of one call on the calling thread; a thread already in an apartment of the other kind (a
// single-threaded UI thread) keeps it and is not uninitialised here.
class ComScope
{
public:
    ComScope()
        : _result(CoInitializeEx(nullptr, COINIT_MULTITHREADED))
    {
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;
    ~ComScope()
    {
        if (SUCCEEDED(_result))
            CoUninitialize();
    }
    bool usable() const { return SUCCEEDED(_result) || _result == RPC_E_CHANGED_MODE; }

private:
    HRESULT _result;
};

// Frees a string COM handed out.
struct ComText {
    LPWSTR text = nullptr;
    ~ComText() { CoTaskMemFree(text); }
};

std::string utf8(const wchar_t *text)
{
    if (!text)
        return {};
    std::u16string units;
    for (; *text; ++text)
        units += char16_t(*text);
    return utf16_to_utf8(units);
}

// The session's number: FNV-1a of its instance identifier, which names the process and the session and stays the
// same from one run of this program to the next, so a record left by a crash still finds its session.
unsigned session_number(const wchar_t *identifier)
{
    std::uint32_t hash = 2166136261u;
    for (; identifier && *identifier; ++identifier) {
        hash ^= std::uint32_t(*identifier);
        hash *= 16777619u;
    }
    return hash;
}

// The program's file name without its folder, for a session that gives itself no display name.
std::string process_name(DWORD process)
{
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle)
        return {};
    wchar_t path[MAX_PATH];
    DWORD length = MAX_PATH;
    const bool named = QueryFullProcessImageNameW(handle, 0, path, &length) != 0;
    CloseHandle(handle);
    if (!named)
        return {};
    std::wstring name(path, length);
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring::npos)
        name.erase(0, slash + 1);
    return utf8(name.c_str());
}

struct Session {
    PlaybackStream stream;
    Com<ISimpleAudioVolume> volume;
};

// Calls `take` with every session of another process on the default output; stops early when it returns true.
template<class Take> void for_each_session(Take take)
{
    Com<IMMDeviceEnumerator> devices;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void **>(devices.out()))))
        return;
    Com<IMMDevice> output;
    if (FAILED(devices->GetDefaultAudioEndpoint(eRender, eConsole, output.out())))
        return;
    Com<IAudioSessionManager2> manager;
    if (FAILED(output->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void **>(manager.out()))))
        return;
    Com<IAudioSessionEnumerator> sessions;
    int count = 0;
    if (FAILED(manager->GetSessionEnumerator(sessions.out())) || FAILED(sessions->GetCount(&count)))
        return;
    const DWORD own_process = GetCurrentProcessId();
    for (int i = 0; i < count; ++i) {
        Com<IAudioSessionControl> control;
        Com<IAudioSessionControl2> control2;
        if (FAILED(sessions->GetSession(i, control.out())) || !control.query(control2.out()))
            continue;
        DWORD process = 0;
        AudioSessionState state = AudioSessionStateExpired;
        // Our own cues and the system's sounds are left as they are; an expired session no longer plays.
        if (FAILED(control2->GetProcessId(&process)) || process == own_process
            || control2->IsSystemSoundsSession() == S_OK || FAILED(control2->GetState(&state))
            || state == AudioSessionStateExpired)
            continue;
        ComText identifier;
        Session session;
        float level = 0;
        BOOL muted = FALSE;
        if (FAILED(control2->GetSessionInstanceIdentifier(&identifier.text)) || !control.query(session.volume.out())
            || FAILED(session.volume->GetMasterVolume(&level)) || FAILED(session.volume->GetMute(&muted)))
            continue;
        session.stream.index = session_number(identifier.text);
        ComText display_name;
        if (SUCCEEDED(control2->GetDisplayName(&display_name.text)))
            session.stream.application = utf8(display_name.text);
        // A display name starting with '@' points into a resource file; the program's name reads better.
        if (session.stream.application.empty() || session.stream.application.front() == '@')
            session.stream.application = process_name(process);
        session.stream.volume = { unsigned(std::lround(std::clamp(level, 0.0f, 1.0f) * FULL_STREAM_VOLUME)) };
        session.stream.muted = muted != FALSE;
        if (take(session))
            return;
    }
}

} // namespace

std::vector<PlaybackStream> other_playback_streams()
{
    ComScope com;
    std::vector<PlaybackStream> streams;
    if (!com.usable())
        return streams;
    for_each_session([&](Session &session) {
        streams.push_back(std::move(session.stream));
        return false;
    });
    return streams;
}

bool set_playback_stream(const PlaybackStream &stream)
{
    if (stream.volume.empty())
        return false;
    ComScope com;
    if (!com.usable())
        return false;
    // A session has one level for all its channels: the loudest of the channels asked for.
    const unsigned loudest = *std::max_element(stream.volume.begin(), stream.volume.end());
    const float level = std::min(1.0f, float(loudest) / float(FULL_STREAM_VOLUME));
    bool done = false;
    for_each_session([&](Session &session) {
        if (session.stream.index != stream.index)
            return false;
        done = SUCCEEDED(session.volume->SetMasterVolume(level, nullptr))
            && SUCCEEDED(session.volume->SetMute(stream.muted ? TRUE : FALSE, nullptr));
        return true;
    });
    return done;
}

} // namespace murmex::platform
