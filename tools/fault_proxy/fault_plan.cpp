// The fault proxy's seeded decisions.
#include "tools/fault_proxy/fault_plan.h"

#include <algorithm>

namespace tavrik::fault_proxy {

namespace {

// 0 to 1; anything else (a NaN too) is read as no faults.
double clean_share(double share) {
    return share >= 0.0 ? std::min(share, 1.0) : 0.0;
}

}  // namespace

std::string_view fault_name(Fault fault) {
    switch (fault) {
        case Fault::none:
            return "none";
        case Fault::refuse:
            return "refused";
        case Fault::unavailable:
            return "unavailable";
        case Fault::drop_answer:
            return "dropped_answers";
        case Fault::cut_stream:
            return "cut_streams";
    }
    return "none";
}

FaultPlan::FaultPlan(double share, std::uint64_t seed, FaultKinds kinds, int cut_max_events)
    : m_share(clean_share(share)), m_state(seed), m_cut_max_events(std::max(1, cut_max_events)) {
    if (kinds.refuse) m_on.push_back(Fault::refuse);
    if (kinds.unavailable) m_on.push_back(Fault::unavailable);
    if (kinds.drop_answer) m_on.push_back(Fault::drop_answer);
    if (kinds.cut_stream) m_on.push_back(Fault::cut_stream);
}

std::uint64_t FaultPlan::draw() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Decision FaultPlan::next() {
    std::lock_guard lock(m_mutex);
    // Three draws whatever comes of them: whether, which kind, how many events.
    const double chance = static_cast<double>(draw() >> 11) * 0x1.0p-53;
    const std::uint64_t which = draw();
    const std::uint64_t events = draw();
    if (m_on.empty() || chance >= m_share) return {};
    Decision d;
    d.fault = m_on[which % m_on.size()];
    d.cut_after = 1 + static_cast<int>(events % static_cast<std::uint64_t>(m_cut_max_events));
    return d;
}

void FaultPlan::set_share(double share) {
    std::lock_guard lock(m_mutex);
    m_share = clean_share(share);
}

double FaultPlan::share() const {
    std::lock_guard lock(m_mutex);
    return m_share;
}

}  // namespace tavrik::fault_proxy
