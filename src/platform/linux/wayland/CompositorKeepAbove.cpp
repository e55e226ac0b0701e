#include "platform/linux/wayland/CompositorKeepAbove.hpp"

#include "platform/Logs.hpp"

#include <vector>

namespace ostrel {

CompositorKeepAbove::CompositorKeepAbove(CompositorLink& link, int pid, std::chrono::milliseconds wait)
    : link_(link), pid_(pid), wait_(wait) {
    // A window reaches the helper a moment after it is shown, and its title may follow.
    listener_ =
        link_.addListener([weak = std::weak_ptr(shared_), &link, pid](const CompositorChange& change) {
            if (change.kind == CompositorChange::Kind::windowOpened ||
                change.kind == CompositorChange::Kind::windowRetitled ||
                change.kind == CompositorChange::Kind::availabilityChanged) {
                look(weak, link, pid);
            }
        });
}

CompositorKeepAbove::~CompositorKeepAbove() {
    link_.removeListener(listener_);
}

void CompositorKeepAbove::keepAbove(const std::string& title) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->wanted[title] = Clock::now() + wait_;
    }
    const auto lookAgain = [weak = std::weak_ptr(shared_), &link = link_, pid = pid_] {
        look(weak, link, pid);
    };
    link_.after(std::chrono::milliseconds(0), lookAgain);
    // Past the wait the title is forgotten, so a window of that title opened much later is not
    // taken for it.
    link_.after(wait_ + std::chrono::milliseconds(1), lookAgain);
}

void CompositorKeepAbove::look(const std::weak_ptr<Shared>& weak, CompositorLink& link, int pid) {
    const std::shared_ptr<Shared> shared = weak.lock();
    if (!shared) {
        return;
    }
    const CompositorPicture picture = link.picture();
    std::vector<std::uint64_t> ask;
    {
        std::lock_guard guard(shared->lock);
        const Clock::time_point now = Clock::now();
        std::erase_if(shared->wanted, [now](const auto& entry) { return entry.second < now; });
        for (const CompositorWindow& window : picture.windows) {
            if (window.pid != pid || shared->asked.contains(window.id)) {
                continue;
            }
            if (const auto title = shared->wanted.find(window.title); title != shared->wanted.end()) {
                shared->asked.insert(window.id);
                shared->wanted.erase(title);
                ask.push_back(window.id);
            }
        }
    }
    for (const std::uint64_t id : ask) {
        link.actLater(QStringLiteral("KeepAbove"), id, [weak](std::optional<bool> done) {
            if (done != true) {
                windowsLog().info("the compositor helper does not keep our window above");
                return;
            }
            if (const std::shared_ptr<Shared> shared = weak.lock()) {
                std::lock_guard guard(shared->lock);
                ++shared->kept;
            }
        });
    }
}

std::set<std::uint64_t> CompositorKeepAbove::asked() const {
    std::lock_guard guard(shared_->lock);
    return shared_->asked;
}

int CompositorKeepAbove::kept() const {
    std::lock_guard guard(shared_->lock);
    return shared_->kept;
}

} // namespace ostrel
