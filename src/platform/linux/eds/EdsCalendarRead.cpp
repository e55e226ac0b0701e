#include "platform/linux/eds/EdsCalendarRead.hpp"

#include "platform/linux/GLibHandles.hpp"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <set>

namespace ostrel {

namespace {

std::string componentText(const char* text) { return text != nullptr ? text : ""; }

bool wasCancelled(ErrorSlot& error) { return g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED); }

// cancelled is set when the factory was still asked when the read's time ran out.
std::vector<std::string> userAddresses(ESourceRegistry* registry, ESource* source, ECalClient* client,
                                       GCancellable* cancellable, bool& cancelled) {
    std::vector<std::string> addresses;
    gchar* own = nullptr;
    ErrorSlot error;
    const bool answered = e_client_get_backend_property_sync(E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS,
                                                             &own, cancellable, error.out()) != FALSE;
    cancelled = cancelled || g_error_matches(*error.out(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (answered) {
        TextPtr owned(own);
        if (owned && *owned != '\0') {
            addresses.emplace_back(owned.get());
        }
    }
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND)) {
        auto* webdav = static_cast<ESourceWebdav*>(e_source_get_extension(source, E_SOURCE_EXTENSION_WEBDAV_BACKEND));
        TextPtr address(e_source_webdav_dup_email_address(webdav));
        if (address && *address != '\0') {
            addresses.emplace_back(address.get());
        }
    }
    if (registry != nullptr) {
        GList* identities = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
        for (GList* item = identities; item != nullptr; item = item->next) {
            auto* identity = static_cast<ESourceMailIdentity*>(
                e_source_get_extension(static_cast<ESource*>(item->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
            TextPtr address(e_source_mail_identity_dup_address(identity));
            if (address && *address != '\0') {
                addresses.emplace_back(address.get());
            }
        }
        g_list_free_full(identities, g_object_unref);
    }
    return addresses;
}

void freeComponents(GSList* components) { g_slist_free_full(components, g_object_unref); }

// The query of a range: its single events, and every series whatever its rules, which the factory
// would otherwise expand from their first occurrence. "or" stops at the first true term, so a
// series is never asked whether it occurs in the range.
std::string rangeQuery(Date from, Date to) {
    TextPtr start(isodate_from_time_t(static_cast<time_t>(from)));
    TextPtr end(isodate_from_time_t(static_cast<time_t>(to)));
    return std::string("(or (has-recurrences?) (occur-in-time-range? (make-time \"") + start.get() +
           "\") (make-time \"" + end.get() + "\")))";
}

// The uids of the series among components, each once, in their order.
std::vector<std::string> seriesOf(GSList* components) {
    std::vector<std::string> uids;
    std::set<std::string> seen;
    for (GSList* item = components; item != nullptr; item = item->next) {
        auto* component = static_cast<ECalComponent*>(item->data);
        std::string uid = componentText(e_cal_component_get_uid(component));
        if (e_cal_component_has_recurrences(component) && seen.insert(uid).second) {
            uids.push_back(std::move(uid));
        }
    }
    return uids;
}

} // namespace

EdsCalendarRead EdsCalendarRead::read(ESourceRegistry* registry, ESource* source, ECalClient* client, Date from, Date to,
                                      const std::string& id, const std::string& title, const std::string& userZone,
                                      GCancellable* cancellable) {
    EdsCalendarRead result;
    ErrorSlot error;
    GSList* found = nullptr;
    if (!e_cal_client_get_object_list_as_comps_sync(client, rangeQuery(from, to).c_str(), &found, cancellable,
                                                    error.out())) {
        if (wasCancelled(error)) {
            result.cut = true;
        } else {
            result.error = error.message();
        }
        return result;
    }
    // Only a call the deadline cut makes the calendar left out: the expansion is our own work,
    // bounded by the cap, and what it gives stands however long it took.
    const auto answered = [&result](ErrorSlot& error) { result.cut = result.cut || wasCancelled(error); };

    // A series brings every occurrence moved on its own, wherever it went: one moved out of the
    // range still takes its original's place. Every series' members are asked for in one query
    // per batch of series (a round trip to the factory costs about a millisecond, a timetable
    // holds dozens of series). A series whose members did not come keeps what the first query gave.
    const std::vector<std::string> seriesUids = seriesOf(found);
    std::vector<GSList*> seriesAnswers;
    std::set<std::string> series; // the uids whose members came
    constexpr std::size_t seriesPerQuery = 64;
    for (std::size_t first = 0; first < seriesUids.size(); first += seriesPerQuery) {
        const std::size_t last = std::min(seriesUids.size(), first + seriesPerQuery);
        GString* members = g_string_new(last - first > 1 ? "(or" : "");
        for (std::size_t at = first; at < last; ++at) {
            g_string_append(members, " (uid? ");
            e_sexp_encode_string(members, seriesUids[at].c_str());
            g_string_append(members, ")");
        }
        if (last - first > 1) {
            g_string_append(members, ")");
        }
        TextPtr membersQuery(g_string_free(members, FALSE));
        GSList* all = nullptr;
        ErrorSlot seriesError;
        if (e_cal_client_get_object_list_as_comps_sync(client, membersQuery.get(), &all, cancellable, seriesError.out())) {
            seriesAnswers.push_back(all);
            for (GSList* item = all; item != nullptr; item = item->next) {
                series.insert(componentText(e_cal_component_get_uid(static_cast<ECalComponent*>(item->data))));
            }
        }
        answered(seriesError);
    }
    std::vector<ICalComponent*> components;
    for (GSList* item = found; item != nullptr; item = item->next) {
        auto* component = static_cast<ECalComponent*>(item->data);
        if (!series.contains(componentText(e_cal_component_get_uid(component)))) {
            components.push_back(e_cal_component_get_icalcomponent(component));
        }
    }
    for (GSList* all : seriesAnswers) {
        for (GSList* item = all; item != nullptr; item = item->next) {
            components.push_back(e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(item->data)));
        }
    }
    bool addressesCut = false;
    IcalOccurrences occurrences({id, title, userAddresses(registry, source, client, cancellable, addressesCut), {}}, userZone,
                                [client, cancellable, &answered](const char* tzid) {
                                    ErrorSlot zoneError;
                                    ICalTimezone* zone = e_cal_client_tzlookup_cb(tzid, client, cancellable, zoneError.out());
                                    answered(zoneError);
                                    return zone;
                                });
    result.cut = result.cut || addressesCut;
    result.records = occurrences.expand(components, from, to);
    result.leftOutSeries = occurrences.leftOut();
    result.unresolvedZones = occurrences.unresolved();
    for (GSList* all : seriesAnswers) {
        freeComponents(all);
    }
    freeComponents(found);
    return result;
}

} // namespace ostrel
