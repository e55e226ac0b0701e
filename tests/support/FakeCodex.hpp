#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ostrel::test {

// A stand-in for the command-line agent: a /bin/sh script put at one of the agent's places in a
// temporary home. Each run records its arguments, environment and standard input, then plays the
// scenario set with play():
//
//   answer        reads its input, writes text to the answer file (after "-o"), exits with code
//   model-first   with "-m": says "model MODEL is not available" and gives no answer; without it,
//                 plays "answer"
//   say           reads its input, prints text (on standard error when code is 2), exits with code
//   status        prints text and exits with code (for "login status")
//   killed        reads its input, prints text, and kills itself with SIGKILL
//   hang          writes its pid to "pid", ignores SIGTERM and sleeps until killed
//   grandchild    leaves a child (pid in "grandchild") holding its output, then plays "answer"
//   huge          prints 8 MiB of filler between "model" and text, gives no answer, exits 1
//   early-exit    writes the answer and exits without reading its input
//   answer-fifo   reads its input, makes the answer file a named pipe nobody writes, exits with code
//   answer-link   reads its input, makes the answer file a symbolic link to text, exits with code
//   held          reads its input, says it is held, waits for release(), then plays "answer"
//   events        reads its input, prints the file "events" as it is, exits with code
//   events-split  prints text in two writes cut after byte `code` (so a character can be cut in
//                 two), a moment apart, then exits 0
//   events-hang   prints the file "events", then waits (pid in "pid") until ended; SIGTERM ends it,
//                 unless text is "ignore-term", or with text "note-term" writes "signalled" and
//                 exits 0
//
// Apart from the scenario, "login status" prints the text set with loginStatus() and exits 0 once
// one is set, so a request can follow a status check that found the agent signed in. An image
// attached with "--image=PATH" is copied into the records before the scenario plays.
//
// Threading: one test thread.
class FakeCodex {
public:
    enum class Place {
        localBin,   // HOME/.local/bin/codex
        standalone, // HOME/.codex/packages/standalone/current/bin/codex
    };

    // Puts the script at place under home; its records go to home/fake-codex.
    explicit FakeCodex(std::filesystem::path home, Place place = Place::localBin);

    // The script's body, for installers that copy it.
    static std::string script(const std::filesystem::path& records);

    const std::filesystem::path& executable() const { return executable_; }
    const std::filesystem::path& records() const { return records_; }

    // The scenario every later run plays, its text and exit code.
    void play(const std::string& scenario, const std::string& text = "", int code = 0) const;
    // Writes the file "events" that the events scenarios print.
    void events(const std::string& lines) const;

    // What every later "login status" prints ("Logged in using ChatGPT"), whatever the scenario.
    void loginStatus(const std::string& text) const;

    // Whether a "held" run is waiting; lets every held run, now and later, go on.
    bool held() const;
    void release() const;

    // How many runs there were; of those, how many were requests ("exec").
    int runs() const;
    int asks() const;
    // Where the image attached to the run numbered from 1 was copied (missing: none attached).
    std::filesystem::path image(int run) const;
    // Of the run numbered from 1: its arguments, environment and standard input (nothing when it
    // did not read it).
    std::vector<std::string> arguments(int run) const;
    std::map<std::string, std::string> environment(int run) const;
    std::optional<std::string> input(int run) const;
    // The mode bits of the folder after "-C", as the run saw it ("700").
    std::string folderMode(int run) const;
    // A pid the script wrote (file "pid" or "grandchild"); -1 when it never did.
    pid_t pid(const std::string& file) const;

private:
    std::filesystem::path records_;
    std::filesystem::path executable_;
};

} // namespace ostrel::test
