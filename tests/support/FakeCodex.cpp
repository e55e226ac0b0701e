/*
 * Installs a shell script in a temporary home and reads back the files each run of it leaves in
 * the records folder. The script bumps records/count to get its run number N, then writes
 * run-N.args, run-N.env and, depending on the scenario, run-N.input, run-N.mode and run-N.jpg. It
 * takes its scenario, text and exit code from files that play() writes, so play() must come before
 * the run it is meant to steer. The readers below parse those files, and a file that is missing
 * counts as nothing recorded.
 */
#include "support/FakeCodex.hpp"

#include "support/WaitUntil.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ostrel::test {

namespace {

// A missing file yields an empty string, because the failed stream inserts nothing; runs() and the
// per-run readers rely on this.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncating makes a shorter new scenario or text replace a longer old one completely. The flush
// is checked so that a failed write throws instead of leaving the script to read stale content.
void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// NUL-terminated texts, as `printf '%s\0'` and `env -0` write them.
std::vector<std::string> splitAtNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // For example, "a\0b\0" gives {"a", "b"} and "\0" gives {""}. A last piece with no NUL after
    // it is dropped, and empty input gives an empty list.
    for (std::size_t end = bytes.find('\0'); end != std::string::npos; end = bytes.find('\0', start)) {
        parts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

// The records path is put into the script at install time, so a script copied elsewhere still
// writes here. Input and pid files are written to a .tmp file and then renamed, so a reader never
// sees them half written. Scenario and code are read when a run starts, but the answer, say and
// events-split steps read the text file only when they reach it; changing text while a held run
// waits changes what that run answers.
std::string FakeCodex::script(const std::filesystem::path& records) {
    return "#!/bin/sh\n"
           "F='" + records.string() + "'\n"
           R"SH(n=$(( $(cat "$F/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$F/count"
: > "$F/run-$n.args"
for a in "$@"; do printf '%s\0' "$a" >> "$F/run-$n.args"; done
/usr/bin/env -0 > "$F/run-$n.env"
scenario=$(cat "$F/scenario" 2>/dev/null)
text=$(cat "$F/text" 2>/dev/null)
code=$(cat "$F/code" 2>/dev/null || echo 0)
answer=''; folder=''; prev=''; model=no
for a in "$@"; do
    [ "$prev" = "-o" ] && answer=$a
    [ "$prev" = "-C" ] && folder=$a
    [ "$a" = "-m" ] && model=yes
    prev=$a
done
[ -n "$folder" ] && stat -c %a "$folder" > "$F/run-$n.mode"
for a in "$@"; do
    case "$a" in --image=*) cp "${a#--image=}" "$F/run-$n.jpg" ;; esac
done
if [ "$1" = login ] && [ "$2" = status ] && [ -f "$F/login-status" ]; then cat "$F/login-status"; exit 0; fi
readInput() { cat > "$F/run-$n.input.tmp"; mv "$F/run-$n.input.tmp" "$F/run-$n.input"; }
writePid() { echo "$2" > "$F/$1.tmp"; mv "$F/$1.tmp" "$F/$1"; }
giveAnswer() { cat "$F/text" > "$answer"; echo "wrote the answer"; exit "$code"; }
case "$scenario" in
answer) readInput; giveAnswer ;;
model-first)
    readInput
    if [ "$model" = yes ]; then echo "error: the requested model is not available"; exit 1; fi
    giveAnswer ;;
say)
    readInput
    if [ "$code" = 2 ]; then cat "$F/text" >&2; else cat "$F/text"; fi
    exit "$code" ;;
status) cat "$F/text"; exit "$code" ;;
killed) readInput; cat "$F/text"; kill -KILL $$ ;;
hang) trap '' TERM; writePid pid $$; while :; do sleep 1; done ;;
grandchild) readInput; sleep 1000 & writePid grandchild $!; giveAnswer ;;
huge)
    readInput
    echo model
    head -c 8388608 /dev/zero | tr '\0' x
    echo
    cat "$F/text"
    exit 1 ;;
early-exit) giveAnswer ;;
answer-fifo) readInput; mkfifo "$answer"; echo "wrote the answer"; exit "$code" ;;
answer-link) readInput; ln -s "$text" "$answer"; echo "wrote the answer"; exit "$code" ;;
held)
    readInput
    : > "$F/held"
    while [ ! -f "$F/release" ]; do sleep 0.05; done
    giveAnswer ;;
events) readInput; cat "$F/events"; exit "$code" ;;
events-split)
    readInput
    head -c "$code" "$F/text"
    sleep 0.3
    tail -c +"$((code + 1))" "$F/text"
    exit 0 ;;
events-hang)
    readInput
    cat "$F/events"
    if [ "$text" = ignore-term ]; then
        trap '' TERM; writePid pid $$; while :; do sleep 1; done
    fi
    if [ "$text" = note-term ]; then
        trap 'echo TERM > "$F/signalled"; exit 0' TERM; writePid pid $$; while :; do sleep 1; done
    fi
    writePid pid $$
    exec sleep 1000 ;;
*) echo "no scenario"; exit 3 ;;
esac
)SH";
}

// Both folders are created first because writing the script fails if its parent folder is missing.
FakeCodex::FakeCodex(std::filesystem::path home, Place place) : records_(home / "fake-codex") {
    executable_ = place == Place::localBin ? home / ".local/bin/codex"
                                           : home / ".codex/packages/standalone/current/bin/codex";
    std::filesystem::create_directories(records_);
    std::filesystem::create_directories(executable_.parent_path());
    writeAll(executable_, script(records_));
    // With the default replace option this sets the mode to exactly owner read, write and execute,
    // which is enough for the script to be run.
    std::filesystem::permissions(executable_, std::filesystem::perms::owner_all);
    // With this default, a test that never calls play() still gets runs that answer "{}" and exit
    // 0.
    play("answer", "{}");
}

void FakeCodex::loginStatus(const std::string& text) const {
    // The script checks for this file before any scenario, and only for the arguments "login
    // status".
    writeAll(records_ / "login-status", text);
}

bool FakeCodex::held() const {
    // The script creates this file in the held scenario once it has read its input; nothing
    // removes it, so this stays true after release().
    return std::filesystem::exists(records_ / "held");
}

void FakeCodex::release() const {
    // Only the file's existence matters to the script's wait loop, and nothing removes it, so
    // every held run from now on goes on.
    writeAll(records_ / "release", "");
}

int FakeCodex::asks() const {
    int count = 0;
    // Each run's argument file is read again on every call. A run with no arguments has an empty
    // list and is not counted.
    for (int run = 1; run <= runs(); ++run) {
        const auto list = arguments(run);
        count += !list.empty() && list.front() == "exec" ? 1 : 0;
    }
    return count;
}

std::filesystem::path FakeCodex::image(int run) const {
    // The path is returned even when no image was attached; a caller checks whether it exists.
    return records_ / ("run-" + std::to_string(run) + ".jpg");
}

void FakeCodex::play(const std::string& scenario, const std::string& text, int code) const {
    writeAll(records_ / "scenario", scenario);
    writeAll(records_ / "text", text);
    // The code is stored as decimal text. The events-split scenario uses it as a byte count rather
    // than an exit status.
    writeAll(records_ / "code", std::to_string(code));
}

void FakeCodex::events(const std::string& lines) const {
    writeAll(records_ / "events", lines);
}

int FakeCodex::runs() const {
    // The script writes the count followed by a newline, which stoi stops at. Before the first run
    // the file is missing and reads as empty, giving 0.
    const std::string count = readAll(records_ / "count");
    return count.empty() ? 0 : std::stoi(count);
}

std::vector<std::string> FakeCodex::arguments(int run) const {
    // An unknown run number has no file and gives an empty list.
    return splitAtNul(readAll(records_ / ("run-" + std::to_string(run) + ".args")));
}

std::map<std::string, std::string> FakeCodex::environment(int run) const {
    std::map<std::string, std::string> entries;
    // Each entry is split at its first '=', so a value that contains '=' keeps it. Entries with no
    // '=' are skipped, and a repeated name keeps its later value.
    for (const std::string& entry : splitAtNul(readAll(records_ / ("run-" + std::to_string(run) + ".env")))) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            entries[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }
    return entries;
}

std::optional<std::string> FakeCodex::input(int run) const {
    const auto path = records_ / ("run-" + std::to_string(run) + ".input");
    // The input file only appears once the script has read all of its standard input and renamed
    // the file, so nothing here means the run never read its input or has not finished reading.
    if (!std::filesystem::exists(path)) {
        return std::nullopt;
    }
    return readAll(path);
}

std::string FakeCodex::folderMode(int run) const {
    std::string mode = readAll(records_ / ("run-" + std::to_string(run) + ".mode"));
    // stat ends its output with a newline; stripping it lets a test compare against "700"
    // directly. A run with no "-C" leaves no file and gives an empty string.
    while (!mode.empty() && mode.back() == '\n') {
        mode.pop_back();
    }
    return mode;
}

pid_t FakeCodex::pid(const std::string& file) const {
    const auto path = records_ / file;
    // The pid files appear through a rename, so once the file exists it holds the whole number. -1
    // is returned when waitUntil gives up.
    if (!waitUntil([&] { return std::filesystem::exists(path); })) {
        return -1;
    }
    return static_cast<pid_t>(std::stol(readAll(path)));
}

} // namespace ostrel::test
