/*
 * Builds the language-model request that turns a student's own words into a routine draft, and
 * folds the model's reply into an Outcome. routine puts the installed app names and class titles
 * into the instructions, the words into the prompt and RoutineIdea's schema into the request. The
 * surroundings move into a shared pointer owned by the reply callback, so drafting can still read
 * them when the reply arrives. message turns whichever error an Outcome holds into text.
 */
#include "app/ai/Describe.hpp"

#include "app/ai/OnDevice.hpp"

#include <memory>
#include <utility>

namespace ostrel {

// The reason is asked of the model when the message is read, not when the error was made, so it
// reflects the model's availability at that moment.
std::string DescribeError::message() const {
    return OnDevice::unavailableReason(model_->availability());
}

namespace Describe {

namespace {

// Each item's name is joined with ", " and no trailing separator: names "Files" and "Mail" give
// "Files, Mail", and an empty list gives "".
template <class Item, class Name>
std::string joinedNames(const std::vector<Item>& items, Name name) {
    std::string result;
    bool first = true;
    for (const Item& item : items) {
        if (!first) {
            result += ", ";
        }
        result += name(item);
        first = false;
    }
    return result;
}

} // namespace

// Names go in exactly as given, so an empty app list reads "as listed: . Their classes are: ...".
std::string instructions(const std::vector<InstalledApps::App>& apps, const std::vector<CalendarSeries>& series) {
    return "You turn a student's description of how they like their computer set up into a routine for the "
           "app Ostrel. Only use apps from this list of apps installed on their computer, spelled exactly as "
           "listed: " +
           joinedNames(apps, [](const InstalledApps::App& app) { return app.name; }) +
           ". Their classes are: " + joinedNames(series, [](const CalendarSeries& one) { return one.title; }) +
           ". Leave out anything they didn't ask for.";
}

Subscription routine(const std::string& words, RoutineIdea::Surroundings surroundings, LanguageModel& model,
                     Done done) {
    ModelRequest request;
    request.instructions = instructions(surroundings.apps, surroundings.series);
    request.prompt = words;
    request.schema = RoutineIdea::schema();
    auto context = std::make_shared<RoutineIdea::Surroundings>(std::move(surroundings));
    // An unavailable model becomes a DescribeError bound to the model so its message can say why.
    // Other model errors pass through unchanged. A reply without content is decoded as "", and a
    // decoding failure becomes the outcome instead of leaving the callback as an exception.
    return model.respond(std::move(request), [words, context, &model, done = std::move(done)](const ModelReply& reply) {
        if (reply.error) {
            if (reply.error->kind() == ModelError::Kind::unavailable) {
                done(DescribeError(model));
            } else {
                done(*reply.error);
            }
            return;
        }
        Outcome outcome = [&]() -> Outcome {
            try {
                return RoutineIdea::decode(reply.content.value_or("")).draft(words, *context);
            } catch (const IdeaDecodingError& error) {
                return error;
            }
        }();
        done(outcome);
    });
}

// Any alternative other than these three errors gives an empty string.
std::string message(const Outcome& outcome) {
    if (const auto* error = std::get_if<DescribeError>(&outcome)) {
        return error->message();
    }
    if (const auto* error = std::get_if<ModelError>(&outcome)) {
        return error->what();
    }
    if (const auto* error = std::get_if<IdeaDecodingError>(&outcome)) {
        return error->what();
    }
    return "";
}

} // namespace Describe

} // namespace ostrel
