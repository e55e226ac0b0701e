#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// Holds back the messages Qt logs on this thread while it lives, and keeps them for the owner to
// judge: a picture Qt cannot draw says so only through its log ("QFont::setPixelSize: Pixel size
// <= 0"), once per attempt. Messages from other threads meanwhile go where they would have gone.
//
// Catches nest; each puts back the handler that was installed before it.
//
// Threading: made and destroyed on one thread; the handler it installs is process-wide while it
// lives, so keep it around one short piece of work. Catches on another thread wait meanwhile.
namespace ostrel::ui {

class QtWarningCatch {
public:
    QtWarningCatch();
    ~QtWarningCatch();

    QtWarningCatch(const QtWarningCatch&) = delete;
    QtWarningCatch& operator=(const QtWarningCatch&) = delete;

    // What Qt said on this thread so far.
    const std::vector<QString>& messages() const { return messages_; }
    bool caught() const { return !messages_.empty(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    std::vector<QString> messages_;
    QtMessageHandler previous_;
    QtWarningCatch* outer_;
};

} // namespace ostrel::ui
