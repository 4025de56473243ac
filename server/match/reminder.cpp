// Which sides of a game are due an expiry reminder, and what it says.
#include "server/match/reminder.h"

#include "protocol/match.h"

namespace tavrik::server::match {

// Picks the sides of a game that are due a reminder and builds the push for one of them. Both
// functions work on the JSON alone: unless the caller stores its mark under "reminded", the same
// side is due again next time. With an expiry of 10,000,000 and before_ms of 3,600,000 the window
// opens at 6,400,000, that moment included.
std::vector<std::string> sides_to_remind(const Json& node, core::Category category,
                                         std::int64_t now_ms, std::int64_t before_ms) {
    std::vector<std::string> due;
    if (!node.is_object() || before_ms <= 0) return due;
    // A missing or unreadable expiry counts as never expiring, so such a node gets no reminder.
    const std::int64_t expiry = number_of(node.value("expiry", Json()), core::k_never_expires);
    if (expiry == core::k_never_expires || core::has_expired(expiry, now_ms) ||
        now_ms < expiry - before_ms)
        return due;
    const Json& reminded = node.value(std::string(k_reminded), Json());
    for (std::string_view key : {core::k_host_key, core::k_client_key}) {
        const std::string k(key);
        const Side side = read_side(node.value(k, Json()), category);
        if (side.uid.empty() || core::is_finished(side.state)) continue;
        // Only the key's presence counts, not the time stored under it.
        if (reminded.is_object() && reminded.contains(k)) continue;
        due.push_back(k);
    }
    return due;
}

Json reminder_push(core::Category category, const std::string& id, const Json& node,
                   const std::string& key) {
    const std::string other =
        key == core::k_host_key ? std::string(core::k_client_key) : std::string(core::k_host_key);
    const std::string name = text_of(node.value(other, Json()), "name");
    std::string message = "Your game";
    // An opponent without a name leaves "Your game ends in one hour".
    if (!name.empty()) message += " with " + name;
    message += " ends in one hour";
    return Json{{std::string(protocol::k_push_reminder), id},
                {std::string(protocol::k_answer_category), category_key(category)},
                {std::string(protocol::k_answer_message), message}};
}

}  // namespace tavrik::server::match
