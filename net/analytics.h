// Analytics events as the collector takes them: one event checked against its limits and
// written as JSON, and the body of a batch of events. Shared by the cloud client and the
// game's outbox, which keeps events until the collector has them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/cloud_client.h"

namespace tavrik::net {

// {"name":…,"params":{…}} for an event within the collector's limits (a name of letters,
// digits and "_" starting with a letter, at most protocol::k_max_event_name characters; at
// most k_max_event_params parameters with such names; texts at most k_max_param_value
// bytes). Anything else is an invalid error saying which limit it breaks.
Result<std::string> analytics_event_json(std::string_view name,
                                         const std::vector<AnalyticsParam>& params);

// The collector's body for events made by analytics_event_json: {"app_instance_id",
// "user_id" (left out when ""), "events":[…]}.
std::string analytics_batch_json(std::string_view app_instance_id, std::string_view user_id,
                                 const std::vector<std::string>& events);

}  // namespace tavrik::net
