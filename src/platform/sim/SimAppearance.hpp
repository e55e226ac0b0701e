#pragma once

#include "platform/Appearance.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <memory>

namespace ostrel {

// The user's reduce-motion setting and its change notice; neither counted nor failed.
class SimAppearance final : public Appearance {
public:
    using Core = SimulatedMachine::Core;

    explicit SimAppearance(std::shared_ptr<Core> core);

    bool reduceMotion() const override;
    Subscription subscribe(Executor& executor, Callback callback) override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
