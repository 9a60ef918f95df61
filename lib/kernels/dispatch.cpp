// Chooses the tier once, from what the processor can run: the last usable
// one in the build's list, which runs from portable to widest.
#include "kernels/kernels.hpp"
#include "kernels/tiers.hpp"

namespace rast::kernels {

const Tier* find(std::string_view name, const Features& have) {
    for (const TierEntry& entry : built_tiers()) {
        if (name == entry.tier->name)
            return entry.runs_on(have) ? entry.tier : nullptr;
    }
    return nullptr;
}

const Tier* find(std::string_view name) {
    return find(name, processor_features());
}

const Tier& scalar() {
    return kScalar;
}

const Tier& best_for(const Features& have) {
    const Tier* pick = &kScalar;
    for (const TierEntry& entry : built_tiers()) {
        if (entry.runs_on(have))
            pick = entry.tier;
    }
    return *pick;
}

const Tier& best() {
    static const Tier& chosen = best_for(processor_features());
    return chosen;
}

}  // namespace rast::kernels
