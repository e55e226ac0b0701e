#include "support/FakeModelEndpoint.hpp"

#include "core/foundation/Json.hpp"
#include "support/TestDeadline.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace ostrel::test {
// Owners of the OpenSSL handles; named, not file-local, as the authority (a member type of the
// endpoint) holds some.
namespace fakeModelTls {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SessionFree {
    void operator()(SSL* session) const { SSL_free(session); }
};
struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;
using Context = std::unique_ptr<SSL_CTX, ContextFree>;
using Session = std::unique_ptr<SSL, SessionFree>;

} // namespace fakeModelTls

namespace {

constexpr std::size_t maxHead = 64 * 1024;
constexpr std::size_t maxBody = 64 * 1024 * 1024;

using fakeModelTls::Certificate;
using fakeModelTls::Context;
using fakeModelTls::FileClose;
using fakeModelTls::Key;
using fakeModelTls::Session;

[[noreturn]] void failTls(const std::string& what) {
    char detail[256] = "";
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    ERR_clear_error();
    throw std::runtime_error("fake model endpoint: " + what + ": " + detail);
}

Key newKey() {
    // P-256 keys are made in microseconds; RSA keys would take a noticeable part of a test.
    Key key(EVP_EC_gen("P-256"));
    if (!key) {
        failTls("cannot make a key");
    }
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1) {
        X509_EXTENSION_free(extension);
        failTls(std::string("cannot add the certificate extension ") + value);
    }
    X509_EXTENSION_free(extension);
}

// A certificate for key, named commonName, signed by issuerKey as issuer (itself when issuer is
// null). An authority may sign certificates; a host's certificate names that host and serves TLS.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                           const std::string& subjectAltName, long serial) {
    Certificate certificate(X509_new());
    if (!certificate) {
        failTls("cannot make a certificate");
    }
    X509* made = certificate.get();
    X509_set_version(made, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made), serial);
    // An hour back, so a clock a little behind ours does not find it not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(made), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made), 2 * 86'400);
    X509_set_pubkey(made, key);
    X509_NAME* name = X509_get_subject_name(made);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : made;
    X509_set_issuer_name(made, X509_get_subject_name(signer));
    addExtension(made, signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        addExtension(made, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(made, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(made, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(made, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(made, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(made, signer, NID_ext_key_usage, "serverAuth");
        addExtension(made, signer, NID_subject_alt_name, subjectAltName.c_str());
    }
    if (X509_sign(made, issuerKey, EVP_sha256()) == 0) {
        failTls("cannot sign a certificate");
    }
    return certificate;
}

// Offers HTTP/1.1 whatever else the client lists: the endpoint speaks nothing else.
int chooseHttp1(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                unsigned int inLength, void*) {
    static const unsigned char http1[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, http1, sizeof http1, in, inLength) !=
        OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_NOACK;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A host a certificate may name: letters, digits, dots, hyphens (an IPv6 literal comes with its
// brackets and colons); anything else is refused before it reaches a certificate extension.
bool plausibleHost(std::string_view host) {
    return !host.empty() && host.size() < 254 && std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

std::string subjectAltNameFor(const std::string& host) {
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') {
        bare = bare.substr(1, bare.size() - 2);
    }
    unsigned char address[16];
    if (::inet_pton(AF_INET, bare.c_str(), address) == 1 ||
        ::inet_pton(AF_INET6, bare.c_str(), address) == 1) {
        return "IP:" + bare;
    }
    return "DNS:" + bare;
}

// The "model" a model request names, or nothing when its body is no JSON object with one.
std::optional<std::string> modelAskedFor(const RecordedRequest& request) {
    try {
        const json::Value body = json::parse(request.body);
        if (body.is_object() && body.contains("model") && body.at("model").is_string()) {
            return body.at("model").get<std::string>();
        }
    } catch (const json::DecodingError&) {
    }
    return std::nullopt;
}

// The events of one streamed response whose output is one assistant message saying text: what
// the agent needs to take the message as the turn's last one.
std::string responseStream(const std::string& text) {
    const json::Value created = {{"type", "response.created"}, {"response", {{"id", "resp_ostrel_test"}}}};
    const json::Value done = {{"type", "response.output_item.done"},
                              {"output_index", 0},
                              {"item",
                               {{"type", "message"},
                                {"id", "msg_ostrel_test"},
                                {"role", "assistant"},
                                {"status", "completed"},
                                {"content", json::Value::array({{{"type", "output_text"},
                                                                 {"text", text},
                                                                 {"annotations", json::Value::array()}}})}}}};
    const json::Value completed = {
        {"type", "response.completed"},
        {"response",
         {{"id", "resp_ostrel_test"},
          {"usage", {{"input_tokens", 0}, {"output_tokens", 0}, {"total_tokens", 0}}}}}};
    std::string stream;
    for (const json::Value* event : {&created, &done, &completed}) {
        stream += "event: " + event->at("type").get<std::string>() + "\ndata: " + event->dump() + "\n\n";
    }
    return stream;
}

} // namespace

class FakeModelEndpoint::Authority {
public:
    Authority()
        : key_(newKey()),
          certificate_(newCertificate(key_.get(), "Ostrel test authority", nullptr, key_.get(), {}, 1)),
          hostKey_(newKey()) {}

    void writeCertificate(const std::filesystem::path& file) const {
        std::unique_ptr<std::FILE, FileClose> out(std::fopen(file.c_str(), "w"));
        if (!out || PEM_write_X509(out.get(), certificate_.get()) != 1) {
            failTls("cannot write " + file.string());
        }
    }

    // The TLS context that serves host, made the first time it is asked for.
    SSL_CTX* contextFor(const std::string& host) {
        std::lock_guard guard(lock_);
        if (auto found = contexts_.find(host); found != contexts_.end()) {
            return found->second.get();
        }
        const Certificate certificate = newCertificate(hostKey_.get(), host, certificate_.get(), key_.get(),
                                                       subjectAltNameFor(host), ++serial_);
        Context context(SSL_CTX_new(TLS_server_method()));
        if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_use_certificate(context.get(), certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context.get(), hostKey_.get()) != 1) {
            failTls("cannot make the TLS context for " + host);
        }
        SSL_CTX_set_alpn_select_cb(context.get(), chooseHttp1, nullptr);
        return contexts_.emplace(host, std::move(context)).first->second.get();
    }

private:
    Key key_;
    Certificate certificate_;
    Key hostKey_; // one key serves every host's certificate
    std::mutex lock_;
    std::map<std::string, Context> contexts_;
    long serial_ = 1;
};

FakeModelEndpoint::FakeModelEndpoint(const std::filesystem::path& folder)
    : caFile_(folder / "model-ca.pem"), authority_(std::make_unique<Authority>()) {
    authority_->writeCertificate(caFile_);
    server_.start([this](FileDescriptor connection) { serve(std::move(connection)); });
}

FakeModelEndpoint::~FakeModelEndpoint() {
    stop();
}

std::string FakeModelEndpoint::proxyUrl() const {
    return "http://127.0.0.1:" + std::to_string(server_.port());
}

std::vector<std::pair<std::string, std::string>> FakeModelEndpoint::agentEnvironment() const {
    const std::string proxy = proxyUrl();
    return {{"HTTPS_PROXY", proxy}, {"https_proxy", proxy}, {"HTTP_PROXY", proxy},
            {"http_proxy", proxy},  {"ALL_PROXY", proxy},   {"all_proxy", proxy},
            {"NO_PROXY", ""},       {"no_proxy", ""},       {"CODEX_CA_CERTIFICATE", caFile_.string()}};
}

void FakeModelEndpoint::answerWith(std::string text) {
    std::lock_guard guard(lock_);
    answer_ = std::move(text);
    refusal_ = 0;
}

void FakeModelEndpoint::refuseWith(int status, std::string body, std::optional<std::string> model) {
    std::lock_guard guard(lock_);
    refusal_ = status;
    refusalBody_ = std::move(body);
    refusedModel_ = std::move(model);
}

std::vector<ProxiedRequest> FakeModelEndpoint::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<RecordedRequest> FakeModelEndpoint::modelRequests() const {
    std::vector<RecordedRequest> found;
    for (const ProxiedRequest& proxied : requests()) {
        if (proxied.host == modelHost && proxied.request.method == "POST" &&
            proxied.request.path() == modelPath) {
            found.push_back(proxied.request);
        }
    }
    return found;
}

void FakeModelEndpoint::stop() {
    server_.stop();
}

void FakeModelEndpoint::record(const std::string& host, const RecordedRequest& request) {
    std::lock_guard guard(lock_);
    requests_.push_back({host, request});
}

std::string FakeModelEndpoint::replyTo(const std::string& host, const RecordedRequest& request) const {
    if (host == modelHost && request.path() == modelPath) {
        if (auto upgrade = request.header("Upgrade"); upgrade && lower(*upgrade) == "websocket") {
            return closingReplyHead(426, {}, 0);
        }
        if (request.method == "POST") {
            std::lock_guard guard(lock_);
            if (refusal_ != 0 && (!refusedModel_ || modelAskedFor(request) == *refusedModel_)) {
                return closingReplyHead(refusal_, {{"Content-Type", "application/json"}},
                                        refusalBody_.size()) +
                       refusalBody_;
            }
            const std::string stream = responseStream(answer_);
            return closingReplyHead(200, {{"Content-Type", "text/event-stream"}}, stream.size()) + stream;
        }
    }
    return closingReplyHead(404, {}, 0);
}

namespace {

// One connection's bytes in either direction, plain before the tunnel opens and through TLS after,
// each wait bounded by the deadline and ended early by stop().
class Channel {
public:
    using Wait = std::function<bool(short events)>;

    Channel(int fd, Wait wait) : fd_(fd), wait_(std::move(wait)) {}

    bool startTls(SSL_CTX* context) {
        session_.reset(SSL_new(context));
        if (!session_ || SSL_set_fd(session_.get(), fd_) != 1) {
            return false;
        }
        return retry([&] { return SSL_accept(session_.get()); });
    }

    // Appends what arrives to into; false at end of input, an error, the deadline or stop().
    bool readMore(std::string& into) {
        char buffer[16 * 1024];
        if (!session_) {
            for (;;) {
                const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
                if (got > 0) {
                    into.append(buffer, static_cast<std::size_t>(got));
                    return true;
                }
                if (got == 0 || (errno != EAGAIN && errno != EINTR) || !wait_(POLLIN)) {
                    return false;
                }
            }
        }
        int got = 0;
        if (!retry([&] { return got = SSL_read(session_.get(), buffer, sizeof buffer); })) {
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(got));
        return true;
    }

    bool writeAll(std::string_view bytes) {
        while (!bytes.empty()) {
            if (session_) {
                int sent = 0;
                if (!retry([&] {
                        return sent = SSL_write(session_.get(), bytes.data(), static_cast<int>(bytes.size()));
                    })) {
                    return false;
                }
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(sent));
            } else if ((errno != EAGAIN && errno != EINTR) || !wait_(POLLOUT)) {
                return false;
            }
        }
        return true;
    }

    // Says the answer is complete: TLS's close notice, then the end of our direction, so a peer
    // still writing gets our bytes rather than a reset.
    void finish() {
        if (session_) {
            SSL_shutdown(session_.get());
        }
        ::shutdown(fd_, SHUT_WR);
    }

private:
    // Runs a TLS call until it is done, waiting for the socket in between; true when it succeeded.
    template <class Call>
    bool retry(Call call) {
        for (;;) {
            ERR_clear_error();
            const int result = call();
            if (result > 0) {
                return true;
            }
            const int error = SSL_get_error(session_.get(), result);
            if (error == SSL_ERROR_WANT_READ) {
                if (!wait_(POLLIN)) {
                    return false;
                }
            } else if (error == SSL_ERROR_WANT_WRITE) {
                if (!wait_(POLLOUT)) {
                    return false;
                }
            } else {
                ERR_clear_error();
                return false;
            }
        }
    }

    int fd_;
    Wait wait_;
    Session session_;
};

// Reads one request (head and body, by Content-Length or chunked) from channel; nothing when it
// did not arrive whole.
std::optional<RecordedRequest> readRequest(Channel& channel, std::string& data) {
    std::size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > maxHead || !channel.readMore(data)) {
            return std::nullopt;
        }
    }
    std::optional<RecordedRequest> request = parseRequestHead(std::string_view(data).substr(0, headEnd));
    if (!request) {
        return std::nullopt;
    }
    std::string rest = data.substr(headEnd + 4);
    if (auto encoding = request->header("Transfer-Encoding"); encoding && lower(*encoding) == "chunked") {
        for (;;) {
            std::size_t lineEnd;
            while ((lineEnd = rest.find("\r\n")) == std::string::npos) {
                if (!channel.readMore(rest)) {
                    return std::nullopt;
                }
            }
            const std::size_t size = std::strtoull(rest.c_str(), nullptr, 16);
            if (request->body.size() + size > maxBody) {
                return std::nullopt;
            }
            while (rest.size() < lineEnd + 2 + size + 2) {
                if (!channel.readMore(rest)) {
                    return std::nullopt;
                }
            }
            request->body += rest.substr(lineEnd + 2, size);
            rest.erase(0, lineEnd + 2 + size + 2);
            if (size == 0) {
                return request;
            }
        }
    }
    std::size_t length = 0;
    if (auto declared = request->header("Content-Length")) {
        length = std::strtoull(declared->c_str(), nullptr, 10);
    }
    if (length > maxBody) {
        return std::nullopt;
    }
    while (rest.size() < length) {
        if (!channel.readMore(rest)) {
            return std::nullopt;
        }
    }
    request->body = rest.substr(0, length);
    return request;
}

} // namespace

void FakeModelEndpoint::serve(FileDescriptor connection) {
    // TLS writes with plain write(2), which raises SIGPIPE when the agent has hung up: blocked on
    // this thread, the signal stays pending here and goes with the thread, and the write fails.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // Non-blocking, so a TLS call returns to wait through the server, which stop() can wake.
    ::fcntl(connection.get(), F_SETFL, ::fcntl(connection.get(), F_GETFL) | O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + testDeadline(ioTimeout);
    Channel channel(connection.get(),
                    [&](short events) { return server_.waitFor(connection.get(), events, deadline); });

    std::string data;
    const std::optional<RecordedRequest> opening = readRequest(channel, data);
    if (!opening) {
        return;
    }
    const std::string& target = opening->target;
    const std::string host = target.substr(0, target.rfind(':'));
    if (opening->method != "CONNECT" || target.rfind(':') == std::string::npos || !plausibleHost(host)) {
        record({}, *opening);
        channel.writeAll(closingReplyHead(404, {}, 0));
        channel.finish();
        return;
    }
    record(host, *opening);
    if (!channel.writeAll("HTTP/1.1 200 Connection Established\r\n\r\n")) {
        return;
    }
    SSL_CTX* context = nullptr;
    try {
        context = authority_->contextFor(host);
    } catch (const std::exception&) {
        return; // the agent sees the tunnel close, as it would for a host that cannot be reached
    }
    if (!channel.startTls(context)) {
        return;
    }
    data.clear();
    const std::optional<RecordedRequest> request = readRequest(channel, data);
    if (!request) {
        return;
    }
    record(host, *request);
    channel.writeAll(replyTo(host, *request));
    channel.finish();
}

} // namespace ostrel::test
