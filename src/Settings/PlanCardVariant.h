#pragma once

#include "Billing/BillingSnapshot.h"

#include <optional>

namespace solvane {

// Which usage banner an account gets: the beta programme's, or the
// ordinary one.
enum class PlanCardVariant { beta, standard };

// A free plan without a word limit is the beta programme; everything else,
// no snapshot included, is standard. A limit of 0 is a limit.
PlanCardVariant planCardVariant(const std::optional<BillingSnapshot> &snapshot);

} // namespace solvane
