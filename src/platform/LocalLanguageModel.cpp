/*
 * Serves probe, survey and respond against a local chat server. Each call builds a Call holding
 * the caller's callback, a cancel flag and a timer on main. It then either posts a fixed answer to
 * main at once or hands one blocking HTTP exchange to the serial queue. Whichever of the queue's
 * result and the timer reaches Call::answer first wins; the other finds finish cleared and does
 * nothing. Queued tasks hold the shared State, so the object may be destroyed mid-transfer. The
 * static helpers turn settings into endpoint, model and timeout, and turn replies into
 * availability, server reach or content.
 */
#include "platform/LocalLanguageModel.hpp"

#include "platform/Executor.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <utility>
#include <variant>

namespace ostrel {

namespace {

// libcurl's own limit stays behind the timer on main, which is the one that decides; it only
// ends a transfer whose main executor has stopped running timers.
constexpr double transferMargin = 5;

using Outcome = std::variant<HttpResponse, HttpError>;

// One call on its way. finish, timer: main only. The transfer holds its own copy of cancel.
template <class Result>
struct Call {
    // Emptied both before the one answer is delivered and by the token, so a second result (the
    // timer after the queue's answer, or the reverse) is ignored.
    std::function<void(Result)> finish; // cleared once answered or dropped
    // Shared so that the request copy used on the queue sees a store made on main by the token or
    // the timer.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    TaskHandle timer;

    // Main only. The timer is cancelled first so it cannot answer again; finish is moved out
    // before it is invoked, so a callback that drops its own token or answers again finds it
    // already empty.
    void answer(Result result) {
        if (finish) {
            timer.cancel();
            std::exchange(finish, nullptr)(std::move(result));
        }
    }
};

// Dropping the token clears finish, so a result already posted to main is discarded. It also stops
// the timer and raises the cancel flag so the transfer on the queue can abort. The lambda keeps
// the Call alive until the token goes.
template <class Result>
Subscription tokenOf(const std::shared_ptr<Call<Result>>& call) {
    return Subscription([call] {
        call->finish = nullptr;
        call->timer.cancel();
        call->cancel->store(true);
    });
}

// cancelled counts as a time-out because the cancel flag is raised by the timer; when the token
// raised it, the reply is dropped anyway. failed and refused fall through to connection.
ModelReply replyOf(const Outcome& outcome) {
    if (const auto* error = std::get_if<HttpError>(&outcome)) {
        switch (error->kind()) {
        case HttpError::Kind::timedOut:
        case HttpError::Kind::cancelled:
            return ModelReply::failure(ModelError(ModelError::Kind::timedOut, "the model did not answer in time"));
        case HttpError::Kind::partial:
            return ModelReply::failure(ModelError(ModelError::Kind::badReply, "the model's answer was cut short"));
        case HttpError::Kind::tooLarge:
            return ModelReply::failure(ModelError(ModelError::Kind::badReply, "the model's answer is too large"));
        case HttpError::Kind::failed:
        case HttpError::Kind::refused:
            break;
        }
        return ModelReply::failure(ModelError(ModelError::Kind::connection, "the model server did not answer"));
    }
    try {
        return ModelReply::answer(LocalLanguageModel::contentOf(std::get<HttpResponse>(outcome)));
    } catch (const ModelError& error) {
        return ModelReply::failure(error);
    }
}

// Probe mapping: failed means nothing there (notEnabled), a time-out or cancel means a silent
// server, and refused, partial and tooLarge give other.
ModelAvailability availabilityOf(const Outcome& outcome, const std::string& model) {
    if (const auto* error = std::get_if<HttpError>(&outcome)) {
        switch (error->kind()) {
        case HttpError::Kind::failed:
            return ModelAvailability::notEnabled; // no server there: refused or hung up
        case HttpError::Kind::timedOut:
        case HttpError::Kind::cancelled:
            return ModelAvailability::notAnswering; // a server there, silent
        case HttpError::Kind::refused:
        case HttpError::Kind::partial:
        case HttpError::Kind::tooLarge:
            break;
        }
        return ModelAvailability::other;
    }
    return LocalLanguageModel::availabilityOf(std::get<HttpResponse>(outcome), model);
}

// The same split as the probe's, expressed as Reach; a reply that is not a well-formed model list
// is odd rather than an error.
ModelServer serverOf(const Outcome& outcome) {
    if (const auto* error = std::get_if<HttpError>(&outcome)) {
        switch (error->kind()) {
        case HttpError::Kind::failed:
            return {ModelServer::Reach::notRunning, {}};
        case HttpError::Kind::timedOut:
        case HttpError::Kind::cancelled:
            return {ModelServer::Reach::notAnswering, {}};
        case HttpError::Kind::refused:
        case HttpError::Kind::partial:
        case HttpError::Kind::tooLarge:
            break;
        }
        return {ModelServer::Reach::odd, {}};
    }
    if (auto models = LocalLanguageModel::modelsOf(std::get<HttpResponse>(outcome))) {
        return {ModelServer::Reach::answering, std::move(*models)};
    }
    return {ModelServer::Reach::odd, {}};
}

} // namespace

struct LocalLanguageModel::State {
    State(const Settings& settings, Executor& main, Executor& queue) : settings(settings), main(main), queue(queue) {}

    const Settings& settings;
    Executor& main;
    Executor& queue;
    // Caps the reply at maxReplyBytes; used from the queue through the State the task holds.
    const HttpClient http{maxReplyBytes};
    // Written only by probe's finish on main and read by respond to decide whether to send at all.
    ModelAvailability known = ModelAvailability::other; // main only

    // Answers call with result on main, soon but never inside the caller's call.
    template <class Result>
    void post(const std::shared_ptr<Call<Result>>& call, Result result) {
        // mutable so the captured result can be moved once more into answer.
        main.post([call, result = std::move(result)]() mutable { call->answer(std::move(result)); });
    }

    // Sends request on the queue and answers call on main with what interpret makes of it, or with
    // late once `limit` seconds have passed on main's clock, whichever comes first.
    template <class Result>
    void exchange(const std::shared_ptr<State>& self, const std::shared_ptr<Call<Result>>& call, HttpRequest request,
                  double limit, std::function<Result(const Outcome&)> interpret, Result late) {
        // The request shares the call's flag, so the timer or the token can abort a transfer
        // already running.
        request.cancel = call->cancel;
        // The transfer's own limit is 5 s longer, so main's timer normally decides first: a 60 s
        // limit lets the transfer run at most 65 s.
        request.timeout = limit + transferMargin;
        // Captures call strongly, keeping it alive until the timer fires or is cancelled by answer
        // or the token.
        call->timer = main.postAfter(limit, [call, late = std::move(late)] {
            if (call->finish) {
                call->cancel->store(true);
                call->answer(late);
            }
        });
        // Capturing self keeps State, and with it http and main, alive after LocalLanguageModel
        // itself is gone.
        queue.post([self, call, request = std::move(request), interpret = std::move(interpret)] {
            // The variant needs a value before send; it is always overwritten by the response or
            // an error.
            Outcome outcome = HttpResponse{};
            try {
                outcome = self->http.send(request);
            } catch (const HttpError& error) {
                outcome = error;
            } catch (const std::exception&) {
                // Any other exception still becomes an HttpError, so interpret always receives an
                // outcome.
                outcome = HttpError("the request could not be made");
            }
            // interpret runs here on the queue; only the result goes to main, where answer drops
            // it if the timer or token came first.
            self->post(call, interpret(outcome));
        });
    }
};

LocalLanguageModel::LocalLanguageModel(const Settings& settings, Executor& main, Executor& queue)
    : state_(std::make_shared<State>(settings, main, queue)) {}

LocalLanguageModel::~LocalLanguageModel() = default;

ModelAvailability LocalLanguageModel::availability() const {
    return state_->known;
}

std::optional<std::string> LocalLanguageModel::endpoint(const Settings& settings) {
    std::string url = settings.text(settingsKeys::languageModelEndpoint).value_or(defaultEndpoint);
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    // Checked with a path after it, as it is sent: the path must not change where it goes.
    if (!HttpClient::isLoopbackHttp(url) || !HttpClient::isLoopbackHttp(url + "/api/tags") ||
        url.find_first_of("?#") != std::string::npos) {
        // A "?" or "#" anywhere would turn the appended "/api/tags" or "/api/chat" into a query or
        // fragment.
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> LocalLanguageModel::modelName(const Settings& settings) {
    auto name = settings.text(settingsKeys::languageModelName);
    // An empty name counts as no name, giving notEnabled in a probe.
    if (!name || name->empty()) {
        return std::nullopt;
    }
    return name;
}

double LocalLanguageModel::timeout(const Settings& settings) {
    const auto seconds = settings.number(settingsKeys::languageModelTimeout);
    // NaN, infinity, zero and negatives fall back to 60 s; 7200 is cut to 3600.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) {
        return defaultTimeout;
    }
    return std::min(*seconds, maxTimeout);
}

std::string LocalLanguageModel::chatBody(const std::string& model, const ModelRequest& request) {
    // Ordered throughout, so the schema reaches the server, in the prompt and as the format, in
    // the order its properties were written.
    using Ordered = nlohmann::ordered_json;
    // Copied because request is const and the schema may be appended.
    std::string prompt = request.prompt;
    if (request.schema) {
        prompt += "\n";
        prompt += schemaLine;
        prompt += "\n";
        // The replace handler substitutes invalid UTF-8 instead of throwing from dump.
        prompt += request.schema->dump(-1, ' ', false, Ordered::error_handler_t::replace);
    }
    Ordered body = Ordered::object();
    body["model"] = model;
    body["messages"] = Ordered::array({Ordered{{"role", "system"}, {"content", request.instructions}},
                                       Ordered{{"role", "user"}, {"content", std::move(prompt)}}});
    // Not streamed, so the server sends one JSON object, the only shape contentOf accepts.
    body["stream"] = false;
    if (request.schema) {
        body["format"] = *request.schema;
    }
    return body.dump(-1, ' ', false, Ordered::error_handler_t::replace);
}

std::optional<std::vector<std::string>> LocalLanguageModel::modelsOf(const HttpResponse& response) {
    if (response.status != 200) {
        return std::nullopt;
    }
    json::Value tags;
    try {
        tags = json::parse(response.body);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    // find is only called on an object; the second test then rejects non-objects and a missing or
    // non-array "models".
    const auto models = tags.is_object() ? tags.find("models") : tags.end();
    if (!tags.is_object() || models == tags.end() || !models->is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const json::Value& entry : *models) {
        const auto name = entry.is_object() ? entry.find("name") : entry.end();
        // One malformed entry rejects the whole list rather than being skipped.
        if (!entry.is_object() || name == entry.end() || !name->is_string()) {
            return std::nullopt;
        }
        names.push_back(name->get<std::string>());
    }
    return names;
}

bool LocalLanguageModel::lists(const std::vector<std::string>& models, const std::string& model) {
    // Model "llama3" matches "llama3" or "llama3:latest", but not "llama3:8b".
    return std::any_of(models.begin(), models.end(),
                       [&](const std::string& name) { return name == model || name == model + ":latest"; });
}

ModelAvailability LocalLanguageModel::availabilityOf(const HttpResponse& response, const std::string& model) {
    const auto models = modelsOf(response);
    if (!models) {
        return ModelAvailability::other;
    }
    return lists(*models, model) ? ModelAvailability::available : ModelAvailability::notReady;
}

ModelAvailability LocalLanguageModel::availabilityOf(const ModelServer& server, const std::optional<std::string>& model) {
    // Checked before the name, matching probe: a refused endpoint is other even when no name is
    // set.
    if (server.reach == ModelServer::Reach::elsewhere) {
        return ModelAvailability::other;
    }
    if (!model) {
        return ModelAvailability::notEnabled;
    }
    switch (server.reach) {
    case ModelServer::Reach::answering:
        return lists(server.models, *model) ? ModelAvailability::available : ModelAvailability::notReady;
    case ModelServer::Reach::notRunning:
        return ModelAvailability::notEnabled;
    case ModelServer::Reach::notAnswering:
        return ModelAvailability::notAnswering;
    case ModelServer::Reach::elsewhere:
    case ModelServer::Reach::odd:
        break;
    }
    return ModelAvailability::other;
}

std::string LocalLanguageModel::contentOf(const HttpResponse& response) {
    if (response.status != 200) {
        throw ModelError(ModelError::Kind::badReply,
                         "the model server answered with status " + std::to_string(response.status));
    }
    json::Value reply;
    try {
        reply = json::parse(response.body);
    } catch (const json::DecodingError&) {
        throw ModelError(ModelError::Kind::badReply, "the model's answer is not one JSON object");
    }
    if (!reply.is_object()) {
        throw ModelError(ModelError::Kind::badReply, "the model's answer is not one JSON object");
    }
    const auto done = reply.find("done");
    // "done" must be the boolean true; a missing, false or non-boolean value is treated as an
    // unfinished answer.
    if (done == reply.end() || !done->is_boolean() || !done->get<bool>()) {
        throw ModelError(ModelError::Kind::badReply, "the model's answer is not finished");
    }
    const auto message = reply.find("message");
    if (message == reply.end() || !message->is_object()) {
        throw ModelError(ModelError::Kind::badReply, "the model's answer has no message");
    }
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) {
        throw ModelError(ModelError::Kind::badReply, "the model's answer has no text");
    }
    return content->get<std::string>();
}

Subscription LocalLanguageModel::probe(ProbeDone done) {
    auto call = std::make_shared<Call<ModelAvailability>>();
    // Held weakly so the callback does not keep State alive; known is updated only while the
    // object exists, but done is still called.
    call->finish = [state = std::weak_ptr<State>(state_), done = std::move(done)](ModelAvailability found) {
        if (const auto held = state.lock()) {
            held->known = found;
        }
        done(found);
    };
    const auto url = endpoint(state_->settings);
    const auto model = modelName(state_->settings);
    // The endpoint is checked before the name, so a refused endpoint gives other even without a
    // model.
    if (!url) {
        state_->post(call, ModelAvailability::other);
    } else if (!model) {
        state_->post(call, ModelAvailability::notEnabled);
    } else {
        HttpRequest request;
        request.url = *url + "/api/tags";
        request.headers = {{"Accept", "application/json"}};
        // A timer firing before any reply answers notAnswering, the same as a silent server.
        state_->exchange<ModelAvailability>(
            state_, call, std::move(request), probeTimeout,
            [model = *model](const Outcome& outcome) { return ostrel::availabilityOf(outcome, model); },
            ModelAvailability::notAnswering);
    }
    return tokenOf(call);
}

Subscription LocalLanguageModel::survey(SurveyDone done) {
    auto call = std::make_shared<Call<ModelServer>>();
    // Unlike probe's callback, this one leaves known untouched.
    call->finish = [done = std::move(done)](const ModelServer& found) { done(found); };
    const auto url = endpoint(state_->settings);
    if (!url) {
        state_->post(call, ModelServer{ModelServer::Reach::elsewhere, {}});
    } else {
        HttpRequest request;
        request.url = *url + "/api/tags";
        request.headers = {{"Accept", "application/json"}};
        state_->exchange<ModelServer>(state_, call, std::move(request), probeTimeout, &serverOf,
                                      ModelServer{ModelServer::Reach::notAnswering, {}});
    }
    return tokenOf(call);
}

Subscription LocalLanguageModel::respond(ModelRequest request, Done done) {
    auto call = std::make_shared<Call<ModelReply>>();
    call->finish = [done = std::move(done)](const ModelReply& reply) { done(reply); };
    const auto url = endpoint(state_->settings);
    const auto model = modelName(state_->settings);
    // Trusts the last probe: anything but available answers unavailable without contacting the
    // server.
    if (!url || !model || state_->known != ModelAvailability::available) {
        state_->post(call, ModelReply::failure(ModelError(ModelError::Kind::unavailable, "the model is not available")));
    } else {
        HttpRequest post;
        post.method = "POST";
        post.url = *url + "/api/chat";
        post.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        post.body = chatBody(*model, request);
        state_->exchange<ModelReply>(
            state_, call, std::move(post), timeout(state_->settings), &replyOf,
            ModelReply::failure(ModelError(ModelError::Kind::timedOut, "the model did not answer in time")));
    }
    return tokenOf(call);
}

} // namespace ostrel
