/*
 * Answers device queries from names a test puts in the public fields, with no sound system behind
 * them. The fields are read anew on every call, so a test may change them between calls. Listings
 * go through devices() and single answers through device(), which derives the id from the name;
 * opening a stream always throws.
 */
#pragma once

#include "platform/system_audio_layer.h"

#include <QStringList>

// A system-audio layer made of name lists, for the device choice. A list holding "!fail" throws when asked; an
// output's loopback is "loopback:" + its name unless loopbacks fail.
class FakeSystemAudioLayer : public murmex::platform::SystemAudioLayer
{
public:
    QStringList with_loopback;
    QStringList without_loopback;
    QStringList outputs;
    QString default_output_name;
    bool loopback_fails = false;

    std::optional<murmex::platform::AudioDevice> default_output() override
    {
        if (default_output_name.isEmpty())
            return std::nullopt;
        return device(default_output_name);
    }

    // Also throws when the caller did not ask for loopbacks. Otherwise "Speaker" gives the name
    // "loopback:Speaker" and the id "id:loopback:Speaker", whether or not outputs lists it.
    std::optional<murmex::platform::AudioDevice> capture_device_for(const std::string &name,
                                                                    bool include_loopback) override
    {
        if (loopback_fails || !include_loopback)
            throw murmex::platform::AudioLayerError("no loopback");
        return device("loopback:" + QString::fromStdString(name));
    }

    std::vector<murmex::platform::AudioDevice> capture_devices(bool include_loopback) override
    {
        return devices(include_loopback ? with_loopback : without_loopback);
    }

    std::vector<murmex::platform::AudioDevice> output_devices() override { return devices(outputs); }

    std::unique_ptr<murmex::platform::AudioCaptureStream> open(const murmex::platform::AudioDevice &, int, int) override
    {
        throw murmex::platform::AudioLayerError("the fake layer records nothing");
    }

private:
    static murmex::platform::AudioDevice device(const QString &name)
    {
        return { name.toStdString(), "id:" + name.toStdString() };
    }

    static std::vector<murmex::platform::AudioDevice> devices(const QStringList &names)
    {
        // The marker may stand anywhere in the list. It is checked before any device is built, so
        // a failing list never yields part of its names.
        if (names.contains("!fail"))
            throw murmex::platform::AudioLayerError("listing failed");
        std::vector<murmex::platform::AudioDevice> list;
        for (const QString &name : names)
            list.push_back(device(name));
        return list;
    }
};
