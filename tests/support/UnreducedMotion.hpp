#pragma once

// An appearance whose motion setting is never reduced and never changes: windows under test
// animate as on a desk with default settings, and nobody is told of changes.

#include "platform/Appearance.hpp"

namespace ostrel::test {

class UnreducedMotion final : public Appearance {
public:
    bool reduceMotion() const override { return false; }
    Subscription subscribe(Executor&, Callback) override { return {}; }
};

} // namespace ostrel::test
