/*
 * Reads the mascot's clip timings from the manifest once, and loads frame images mood by mood.
 * cache_ holds the decoded frames for at most kept moods, and recent_ orders them from the oldest
 * request to the newest. frames() moves the asked mood to the end of recent_, loads it if it is
 * not cached, then evicts from the front. clip() supplies the frame count that bounds the loading.
 */
#include "ui/assistant/NuvoArt.hpp"

#include "core/foundation/Json.hpp"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace ostrel::ui {

namespace {

// The number is padded to two digits: folder ":/Pet" and frame 3 give
// ":/Pet/nuvo/MOOD/frame_03.png", with MOOD the state's name from toString.
QString framePath(const QString& folder, PetState state, int number) {
    return QStringLiteral("%1/nuvo/%2/frame_%3.png")
        .arg(folder, QString::fromUtf8(toString(state).data(), qsizetype(toString(state).size())))
        .arg(number, 2, 10, QLatin1Char('0'));
}

} // namespace

NuvoArt::NuvoArt(QString folder) : folder_(std::move(folder)) {}

std::map<std::string, NuvoArt::Clip> NuvoArt::clips(std::string_view manifest) {
    std::map<std::string, Clip> found;
    // A DecodingError anywhere empties the whole result, not only the failing mood's entry.
    try {
        const json::Value document = json::parse(manifest);
        if (!document.is_object() || !document.contains("pets") || !document["pets"].is_object()) {
            return {};
        }
        const json::Value& pets = document["pets"];
        if (!pets.contains("nuvo") || !pets["nuvo"].is_object()) {
            return {};
        }
        const json::Value& nuvo = pets["nuvo"];
        for (const auto& [mood, value] : nuvo.items()) {
            const json::ObjectReader clip(value);
            // Values are taken as given; clip() raises the frame count and fps to at least 1
            // later.
            found[mood] = {clip.required<int>("frame_count"), clip.required<bool>("loop"), clip.required<double>("fps")};
        }
    } catch (const json::DecodingError&) {
        return {};
    }
    return found;
}

NuvoArt::Clip NuvoArt::clip(PetState state) const {
    if (!clips_) {
        // The manifest is marked as read before the file is opened. If it cannot be opened, the
        // map stays empty, the file is not tried again, and every mood gets the default clip.
        clips_.emplace();
        QFile manifest(folder_ + QStringLiteral("/manifest.json"));
        if (manifest.open(QIODevice::ReadOnly)) {
            const QByteArray text = manifest.readAll();
            clips_ = clips(std::string_view(text.constData(), std::size_t(text.size())));
        }
    }
    const auto found = clips_->find(std::string(toString(state)));
    Clip clip = found == clips_->end() ? Clip{} : found->second;
    // A manifest frame_count of 0 becomes 1, and an fps of 0.5 becomes 1.0.
    clip.frameCount = std::max(clip.frameCount, 1);
    clip.fps = std::max(clip.fps, 1.0);
    return clip;
}

const std::vector<QImage>& NuvoArt::frames(PetState state) {
    // Removing any earlier entry first keeps each mood in recent_ once, now at the end.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), state), recent_.end());
    recent_.push_back(state);
    auto found = cache_.find(state);
    if (found == cache_.end()) {
        std::vector<QImage> loaded;
        const int count = clip(state).frameCount;
        for (int number = 1; number <= count; ++number) {
            const QString path = framePath(folder_, state, number);
            // A missing file is skipped and later ones still load: frame_01 and frame_03 alone
            // give two frames.
            if (!QFileInfo::exists(path)) {
                continue;
            }
            QImageReader reader(path, "png");
            QImage image = reader.read(); // decoded here, not at the first paint
            if (!image.isNull()) {
                loaded.push_back(std::move(image));
            }
        }
        // Even an empty result is cached, so the files are not looked for again while the mood is
        // kept.
        found = cache_.emplace(state, std::move(loaded)).first;
    }
    // Evicts the oldest moods. The mood just asked for is last, so it is never evicted and found
    // stays valid. With four kept, asking for a fifth drops the first.
    while (recent_.size() > kept) {
        cache_.erase(recent_.front());
        recent_.erase(recent_.begin());
    }
    return found->second;
}

const QString& NuvoArt::applicationFolder() {
    static const QString folder = QStringLiteral(":/Pet");
    return folder;
}

} // namespace ostrel::ui
