// The desktop's calendars where Evolution Data Server cannot be reached: the role says why, access
// is refused as a desktop without calendars would have it, reads give nothing, and the store goes
// again promptly. (The store over a running EDS is tested by ostrel_eds_tests.)

#include "platform/linux/eds/EdsEventStore.hpp"

#include "support/PrivateBus.hpp"
#include "support/SessionBusAddress.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(EdsEventStoreWithoutEds, IsNotAvailableWithItsReasonAndRefusesAccess) {
    test::PrivateBus bus;
    const struct {
        std::string where;
        std::string reason; // the start of the reason
    } cases[] = {
        {bus.address(), "Evolution Data Server is not on the session bus: "}, // a session bus without EDS on it
        {"unix:path=/nonexistent/eds-test", "no session bus: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const test::SessionBusAddress address(c.where);
        EdsEventStore store("Europe/Berlin");
        ASSERT_TRUE(store.waitForFirstAnswer(std::chrono::milliseconds(test::busAnswerMs)));
        const Availability availability = store.availability();
        EXPECT_FALSE(availability.available);
        EXPECT_EQ(availability.reason.rfind(c.reason, 0), 0u) << availability.reason;
        EXPECT_GT(availability.reason.size(), c.reason.size()) << "says what the bus answered";
        EXPECT_EQ(store.access(), CalendarAccess::denied);
        std::optional<bool> granted;
        store.requestFullAccess([&](bool answer) { granted = answer; });
        EXPECT_EQ(granted, false);
        EXPECT_TRUE(store.events(0, 4'000'000'000.0).empty());
        EXPECT_TRUE(store.calendars().empty());
    }
}

} // namespace
} // namespace ostrel
