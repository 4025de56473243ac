// FaultPlan: which requests the fault proxy spoils and how, drawn from one seeded sequence in
// the order the requests come, so a run with the same seed and the same requests is the same.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace tavrik::fault_proxy {

enum class Fault {
    none,
    // The connection is reset as soon as the request's head has arrived: nothing is forwarded
    // and no answer comes (on a fresh connection the client sees a refused connection).
    refuse,
    // "503 Service Unavailable" at once, without forwarding; the connection stays usable.
    unavailable,
    // Forwarded and answered by the target, which applies it; the answer is read whole and
    // the client's connection closed without any of it.
    drop_answer,
    // Forwarded; an event stream is relayed for `cut_after` events and then both connections
    // close; any other answer's head and half its body are sent, then the connection closes.
    cut_stream,
};

std::string_view fault_name(Fault fault);

struct FaultKinds {
    bool refuse = true;
    bool unavailable = true;
    bool drop_answer = true;
    bool cut_stream = true;
};

struct Decision {
    Fault fault = Fault::none;
    int cut_after = 0;  // cut_stream: events relayed before the cut, 1 to the plan's most
};

class FaultPlan {
public:
    // `share`: the chance, 0 to 1, that a request gets a fault; the fault is one of the kinds
    // switched on, each as likely. `cut_max_events` (at least 1) bounds cut_after.
    FaultPlan(double share, std::uint64_t seed, FaultKinds kinds, int cut_max_events);

    // The decision for the next request. Thread-safe; every call draws the same amount from
    // the sequence whatever it decides, so a change of share or kinds moves no other draw.
    Decision next();

    void set_share(double share);
    double share() const;

private:
    std::uint64_t draw();  // splitmix64, under m_mutex

    mutable std::mutex m_mutex;
    double m_share;
    std::uint64_t m_state;
    std::vector<Fault> m_on;  // the kinds switched on
    int m_cut_max_events;
};

}  // namespace tavrik::fault_proxy
