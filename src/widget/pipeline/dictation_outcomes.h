#pragma once

#include <QString>

namespace murmex::widget
{

// Where a dictation's results go from its worker thread; the receiver hands them to the UI thread.
class DictationOutcomes
{
public:
    virtual ~DictationOutcomes() = default;
    // `raw` is the transcript whose text did not reach the target.
    virtual void typing_failed(const QString &raw) = 0;
    // The processed text, or the raw transcript when processing left nothing.
    virtual void transcribed(const QString &outcome) = 0;
    virtual void failed(const QString &error) = 0;
    // Something the user should know about a dictation that still goes on, for the snack bar.
    virtual void notice(const QString &message) = 0;
};

} // namespace murmex::widget
