/*
 * Carries out the three ways of sending the score export: copying it to the clipboard, saving it
 * to a chosen file, or opening a mail draft. The scores are marked as sent in settings once one of
 * them went through. Each action returns whether it both succeeded and marked, and a failure text
 * from ScoreExportBuild is never marked. Saving writes a temporary file beside the target, flushes
 * it to disk and renames it over the target, so the target holds either its old contents or the
 * whole new text.
 */
#include "app/shell/ScoreExportActions.hpp"

#include "app/shell/ScoreExportBuild.hpp"
#include "core/foundation/Url.hpp"
#include "platform/Logs.hpp"
#include "platform/OperationError.hpp"
#include "platform/Settings.hpp"
#include "platform/SettingsKeys.hpp"
#include "platform/Workspace.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ostrel {

namespace {

// Reads errno when it is called, so it is built straight after the failing call.
std::system_error lastError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Closes the descriptor and removes the temporary file unless the rename took it.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            path_ = target;
            // With target "scores.json", process 4242 and counter 7, the name is
            // "scores.json.tmp-4242-7". The counter is atomic and shared by all instances, so two
            // saves in one process draw different numbers.
            path_ += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            descriptor_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            // O_EXCL refuses an existing file, so no file is overwritten here. Only a name clash
            // (EEXIST) tries the next name; any other error stops the loop and throws.
            if (descriptor_ >= 0 || errno != EEXIST) {
                break;
            }
        }
        if (descriptor_ < 0) {
            throw lastError("cannot create a file beside " + target.string());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    // Runs on every exit path, including a throw from write or renameTo, so a half-written
    // temporary file does not stay beside the target.
    ~TemporaryFile() {
        close();
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }

    // ::write may write fewer bytes than asked, so the loop writes what remains and retries a call
    // interrupted by a signal.
    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw lastError("cannot write " + path_.string());
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        // The data is flushed to disk before the rename, so the renamed file does not end up
        // without its contents after a crash.
        if (::fsync(descriptor_) != 0) {
            throw lastError("cannot write " + path_.string());
        }
        // close's result is checked too, as a failed close can be the first report of a failed
        // write. The descriptor is set to -1 first so the destructor does not close it again.
        const int result = ::close(std::exchange(descriptor_, -1));
        if (result != 0) {
            throw lastError("cannot write " + path_.string());
        }
    }

    void renameTo(const std::filesystem::path& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            throw lastError("cannot replace " + target.string());
        }
        // Set only after a successful rename, so the destructor no longer unlinks the path.
        kept_ = true;
    }

private:
    void close() {
        if (descriptor_ >= 0) {
            ::close(std::exchange(descriptor_, -1));
        }
    }

    std::filesystem::path path_;
    int descriptor_ = -1;
    bool kept_ = false;
};

} // namespace

ScoreExportActions::ScoreExportActions(Parts parts) : parts_(std::move(parts)) {}

ScoreExportActions::Opener ScoreExportActions::workspaceOpener(Workspace& workspace) {
    // The workspace is captured by reference and must outlive the opener. A failure to open is
    // logged and returned as false instead of thrown.
    return [&workspace](const std::string& url) {
        try {
            workspace.openURL(url);
            return true;
        } catch (const OperationError& failure) {
            scoresLog().error("mail not opened: %{public}s", failure.what());
            return false;
        }
    };
}

bool ScoreExportActions::mark(const std::string& text) {
    // Callers still copy, save or mail a failure text, but it is never recorded as sent.
    if (ScoreExportBuild::isFailure(text)) {
        return false;
    }
    try {
        parts_.settings.set(settingsKeys::scoresSent, true);
        return true;
    } catch (const SettingsError& failure) {
        scoresLog().error("scores not marked as sent: %{public}s", failure.what());
        return false;
    }
}

bool ScoreExportActions::copy(const std::string& text) {
    // The clipboard takes the text before marking, so a failed mark still leaves it copied; the
    // result only tells whether the scores were marked.
    parts_.clipboard.setText(text);
    return mark(text);
}

bool ScoreExportActions::save(const std::string& text) {
    const auto target = parts_.panel.chooseFile();
    // No file was chosen, so nothing is written or marked.
    if (!target) {
        return false;
    }
    try {
        writeFile(*target, text);
    } catch (const std::system_error& failure) {
        // Nothing reached the file, so nothing was sent: the user hears it and may try again.
        scoresLog().error("scores not saved: %{public}s", failure.what());
        if (parts_.beep) {
            parts_.beep();
        }
        return false;
    }
    return mark(text);
}

bool ScoreExportActions::email(const std::string& text, const std::optional<std::string>& recipient) {
    if (!recipient) {
        return false;
    }
    const auto url = mailURL(*recipient, text);
    // Returns false for an empty recipient (no URL), for a missing opener, or when the opener
    // fails. Only an opened draft marks the scores.
    if (!url || !parts_.open || !parts_.open(*url)) {
        return false;
    }
    return mark(text);
}

std::optional<std::string> ScoreExportActions::mailURL(std::string_view recipient, std::string_view text) {
    if (recipient.empty()) {
        return std::nullopt;
    }
    // Built as "mailto:<recipient>?subject=<subject>&body=<text>", with each part percent-encoded.
    std::string url = "mailto:";
    url += percentEncode(recipient, "@");
    url += "?subject=";
    url += percentEncode(mailSubject);
    url += "&body=";
    url += percentEncode(text);
    return url;
}

void ScoreExportActions::writeFile(const std::filesystem::path& target, std::string_view text) {
    TemporaryFile file(target);
    file.write(text);
    file.renameTo(target);
}

} // namespace ostrel
