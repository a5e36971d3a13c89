#pragma once

namespace solvane {

// The identity provider of a browser sign-in.
enum class AccountOAuthProvider {
    google,
};

} // namespace solvane
