// AsyncResult: a finished piece of outside work (a cloud reply, an HTTP answer, a push
// message, a loaded picture, an ad event) waiting to be handed to the elements.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace tavrik::engine {

// The runtime knows nothing of where results come from: each producing layer names its
// own kinds ("db_read", "http", "push", ...) and every element ignores kinds and paths it
// does not recognise.
struct AsyncResult {
    std::string kind;           // what produced it, named by the producing layer
    std::uint64_t request = 0;  // the id the producer handed out when the work started; 0 if none
    std::string path;           // the cloud path or address the result is about
    int status = 0;             // HTTP status or the producer's own code
    bool ok = false;            // writes: the write went through; reads: the node exists
    std::string data;           // JSON text of a node, or an answer's body
    std::map<std::string, std::string> fields;  // anything else, by name

    std::string field(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    }
};

// Where producers post results. Posting is safe from any thread; the runtime delivers
// results between frames, in the order they were posted.
class AsyncSink {
public:
    virtual ~AsyncSink() = default;
    virtual void post(AsyncResult result) = 0;
};

}  // namespace tavrik::engine
