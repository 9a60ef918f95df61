// Chooses the tier once, from what the processor can run: the last usable
// one in the build's list, which runs from portable to widest.
#include "kernels.hpp"
#include "tiers.hpp"

namespace rast::kernels {

const Tier* find(std::string_view name) {
    for (const TierEntry& entry : built_tiers()) {
        if (name == entry.tier->name)
            return entry.usable() ? entry.tier : nullptr;
    }
    return nullptr;
}

const Tier& scalar() {
    return kScalar;
}

const Tier& best() {
    static const Tier& chosen = [&]() -> const Tier& {
        const Tier* pick = &kScalar;
        for (const TierEntry& entry : built_tiers()) {
            if (entry.usable())
                pick = entry.tier;
        }
        return *pick;
    }();  // GCOVR_EXCL_BR_LINE: the guard of the static, which one thread sets
    return chosen;
}

}  // namespace rast::kernels
