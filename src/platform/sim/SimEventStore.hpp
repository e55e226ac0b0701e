#pragma once

#include "platform/EventStore.hpp"
#include "platform/sim/SimulatedMachine.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ostrel {

// The machine's calendars under the permission "calendar". An event with both times is in a range
// it overlaps; one lacking a time cannot be placed and is in every range, as a damaged entry would be.
class SimEventStore final : public EventStore {
public:
    using Core = SimulatedMachine::Core;

    explicit SimEventStore(std::shared_ptr<Core> core);

    Availability availability() const override;
    CalendarAccess access() const override;
    void requestFullAccess(std::function<void(bool granted)> done) override;
    void reset() override;
    std::vector<EventRecord> events(Date from, Date to) override;
    Subscription subscribe(Executor& executor, Callback changed) override;
    std::vector<std::string> calendarTitles() const override;

private:
    std::shared_ptr<Core> core_;
};

} // namespace ostrel
