#include "app/assistant/Codex.hpp"

#include "app/assistant/CodexEvents.hpp"
#include "core/foundation/Text.hpp"
#include "core/foundation/Utf8.hpp"
#include "platform/BoundedFile.hpp"
#include "platform/ChildProcess.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/PrivateFolder.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace ostrel {

namespace {

// Whether text holds word in any letter case; word is lower-case.
bool containsCaseless(const std::string& text, std::string_view word) {
    return text::lowercased(text).find(word) != std::string::npos;
}

// The last count characters (Unicode scalars) of UTF-8 text.
std::string lastCharacters(const std::string& text, std::size_t count) {
    std::size_t start = text.size();
    while (start > 0 && count > 0) {
        --start;
        // A continuation byte belongs to the character that starts before it.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            --count;
        }
    }
    return text.substr(start);
}

// Whether npm's output says it could not reach its registry: its error code of a failed
// connection or name lookup ("npm error code ECONNREFUSED"; "npm ERR!" before npm 10), or its
// "network" remark.
bool npmCouldNotConnect(const std::string& output) {
    static constexpr std::string_view codes[] = {"econnrefused", "enotfound",    "eai_again",   "etimedout",
                                                 "econnreset",   "enetunreach", "ehostunreach"};
    const std::string text = text::lowercased(output);
    for (const std::string_view prefix : {"npm error ", "npm err! "}) {
        if (text.find(std::string(prefix) + "network ") != std::string::npos) {
            return true;
        }
        for (const std::string_view code : codes) {
            if (text.find(std::string(prefix) + "code " + std::string(code)) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The agent writes its answer as one small JSON document; a mebibyte is far more than any real one.
constexpr std::size_t answerLimit = 1024 * 1024;

// The bytes of the answer file when it holds at least one. Only a regular file at the path itself
// is read, without blocking and up to the limit: the agent could leave a pipe there (which would
// hold the reader, and with it the quit, until someone writes), or a link to /dev/zero.
std::optional<std::string> readAnswer(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = BoundedFile::text(path, BoundedFile::LongLines::refuse, answerLimit, BoundedFile::Links::refuse);
    } catch (const BoundedFileError& error) {
        if (error.failure() != BoundedFileFailure::missing) {
            codexLog().notice("The answer file was not read: %{public}s", error.what());
        }
        return std::nullopt;
    }
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::filesystem::filesystem_error("cannot write the file", path,
                                                std::make_error_code(std::errc::io_error));
    }
}

} // namespace

struct Codex::Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
};

std::string Codex::Reply::value() const {
    if (error) {
        std::rethrow_exception(error);
    }
    return text.value_or("");
}

std::string Codex::Reply::errorText() const {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
        return "Codex failed.";
    }
}

Codex::Codex(Executor& main) : Codex(main, Setup{}) {}

Codex::Codex(Executor& main, Setup setup) : main_(main), setup_(std::move(setup)) {}

Codex::~Codex() {
    guard_.invalidate();
    std::list<Worker> workers;
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        for (ChildProcess* process : running_) {
            process->kill();
        }
        workers.swap(workers_);
    }
    for (Worker& worker : workers) {
        worker.thread.join();
    }
}

// ---- Depth -----------------------------------------------------------------------------------

std::optional<Codex::Depth> Codex::depthFromRaw(int raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<Depth>(raw);
}

std::string_view Codex::statusName(Status status) {
    switch (status) {
    case Status::missing:
        return "missing";
    case Status::signedOut:
        return "signedOut";
    case Status::ready:
        break;
    }
    return "ready";
}

std::string_view Codex::model(Depth depth) {
    return depth == Depth::deep ? "gpt-6-astra" : "gpt-6-sol";
}

std::string_view Codex::effort(Depth depth) {
    return depth == Depth::quick ? "low" : "medium";
}

// ---- What the bridge reads -------------------------------------------------------------------

Codex::Environment Codex::environment() const {
    return setup_.environment ? *setup_.environment : processEnvironment();
}

std::map<std::string, std::string> Codex::processEnvironment() {
    std::map<std::string, std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            entries.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    return entries;
}

std::filesystem::path Codex::home() const {
    const Environment entries = environment();
    if (const auto found = entries.find("HOME"); found != entries.end() && !found->second.empty() &&
                                                 found->second.front() == '/') {
        return found->second;
    }
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "/";
}

std::filesystem::path Codex::temporaryFolder() const {
    const Environment entries = environment();
    if (const auto found = entries.find("TMPDIR"); found != entries.end() && !found->second.empty() &&
                                                   found->second.front() == '/') {
        return found->second;
    }
    return "/tmp";
}

std::optional<std::filesystem::path> Codex::executable() const {
    const std::filesystem::path folder = home();
    for (const std::filesystem::path& candidate :
         {folder / ".local/bin/codex", std::filesystem::path("/usr/local/bin/codex"),
          std::filesystem::path("/usr/bin/codex"), folder / ".codex/packages/standalone/current/bin/codex"}) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::vector<std::string> Codex::childEnvironment() const {
    return childEnvironment(environment(), {});
}

std::vector<std::string> Codex::childEnvironment(const Environment& base, const Environment& extra) const {
    Environment entries = base;
    std::string path = (home() / ".local/bin").string() + ":/usr/local/bin:/usr/bin:/bin";
    // Without a PATH of our own the list stops after /bin, rather than ending in an empty entry
    // (which would mean the working folder).
    if (const auto inherited = base.find("PATH"); inherited != base.end()) {
        path += ":" + inherited->second;
    }
    entries["PATH"] = path;
    for (const auto& [name, value] : extra) {
        entries[name] = value;
    }
    std::vector<std::string> result;
    result.reserve(entries.size());
    for (const auto& [name, value] : entries) {
        result.push_back(name + "=" + value);
    }
    return result;
}

std::optional<std::filesystem::path> Codex::npm() const {
    std::vector<std::filesystem::path> folders = setup_.npmFolders;
    if (folders.empty()) {
        std::string path;
        for (const std::string& entry : childEnvironment()) {
            if (entry.rfind("PATH=", 0) == 0) {
                path = entry.substr(5);
            }
        }
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find(':', start), path.size());
            folders.emplace_back(path.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const std::filesystem::path& folder : folders) {
        // Only absolute folders: an empty or relative entry would mean wherever we happen to be.
        if (folder.is_absolute() && isExecutableFile(folder / "npm")) {
            return folder / "npm";
        }
    }
    return std::nullopt;
}

// ---- Running children ------------------------------------------------------------------------

bool Codex::enlist(ChildProcess* process) {
    std::lock_guard guard(lock_);
    if (closing_) {
        return false;
    }
    running_.insert(process);
    return true;
}

void Codex::discharge(ChildProcess* process) {
    std::lock_guard guard(lock_);
    running_.erase(process);
}

ChildProcess::Result Codex::supervise(ChildProcess::Options options, Handoff* running) {
    std::optional<ChildProcess> process;
    try {
        process.emplace(std::move(options));
    } catch (const OperationError& error) {
        throw Failure::failed(std::string("Couldn't start Codex: ") + error.what());
    }
    if (!enlist(&*process)) {
        process->kill();
    }
    if (running != nullptr) {
        running->attach(&*process);
    }
    const ChildProcess::Result result = process->wait();
    if (running != nullptr) {
        running->detach();
    }
    discharge(&*process);
    return result;
}

Codex::Run Codex::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::optional<std::string>& input, const Environment& extra, double limit) {
    ChildProcess::Options options;
    options.program = program.string();
    options.arguments = arguments;
    options.environment = childEnvironment(environment(), extra);
    options.input = input;
    options.errors = ChildProcess::Errors::merged;
    options.limits = {limit, setup_.limits.grace, setup_.limits.drain};
    const ChildProcess::Result result = supervise(std::move(options), nullptr);
    if (result.timedOut || result.signal() == SIGTERM) {
        throw Failure::timedOut();
    }
    return {result.status(), repairUtf8(result.output)};
}

// ---- Management ------------------------------------------------------------------------------

Codex::Status Codex::status() {
    const auto program = executable();
    if (!program) {
        return Status::missing;
    }
    Run result;
    try {
        result = run(*program, {"login", "status"}, std::nullopt, {}, setup_.limits.status);
    } catch (const Failure&) {
        return Status::signedOut;
    }
    // "Not logged in" holds "logged in": it is looked for first, whatever the exit status says.
    if (containsCaseless(result.output, "not logged in")) {
        return Status::signedOut;
    }
    // An API-key sign-in reports "API key configured" instead.
    if (result.status == 0 &&
        (containsCaseless(result.output, "logged in") || containsCaseless(result.output, "api key configured"))) {
        return Status::ready;
    }
    return Status::signedOut;
}

Codex::Installation Codex::install() {
    std::vector<std::string> command = setup_.installCommand;
    if (command.empty()) {
        const auto found = npm();
        if (!found) {
            const Status now = status();
            return {now, now == Status::missing ? Installation::Problem::noNpm : Installation::Problem::none};
        }
        // The user's own prefix, as the agent's documentation has it without root: the package
        // goes to ~/.local/lib/node_modules and its command to ~/.local/bin/codex.
        // npm's own retries (two, 10 to 60 s apart) keep a computer without a connection at
        // "Installing..." for over a minute: one retry soon after says it sooner. They are npm's
        // options rather than a probe of ours, so its proxy and registry settings still hold.
        command = {found->string(), "install",  "--global",         "--prefix", (home() / ".local").string(),
                   "--no-audit",    "--no-fund", "--loglevel=error", "--fetch-retries=1",
                   "--fetch-retry-mintimeout=2000", "--fetch-retry-maxtimeout=5000", std::string(npmPackage)};
    }
    const std::filesystem::path program = command.front();
    command.erase(command.begin());
    // Whatever the installer came to, the status found afterwards is the answer.
    bool unreachable = false;
    try {
        const Run ran = run(program, command, std::nullopt, {{"CODEX_NON_INTERACTIVE", "1"}}, setup_.limits.install);
        if (ran.status != 0) {
            codexLog().notice("The installer ended with status %d", ran.status);
            unreachable = npmCouldNotConnect(ran.output);
        }
    } catch (const Failure& failure) {
        codexLog().notice("The installer did not finish: %{public}s", failure.what());
    }
    const Status now = status();
    if (now != Status::missing) {
        return {now, Installation::Problem::none};
    }
    return {now, unreachable ? Installation::Problem::unreachable : Installation::Problem::failed};
}

Codex::Status Codex::signIn() {
    const auto program = executable();
    if (!program) {
        return Status::missing;
    }
    // The agent signs in through the user's browser and ends when that is done, or at the limit.
    try {
        run(*program, {"login"}, std::nullopt, {}, setup_.limits.signIn);
    } catch (const Failure& failure) {
        codexLog().notice("The sign-in did not finish: %{public}s", failure.what());
    }
    return status();
}

// ---- Ask -------------------------------------------------------------------------------------

std::string Codex::ask(const std::string& prompt, const std::string& schema,
                       const std::optional<std::filesystem::path>& screenshot, Depth depth) {
    const auto program = executable();
    if (!program) {
        throw Failure::missing();
    }
    const PrivateFolder folder(temporaryFolder(), "ostrel-nuvo-");
    const std::filesystem::path schemaFile = folder / "schema.json";
    const std::filesystem::path answerFile = folder / "answer.json";
    writeFile(schemaFile, schema);

    const auto arguments = [&](bool withModel) {
        std::vector<std::string> list = {"exec", "--ephemeral", "--skip-git-repo-check", "--ignore-user-config",
                                         "--ignore-rules", "--sandbox", "read-only", "--color", "never", "-C",
                                         folder.path().string(), "--output-schema", schemaFile.string(), "-o",
                                         answerFile.string(), "-c",
                                         "model_reasoning_effort=\"" + std::string(effort(depth)) + "\""};
        if (withModel) {
            list.push_back("-m");
            list.emplace_back(model(depth));
        }
        // One argument: "-i" takes several values, and would read the "-" after it as an image.
        if (screenshot) {
            list.push_back("--image=" + screenshot->string());
        }
        list.push_back("-");
        return list;
    };

    Run result = run(*program, arguments(true), prompt, {}, setup_.limits.ask);
    if (auto answer = readAnswer(answerFile)) {
        return *answer;
    }
    if (containsCaseless(result.output, "model")) {
        codexLog().notice("%s didn't answer; trying Codex's default model", model(depth));
        result = run(*program, arguments(false), prompt, {}, setup_.limits.ask);
        if (auto answer = readAnswer(answerFile)) {
            return *answer;
        }
    }
    codexLog().error("codex exec ended %d: %{private}s", result.status, lastCharacters(result.output, 600));
    if (containsCaseless(result.output, "login") || result.output.find("401") != std::string::npos) {
        throw Failure::signedOut();
    }
    throw Failure::failed("Codex didn't answer. It may need updating.");
}

// ---- Hand-off --------------------------------------------------------------------------------

std::string Codex::handOff(const std::string& prompt, Handoff& running,
                           const std::function<void(const std::string&)>& step) {
    const auto program = executable();
    if (!program) {
        throw Failure::missing();
    }
    const PrivateFolder folder(temporaryFolder(), "ostrel-handoff-");
    CodexEvents events(step);

    // The agent works with the user's own configuration: no sandbox, model or rules options.
    ChildProcess::Options options;
    options.program = program->string();
    options.arguments = {"exec", "--ephemeral", "--skip-git-repo-check", "--json", "--color", "never",
                         "-C", folder.path().string(), "-"};
    options.environment = childEnvironment(environment(), {});
    options.input = prompt;
    options.errors = ChildProcess::Errors::discarded;
    options.limits = {setup_.limits.handOff, setup_.limits.grace, setup_.limits.drain};
    options.onOutput = [&events](std::string_view bytes) { events.feed(bytes); };
    const ChildProcess::Result result = supervise(std::move(options), &running);
    // The stream has been read to its end (or for as long as the agent's leftovers kept it open)
    // before anything is decided, so a message written just before the exit counts.
    events.finish();

    if (result.signal() != 0 || result.timedOut || result.stopped) {
        throw Failure::failed("Stopped.");
    }
    if (events.said() && !events.said()->empty()) {
        return *events.said();
    }
    throw Failure::failed(events.failure().value_or("Codex stopped without saying what it did."));
}

// ---- With a callback -------------------------------------------------------------------------

void Codex::spawn(std::function<void()> work) {
    std::lock_guard guard(lock_);
    if (closing_) {
        return;
    }
    // Threads that have finished are joined here, so the list holds only those at work.
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (worker->done->load()) {
            worker->thread.join();
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([work = std::move(work), done = worker.done] {
        work();
        done->store(true);
    });
}

void Codex::status(std::function<void(Status)> done) {
    spawn([this, done = guard_.wrap(std::move(done))] {
        const Status found = status();
        main_.post([done, found]() mutable { done(found); });
    });
}

void Codex::install(std::function<void(Installation)> done) {
    spawn([this, done = guard_.wrap(std::move(done))] {
        const Installation found = install();
        main_.post([done, found]() mutable { done(found); });
    });
}

void Codex::signIn(std::function<void(Status)> done) {
    spawn([this, done = guard_.wrap(std::move(done))] {
        const Status found = signIn();
        main_.post([done, found]() mutable { done(found); });
    });
}

void Codex::ask(std::string prompt, std::string schema, std::optional<std::filesystem::path> screenshot, Depth depth,
                std::function<void(const Reply&)> done) {
    spawn([this, prompt = std::move(prompt), schema = std::move(schema), screenshot = std::move(screenshot), depth,
           done = guard_.wrap(std::move(done))] {
        Reply reply;
        try {
            reply.text = ask(prompt, schema, screenshot, depth);
        } catch (...) {
            reply.error = std::current_exception();
        }
        main_.post([done, reply]() mutable { done(reply); });
    });
}

void Codex::handOff(std::string prompt, std::shared_ptr<Handoff> running,
                    std::function<void(const std::string&)> step, std::function<void(const Reply&)> done) {
    spawn([this, prompt = std::move(prompt), running = std::move(running), step = guard_.wrap(std::move(step)),
           done = guard_.wrap(std::move(done))]() mutable {
        Reply reply;
        try {
            reply.text = handOff(prompt, *running, [this, &step](const std::string& text) {
                main_.post([step, text]() mutable { step(text); });
            });
        } catch (...) {
            reply.error = std::current_exception();
        }
        main_.post([done, reply]() mutable { done(reply); });
    });
}

} // namespace ostrel
