// The in-memory tree, stored form of written data, ETags and ordered queries.
#include "server/tree.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

#include "protocol/path.h"
#include "server/json_text.h"
#include "server/secrets.h"

namespace tavrik::server {

// Holds a JSON tree and the rules around it: the shape data is stored in, how a node is tagged and
// how its children are ordered. Written data first goes through prepare_value, which drops nulls
// and empty objects and resolves server values; Tree::replace expects that shape and keeps it by
// pruning emptied ancestors. Lookups share find_below and return pointers into the tree, so they
// are good only until the next change. run_query takes such a pointer and ranks children with
// compare_values, using compare_keys to settle ties.
bool is_prefix(const Path& prefix, const Path& path) {
    if (prefix.size() > path.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string relative_path(const Path& base, const Path& path) {
    std::string out;
    // Base {"a"} with path {"a","b","c"} gives "/b/c". The leading keys are skipped without being
    // compared.
    for (std::size_t i = base.size(); i < path.size(); ++i) {
        out += '/';
        out += path[i];
    }
    return out.empty() ? std::string("/") : out;
}

const Json* find_below(const Json* node, const Path& path, std::size_t from) {
    // A null pointer ends the walk, so a missing key at any level needs no exit of its own. When
    // `from` equals path.size() the starting node itself is the answer.
    for (std::size_t i = from; node && i < path.size(); ++i) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(path[i]);
        node = it == node->end() ? nullptr : &*it;
    }
    // A JSON null counts as missing; this is how an empty tree, whose root is null, has no node
    // even at the empty path.
    return node && !node->is_null() ? node : nullptr;
}

const Json* Tree::find(const Path& path) const {
    return find_below(&m_root, path);
}

Json Tree::get(const Path& path) const {
    const Json* node = find(path);
    return node ? *node : Json();
}

Json Tree::replace(const Path& path, Json value) {
    // The root has no parent to be erased from, so it is swapped whole, for null too. The code
    // below needs at least one key for path.back().
    if (path.empty()) {
        Json old = std::move(m_root);
        m_root = std::move(value);
        return old;
    }
    if (value.is_null()) {
        // Deleting never creates anything: walk down and stop where the path ends.
        std::vector<Json*> chain{&m_root};
        // chain[i] is the node reached after the first i keys, so the last entry becomes the
        // parent of the node to delete.
        for (std::size_t i = 0; i + 1 < path.size(); ++i) {
            Json* node = chain.back();
            if (!node->is_object()) return Json();
            auto it = node->find(path[i]);
            if (it == node->end()) return Json();
            chain.push_back(&*it);
        }
        Json* parent = chain.back();
        if (!parent->is_object()) return Json();
        auto it = parent->find(path.back());
        if (it == parent->end()) return Json();
        Json old = std::move(*it);
        parent->erase(it);
        // Prune ancestors left empty, deepest first.
        for (std::size_t i = chain.size(); i-- > 1;) {
            // Deleting a/b/c from {"a":{"b":{"c":1}},"d":2} erases b from a, then a from the root,
            // and d keeps the root alive. A parent can only turn out empty once its child is gone,
            // hence the upward order.
            if (!chain[i]->empty()) break;
            chain[i - 1]->erase(path[i - 1]);
        }
        if (m_root.is_object() && m_root.empty()) m_root = Json();
        return old;
    }
    Json* node = &m_root;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        // A plain value in the way is dropped: writing 1 at a/b over {"a":5} leaves {"a":{"b":1}},
        // and the return value is null, not 5.
        if (!node->is_object()) *node = Json::object();
        node = &(*node)[path[i]];
    }
    if (!node->is_object()) *node = Json::object();
    // operator[] inserts null for a new key, so `old` is null when nothing was there. The slot is
    // filled before returning, so that null never stays.
    Json& slot = (*node)[path.back()];
    Json old = std::move(slot);
    slot = std::move(value);
    return old;
}

namespace {

// A whole number that fits a signed 64-bit value; unsigned ones above it do not.
std::optional<std::int64_t> as_int64(const Json& v) {
    // Must come first: is_number_integer() is also true for unsigned values, and reading one above
    // INT64_MAX as signed would change its value.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// The tree stores only finite numbers: infinity would be written as the text null.
Result<Json> finite(Json v) {
    if (v.is_number_float() && !std::isfinite(v.get<double>()))
        return make_error(ErrorKind::invalid, "Invalid data; numbers must be finite");
    return v;
}

struct Preparer {
    const WriteContext& context;
    Path& at;  // the location being prepared, for increments and messages

    Result<Json> run(Json value) {
        // `at` starts as the base path, so depth counts from the root of the tree and not from the
        // top of the written value.
        if (at.size() > protocol::k_max_depth) {
            return make_error(ErrorKind::invalid, "data nested deeper than 31 levels");
        }
        if (value.is_array()) {
            // ["a",null,"b"] becomes {"0":"a","2":"b"}: gaps keep the later indexes unchanged. The
            // new object then takes the same route as a written one.
            Json obj = Json::object();
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (!value[i].is_null()) obj[std::to_string(i)] = std::move(value[i]);
            }
            value = std::move(obj);
        }
        if (!value.is_object()) return finite(std::move(value));
        if (auto sv = value.find(".sv"); sv != value.end()) {
            if (value.size() != 1) {
                return make_error(ErrorKind::invalid, "a server value must stand alone");
            }
            return server_value(*sv);
        }
        Json out = Json::object();
        for (auto& [key, child] : value.items()) {
            if (const char* why = protocol::key_problem(key)) {
                // The dumped key brings its own quotes and escapes; substr(1) drops the opening
                // quote because the message text already supplies it.
                return make_error(
                    ErrorKind::invalid,
                    std::string("Invalid key \"") + dump_json(Json(key)).substr(1) + ": " + why);
            }
            // The push and pop surround the recursion, and the pop precedes the error check, so
            // `at` is restored on failure as well.
            at.push_back(key);
            auto prepared = run(std::move(child));
            at.pop_back();
            if (!prepared.ok()) return prepared;
            // Dropping null children here and returning null for an empty result collapses whole
            // branches: {"a":{"b":{}}} ends as null, which deletes.
            if (!prepared->is_null()) out[key] = std::move(prepared.value());
        }
        if (out.empty()) return Json();
        return out;
    }

    Result<Json> server_value(const Json& sv) {
        if (sv.is_string() && sv.get_ref<const std::string&>() == "timestamp") {
            return Json(context.now_ms);
        }
        if (sv.is_object() && sv.size() == 1 && sv.contains("increment") &&
            sv["increment"].is_number()) {
            const Json& delta = sv["increment"];
            const Json* cur = context.current ? context.current(at) : nullptr;
            // With no number to add to, the increment counts from zero and the delta itself is
            // stored, replacing a string or object if one is there.
            if (!cur || !cur->is_number()) return finite(delta);
            // Two integers add exactly, 5 and 2 giving 7. If either is not a signed 64-bit value
            // or the sum overflows, the addition is redone in double, where precision may be lost
            // and infinity is refused.
            const auto a = as_int64(*cur), b = as_int64(delta);
            std::int64_t sum;
            if (a && b && !__builtin_add_overflow(*a, *b, &sum)) return Json(sum);
            return finite(Json(cur->get<double>() + delta.get<double>()));
        }
        return make_error(ErrorKind::invalid, "unknown server value");
    }
};

}  // namespace

Result<Json> prepare_value(Json value, const Path& base, const WriteContext& context) {
    Path at = base;
    Preparer p{context, at};
    return p.run(std::move(value));
}

std::string etag_of(const Json* node) {
    // A missing node and a JSON null share one tag, so a condition can also demand that nothing
    // exists. 32 hex digits keep 128 bits of the digest.
    return sha256_hex(node ? dump_json(*node) : std::string("null")).substr(0, 32);
}

namespace {

bool int32_key(std::string_view k, std::int64_t& out) {
    // "-2147483648" has 11 characters, so longer keys cannot qualify. The cap also keeps the parse
    // below far from 64-bit overflow.
    if (k.empty() || k.size() > 11) return false;
    std::size_t i = k[0] == '-' ? 1 : 0;
    if (i == k.size()) return false;
    if (k[i] == '0' && (k.size() > i + 1 || i == 1)) return false;  // no "01" or "-0"
    for (std::size_t j = i; j < k.size(); ++j) {
        if (k[j] < '0' || k[j] > '9') return false;
    }
    std::int64_t v = 0;
    std::from_chars(k.data(), k.data() + k.size(), v);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = v;
    return true;
}

int type_rank(const Json& v) {
    if (v.is_null()) return 0;
    // false and true get separate ranks, so booleans are fully ordered by rank alone.
    if (v.is_boolean()) return v.get<bool>() ? 2 : 1;
    if (v.is_number()) return 3;
    if (v.is_string()) return 4;
    return 5;
}

}  // namespace

int compare_keys(std::string_view a, std::string_view b) {
    std::int64_t ia = 0, ib = 0;
    const bool na = int32_key(a, ia), nb = int32_key(b, ib);
    // This yields "9", "10", "01", "a": the first two compare as numbers, while "01" is not a
    // canonical integer and sorts as text.
    if (na && nb) return ia < ib ? -1 : (ia > ib ? 1 : 0);
    if (na != nb) return na ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_values(const Json& a, const Json& b) {
    const int ra = type_rank(a), rb = type_rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 3) {
        // Both sides are compared as double, so 1 and 1.0 tie and the keys decide.
        const double x = a.get<double>(), y = b.get<double>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ra == 4) {
        const int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;  // equal kinds of null, booleans and objects tie; keys break the tie
}

Json run_query(const Json* node, const Query& query) {
    if (!node) return Json();
    if (query.shallow) {
        // A shallow read of a plain value returns the value; order, bounds and limits play no part
        // in shallow reads.
        if (!node->is_object()) return *node;
        Json out = Json::object();
        for (const auto& [k, v] : node->items()) out[k] = true;
        return out;
    }
    if (!node->is_object()) return Json();

    struct Item {
        const std::string* key;
        const Json* value;
        const Json* sort;  // what the order compares; nullptr is null
    };
    // Stands in for a missing child, so `sort` can always be dereferenced; being static, it
    // outlives the items.
    static const Json k_null;
    std::vector<Item> items;
    items.reserve(node->size());
    for (auto it = node->begin(); it != node->end(); ++it) {
        Item item{&it.key(), &*it, &k_null};
        if (query.order == Query::Order::value) {
            item.sort = &*it;
        } else if (query.order == Query::Order::child) {
            const Json* cur = &*it;
            for (const auto& k : query.child) {
                if (!cur->is_object()) {
                    cur = &k_null;
                    break;
                }
                auto f = cur->find(k);
                cur = f == cur->end() ? &k_null : &*f;
            }
            item.sort = cur;
        }
        items.push_back(item);
    }
    // With Order::none every item sorts on k_null, so all of them tie and the result is key order.
    const bool by_key = query.order == Query::Order::key;
    auto cmp_item = [&](const Item& a, const Item& b) {
        if (!by_key) {
            const int c = compare_values(*a.sort, *b.sort);
            if (c != 0) return c < 0;
        }
        return compare_keys(*a.key, *b.key) < 0;
    };
    std::sort(items.begin(), items.end(), cmp_item);

    auto against = [&](const Item& item, const Json& bound) {
        if (by_key) {
            // A bound that is not a string is compared by its JSON text, so 5 matches the key "5".
            const std::string b = bound.is_string() ? bound.get<std::string>() : dump_json(bound);
            return compare_keys(*item.key, b);
        }
        return compare_values(*item.sort, bound);
    };
    std::vector<const Item*> picked;
    for (const auto& item : items) {
        // Both range ends are inclusive, since only strictly smaller or larger items are skipped.
        if (query.equal_to && against(item, *query.equal_to) != 0) continue;
        if (query.start_at && against(item, *query.start_at) < 0) continue;
        if (query.end_at && against(item, *query.end_at) > 0) continue;
        picked.push_back(&item);
    }
    std::size_t from = 0, to = picked.size();
    // The last-limit applies to what the first-limit left: of 5 items, first 3 and last 2 select
    // positions 1 and 2. A limit of 0 gives null.
    if (query.limit_first && *query.limit_first < to) to = *query.limit_first;
    if (query.limit_last && *query.limit_last < to - from) from = to - *query.limit_last;
    if (from >= to) return Json();
    Json out = Json::object();
    // A Json object keeps its own key order, so the sort decides which children are chosen, not
    // how they are listed.
    for (std::size_t i = from; i < to; ++i) out[*picked[i]->key] = *picked[i]->value;
    return out;
}

}  // namespace tavrik::server
