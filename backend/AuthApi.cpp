/*
 * Serves the auth endpoints under /auth/v1, plus local consent pages that take the provider's part
 * in Google and Apple sign-ins. Handlers parse the request, read and write the store through
 * BackendContext, and answer through the reply helpers. mailToken issues the mailed codes and
 * links; verifyPost, verifyGet and reauthenticated consume them, with spendToken deciding single
 * use and two-address changes. Browser flows end in finishBrowserFlow, which either stores a PKCE
 * flow state that pkceGrant later redeems or puts a fresh session in the URL fragment. Consent
 * state lives only in memory under m_consentMutex and is shared by authorize, idTokenStart,
 * consentPage, consentSubmit, finishConsent and idTokenGrant.
 */
#include "AuthApi.h"

#include "Crypto.h"
#include "HttpReply.h"
#include "Jwt.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace backend {

namespace {

// Seconds a pending consent state stays usable. It is also the lifetime of the id tokens and
// nonces finishConsent issues, and how long after its last mail an address record survives pruning
// in addConsent.
constexpr std::int64_t kConsentLifetime = 600;
// The consent page mails an address one code a minute, and after this many
// wrong codes for it within the window every try for it waits.
constexpr std::int64_t kConsentMailSpacing = 60;
// With this limit and the window below, consentLockedFor locks an address once five wrong codes
// fall within any 900-second span.
constexpr std::size_t kMaxWrongConsentCodes = 5;
constexpr std::int64_t kConsentCodeWindow = 15 * 60;
// A rotated refresh token that comes back this soon gives the current session
// (two refreshes racing); later it counts as theft and ends the session.
constexpr std::int64_t kRefreshReuseInterval = 10;
// Wrong one-time codes per address and type before the pending code is void.
constexpr std::int64_t kMaxWrongCodes = 5;
// A password change without a mailed reauthentication code needs a session
// this recent (the local form of the hosted service's secure password change).
constexpr std::int64_t kRecentSessionSeconds = 600;
// Failed password sign-ins per address before it is locked for a while.
constexpr std::int64_t kMaxWrongPasswords = 5;
// After the fifth failure locked_until becomes now + 60. Once that time has passed, passwordGrant
// restarts the count at 1 instead of going on from 5.
constexpr std::int64_t kSignInLockSeconds = 60;
// Longest walk along a session's rotated refresh tokens.
constexpr int kMaxSuccessorSteps = 64;
// What the first of an address change's two codes answers.
constexpr const char *kHalfOfAddressChange =
    "Confirmed. The new address takes effect once the code sent to the other address is confirmed too.";

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Only a shape check. It needs 3 to 254 characters, exactly one '@' that is not first, and a
// domain with a dot at neither end. Whitespace, control characters and angle brackets are refused
// anywhere.
bool validEmail(const std::string &email)
{
    if (email.size() < 3 || email.size() > 254)
        return false;
    const auto at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos)
        return false;
    const std::string domain = email.substr(at + 1);
    // "a@b" fails for lack of a dot, and "a@.b" and "a@b." fail for a dot at an end.
    if (domain.empty() || domain.find('.') == std::string::npos || domain.front() == '.' || domain.back() == '.')
        return false;
    return std::none_of(email.begin(), email.end(),
                        [](unsigned char c) { return std::isspace(c) || std::iscntrl(c) || c == '<' || c == '>'; });
}

// A missing key, a non-string value and a non-object body all give "", so callers test emptiness
// and never see a type error.
std::string stringField(const nlohmann::json &body, const char *key)
{
    if (body.is_object() && body.contains(key) && body[key].is_string())
        return body[key].get<std::string>();
    return {};
}

bool validVerifier(const std::string &verifier)
{
    // The PKCE alphabet and length bounds. readChallenge applies them to stored challenges as well
    // as pkceGrant to verifiers, so a challenge holding any other character, such as '=' or '+',
    // is refused at the start of the flow.
    return verifier.size() >= 43 && verifier.size() <= 128
        && std::all_of(verifier.begin(), verifier.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '.' || c == '_' || c == '~' || c == '-';
           });
}

std::string tokenHash(const std::string &token)
{
    // Refresh tokens and auth codes reach the store only as this hex SHA-256. A presented value is
    // hashed the same way and then looked up by equality.
    return crypto::hex(crypto::sha256(token));
}

// The refresh token that replaced `token`, sealed with a key only the holder
// of `token` has: the store keeps no usable token, yet a client that reuses
// its old token within the reuse interval can be given the current one.
std::string successorPad(const std::string &token, std::size_t length)
{
    std::string pad;
    // HMAC blocks keyed by the old token, labelled with counters 1, 2, … so each block differs,
    // are appended until the pad is long enough. The pad is then cut to the exact length, so it
    // matches the successor byte for byte.
    for (int block = 1; pad.size() < length; ++block)
        pad += crypto::hmacSha256(token, "refresh-token-successor-" + std::to_string(block));
    return pad.substr(0, length);
}

std::string sealSuccessor(const std::string &successor, const std::string &token)
{
    // The pad depends only on the old token and the length, so XOR with the same pad in
    // openSuccessor gives back the successor. The hex encoding keeps the stored value printable.
    const std::string pad = successorPad(token, successor.size());
    std::string sealed = successor;
    for (std::size_t i = 0; i < sealed.size(); ++i)
        sealed[i] = static_cast<char>(sealed[i] ^ pad[i]);
    return crypto::hex(sealed);
}

std::string openSuccessor(const std::string &sealedHex, const std::string &token)
{
    // An odd number of hex digits cannot be whole bytes, so the walk gets "" and the next lookup
    // finds no row.
    if (sealedHex.size() % 2 != 0)
        return {};
    std::string sealed;
    // Each pair of hex digits becomes one byte again, the reverse of crypto::hex in sealSuccessor.
    for (std::size_t i = 0; i < sealedHex.size(); i += 2)
        sealed += static_cast<char>(std::stoi(sealedHex.substr(i, 2), nullptr, 16));
    // A token other than the one the seal was made with yields unrelated bytes, whose hash matches
    // no refresh token, so refreshGrant's walk stops.
    const std::string pad = successorPad(token, sealed.size());
    for (std::size_t i = 0; i < sealed.size(); ++i)
        sealed[i] = static_cast<char>(sealed[i] ^ pad[i]);
    return sealed;
}

// The key under which wrong codes of a verification type are counted: "email"
// verifies the codes mailed for a sign-up.
std::string codeLimitType(const std::string &type)
{
    // Codes verified with type "email" and with type "signup" thus share one counter, and
    // mailToken clears that same key when it mails a new sign-up code.
    return type == "email" ? "signup" : type;
}

} // namespace

// Only a reference is kept, so the context must outlive this object and every route it installs.
AuthApi::AuthApi(BackendContext &context)
    : m_context(context)
{
}

// Every route is registered as Open. The handlers that need a signed-in user check the bearer
// token themselves through requireUser.
void AuthApi::install(Routes &routes)
{
    // Turns a member-function pointer into a route handler that captures this, so the AuthApi must
    // live as long as the routes do.
    auto bind = [this](void (AuthApi::*method)(const httplib::Request &, httplib::Response &)) {
        return [this, method](const httplib::Request &req, httplib::Response &res) { (this->*method)(req, res); };
    };
    routes.Post("/auth/v1/signup", Access::Open, bind(&AuthApi::signUp));
    routes.Post("/auth/v1/token", Access::Open, bind(&AuthApi::token));
    routes.Post("/auth/v1/verify", Access::Open, bind(&AuthApi::verifyPost));
    routes.Get("/auth/v1/verify", Access::Open, bind(&AuthApi::verifyGet));
    routes.Post("/auth/v1/resend", Access::Open, bind(&AuthApi::resend));
    routes.Post("/auth/v1/recover", Access::Open, bind(&AuthApi::recover));
    routes.Get("/auth/v1/user", Access::Open, bind(&AuthApi::getUser));
    routes.Put("/auth/v1/user", Access::Open, bind(&AuthApi::putUser));
    routes.Get("/auth/v1/reauthenticate", Access::Open, bind(&AuthApi::reauthenticate));
    routes.Post("/auth/v1/logout", Access::Open, bind(&AuthApi::logout));
    routes.Get("/auth/v1/authorize", Access::Open, bind(&AuthApi::authorize));
    routes.Get("/_local/id-token", Access::Open, bind(&AuthApi::idTokenStart));
    routes.Get("/_local/google-consent", Access::Open, bind(&AuthApi::consentPage));
    routes.Post("/_local/google-consent", Access::Open, bind(&AuthApi::consentSubmit));
    // A fixed answer: email, Google and Apple sign-in on, sign-up allowed, and mailer_autoconfirm
    // false, matching signUp, which mails a confirmation code instead of opening a session.
    routes.Get("/auth/v1/settings", Access::Open, [](const httplib::Request &, httplib::Response &res) {
        reply::json(res, 200,
                    {{"external", {{"email", true}, {"google", true}, {"apple", true}}},
                     {"disable_signup", false},
                     {"mailer_autoconfirm", false}});
    });
}

bool AuthApi::parseJson(const httplib::Request &req, httplib::Response &res, nlohmann::json &body)
{
    auto parsed = reply::parseBody(req);
    // A JSON array or scalar fails like unparseable text. Each failure has already written a 400
    // bad_json reply, so callers only return.
    if (!parsed || !parsed->is_object()) {
        reply::authError(req, res, 400, "bad_json", "Could not parse request body as JSON");
        return false;
    }
    body = std::move(*parsed);
    return true;
}

bool AuthApi::requireUser(const httplib::Request &req, httplib::Response &res, Caller &caller)
{
    // A missing token gives 401 and every other failure 403, each with its own error code. Caller
    // is only meaningful when this returns true.
    switch (m_context.authenticate(req, caller)) {
    case BearerFailure::None:
        return true;
    case BearerFailure::Missing:
        reply::authError(req, res, 401, "no_authorization", "This endpoint requires a valid Bearer token");
        return false;
    case BearerFailure::Malformed:
        reply::authError(req, res, 403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
        return false;
    case BearerFailure::Expired:
        reply::authError(req, res, 403, "bad_jwt", "invalid JWT: token is expired");
        return false;
    case BearerFailure::NoSession:
        reply::authError(req, res, 403, "session_not_found", "Session from session_id claim in JWT does not exist");
        return false;
    }
    // Reached only for a BearerFailure value the switch does not list; it fails without writing a
    // reply.
    return false;
}

bool AuthApi::readChallenge(const nlohmann::json &body, std::string &challenge, std::string &error)
{
    challenge.clear();
    const std::string value = stringField(body, "code_challenge");
    // No challenge means a flow without PKCE, which succeeds with challenge left empty.
    if (value.empty())
        return true;
    // Lowering makes the method case-insensitive, so "S256" is taken too. A challenge sent without
    // any method gives an empty string here and is refused.
    const std::string method = lower(stringField(body, "code_challenge_method"));
    if (method != "s256" && method != "plain") {
        error = "Code challenge method must be s256 or plain";
        return false;
    }
    if (!validVerifier(value)) {
        error = "Code challenge has an invalid format";
        return false;
    }
    // Stored as "method:value", for example "s256:<challenge>". pkceGrant tells the method by this
    // prefix and compares everything after the first colon.
    challenge = method + ":" + value;
    return true;
}

// Issues one code and one link token of a type to an address. The stored rows change in one
// transaction; the mail is sent after it.
void AuthApi::mailToken(const nlohmann::json &user, const std::string &type, const std::string &to,
                        const std::string &redirectTo, const std::string &challenge)
{
    // Two independent secrets: six digits to type in, and a random link token. The link token goes
    // into token_hash as-is, and verifyGet matches the URL's token parameter against that column
    // directly.
    const std::string code = crypto::randomDigits(6);
    const std::string hash = crypto::hex(crypto::randomBytes(28));
    // Only the user's id is read from user, so callers may pass a row fetched before their own
    // updates.
    const std::string userId = user["id"];
    m_context.store().transaction([&] {
        // An address change has a code for each of its two addresses; every
        // other type one code per user.
        if (type == "email_change")
            m_context.store().exec("DELETE FROM one_time_tokens WHERE user_id = ? AND type = ? AND email = ?",
                                   {userId, type, to});
        else
            m_context.store().exec("DELETE FROM one_time_tokens WHERE user_id = ? AND type = ?", {userId, type});
        // A new code ends the wait that wrong guesses of the old one began.
        m_context.store().exec("DELETE FROM verify_failures WHERE email = ? AND type = ?", {to, codeLimitType(type)});
        // An empty challenge is stored as NULL, which verifyGet and resend read as a flow without
        // PKCE.
        m_context.store().exec("INSERT INTO one_time_tokens (token_hash, user_id, type, email, code, redirect_to, "
                               "code_challenge, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                               {hash, userId, type, to, code, redirectTo,
                                challenge.empty() ? Store::Value(nullptr) : Store::Value(challenge),
                                m_context.now()});
        // Only sign-up and recovery stamp a sent time on the user row. Other types only replace
        // their token row.
        if (type == "signup")
            m_context.store().exec("UPDATE users SET confirmation_sent_at = ? WHERE id = ?", {m_context.now(), userId});
        else if (type == "recovery")
            m_context.store().exec("UPDATE users SET recovery_sent_at = ? WHERE id = ?", {m_context.now(), userId});
    });
    // A reauthentication code only proves who asks; it signs nobody in, so
    // its mail has no link.
    const std::string link = type == "reauthentication"
        ? std::string()
        : m_context.baseUrl() + "/auth/v1/verify?token=" + hash + "&type=" + type
            + "&redirect_to=" + reply::urlEncode(redirectTo);
    // Only the redacted address and the subject reach stderr. The code and the link go to sendMail
    // alone.
    const std::string subject = BackendContext::mailSubject(type);
    m_context.sendMail(to, subject, code, link, userId);
    std::fprintf(stderr, "mail to %s: \"%s\" (read it with scripts/mailbox)\n", reply::redactEmail(to).c_str(),
                 subject.c_str());
}

// Checks run in order: body, address shape, password present, password length of at least 6, data
// type, challenge. Then an existing address is handled before a new user is created.
void AuthApi::signUp(const httplib::Request &req, httplib::Response &res)
{
    nlohmann::json body;
    if (!parseJson(req, res, body))
        return;
    const std::string email = lower(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    if (!validEmail(email))
        return reply::authError(req, res, 400, "validation_failed", "Unable to validate email address: invalid format");
    if (password.empty())
        return reply::authError(req, res, 422, "validation_failed", "Signup requires a valid password");
    if (password.size() < 6)
        return reply::authError(req, res, 422, "weak_password", "Password should be at least 6 characters.",
                                {{"weak_password", {{"reasons", {"length"}}}}});
    // data may be missing, null or an object. An array or a scalar is refused, and only an object
    // becomes the metadata.
    if (body.contains("data") && !body["data"].is_object() && !body["data"].is_null())
        return reply::authError(req, res, 400, "validation_failed", "data must be an object");
    std::string challenge, error;
    if (!readChallenge(body, challenge, error))
        return reply::authError(req, res, 400, "validation_failed", error);
    // redirect_to comes from the query string, not the body, and redirectOrSite settles what is
    // used when it is missing or not accepted.
    const std::string redirectTo = m_context.redirectOrSite(req.get_param_value("redirect_to"));
    const nlohmann::json metadata = body.contains("data") && body["data"].is_object() ? body["data"] : nlohmann::json::object();

    if (auto existing = m_context.userByEmail(email)) {
        // For a confirmed address the reply is 200, and no mail is sent and nothing is stored.
        if ((*existing)["email_confirmed_at"].is_number()) {
            // Confirmed addresses are not revealed: a look-alike user without identities.
            auto fake = m_context.userJson(*existing);
            // A fresh uuid, empty identities and no confirmation or sign-in times, so the reply
            // gives neither the real id nor any sign that the address is taken.
            fake["id"] = crypto::uuid();
            fake["identities"] = nlohmann::json::array();
            fake["user_metadata"] = nlohmann::json::object();
            fake.erase("email_confirmed_at");
            fake.erase("confirmed_at");
            fake.erase("last_sign_in_at");
            fake["created_at"] = fake["updated_at"] = BackendContext::rfc3339(m_context.now());
            fake["confirmation_sent_at"] = fake["created_at"];
            return reply::json(res, 200, fake);
        }
        // An unconfirmed address that signs up again is mailed again, but only after mailWait's
        // spacing. wait is the number of seconds left.
        if (const auto wait = m_context.mailWait(email, "signup"); wait > 0)
            return reply::authError(req, res, 429, "over_email_send_rate_limit",
                                    "For security purposes, you can only request this after " + std::to_string(wait)
                                        + " seconds.");
        // Signing up again overwrites the password and metadata, so the latest sign-up's password
        // is the one that works after confirmation.
        m_context.store().exec("UPDATE users SET password_hash = ?, user_metadata = ?, updated_at = ? WHERE id = ?",
                               {crypto::hashPassword(password), metadata.dump(), m_context.now(),
                                (*existing)["id"].get<std::string>()});
        // Nobody could sign in to the unconfirmed account: its profile is
        // still the one sign-up made.
        m_context.store().exec("UPDATE profiles SET name = ? WHERE id = ?",
                               {BackendContext::profileName(metadata), (*existing)["id"].get<std::string>()});
        // A new code replaces the old one, and with it the old challenge and redirect.
        mailToken(*existing, "signup", email, redirectTo, challenge);
        return reply::json(res, 200, m_context.userJson(*m_context.userById((*existing)["id"])));
    }
    nlohmann::json user;
    try {
        // The fourth argument is false here, where the provider sign-ins pass true.
        user = m_context.createUser(email, crypto::hashPassword(password), metadata, false, "email");
    } catch (const std::exception &) {
        // Two sign-ups for one address raced; the second one sees the first.
        return reply::authError(req, res, 422, "user_already_exists", "User already registered");
    }
    mailToken(user, "signup", email, redirectTo, challenge);
    // The reply is read back from the store, so it shows what createUser and mailToken wrote.
    reply::json(res, 200, m_context.userJson(*m_context.userById(user["id"])));
}

void AuthApi::token(const httplib::Request &req, httplib::Response &res)
{
    // grant_type is read from the query string. The body is parsed first, so even an unsupported
    // grant with a bad body gets bad_json.
    const std::string grant = req.get_param_value("grant_type");
    nlohmann::json body;
    if (!parseJson(req, res, body))
        return;
    if (grant == "password")
        return passwordGrant(req, res, body);
    if (grant == "refresh_token")
        return refreshGrant(req, res, body);
    if (grant == "pkce")
        return pkceGrant(req, res, body);
    if (grant == "id_token")
        return idTokenGrant(req, res, body);
    reply::authError(req, res, 400, "validation_failed", "unsupported_grant_type");
}

void AuthApi::passwordGrant(const httplib::Request &req, httplib::Response &res, const nlohmann::json &body)
{
    const std::string email = lower(stringField(body, "email"));
    const std::string password = stringField(body, "password");
    // A missing address and a missing password give the same 400, before any attempt is counted.
    if (email.empty() || password.empty())
        return reply::authError(req, res, 400, "validation_failed", "A valid email and password are required");
    // Every attempt takes a slot before the password is checked, so parallel
    // guesses cannot slip past the limit; a success frees the address again.
    std::int64_t lockedFor = 0;
    // Worked count: attempts 1 to 4 store counts 1 to 4 with no lock. The fifth stores count 5 and
    // locked_until = t + 60 and is still checked. Tries within those 60 seconds get 429, and the
    // first one after starts again at 1.
    m_context.store().transaction([&] {
        const std::int64_t t = m_context.now();
        const auto rows = m_context.store().query("SELECT count, locked_until FROM sign_in_failures WHERE email = ?", {email});
        std::int64_t count = 0;
        if (!rows.empty()) {
            const auto &lockedUntil = rows.front()["locked_until"];
            // A lock still in force stops the attempt before it is counted. lockedFor is the
            // remaining whole seconds.
            if (lockedUntil.is_number_integer() && lockedUntil.get<std::int64_t>() > t) {
                lockedFor = lockedUntil.get<std::int64_t>() - t;
                return;
            }
            // A lock that has run out leaves count at 0, so the address gets a fresh set of five
            // tries.
            if (!lockedUntil.is_number_integer())
                count = rows.front()["count"].get<std::int64_t>();
        }
        ++count;
        // Filed under the account the address belongs to, if any, so that
        // deleting it finds the record after an address change too.
        m_context.store().exec("INSERT INTO sign_in_failures (email, count, locked_until, user_id) "
                               "VALUES (?, ?, ?, (SELECT id FROM users WHERE email = ?)) "
                               "ON CONFLICT (email) DO UPDATE SET count = excluded.count, locked_until = excluded.locked_until, "
                               "user_id = COALESCE(excluded.user_id, user_id)",
                               {email, count,
                                count >= kMaxWrongPasswords ? Store::Value(t + kSignInLockSeconds) : Store::Value(nullptr),
                                email});
    });
    // Only a locked address leaves lockedFor above 0. Every other path has already taken its slot
    // in the row.
    if (lockedFor > 0)
        return reply::authError(req, res, 429, "over_request_rate_limit",
                                "Too many sign-in attempts for this address. Try again in " + std::to_string(lockedFor)
                                    + " seconds.");
    // An unknown address, an account with no password and a wrong password all get the same 400,
    // so the reply does not show which one it was.
    const auto user = m_context.userByEmail(email);
    if (!user || !(*user)["password_hash"].is_string()
        || !crypto::verifyPassword(password, (*user)["password_hash"].get<std::string>()))
        return reply::authError(req, res, 400, "invalid_credentials", "Invalid login credentials");
    // The counter is cleared as soon as the password is right, even when the address is still
    // unconfirmed.
    m_context.store().exec("DELETE FROM sign_in_failures WHERE email = ?", {email});
    // Only someone who knew the password learns that the address is unconfirmed.
    if (!(*user)["email_confirmed_at"].is_number())
        return reply::authError(req, res, 400, "email_not_confirmed", "Email not confirmed");
    reply::json(res, 200, m_context.newSession((*user)["id"]));
}

void AuthApi::refreshGrant(const httplib::Request &req, httplib::Response &res, const nlohmann::json &body)
{
    const std::string refreshToken = stringField(body, "refresh_token");
    if (refreshToken.empty())
        return reply::authError(req, res, 400, "validation_failed", "refresh_token is required");
    // Only the hash is looked up. The JOIN on sessions means a token whose session was deleted is
    // reported as not found.
    const std::string hash = tokenHash(refreshToken);
    nlohmann::json session;
    std::string code, message;
    m_context.store().transaction([&] {
        const auto rows = m_context.store().query("SELECT r.revoked, r.revoked_at, r.successor, r.session_id, s.user_id "
                                                  "FROM refresh_tokens r "
                                                  "JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?",
                                                  {hash});
        if (rows.empty()) {
            code = "refresh_token_not_found";
            message = "Invalid Refresh Token: Refresh Token Not Found";
            return;
        }
        const std::string sessionId = rows.front()["session_id"];
        const std::string userId = rows.front()["user_id"];
        // A revoked token is either a client racing its own refresh, when it comes within
        // kRefreshReuseInterval, or a replay, which ends the session.
        if (rows.front()["revoked"].get<std::int64_t>() != 0) {
            // Reused soon after its rotation: the current token of the session.
            const auto &revokedAt = rows.front()["revoked_at"];
            // Worked case: A was rotated to B at t = 100. A comes back at t = 105, 5 ≤ 10, so A
            // opens B's seal and B is found live and returned. If B had also been rotated, B opens
            // the next seal, for at most 64 steps.
            if (revokedAt.is_number_integer()
                && m_context.now() - revokedAt.get<std::int64_t>() <= kRefreshReuseInterval) {
                std::string token = refreshToken;
                nlohmann::json row = rows.front();
                for (int step = 0; step < kMaxSuccessorSteps && row["successor"].is_string(); ++step) {
                    // Each step's seal was made with the token before it, so the walk can only
                    // advance from a token the client actually holds.
                    token = openSuccessor(row["successor"], token);
                    // The walk is kept inside the same session, so a sealed value cannot lead to
                    // another session's token.
                    const auto next = m_context.store().query("SELECT revoked, revoked_at, successor FROM refresh_tokens "
                                                              "WHERE token_hash = ? AND session_id = ?",
                                                              {tokenHash(token), sessionId});
                    if (next.empty())
                        break;
                    row = next.front();
                    if (row["revoked"].get<std::int64_t>() == 0) {
                        // The live token found at the end of the chain is passed to sessionReply,
                        // and nothing is revoked or rotated on this path.
                        session = m_context.sessionReply(userId, sessionId, token);
                        return;
                    }
                }
            }
            // A rotated token came back later: treat the whole session as stolen.
            m_context.store().exec("DELETE FROM sessions WHERE id = ?", {sessionId});
            code = "refresh_token_already_used";
            message = "Invalid Refresh Token: Already Used";
            return;
        }
        // The new reply is built first because its refresh token is what gets sealed under the
        // presented token.
        session = m_context.sessionReply(userId, sessionId);
        // revoked_at starts the reuse interval, and the sealed successor lets a racing client
        // holding refreshToken be led to the new token.
        m_context.store().exec("UPDATE refresh_tokens SET revoked = 1, revoked_at = ?, successor = ? WHERE token_hash = ?",
                               {m_context.now(),
                                sealSuccessor(session["refresh_token"].get<std::string>(), refreshToken), hash});
    });
    if (!code.empty())
        return reply::authError(req, res, 400, code, message);
    reply::json(res, 200, session);
}

void AuthApi::pkceGrant(const httplib::Request &req, httplib::Response &res, const nlohmann::json &body)
{
    const std::string authCode = stringField(body, "auth_code");
    const std::string verifier = stringField(body, "code_verifier");
    if (authCode.empty() || verifier.empty())
        return reply::authError(req, res, 400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
    // Only the verifier's format is checked here. Whether it fits the stored challenge is decided
    // below.
    if (!validVerifier(verifier))
        return reply::authError(req, res, 400, "validation_failed", "code verifier should be 43 to 128 characters of [A-Za-z0-9._~-]");
    const std::string hash = tokenHash(authCode);
    // Auth codes are stored only as hashes, so the code from the redirect is hashed before the
    // lookup.
    const auto rows = m_context.store().query("SELECT * FROM flow_states WHERE auth_code_hash = ?", {hash});
    if (rows.empty())
        return reply::authError(req, res, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    const auto &flow = rows.front();
    // An expired flow state is deleted before answering, so the same code then gets 404 instead of
    // 422.
    if (m_context.now() - flow["created_at"].get<std::int64_t>() > BackendContext::kFlowStateLifetime) {
        m_context.store().exec("DELETE FROM flow_states WHERE auth_code_hash = ?", {hash});
        return reply::authError(req, res, 422, "flow_state_expired", "invalid flow state, flow state has expired");
    }
    const std::string stored = flow["code_challenge"];
    // The method prefix comes from readChallenge. For "plain" the stored value is compared with
    // the verifier itself.
    const bool s256 = stored.rfind("s256:", 0) == 0;
    const std::string expected = stored.substr(stored.find(':') + 1);
    const std::string computed = s256 ? crypto::base64UrlEncode(crypto::sha256(verifier)) : verifier;
    // A wrong verifier leaves the flow state in place, so the right verifier may still be tried
    // with the same code.
    if (!crypto::constantTimeEquals(expected, computed))
        return reply::authError(req, res, 400, "bad_code_verifier",
                                "code challenge does not match previously saved code verifier");
    // Single use: only the request that deletes the flow state gets a session.
    if (m_context.store().exec("DELETE FROM flow_states WHERE auth_code_hash = ?", {hash}) == 0)
        return reply::authError(req, res, 404, "flow_state_not_found", "invalid flow state, no valid flow state found");
    // Reached only by the request whose delete removed the row. A racing second request gets 404.
    reply::json(res, 200, m_context.newSession(flow["user_id"]));
}

void AuthApi::idTokenGrant(const httplib::Request &, httplib::Response &res, const nlohmann::json &body)
{
    // This grant answers in the OAuth error shape with a 400, not through authError.
    auto oauthError = [&res](const std::string &description) {
        reply::json(res, 400, {{"error", "invalid_request"}, {"error_description", description}});
    };
    const std::string provider = stringField(body, "provider");
    if (provider != "apple" && provider != "google")
        return oauthError("Custom OIDC provider \"" + provider + "\" not allowed");
    // No provider can be reached from this machine, so the only id tokens
    // taken are the ones the local consent page issued: signed with this
    // server's key, for this provider, carrying a nonce the page handed out
    // and not yet used.
    const auto verified = Jwt::verify(stringField(body, "id_token"), m_context.jwtSecret(), m_context.now());
    // An expired signature check gets its own message. Every other failure of Jwt::verify gets
    // "Bad ID token".
    if (verified.failure == Jwt::Failure::Expired)
        return oauthError("Bad ID token: token is expired");
    if (verified.failure != Jwt::Failure::None)
        return oauthError("Bad ID token");
    const auto &claims = verified.claims;
    // The issuer and the per-provider audience must equal what finishConsent signs, so a token
    // made for Apple is refused for Google.
    if (stringField(claims, "iss") != idTokenIssuer())
        return oauthError("Bad ID token: unknown issuer");
    if (stringField(claims, "aud") != idTokenAudience(provider))
        return oauthError("Unacceptable audience in id_token");
    const std::string email = lower(stringField(claims, "email"));
    if (!validEmail(email))
        return oauthError("Bad ID token: no email address");
    // The token's nonce is the one finishConsent registered.
    const std::string tokenNonce = stringField(claims, "nonce");
    const std::string nonce = stringField(body, "nonce");
    // A nonce in the body is optional. When present, the token's nonce must equal it or equal its
    // hex SHA-256. The registry check below applies either way.
    if (!nonce.empty() && tokenNonce != nonce && tokenNonce != crypto::hex(crypto::sha256(nonce)))
        return oauthError("Nonces mismatch");
    {
        // Under the lock the nonce must be registered and unexpired, and it is erased, so each id
        // token gives one session.
        std::lock_guard lock(m_consentMutex);
        const auto it = m_issuedNonces.find(tokenNonce);
        if (tokenNonce.empty() || it == m_issuedNonces.end() || it->second < m_context.now())
            return oauthError("Bad ID token: unknown or used nonce");
        m_issuedNonces.erase(it);
    }
    // An unknown address gets a new user for this provider. A known one gets the provider added to
    // its JSON providers array once, and is marked confirmed if it was not already.
    auto user = m_context.userByEmail(email);
    if (!user) {
        user = m_context.createUser(email, {}, nlohmann::json::object(), true, provider);
    } else {
        // Unparseable stored providers are replaced by an empty array instead of failing the
        // sign-in.
        auto providers = nlohmann::json::parse((*user)["providers"].get<std::string>(), nullptr, false);
        if (!providers.is_array())
            providers = nlohmann::json::array();
        if (std::find(providers.begin(), providers.end(), provider) == providers.end())
            providers.push_back(provider);
        m_context.store().exec("UPDATE users SET providers = ?, email_confirmed_at = COALESCE(email_confirmed_at, ?), "
                               "updated_at = ? WHERE id = ?",
                               {providers.dump(), m_context.now(), m_context.now(),
                                (*user)["id"].get<std::string>()});
    }
    reply::json(res, 200, m_context.newSession((*user)["id"]));
}

std::string AuthApi::idTokenIssuer() const
{
    // The same string that finishConsent writes as iss, so tokens signed here pass the check in
    // idTokenGrant.
    return m_context.baseUrl() + "/_local/id-token";
}

std::string AuthApi::idTokenAudience(const std::string &provider)
{
    // One audience per provider, so the aud check ties a token to the provider it was minted for.
    return "solvane-local-" + provider;
}

void AuthApi::verifyPost(const httplib::Request &req, httplib::Response &res)
{
    nlohmann::json body;
    if (!parseJson(req, res, body))
        return;
    // "reauthentication" is not accepted here. Its codes are only spent by reauthenticated, from
    // putUser.
    static const std::vector<std::string> types = {"signup", "email", "recovery", "magiclink", "invite", "email_change"};
    const std::string type = stringField(body, "type");
    if (std::find(types.begin(), types.end(), type) == types.end())
        return reply::authError(req, res, 400, "validation_failed", "Verify requires a verification type");
    const std::string tokenHashValue = stringField(body, "token_hash");
    const std::string code = stringField(body, "token");
    const std::string email = lower(stringField(body, "email"));
    // Either the link token alone or both the six digits and the address are required.
    if (tokenHashValue.empty() && (code.empty() || email.empty()))
        return reply::authError(req, res, 400, "validation_failed", "Verify requires either a token or a token hash");

    // "email" verifies whatever code the address was last sent to sign in.
    const std::string storedA = type == "email" ? "signup" : type;
    // With type "email" a row of type signup or magiclink matches. Any other type only matches
    // rows of its own type, because both parameters are the same.
    const std::string storedB = type == "email" ? "magiclink" : type;
    // A hit is the first row, and it is live only while its age is at most kOneTimeTokenLifetime.
    auto live = [this](const std::vector<nlohmann::json> &rows) {
        return !rows.empty()
            && m_context.now() - rows.front()["created_at"].get<std::int64_t>() <= BackendContext::kOneTimeTokenLifetime;
    };
    std::vector<nlohmann::json> rows;
    // The link token path has no failure counting: it is a random value, not six digits.
    if (!tokenHashValue.empty()) {
        rows = m_context.store().query("SELECT * FROM one_time_tokens WHERE token_hash = ? AND type IN (?, ?) AND confirmed = 0",
                                       {tokenHashValue, storedA, storedB});
    } else {
        // Six digits can be guessed: after a few wrong ones the pending code is
        // void and the address waits for a new one.
        const std::string limitType = codeLimitType(type);
        bool limited = false;
        // Check the limit, look up, then clear or count, all in one transaction, so parallel
        // guesses cannot all read the same low count.
        m_context.store().transaction([&] {
            const auto failures = m_context.store().query("SELECT count FROM verify_failures WHERE email = ? AND type = ?",
                                                          {email, limitType});
            const std::int64_t count = failures.empty() ? 0 : failures.front()["count"].get<std::int64_t>();
            // Worked: four wrong codes leave count 4. The fifth makes it 5 and deletes the pending
            // codes, and the sixth try gets 429 until mailToken mails a new code and deletes this
            // row.
            if (count >= kMaxWrongCodes) {
                limited = true;
                return;
            }
            rows = m_context.store().query("SELECT * FROM one_time_tokens WHERE email = ? AND code = ? AND type IN (?, ?) "
                                           "AND confirmed = 0",
                                           {email, code, storedA, storedB});
            // A matching but expired code is not live and counts as a wrong guess.
            if (live(rows)) {
                m_context.store().exec("DELETE FROM verify_failures WHERE email = ? AND type = ?", {email, limitType});
                return;
            }
            // The user is found by current or pending address, since address-change codes also go
            // to the new address. The ?1 placeholder is bound once for both.
            m_context.store().exec("INSERT INTO verify_failures (email, type, count, user_id) "
                                   "VALUES (?, ?, 1, (SELECT id FROM users WHERE email = ?1 OR new_email = ?1 LIMIT 1)) "
                                   "ON CONFLICT (email, type) DO UPDATE SET count = count + 1, "
                                   "user_id = COALESCE(excluded.user_id, user_id)",
                                   {email, limitType});
            // count is the value read before this insert, so count + 1 is the total after this
            // wrong guess.
            if (count + 1 >= kMaxWrongCodes)
                m_context.store().exec("DELETE FROM one_time_tokens WHERE email = ? AND type IN (?, ?)",
                                       {email, storedA, storedB});
        });
        if (limited)
            return reply::authError(req, res, 429, "over_request_rate_limit",
                                    "Too many wrong codes for this address. Request a new code.");
    }
    // Both paths meet here: no row, or a row too old, gets 403.
    if (!live(rows))
        return reply::authError(req, res, 403, "otp_expired", "Token has expired or is invalid");
    const auto row = rows.front();
    // spendToken decides the outcome. Only Confirmed goes on to a session for the token's user.
    switch (spendToken(row)) {
    case Spent::Gone:
        return reply::authError(req, res, 403, "otp_expired", "Token has expired or is invalid");
    case Spent::AddressTaken:
        return reply::authError(req, res, 422, "email_exists", "A user with this email address has already been registered");
    case Spent::HalfOfAddressChange:
        return reply::json(res, 200, {{"msg", kHalfOfAddressChange}});
    case Spent::Confirmed:
        break;
    }
    reply::json(res, 200, m_context.newSession(row["user_id"]));
}

AuthApi::Spent AuthApi::spendToken(const nlohmann::json &row)
{
    const std::string userId = row["user_id"];
    const std::string type = row["type"];
    const std::string hash = row["token_hash"];
    // Any return from the lambda other than the ones that set spent leaves Confirmed.
    Spent spent = Spent::Confirmed;
    // Marking, the two-address check and the final update happen in one transaction.
    m_context.store().transaction([&] {
        // Address-change codes are marked confirmed instead of deleted, because the change needs
        // the marks of both addresses.
        if (type == "email_change") {
            // Both addresses confirm a change: this code's is marked, and the
            // change waits for the other one.
            if (m_context.store().exec("UPDATE one_time_tokens SET confirmed = 1 WHERE token_hash = ? AND confirmed = 0",
                                       {hash})
                == 0) {
                spent = Spent::Gone;
                return;
            }
            // If the pending change has gone from the user row, for example replaced by a newer
            // request, the code leads nowhere.
            const auto user = m_context.userById(userId);
            if (!user || !(*user)["new_email"].is_string()) {
                spent = Spent::Gone;
                return;
            }
            const std::string current = (*user)["email"];
            const std::string next = (*user)["new_email"];
            // mailToken keeps at most one email_change row per address, so two confirmed rows here
            // mean both the current and the new address confirmed.
            const auto confirmed = m_context.store().query("SELECT email FROM one_time_tokens WHERE user_id = ? "
                                                           "AND type = 'email_change' AND confirmed = 1 AND email IN (?, ?)",
                                                           {userId, current, next});
            // The first of the two codes only records its half. The email_confirmed_at update
            // below is skipped.
            if (confirmed.size() < 2) {
                spent = Spent::HalfOfAddressChange;
                return;
            }
            // The new address may have been registered since the request. The change is not
            // applied, and its codes stay as they are.
            if (m_context.userByEmail(next)) {
                spent = Spent::AddressTaken;
                return;
            }
            // The address switches, new_email is cleared and every change code of the user is
            // removed, so none can be replayed.
            m_context.store().exec("UPDATE users SET email = ?, new_email = NULL, updated_at = ? WHERE id = ?",
                                   {next, m_context.now(), userId});
            m_context.store().exec("DELETE FROM one_time_tokens WHERE user_id = ? AND type = 'email_change'", {userId});
        } else {
            // Single use: only the request that deletes the code goes on.
            if (m_context.store().exec("DELETE FROM one_time_tokens WHERE token_hash = ?", {hash}) == 0) {
                spent = Spent::Gone;
                return;
            }
            // A reset password makes whoever holds the mailbox the owner:
            // every session from before ends (a thief's among them).
            if (type == "recovery")
                m_context.store().exec("DELETE FROM sessions WHERE user_id = ?", {userId});
        }
        // Every spent code proves the mailbox, so email_confirmed_at is set if it is still empty.
        // COALESCE keeps the first time.
        m_context.store().exec("UPDATE users SET email_confirmed_at = COALESCE(email_confirmed_at, ?) WHERE id = ?",
                               {m_context.now(), userId});
    });
    return spent;
}

std::string AuthApi::finishBrowserFlow(const std::string &userId, const std::string &redirectTo,
                                       const std::string &challenge, const std::string &type)
{
    // With a challenge, the browser gets a one-time code in the query and pkceGrant exchanges it.
    // Only its hash is stored.
    if (!challenge.empty()) {
        const std::string authCode = crypto::uuid();
        m_context.store().exec("INSERT INTO flow_states (auth_code_hash, user_id, code_challenge, created_at) "
                               "VALUES (?, ?, ?, ?)",
                               {tokenHash(authCode), userId, challenge, m_context.now()});
        return reply::withQuery(redirectTo, "code=" + authCode);
    }
    // Without PKCE the session goes into the URL fragment. Anything after an existing '#' in
    // redirectTo is dropped first.
    const auto session = m_context.newSession(userId);
    const std::string base = redirectTo.substr(0, redirectTo.find('#'));
    // type is echoed last in the fragment. For example a verify link of type recovery ends
    // "&token_type=bearer&type=recovery".
    return base + "#access_token=" + session["access_token"].get<std::string>()
        + "&expires_at=" + std::to_string(session["expires_at"].get<std::int64_t>())
        + "&expires_in=" + std::to_string(session["expires_in"].get<std::int64_t>())
        + "&refresh_token=" + session["refresh_token"].get<std::string>() + "&token_type=bearer&type=" + type;
}

void AuthApi::verifyGet(const httplib::Request &req, httplib::Response &res)
{
    // token is the stored link token itself, as mailToken wrote it into the link.
    const std::string hash = req.get_param_value("token");
    const std::string type = req.get_param_value("type");
    const std::string requested = req.get_param_value("redirect_to");
    std::vector<nlohmann::json> rows;
    // Reauthentication codes have no link, so a link of that type is treated as unknown.
    if (!hash.empty() && type != "reauthentication")
        rows = m_context.store().query("SELECT * FROM one_time_tokens WHERE token_hash = ? AND type = ? AND confirmed = 0",
                                       {hash, type});
    std::string redirectTo = m_context.redirectOrSite(requested);
    // Without redirect_to in the URL, the redirect stored with the code is used. It also goes
    // through redirectOrSite.
    if (requested.empty() && !rows.empty() && rows.front()["redirect_to"].is_string())
        redirectTo = m_context.redirectOrSite(rows.front()["redirect_to"]);
    // Errors are not a JSON reply here. The browser is redirected to the target with error
    // parameters in the query.
    if (rows.empty()
        || m_context.now() - rows.front()["created_at"].get<std::int64_t>() > BackendContext::kOneTimeTokenLifetime) {
        return reply::redirect(res, reply::withQuery(redirectTo, "error=access_denied&error_code=otp_expired"
                                                                 "&error_description=Email+link+is+invalid+or+has+expired"));
    }
    const auto row = rows.front();
    const std::string userId = row["user_id"];
    switch (spendToken(row)) {
    case Spent::Gone:
        return reply::redirect(res, reply::withQuery(redirectTo, "error=access_denied&error_code=otp_expired"
                                                                 "&error_description=Email+link+is+invalid+or+has+expired"));
    case Spent::AddressTaken:
        return reply::redirect(res, reply::withQuery(redirectTo, "error=access_denied&error_code=email_exists"
                                                                 "&error_description=Email+address+already+registered"));
    case Spent::HalfOfAddressChange:
        return reply::redirect(res, reply::withQuery(redirectTo, "message=" + reply::urlEncode(kHalfOfAddressChange)));
    case Spent::Confirmed:
        break;
    }
    // The challenge recorded at mail time decides the ending: an auth code for PKCE, otherwise
    // session tokens in the fragment.
    const std::string challenge = row["code_challenge"].is_string() ? row["code_challenge"].get<std::string>() : "";
    reply::redirect(res, finishBrowserFlow(userId, redirectTo, challenge, type));
}

void AuthApi::resend(const httplib::Request &req, httplib::Response &res)
{
    nlohmann::json body;
    if (!parseJson(req, res, body))
        return;
    const std::string type = stringField(body, "type");
    const std::string email = lower(stringField(body, "email"));
    // Only sign-up and address-change codes can be resent. Recovery and reauthentication are
    // requested again through their own endpoints.
    if (type != "signup" && type != "email_change")
        return reply::authError(req, res, 400, "validation_failed", "Unsupported resend type");
    if (!validEmail(email))
        return reply::authError(req, res, 400, "validation_failed", "Unable to validate email address: invalid format");
    std::optional<nlohmann::json> user;
    // An unknown or already confirmed address gets the same empty 200 as a real resend, so the
    // reply does not reveal the account.
    if (type == "signup") {
        user = m_context.userByEmail(email);
        if (user && (*user)["email_confirmed_at"].is_number())
            user.reset();
    } else {
        // Either address of a change still waiting for it, unless that
        // address has confirmed already.
        auto rows = m_context.store().query("SELECT * FROM users WHERE new_email = ?1 OR (email = ?1 AND new_email IS NOT NULL)",
                                            {email});
        // The user is the one whose pending change involves this address, either as the new
        // address or as the current one with a change waiting. It is skipped when this address has
        // already confirmed its half.
        if (!rows.empty()
            && m_context.store()
                   .query("SELECT 1 FROM one_time_tokens WHERE user_id = ? AND type = 'email_change' AND email = ? "
                          "AND confirmed = 1",
                          {rows.front()["id"].get<std::string>(), email})
                   .empty())
            user = rows.front();
    }
    if (!user)
        return reply::json(res, 200, nlohmann::json::object());
    if (const auto wait = m_context.mailWait(email, type); wait > 0)
        return reply::authError(req, res, 429, "over_email_send_rate_limit",
                                "For security purposes, you can only request this after " + std::to_string(wait)
                                    + " seconds.");
    // The new code inherits the previous code's redirect and challenge for this user, type and
    // address, so it continues the same flow. Without one it falls back to the site URL and no
    // PKCE.
    std::string redirectTo = m_context.siteUrl(), challenge;
    const auto previous = m_context.store().query("SELECT redirect_to, code_challenge FROM one_time_tokens "
                                                  "WHERE user_id = ? AND type = ? AND email = ?",
                                                  {(*user)["id"].get<std::string>(), type, email});
    if (!previous.empty()) {
        if (previous.front()["redirect_to"].is_string())
            redirectTo = previous.front()["redirect_to"];
        if (previous.front()["code_challenge"].is_string())
            challenge = previous.front()["code_challenge"];
    }
    mailToken(*user, type, email, redirectTo, challenge);
    reply::json(res, 200, nlohmann::json::object());
}

void AuthApi::recover(const httplib::Request &req, httplib::Response &res)
{
    nlohmann::json body;
    if (!parseJson(req, res, body))
        return;
    const std::string email = lower(stringField(body, "email"));
    if (!validEmail(email))
        return reply::authError(req, res, 400, "validation_failed", "Unable to validate email address: invalid format");
    std::string challenge, error;
    if (!readChallenge(body, challenge, error))
        return reply::authError(req, res, 400, "validation_failed", error);
    // An unknown address gets the same empty 200, and no mail.
    const auto user = m_context.userByEmail(email);
    if (!user)
        return reply::json(res, 200, nlohmann::json::object());
    if (const auto wait = m_context.mailWait(email, "recovery"); wait > 0)
        return reply::authError(req, res, 429, "over_email_send_rate_limit",
                                "For security purposes, you can only request this after " + std::to_string(wait)
                                    + " seconds.");
    // The challenge and redirect ride with the recovery code, so its link ends the way the
    // caller's flow expects.
    mailToken(*user, "recovery", email, m_context.redirectOrSite(req.get_param_value("redirect_to")), challenge);
    reply::json(res, 200, nlohmann::json::object());
}

void AuthApi::getUser(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller))
        return;
    const auto user = m_context.userById(caller.userId);
    // The token can outlive its user, which then gets 404.
    if (!user)
        return reply::authError(req, res, 404, "user_not_found", "User not found");
    reply::json(res, 200, m_context.userJson(*user));
}

void AuthApi::reauthenticate(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller))
        return;
    const auto user = m_context.userById(caller.userId);
    if (!user)
        return reply::authError(req, res, 404, "user_not_found", "User not found");
    // Accounts without an address cannot be reauthenticated, because the proof is a mailed code.
    const std::string email = (*user)["email"].is_string() ? (*user)["email"].get<std::string>() : std::string();
    if (email.empty())
        return reply::authError(req, res, 422, "validation_failed", "Reauthentication requires an email address");
    if (const auto wait = m_context.mailWait(email, "reauthentication"); wait > 0)
        return reply::authError(req, res, 429, "over_email_send_rate_limit",
                                "For security purposes, you can only request this after " + std::to_string(wait)
                                    + " seconds.");
    // No challenge, and mailToken builds no link for this type: the code only serves as the nonce
    // for putUser.
    mailToken(*user, "reauthentication", email, m_context.siteUrl(), {});
    reply::json(res, 200, nlohmann::json::object());
}

// Fills status, code and message only when it returns false. putUser calls it for a password or
// address change.
bool AuthApi::reauthenticated(const Caller &caller, const nlohmann::json &user, const std::string &nonce,
                                    int &status, std::string &code, std::string &message)
{
    const std::string email = user["email"].is_string() ? user["email"].get<std::string>() : std::string();
    // Worked: a session created at t = 1000 may change the password at t = 1500 (500 ≤ 600) but
    // needs a mailed code at t = 1700.
    if (nonce.empty()) {
        // A recent sign-in (a password grant, a recovery link) proves enough.
        const auto rows = m_context.store().query("SELECT created_at FROM sessions WHERE id = ?", {caller.sessionId});
        if (!rows.empty() && rows.front()["created_at"].is_number_integer()
            && m_context.now() - rows.front()["created_at"].get<std::int64_t>() <= kRecentSessionSeconds)
            return true;
        status = 400;
        code = "reauthentication_needed";
        message = "Password update requires reauthentication";
        return false;
    }
    // The mailed code, with the limits of the sign-up codes: a few wrong
    // ones void it.
    bool limited = false, valid = false;
    // The same check-count-clear pattern as verifyPost, under the type "reauthentication", which
    // mailToken clears when it mails a new code.
    m_context.store().transaction([&] {
        const auto failures = m_context.store().query("SELECT count FROM verify_failures WHERE email = ? AND type = ?",
                                                      {email, std::string("reauthentication")});
        const std::int64_t count = failures.empty() ? 0 : failures.front()["count"].get<std::int64_t>();
        if (count >= kMaxWrongCodes) {
            limited = true;
            return;
        }
        // The code is matched by user id, not address, and must be younger than
        // kOneTimeTokenLifetime.
        const auto rows = m_context.store().query("SELECT token_hash, created_at FROM one_time_tokens "
                                                  "WHERE user_id = ? AND type = 'reauthentication' AND code = ?",
                                                  {caller.userId, nonce});
        if (!rows.empty()
            && m_context.now() - rows.front()["created_at"].get<std::int64_t>() <= BackendContext::kOneTimeTokenLifetime) {
            valid = true;
            // A right code is deleted at once, so one code approves one change.
            m_context.store().exec("DELETE FROM one_time_tokens WHERE token_hash = ?",
                                   {rows.front()["token_hash"].get<std::string>()});
            m_context.store().exec("DELETE FROM verify_failures WHERE email = ? AND type = 'reauthentication'", {email});
            return;
        }
        // Unlike verifyPost, user_id is always overwritten with the caller's id.
        m_context.store().exec("INSERT INTO verify_failures (email, type, count, user_id) "
                               "VALUES (?, 'reauthentication', 1, ?) "
                               "ON CONFLICT (email, type) DO UPDATE SET count = count + 1, user_id = excluded.user_id",
                               {email, caller.userId});
        // Reaching the limit deletes the pending code. A new one comes from reauthenticate, and
        // mailing it clears the count.
        if (count + 1 >= kMaxWrongCodes)
            m_context.store().exec("DELETE FROM one_time_tokens WHERE user_id = ? AND type = 'reauthentication'",
                                   {caller.userId});
    });
    if (limited) {
        status = 429;
        code = "over_request_rate_limit";
        message = "Too many wrong codes. Request a new code.";
        return false;
    }
    if (!valid) {
        status = 400;
        code = "reauthentication_not_valid";
        message = "Verification code not valid";
        return false;
    }
    return true;
}

void AuthApi::putUser(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller))
        return;
    nlohmann::json body;
    if (!parseJson(req, res, body))
        return;
    // The user is loaded once. Later steps read its old password hash, metadata and address from
    // this row.
    auto user = m_context.userById(caller.userId);
    if (!user)
        return reply::authError(req, res, 404, "user_not_found", "User not found");
    const std::string currentEmail = (*user)["email"];

    // Only a string means a change. A null password is ignored, and any other type is refused just
    // below.
    const bool changesPassword = body.contains("password") && body["password"].is_string();
    if (body.contains("password") && !body["password"].is_null()) {
        if (!body["password"].is_string())
            return reply::authError(req, res, 400, "validation_failed", "password must be a string");
        const std::string password = body["password"];
        if (password.size() < 6)
            return reply::authError(req, res, 422, "weak_password", "Password should be at least 6 characters.",
                                    {{"weak_password", {{"reasons", {"length"}}}}});
        // A new password equal to the current one is refused before any proof is asked for.
        if ((*user)["password_hash"].is_string()
            && crypto::verifyPassword(password, (*user)["password_hash"].get<std::string>()))
            return reply::authError(req, res, 422, "same_password",
                                    "New password should be different from the old password.");
    }
    // data follows the same rule as in signUp: missing, null or an object.
    if (body.contains("data") && !body["data"].is_null() && !body["data"].is_object())
        return reply::authError(req, res, 400, "validation_failed", "data must be an object");
    std::string newEmail;
    if (body.contains("email") && body["email"].is_string()) {
        newEmail = lower(body["email"].get<std::string>());
        // An address equal to the current one counts as no change: no codes, and no proof is
        // needed.
        if (newEmail == currentEmail)
            newEmail.clear();
        else if (!validEmail(newEmail))
            return reply::authError(req, res, 400, "validation_failed", "Unable to validate email address: invalid format");
        else if (m_context.userByEmail(newEmail))
            return reply::authError(req, res, 422, "email_exists",
                                    "A user with this email address has already been registered");
        // A code goes to each address: both wait out the spacing of mails.
        for (const std::string &to : {newEmail, currentEmail}) {
            // Both addresses will get a code, so either one still waiting out its spacing refuses
            // the whole request before anything changes.
            if (const auto wait = m_context.mailWait(to, "email_change"); wait > 0)
                return reply::authError(req, res, 429, "over_email_send_rate_limit",
                                        "For security purposes, you can only request this after " + std::to_string(wait)
                                            + " seconds.");
        }
    }

    // A new password and a new address need the same proof: whoever holds a
    // stolen access token could otherwise move the account to an address of
    // theirs and reset the password there.
    if (changesPassword || !newEmail.empty()) {
        std::string code, message;
        int status = 0;
        // The proof comes from body.nonce: a mailed reauthentication code, or a recent session
        // when it is empty. Metadata alone needs no proof.
        if (!reauthenticated(caller, *user, stringField(body, "nonce"), status, code, message))
            return reply::authError(req, res, status, code, message);
    }

    // One timestamp serves every update of this request.
    const std::int64_t t = m_context.now();
    if (changesPassword) {
        m_context.store().transaction([&] {
            // The new hash and the removal of the other sessions commit together. The caller's own
            // session is kept.
            m_context.store().exec("UPDATE users SET password_hash = ?, updated_at = ? WHERE id = ?",
                                   {crypto::hashPassword(body["password"].get<std::string>()), t, caller.userId});
            // Every other session ends, as with logout scope "others": one
            // the old password opened may not be the owner's.
            m_context.store().exec("DELETE FROM sessions WHERE user_id = ? AND id <> ?", {caller.userId, caller.sessionId});
        });
    }
    // A shallow merge: stored {"name":"A","age":3} with data {"age":null,"city":"X"} becomes
    // {"name":"A","city":"X"}.
    if (body.contains("data") && body["data"].is_object()) {
        // Unparseable stored metadata starts over as an empty object.
        auto metadata = nlohmann::json::parse((*user)["user_metadata"].get<std::string>(), nullptr, false);
        if (!metadata.is_object())
            metadata = nlohmann::json::object();
        for (auto it = body["data"].begin(); it != body["data"].end(); ++it) {
            if (it.value().is_null())
                metadata.erase(it.key());
            else
                metadata[it.key()] = it.value();
        }
        m_context.store().exec("UPDATE users SET user_metadata = ?, updated_at = ? WHERE id = ?",
                               {metadata.dump(), t, caller.userId});
    }
    if (!newEmail.empty()) {
        // A new request replaces any change still waiting; the address
        // changes once the codes sent to both the current and the new
        // address come back.
        m_context.store().transaction([&] {
            // Codes of an earlier change are dropped, so only the two codes sent below can
            // complete this one.
            m_context.store().exec("DELETE FROM one_time_tokens WHERE user_id = ? AND type = 'email_change'", {caller.userId});
            m_context.store().exec("UPDATE users SET new_email = ? WHERE id = ?", {newEmail, caller.userId});
        });
        const std::string redirectTo = m_context.redirectOrSite(req.get_param_value("redirect_to"));
        // mailToken deletes only codes for its own address when the type is email_change, so the
        // two codes sent here coexist.
        mailToken(*user, "email_change", currentEmail, redirectTo, {});
        mailToken(*user, "email_change", newEmail, redirectTo, {});
    }
    // The reply is read again, so it shows the new new_email and metadata.
    reply::json(res, 200, m_context.userJson(*m_context.userById(caller.userId)));
}

void AuthApi::logout(const httplib::Request &req, httplib::Response &res)
{
    Caller caller;
    if (!requireUser(req, res, caller))
        return;
    std::string scope = req.get_param_value("scope");
    // No scope means global: every session of the user ends, this one included.
    if (scope.empty())
        scope = "global";
    if (scope == "local")
        m_context.store().exec("DELETE FROM sessions WHERE id = ?", {caller.sessionId});
    else if (scope == "global")
        m_context.store().exec("DELETE FROM sessions WHERE user_id = ?", {caller.userId});
    else if (scope == "others")
        m_context.store().exec("DELETE FROM sessions WHERE user_id = ? AND id <> ?", {caller.userId, caller.sessionId});
    else
        return reply::authError(req, res, 400, "validation_failed", "Unsupported logout scope");
    // Success has no body. An unknown scope is refused before anything is deleted.
    res.status = 204;
}

void AuthApi::authorize(const httplib::Request &req, httplib::Response &res)
{
    const std::string provider = req.get_param_value("provider");
    // Only Google goes through this redirect flow. Apple sign-ins start at idTokenStart.
    if (provider != "google")
        return reply::authError(req, res, 400, "validation_failed",
                                "Unsupported provider: Provider " + provider + " could not be found");
    // The query parameters are packed into an object so readChallenge applies the same rules.
    // Missing parameters become empty strings, meaning no PKCE.
    nlohmann::json query = {{"code_challenge", req.get_param_value("code_challenge")},
                            {"code_challenge_method", req.get_param_value("code_challenge_method")}};
    std::string challenge, error;
    if (!readChallenge(query, challenge, error))
        return reply::authError(req, res, 400, "validation_failed", error);
    PendingConsent pending;
    pending.redirectTo = m_context.redirectOrSite(req.get_param_value("redirect_to"));
    pending.challenge = challenge;
    pending.createdAt = m_context.now();
    // The random state is the only link between this redirect and the consent page that follows.
    const std::string state = addConsent(pending);
    reply::redirect(res, m_context.baseUrl() + "/_local/google-consent?state=" + state, 302);
}

void AuthApi::idTokenStart(const httplib::Request &req, httplib::Response &res)
{
    // No provider means Google. Only Google and Apple are accepted.
    std::string provider = req.get_param_value("provider");
    if (provider.empty())
        provider = "google";
    if (provider != "google" && provider != "apple")
        return reply::html(res, 400, "Unknown provider", "<h1>Unknown provider</h1><p>Start again from Solvane.</p>");
    PendingConsent pending;
    pending.redirectTo = m_context.redirectOrSite(req.get_param_value("redirect_to"));
    pending.createdAt = m_context.now();
    // A set idTokenProvider makes finishConsent return an id token for the id_token grant instead
    // of a session.
    pending.idTokenProvider = provider;
    reply::redirect(res, m_context.baseUrl() + "/_local/google-consent?state=" + addConsent(pending), 302);
}

std::string AuthApi::addConsent(const PendingConsent &pending)
{
    // The random value is made before taking the lock, so the lock only covers the map updates.
    const std::string state = crypto::randomAlnum(32);
    std::lock_guard lock(m_consentMutex);
    const std::int64_t t = m_context.now();
    // Pruning happens only here: states older than kConsentLifetime, nonces past their expiry, and
    // lapsed addresses wait until the next consent begins.
    std::erase_if(m_consents, [t](const auto &item) { return t - item.second.createdAt > kConsentLifetime; });
    std::erase_if(m_issuedNonces, [t](const auto &item) { return item.second < t; });
    // An address whose code and wrong codes have all lapsed is forgotten.
    for (auto it = m_consentAddresses.begin(); it != m_consentAddresses.end();) {
        // Called for its side effect of dropping wrong-code times older than the window, so the
        // test below sees only recent ones.
        consentLockedFor(it->second, t);
        // Worked: an address last mailed 700 seconds ago with no wrong codes in the window is
        // erased. One with a recent wrong code is kept, so its lock survives.
        if (t - it->second.lastMailAt > kConsentLifetime && it->second.wrongCodeTimes.empty())
            it = m_consentAddresses.erase(it);
        else
            ++it;
    }
    m_consents[state] = pending;
    return state;
}

// Callers hold m_consentMutex, since this changes address. Times are appended in order, so old
// ones can only sit at the front.
std::int64_t AuthApi::consentLockedFor(ConsentAddress &address, std::int64_t now) const
{
    auto &times = address.wrongCodeTimes;
    while (!times.empty() && now - times.front() >= kConsentCodeWindow)
        times.pop_front();
    if (times.size() < kMaxWrongConsentCodes)
        return 0;
    // The lock lasts until the fifth-newest wrong code leaves the window. Times 100, 200, 300,
    // 400, 500 at now 500 give 100 + 900 − 500 = 500 seconds; a sixth at 600 gives 200 + 900 − 600
    // = 500.
    return times[times.size() - kMaxWrongConsentCodes] + kConsentCodeWindow - now;
}

void AuthApi::consentPage(const httplib::Request &req, httplib::Response &res)
{
    const std::string state = req.get_param_value("state");
    std::string provider, email;
    {
        // Only the provider label and the chosen address are copied out under the lock. The HTML
        // is built after it is released.
        std::lock_guard lock(m_consentMutex);
        const auto it = m_consents.find(state);
        if (it == m_consents.end() || m_context.now() - it->second.createdAt > kConsentLifetime)
            return reply::html(res, 400, "Sign-in expired", "<h1>This sign-in has expired</h1><p>Start again from Solvane.</p>");
        // Only an id-token sign-in for Apple says Apple. authorize leaves the provider empty,
        // which shows as Google.
        provider = it->second.idTokenProvider == "apple" ? "Apple" : "Google";
        email = it->second.email;
    }
    // The error parameter only picks which message appears. Its value is never written into the
    // page.
    const std::string error = req.get_param_value("error");
    // The state is HTML-escaped into the hidden field, because it comes straight from the query
    // string.
    const std::string form = "<form method=\"post\" action=\"/_local/google-consent\">"
                             "<input type=\"hidden\" name=\"state\" value=\"" + reply::htmlEscape(state) + "\">";
    // No address chosen yet gives the address form ("allow"); afterwards the code form ("verify")
    // is shown. "deny" skips browser validation so an empty form can still cancel.
    if (email.empty()) {
        return reply::html(res, 200, "Sign in with " + provider,
                           "<h1>Sign in with " + provider + "</h1><p>Local stand-in for the provider: choose the address "
                           "to sign in with. A code is mailed to it to prove it is yours.</p>"
                           + (error.empty() ? std::string() : "<p style=\"color:#b00\">Enter a valid e-mail address.</p>")
                           + form + "<p><label>E-mail address <input type=\"email\" name=\"email\" autofocus></label></p>"
                           "<button name=\"action\" value=\"allow\">Continue</button>"
                           "<button name=\"action\" value=\"deny\" formnovalidate>Cancel</button></form>");
    }
    reply::html(res, 200, "Sign in with " + provider,
                "<h1>Sign in with " + provider + "</h1><p>A six-digit code was mailed to " + reply::htmlEscape(email)
                    + ". Enter it to continue.</p>"
                    + (error.empty() ? std::string() : "<p style=\"color:#b00\">That code is not right.</p>") + form
                    + "<p><label>Code <input type=\"text\" name=\"code\" inputmode=\"numeric\" "
                      "autocomplete=\"one-time-code\" maxlength=\"6\" autofocus></label></p>"
                      "<button name=\"action\" value=\"verify\">Continue</button>"
                      "<button name=\"action\" value=\"deny\" formnovalidate>Cancel</button></form>");
}

void AuthApi::consentSubmit(const httplib::Request &req, httplib::Response &res)
{
    // Form bodies that are not valid UTF-8 are refused before any state is looked up.
    const auto params = reply::formParams(req);
    if (!params)
        return reply::html(res, 400, "Invalid text", "<h1>The form holds text that is not valid UTF-8</h1>");
    const std::string state = reply::param(*params, "state");
    const std::string action = reply::param(*params, "action");
    auto expired = [&res] {
        reply::html(res, 400, "Sign-in expired", "<h1>This sign-in has expired</h1><p>Start again from Solvane.</p>");
    };
    // The wait is rounded up to whole minutes: 61 seconds show as 2 minutes, 60 as 1.
    auto tooManyWrongCodes = [&res](std::int64_t wait) {
        reply::html(res, 429, "Too many wrong codes",
                    "<h1>Too many wrong codes</h1><p>Too many wrong codes were entered for this address. Try again in "
                        + std::to_string((wait + 59) / 60) + " minutes, from Solvane.</p>");
    };
    // Only values copied out under the lock are used after it is released: pending for a finished
    // consent, mailTo and code for a mail.
    PendingConsent pending;
    std::string mailTo, code;
    {
        std::lock_guard lock(m_consentMutex);
        const std::int64_t t = m_context.now();
        const auto it = m_consents.find(state);
        if (it == m_consents.end() || t - it->second.createdAt > kConsentLifetime)
            return expired();
        PendingConsent &entry = it->second;
        // A form sent again for a step already passed or not yet reached is sent back to the page
        // for the current step, and nothing changes.
        if ((action == "allow" && !entry.email.empty()) || (action == "verify" && entry.email.empty())) {
            // A form sent again from a page the browser kept: the step in front.
            return reply::redirect(res, "/_local/google-consent?state=" + state);
        }
        if (action == "allow") {
            // The address first: a code goes to it, and only its holder goes on.
            const std::string email = lower(reply::param(*params, "email"));
            if (!validEmail(email))
                return reply::redirect(res, "/_local/google-consent?state=" + state + "&error=email");
            // The first use of an address creates its record, with lastMailAt 0 and no wrong
            // codes.
            ConsentAddress &address = m_consentAddresses[email];
            if (const auto wait = consentLockedFor(address, t); wait > 0)
                return tooManyWrongCodes(wait);
            // Worked: mailed at t = 1000, a new request at t = 1045 is told to wait 60 − 45 = 15
            // seconds. lastMailAt 0 means never mailed.
            if (address.lastMailAt > 0 && t - address.lastMailAt < kConsentMailSpacing) {
                const std::int64_t wait = kConsentMailSpacing - (t - address.lastMailAt);
                return reply::html(res, 429, "Code already sent",
                                   "<h1>A code was sent a moment ago</h1><p>A code was mailed to this address less than a "
                                   "minute ago. Use that one, or try again in "
                                       + std::to_string(wait) + " seconds.</p>");
            }
            // The newest code is the only one that works: the sign-in that
            // held the one before is void.
            if (!address.liveState.empty() && address.liveState != state)
                m_consents.erase(address.liveState);
            // Each address has one live state. A sign-in started in a second tab voids the first
            // tab's consent.
            address.liveState = state;
            address.lastMailAt = t;
            entry.email = email;
            // The code is kept in memory with the entry and mailed after the lock is released.
            entry.code = crypto::randomDigits(6);
            mailTo = email;
            code = entry.code;
        } else if (action == "verify") {
            ConsentAddress &address = m_consentAddresses[entry.email];
            if (const auto wait = consentLockedFor(address, t); wait > 0)
                return tooManyWrongCodes(wait);
            // A state that is no longer live for its address (replaced, or voided by a lock)
            // cannot be verified and is discarded.
            if (address.liveState != state) {
                m_consents.erase(it);
                return expired();
            }
            // The comparison runs in constant time against the six digits stored with this state.
            if (!crypto::constantTimeEquals(reply::param(*params, "code"), entry.code)) {
                // Six digits can be guessed: the address's wrong codes count,
                // whichever sign-in they came through, and the last one of
                // too many voids the code.
                address.wrongCodeTimes.push_back(t);
                // When this wrong code reaches the lock, the state is voided too, so a new sign-in
                // and a new mail are needed after the wait.
                if (const auto wait = consentLockedFor(address, t); wait > 0) {
                    address.liveState.clear();
                    m_consents.erase(it);
                    return tooManyWrongCodes(wait);
                }
                return reply::redirect(res, "/_local/google-consent?state=" + state + "&error=code");
            }
            // A right code clears the address's wrong codes and live state, and the entry is
            // copied before it is erased.
            address.liveState.clear();
            address.wrongCodeTimes.clear();
            pending = entry;
            m_consents.erase(it);
        } else {
            // Any other action, "deny" or none, cancels and frees the address's live state if this
            // sign-in held it.
            if (!entry.email.empty()) {
                ConsentAddress &address = m_consentAddresses[entry.email];
                if (address.liveState == state)
                    address.liveState.clear();
            }
            pending = entry;
            m_consents.erase(it);
        }
    }
    // Only the "allow" path sets mailTo. The mail goes out after the lock, and the browser returns
    // to the code form.
    if (!mailTo.empty()) {
        m_context.sendMail(mailTo, "Your sign-in code", code, {});
        std::fprintf(stderr, "mail to %s: \"Your sign-in code\" (read it with scripts/mailbox)\n",
                     reply::redactEmail(mailTo).c_str());
        return reply::redirect(res, "/_local/google-consent?state=" + state);
    }
    // A cancel redirects to the caller's target with access_denied in the query.
    if (action != "verify")
        return reply::redirect(res, reply::withQuery(pending.redirectTo, "error=access_denied&error_code=access_denied"
                                                                         "&error_description=The+user+denied+access"));
    finishConsent(res, pending);
}

void AuthApi::finishConsent(httplib::Response &res, const PendingConsent &pending)
{
    const std::string &email = pending.email;
    // Id-token sign-ins stop here with a signed token; no user is created until idTokenGrant
    // exchanges it.
    if (!pending.idTokenProvider.empty()) {
        // The provider's part of an id-token sign-in: a token for the address,
        // which the id_token grant then exchanges for a session.
        const std::string nonce = crypto::randomAlnum(32);
        // iat and exp bracket the token's life at kConsentLifetime, the same span as its nonce.
        const std::int64_t t = m_context.now();
        // sub is the first 24 hex digits of the address's SHA-256, so the same address always gets
        // the same subject.
        const nlohmann::json claims = {
            {"iss", idTokenIssuer()},
            {"aud", idTokenAudience(pending.idTokenProvider)},
            {"sub", crypto::hex(crypto::sha256(email)).substr(0, 24)},
            {"email", email},
            {"email_verified", true},
            {"nonce", nonce},
            {"iat", t},
            {"exp", t + kConsentLifetime},
        };
        {
            std::lock_guard lock(m_consentMutex);
            // The nonce is registered with its expiry, and idTokenGrant removes it on first use.
            m_issuedNonces[nonce] = t + kConsentLifetime;
        }
        // The token and the nonce go in the query string of the redirect target.
        return reply::redirect(res, reply::withQuery(pending.redirectTo, "id_token=" + Jwt::sign(claims, m_context.jwtSecret())
                                                                             + "&nonce=" + nonce));
    }
    // A redirect sign-in with Google links by address: a new user with provider "google", or
    // "google" added to an existing one's providers, which also confirms the address.
    auto user = m_context.userByEmail(email);
    if (!user) {
        user = m_context.createUser(email, {}, nlohmann::json::object(), true, "google");
    } else {
        auto providers = nlohmann::json::parse((*user)["providers"].get<std::string>(), nullptr, false);
        if (!providers.is_array())
            providers = nlohmann::json::array();
        if (std::find(providers.begin(), providers.end(), "google") == providers.end())
            providers.push_back("google");
        m_context.store().exec("UPDATE users SET providers = ?, email_confirmed_at = COALESCE(email_confirmed_at, ?) "
                               "WHERE id = ?",
                               {providers.dump(), m_context.now(), (*user)["id"].get<std::string>()});
    }
    // The fragment always carries type "signup", whether the user was created here or already
    // existed.
    reply::redirect(res, finishBrowserFlow((*user)["id"], pending.redirectTo, pending.challenge, "signup"));
}

} // namespace backend
