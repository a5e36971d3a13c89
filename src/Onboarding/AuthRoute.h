#pragma once

#include <QString>

namespace solvane {

// The seven screens of the sign-in window.
enum class AuthRoute { welcome, signIn, signUp, forgotPassword, checkInbox, verifyOTP, setNewPassword };

// The state of the sign-in window's current request.
struct AuthPhase
{
    enum class Kind { idle, submitting, error };

    static AuthPhase idle() { return {Kind::idle, {}}; }
    static AuthPhase submitting() { return {Kind::submitting, {}}; }
    static AuthPhase error(QString text) { return {Kind::error, std::move(text)}; }

    bool isSubmitting() const { return kind == Kind::submitting; }
    bool isError() const { return kind == Kind::error; }

    Kind kind = Kind::idle;
    QString message; // the text shown under the form, for an error
    bool operator==(const AuthPhase &) const = default;
};

} // namespace solvane
