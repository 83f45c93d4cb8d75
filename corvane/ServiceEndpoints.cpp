/*
 * Turns a domain's SRV records into the ordered list of places to try. Kinds of service that are
 * refused drop out, the rest are sorted by priority, and each run of equal priority is drawn by
 * weight into one shared result. Nothing is kept between calls; the randomness comes from the
 * caller.
 */
#include <corvane/ServiceEndpoints.h>

#include <algorithm>

namespace corvane {

bool ServiceEndpoint::operator==(const ServiceEndpoint& other) const {
    return host == other.host && port == other.port && directTls == other.directTls;
}

namespace {

bool offersNoService(const ServiceRecord& record) { return record.target.empty() || record.target == "."; }

ServiceEndpoint endpointOf(const ServiceRecord& record) {
    std::string host = record.target;
    if (host.back() == '.') host.pop_back();
    return {host, record.port, record.directTls};
}

// RFC 2782's selection within one priority: records of weight 0 first, then a
// running sum; the first record whose sum reaches a number drawn in [0, total]
// goes next, and is taken out before the next draw.
void appendByWeight(std::vector<ServiceRecord> group, const ServiceRandom& random, std::vector<ServiceEndpoint>& out) {
    // Weight 0 adds nothing to the sum, so behind a heavier record it could not be picked until
    // that one was gone.
    std::stable_partition(group.begin(), group.end(), [](const ServiceRecord& r) { return r.weight == 0; });
    while (!group.empty()) {
        std::size_t chosen = 0;
        if (group.size() > 1) {
            std::uint32_t total = 0;
            for (const ServiceRecord& r : group) total += r.weight;
            // The cap guarantees that the loop breaks, keeping chosen a valid index. With weights
            // 0, 10 and 30, drawing 0 takes the first, 1 to 10 the second, 11 to 40 the third.
            const std::uint32_t drawn = std::min(random(total), total);
            std::uint32_t sum = 0;
            for (chosen = 0; chosen < group.size(); ++chosen) {
                sum += group[chosen].weight;
                if (sum >= drawn) break;
            }
        }
        out.push_back(endpointOf(group[chosen]));
        group.erase(group.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
}

}  // namespace

std::vector<ServiceEndpoint> orderServiceEndpoints(const std::string& domain, const std::vector<ServiceRecord>& records,
                                                   const ServiceRandom& random) {
    if (records.empty()) return {{domain, defaultClientPort, false}};

    bool refused[2] = {false, false};  // indexed by directTls
    // One refusal drops its whole kind, real hosts included, so endpointOf never calls back() on
    // an empty target.
    for (const ServiceRecord& r : records)
        if (offersNoService(r)) refused[r.directTls] = true;
    std::vector<ServiceRecord> usable;
    for (const ServiceRecord& r : records)
        if (!refused[r.directTls]) usable.push_back(r);
    // Sorting makes equal priorities adjacent, which the run search below needs.
    std::stable_sort(usable.begin(), usable.end(),
                     [](const ServiceRecord& a, const ServiceRecord& b) { return a.priority < b.priority; });

    std::vector<ServiceEndpoint> ordered;
    for (auto first = usable.begin(); first != usable.end();) {
        auto last =
            std::find_if(first, usable.end(), [&](const ServiceRecord& r) { return r.priority != first->priority; });
        appendByWeight({first, last}, random, ordered);
        first = last;
    }
    return ordered;
}

}  // namespace corvane
