#pragma once

#include "platform/LanguageModel.hpp"

#include <optional>
#include <string>

// The one sentence shown wherever the language model cannot be used, fit for the student.
namespace ostrel::OnDevice {

// "" when available (callers test for emptiness), else the sentence for the state: not eligible,
// not enabled (only a model that is not set up, or whose server is not running), still downloading,
// not answering, or anything else. A model that is not turned on is turned on in the General page of
// Ostrel's Settings (its local model server and the model to use), which the sentence names.
std::string unavailableReason(ModelAvailability availability);

// The model server in one sentence, as the Settings row and `ostrel-dev model status` say it:
// none while nobody has asked it yet; endpoint is where it is looked for, chosen the model the
// settings name (none: no name set).
std::string serverSentence(const std::optional<ModelServer>& server, std::string_view endpoint,
                           const std::optional<std::string>& chosen);

} // namespace ostrel::OnDevice
