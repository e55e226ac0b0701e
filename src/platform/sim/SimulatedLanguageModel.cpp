/*
 * Keeps all of a scripted model's changing data in one shared State, so tasks posted to the main
 * executor can hold it weakly and do nothing once the model is gone. respond() records each
 * request and then does one of three things: it answers at once with an unavailable error or the
 * next scripted step, or it parks the call when the script's front is a hold. release() answers
 * the oldest parked call later. Every answer, probe result and survey result is posted to the main
 * executor, never called inline. Each returned Subscription cancels only its own delivery.
 */
#include "platform/sim/SimulatedLanguageModel.hpp"

#include <utility>
#include <variant>

namespace ostrel {

namespace {

// Marks a scripted step that parks a request instead of answering it.
struct Hold {};
using Step = std::variant<std::string, ModelError, Hold>;

} // namespace

struct SimulatedLanguageModel::State {
    explicit State(Executor& main) : main(main) {}

    // One call's answer slot: cleared when its token goes, so a posted answer finds nobody.
    struct Call {
        // Emptied by whichever comes first, delivery or cancellation, so done runs at most once.
        Done done;
    };

    Executor& main;
    // next is what the next probe will find, and it also decides whether respond() answers. known
    // is what availability() reports, and it stays other until a probe has run.
    ModelAvailability next = ModelAvailability::available;
    ModelAvailability known = ModelAvailability::other;
    std::deque<Step> script;
    // Calls parked by holds, oldest first; release() answers them from the front.
    std::deque<std::shared_ptr<Call>> held;
    std::vector<ModelRequest> requests;
    int probes = 0;
    // The survey answer until setServer() is called: answering, with an empty model list.
    ModelServer server{ModelServer::Reach::answering, {}};

    void deliver(const std::shared_ptr<Call>& call, ModelReply reply) {
        // The call is captured by shared pointer, so the slot outlives its Subscription. A
        // cancelled call is seen as empty when the task runs.
        main.post([call, reply = std::move(reply)] {
            if (call->done) {
                // exchange empties the slot before calling, so a cancel or second delivery made
                // from inside done finds nothing to run.
                std::exchange(call->done, nullptr)(reply);
            }
        });
    }

    // The next step that is not a hold, as a reply.
    ModelReply take() {
        // Holds met here are skipped, not honoured. Example: a release while the script is [hold,
        // "y"] drops the hold and answers "y".
        while (!script.empty()) {
            Step step = std::move(script.front());
            script.pop_front();
            if (auto* text = std::get_if<std::string>(&step)) {
                return ModelReply::answer(std::move(*text));
            }
            if (auto* error = std::get_if<ModelError>(&step)) {
                return ModelReply::failure(std::move(*error));
            }
        }
        // An empty script, or a script of only holds, gives a connection error.
        return ModelReply::failure(ModelError(ModelError::Kind::connection, "nothing scripted to answer"));
    }
};

// other, and any value outside the listed cases, both come out as "other".
std::string_view toString(ModelAvailability availability) {
    switch (availability) {
    case ModelAvailability::available:
        return "available";
    case ModelAvailability::notEligible:
        return "notEligible";
    case ModelAvailability::notEnabled:
        return "notEnabled";
    case ModelAvailability::notReady:
        return "notReady";
    case ModelAvailability::notAnswering:
        return "notAnswering";
    case ModelAvailability::other:
        break;
    }
    return "other";
}

SimulatedLanguageModel::SimulatedLanguageModel(Executor& main, ModelAvailability availability)
    : state_(std::make_shared<State>(main)) {
    // Only next is set; known stays other until the first probe runs.
    state_->next = availability;
}

SimulatedLanguageModel::~SimulatedLanguageModel() = default;

void SimulatedLanguageModel::setAvailability(ModelAvailability availability) {
    state_->next = availability;
}

void SimulatedLanguageModel::answer(std::string content) {
    state_->script.emplace_back(std::move(content));
}

void SimulatedLanguageModel::fail(ModelError error) {
    state_->script.emplace_back(std::move(error));
}

void SimulatedLanguageModel::hold() {
    state_->script.emplace_back(Hold{});
}

bool SimulatedLanguageModel::release() {
    if (state_->held.empty()) {
        return false;
    }
    const std::shared_ptr<State::Call> call = state_->held.front();
    state_->held.pop_front();
    // The parked call gets whatever step is next at release time, not a step fixed when it was
    // parked.
    state_->deliver(call, state_->take());
    return true;
}

const std::vector<ModelRequest>& SimulatedLanguageModel::requests() const {
    return state_->requests;
}

int SimulatedLanguageModel::probes() const {
    return state_->probes;
}

ModelAvailability SimulatedLanguageModel::availability() const {
    return state_->known;
}

Subscription SimulatedLanguageModel::probe(ProbeDone done) {
    // The probe is counted when asked, even if it is later cancelled or the model is destroyed
    // first.
    ++state_->probes;
    auto alive = std::make_shared<bool>(true);
    // The state is held weakly: if the model is gone when the task runs, done is never called. The
    // Subscription's cancel clears alive to the same effect.
    state_->main.post([state = std::weak_ptr<State>(state_), alive, done = std::move(done)] {
        const auto held = state.lock();
        if (!held || !*alive) {
            return;
        }
        // known changes only when a probe's task actually runs, so a cancelled probe leaves
        // availability() as it was.
        held->known = held->next;
        done(held->known);
    });
    return Subscription([alive] { *alive = false; });
}

void SimulatedLanguageModel::setServer(ModelServer server) {
    state_->server = std::move(server);
}

Subscription SimulatedLanguageModel::survey(SurveyDone done) {
    auto alive = std::make_shared<bool>(true);
    state_->main.post([state = std::weak_ptr<State>(state_), alive, done = std::move(done)] {
        const auto held = state.lock();
        if (held && *alive) {
            // The server is read when the task runs, so a setServer() made between survey() and
            // delivery is what the caller sees.
            done(held->server);
        }
    });
    return Subscription([alive] { *alive = false; });
}

Subscription SimulatedLanguageModel::respond(ModelRequest request, Done done) {
    // The request is recorded before any check, so unavailable and held requests appear in
    // requests() too.
    state_->requests.push_back(std::move(request));
    auto call = std::make_shared<State::Call>(State::Call{std::move(done)});
    // This tests next, not known, so setAvailability() affects respond() at once without a probe.
    // An unavailable answer consumes no scripted step.
    if (state_->next != ModelAvailability::available) {
        state_->deliver(call, ModelReply::failure(
                                  ModelError(ModelError::Kind::unavailable, "the model is not available")));
    } else if (!state_->script.empty() && std::holds_alternative<Hold>(state_->script.front())) {
        state_->script.pop_front();
        state_->held.push_back(call);
    } else {
        state_->deliver(call, state_->take());
    }
    // Cancelling only empties the slot. A parked call stays in held, so a later release() still
    // spends a scripted step on it and delivers to nobody.
    return Subscription([call] { call->done = nullptr; });
}

} // namespace ostrel
