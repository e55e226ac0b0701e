#pragma once

#include "core/foundation/FileDescriptor.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/LoopbackServer.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {

// One request that came through a tunnel of the fake model endpoint, as it was read inside TLS; a
// tunnel's own CONNECT is recorded too, with the method "CONNECT" and the target "HOST:PORT".
struct ProxiedRequest {
    std::string host; // the host the tunnel was opened to; empty for a request outside a tunnel
    RecordedRequest request;
};

// The model service of the Codex command-line agent, as the agent reaches it from a test. Today's
// agent takes no base address for the model, so what reaches it is its environment: this is an
// HTTP proxy on 127.0.0.1 (a port the system chooses) for its HTTPS_PROXY. It answers every
// CONNECT and speaks TLS inside the tunnel with a certificate for the host asked for, signed by a
// certificate authority made when this starts, whose certificate it writes for the agent's
// CODEX_CA_CERTIFICATE. No real host is ever reached.
//
// Inside a tunnel to modelHost: the WebSocket upgrade of /v1/responses is refused with 426, after
// which the agent streams over HTTPS instead; POST /v1/responses is answered with the event stream
// of one assistant message whose text is the answer set by answerWith() (the response is created,
// the message is done, the response is completed), or with the status refuseWith() set. Any other
// host, path or plain (untunnelled) request is answered at once with 404, so the agent's calls to
// its other services fail fast. Every request is recorded before it is answered.
//
// One thread accepts and one serves each connection, which carries one request and is closed after
// its answer. Every read and write waits at most ioTimeout (scaled by the test time scale,
// TestDeadline.hpp); stop() (and the destructor) wakes every thread, joins them and closes the
// port. Threading: every member may be called from any thread.
class FakeModelEndpoint {
public:
    static constexpr const char* modelHost = "api.openai.com";
    static constexpr const char* modelPath = "/v1/responses";
    static constexpr std::chrono::milliseconds ioTimeout{10'000};

    // Makes the certificate authority, writes its certificate to folder/"model-ca.pem" and starts
    // listening. Throws std::runtime_error when a certificate or the port cannot be had.
    explicit FakeModelEndpoint(const std::filesystem::path& folder);
    ~FakeModelEndpoint();

    FakeModelEndpoint(const FakeModelEndpoint&) = delete;
    FakeModelEndpoint& operator=(const FakeModelEndpoint&) = delete;

    // "http://127.0.0.1:PORT".
    std::string proxyUrl() const;
    // The PEM file of the certificate authority that signs every host's certificate.
    const std::filesystem::path& caCertificate() const { return caFile_; }
    // The environment that sends all of the agent's traffic here and makes it trust the
    // certificates: the proxy variables in both letter cases, "no proxy" lists emptied, and
    // CODEX_CA_CERTIFICATE. Names with their values.
    std::vector<std::pair<std::string, std::string>> agentEnvironment() const;

    // The text of the assistant message of every later model response ("" until set).
    void answerWith(std::string text);
    // Every later model request is answered with this status and JSON body instead of a stream;
    // with a model, only the requests that ask for that model. answerWith() goes back to streaming.
    void refuseWith(int status, std::string body, std::optional<std::string> model = std::nullopt);

    // Every request so far, in the order they were read.
    std::vector<ProxiedRequest> requests() const;
    // The model requests so far: POST /v1/responses inside a tunnel to modelHost.
    std::vector<RecordedRequest> modelRequests() const;

    // Wakes and joins every thread and closes the port, so later connections are refused.
    // Idempotent.
    void stop();

private:
    class Authority; // the certificates, and a TLS context per host

    void serve(FileDescriptor connection);
    void record(const std::string& host, const RecordedRequest& request);
    std::string replyTo(const std::string& host, const RecordedRequest& request) const;

    std::filesystem::path caFile_;
    std::unique_ptr<Authority> authority_;

    mutable std::mutex lock_;
    std::vector<ProxiedRequest> requests_;
    std::string answer_;
    int refusal_ = 0; // 0: stream the answer
    std::string refusalBody_;
    std::optional<std::string> refusedModel_; // nothing: every model
    LoopbackServer server_;                   // last: its threads use the members above
};

} // namespace ostrel::test
