// Analytics: the collect endpoint, checking the event limits and keeping each event as a
// row of the cloud's SQLite file.
#pragma once

#include <memory>

#include "base/result.h"
#include "core/clock.h"
#include "server/http.h"
#include "server/journal.h"

namespace tavrik::server {

class Analytics {
public:
    Analytics(Journal& journal, const core::Clock& clock) : m_journal(journal), m_clock(clock) {}

    // Before the journal starts: creates the table.
    Status load();

    // Serves POST k_analytics_collect; false for other paths. 204 once stored, 400 with
    // the broken limit otherwise.
    bool handle(const std::shared_ptr<Exchange>& exchange);

    // Events kept; each collect removes those beyond it, oldest first.
    std::int64_t max_rows = 1000000;

private:
    Journal& m_journal;
    const core::Clock& m_clock;
};

}  // namespace tavrik::server
