/*
 * Maps the "calendar" permission onto CalendarAccess and answers calendar queries from the machine
 * state under the core's lock. requestFullAccess is the only method here that changes that
 * permission: when access is undetermined it stores the state's calendarAnswer, counts the
 * question and may emit a calendar notice. events and calendarTitles return nothing without full
 * access. events copies each state event that fits the range into an EventRecord and looks up its
 * calendar's title.
 */
#include "platform/sim/SimEventStore.hpp"

#include "platform/sim/SimulatedMachineCore.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace ostrel {

namespace {

// A missing "calendar" entry counts as notDetermined, and granted maps to fullAccess.
CalendarAccess calendarAccess(const MachineState& state) {
    const auto found = state.permissions.find("calendar");
    if (found == state.permissions.end()) {
        return CalendarAccess::notDetermined;
    }
    switch (found->second) {
    case MachineState::Permission::notDetermined:
        return CalendarAccess::notDetermined;
    case MachineState::Permission::denied:
        return CalendarAccess::denied;
    case MachineState::Permission::granted:
        return CalendarAccess::fullAccess;
    }
    // Reached only if the permission holds a value outside the three cases above.
    return CalendarAccess::notDetermined;
}

} // namespace

SimEventStore::SimEventStore(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Availability SimEventStore::availability() const {
    return core_->availability("eventStore");
}

CalendarAccess SimEventStore::access() const {
    std::lock_guard guard(core_->lock);
    return core_->fails("calendarAccess") ? CalendarAccess::notDetermined : calendarAccess(core_->state);
}

void SimEventStore::requestFullAccess(std::function<void(bool granted)> done) {
    // granted stays false when fails("requestFullAccess") is true, so done still runs once, with
    // false.
    bool granted = false;
    Executor* answerOn = nullptr;
    {
        std::lock_guard guard(core_->lock);
        // eventStoreThread is read under the lock, but done runs only after the lock is released,
        // either directly or posted to that executor.
        answerOn = core_->eventStoreThread;
        if (!core_->fails("requestFullAccess")) {
            if (calendarAccess(core_->state) == CalendarAccess::notDetermined) {
                // The question is counted only while the permission is undetermined, so a later
                // request asks and counts nothing.
                ++core_->calendarQuestions;
                core_->state.permissions["calendar"] = core_->state.calendarAnswer;
                // An answer of notDetermined leaves access unchanged, so no notice is emitted for
                // it.
                if (core_->state.calendarAnswer != MachineState::Permission::notDetermined) {
                    core_->calendarNotices.emit({});
                }
            }
            granted = calendarAccess(core_->state) == CalendarAccess::fullAccess;
        }
    }
    if (answerOn == nullptr) {
        done(granted);
    } else {
        answerOn->post([done = std::move(done), granted] { done(granted); });
    }
}

void SimEventStore::reset() {
    std::lock_guard guard(core_->lock);
    core_->fails("reset");
}

std::vector<EventRecord> SimEventStore::events(Date from, Date to) {
    std::lock_guard guard(core_->lock);
    if (core_->fails("events") || calendarAccess(core_->state) != CalendarAccess::fullAccess) {
        return {};
    }
    std::vector<EventRecord> records;
    for (const MachineState::CalendarEvent& event : core_->state.events) {
        // An event is skipped only when both times are present and it lies wholly outside [from,
        // to); with from=10 and to=20, an event at 15..25 is kept but one at 20..30 is skipped
        // because start >= to.
        if (event.start && event.end && (*event.start >= to || *event.end <= from)) {
            continue;
        }
        EventRecord record;
        record.identifier = event.id;
        record.externalIdentifier = event.externalID;
        record.title = event.title;
        record.start = event.start;
        record.end = event.end;
        record.allDay = event.allDay;
        record.status = event.status;
        record.attendees = event.attendees;
        record.occurrence = event.occurrence;
        record.hasRecurrenceRules = event.recurring;
        record.detached = event.detached;
        record.location = event.location;
        record.notes = event.notes;
        record.url = event.url;
        const auto calendar =
            std::ranges::find(core_->state.calendars, event.calendarID, &MachineState::Calendar::id);
        // An event whose calendarID matches no calendar keeps calendarTitle at its default.
        if (calendar != core_->state.calendars.end()) {
            record.calendarTitle = calendar->title;
        }
        records.push_back(std::move(record));
    }
    return records;
}

Subscription SimEventStore::subscribe(Executor& executor, Callback changed) {
    return core_->calendarNotices.add(
        executor, [changed = std::move(changed)](const Core::CalendarNotice&) { changed(); });
}

std::vector<std::string> SimEventStore::calendarTitles() const {
    std::lock_guard guard(core_->lock);
    // Unlike events, this method has no failure check; without full access it gives an empty list.
    if (calendarAccess(core_->state) != CalendarAccess::fullAccess) {
        return {};
    }
    std::vector<std::string> titles;
    for (const MachineState::Calendar& calendar : core_->state.calendars) {
        titles.push_back(calendar.title);
    }
    // Titles are sorted, so the order does not follow the state's calendar order, and duplicate
    // titles are kept.
    std::ranges::sort(titles);
    return titles;
}

} // namespace ostrel
