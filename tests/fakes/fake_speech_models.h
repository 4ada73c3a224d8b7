#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// What the fake speech service knows of the vendor's models and of its answers in late 2026: which names exist,
// which take phrases as vocabulary hints, the model list and the error bodies.
namespace murmex::fakes
{

using Json = nlohmann::ordered_json;

// The file-transcription and realtime models of Voxtral 3, by every name they answer to.
bool is_voxtral3(const QString &model);
// Every model the fake lists; realtime ones have the realtime capability.
Json model_list();

// The REST error body of 2026: `type`, a string `code` and the status again as `raw_status_code`.
Json error_body(const QString &message, const QString &type, const QString &code, int status);
// A 422's body with its explanations in `message.detail[].msg`.
Json validation_body(const QStringList &messages);
// Why a transcription request's vocabulary hints are refused, if they are: Voxtral 3 takes any text, older models
// one word without commas each and at most 100 of them.
std::optional<QString> context_bias_problem(const QString &model, const QStringList &entries);

} // namespace murmex::fakes
