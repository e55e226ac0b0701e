#pragma once

#include "platform/LanguageModel.hpp"

#include <string>

// The one sentence shown wherever the language model cannot be used, fit for the student.
namespace ostrel::OnDevice {

// "" when available (callers test for emptiness), else the sentence for the state: not eligible,
// not enabled (only a model that is not set up, or whose server is not running), still downloading,
// not answering, or anything else. A model that is not turned on is turned on in the General page of
// Ostrel's Settings (its local model server and the model to use), which the sentence names.
std::string unavailableReason(ModelAvailability availability);

} // namespace ostrel::OnDevice
