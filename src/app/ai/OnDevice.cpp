/*
 * Turns the state of the on-device model and of its local model server into one sentence for the
 * student. unavailableReason maps each availability to a fixed sentence, and gives an empty one
 * when the model is available. serverSentence goes through the server's reach, then its models,
 * then the chosen name, and stops at the first of these that keeps the model from being used.
 */
#include "app/ai/OnDevice.hpp"

#include "platform/LocalLanguageModel.hpp"

namespace ostrel::OnDevice {

std::string unavailableReason(ModelAvailability availability) {
    switch (availability) {
    case ModelAvailability::available:
        return "";
    case ModelAvailability::notEligible:
        return "This computer can't run the on-device model.";
    case ModelAvailability::notEnabled:
        return "Turn on the on-device model in Ostrel's Settings, General, to use this.";
    case ModelAvailability::notReady:
        return "The on-device model is still downloading. Try again in a while.";
    case ModelAvailability::notAnswering:
        return "The on-device model isn't answering. Try again in a moment.";
    case ModelAvailability::other:
        break;
    }
    // Reached for other and for any value outside the listed cases, so every call returns a
    // sentence.
    return "The on-device model isn't available right now.";
}

std::string serverSentence(const std::optional<ModelServer>& server, std::string_view endpoint,
                           const std::optional<std::string>& chosen) {
    if (!server) {
        return "Looking for the model server on this computer…";
    }
    // The address as a student reads it: without its scheme.
    constexpr std::string_view scheme = "http://";
    const std::string at(endpoint.substr(0, scheme.size()) == scheme ? endpoint.substr(scheme.size()) : endpoint);
    switch (server->reach) {
    case ModelServer::Reach::elsewhere:
        return "Ostrel only uses a model server on this computer, and the address set isn't one.";
    case ModelServer::Reach::notRunning:
        return "No model server answers at " + at + ". Start one, and its models show here.";
    case ModelServer::Reach::notAnswering:
        return "The model server at " + at + " isn't answering. Try again in a moment.";
    case ModelServer::Reach::odd:
        return "Something answers at " + at + ", but not as a model server.";
    case ModelServer::Reach::answering:
        break;
    }
    // Only an answering server gets here, and the checks go from broadest to narrowest, so an
    // empty model list is reported before the chosen name is looked at.
    if (server->models.empty()) {
        return "The model server at " + at + " has no models yet. Download one with it, then pick it here.";
    }
    if (!chosen) {
        return "The model server at " + at + " is running. Pick the model Ostrel uses.";
    }
    // When the server's models don't list the chosen name, the student is asked to pick one it has
    // rather than told the model is in use.
    if (!LocalLanguageModel::lists(server->models, *chosen)) {
        return "The model server at " + at + " doesn't have " + *chosen + ". Pick one it has.";
    }
    return "Ostrel uses " + *chosen + " on the model server at " + at + ".";
}

} // namespace ostrel::OnDevice
