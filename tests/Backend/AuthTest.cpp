/*
 * Drives a locally run auth backend end to end over HTTP through the LocalBackend helper: sign-up
 * and mailed codes, password and PKCE grants, refresh rotation, a browser consent page for
 * provider and id-token sign-ins, re-authentication, address changes, sign-out scopes, guess
 * limits, clock-driven expiries and data kept across restarts. Each BackendAuth test gets a fresh
 * server started with a test clock, so an expiry is reached only through advanceClock. Small
 * helpers decode token claims, build PKCE challenges, post the consent form and read the newest
 * mailed code. The tests chain them so that a state, code or token from one reply feeds the next
 * request.
 */
#include "BackendTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <thread>

using namespace backendtest;

namespace {

// Returns the claims of a compact JWT by base64url-decoding the text between its first and second
// dots. The parse runs with exceptions off, so a payload that is not JSON gives a discarded value
// instead of throwing.
json claimsOf(const std::string &jwt)
{
    const auto first = jwt.find('.');
    const auto second = jwt.find('.', first + 1);
    const auto payload = QByteArray::fromBase64(QByteArray::fromStdString(jwt.substr(first + 1, second - first - 1)),
                                                QByteArray::Base64UrlEncoding);
    return json::parse(payload.toStdString(), nullptr, false);
}

// Builds the S256 PKCE challenge for a verifier: the SHA-256 digest of its bytes,
// base64url-encoded with the trailing '=' padding dropped. The server must recompute the same text
// from code_verifier at the pkce grant.
std::string challengeFor(const std::string &verifier)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(verifier), QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// Made only of PKCE's unreserved characters; at 49 characters it lies inside the 43 to 128 range a
// verifier must have. Tests that reach the pkce grant pair it with challengeFor(kVerifier).
const std::string kVerifier = "verifier-0123456789-abcdefghijklmnopqrstuvwxyz.~_";

QString location(const LocalBackend::Reply &reply)
{
    return QString::fromUtf8(reply.header("Location"));
}

// Headers for posting the consent page's form: a URL-encoded body and an empty apikey, as the
// browser-side requests elsewhere in these tests send.
const QList<QPair<QByteArray, QByteArray>> kConsentForm = {{"Content-Type", "application/x-www-form-urlencoded"},
                                                            {"apikey", ""}};
// Start of the id-token road for the google provider; it ends in '&' so that startConsentAt can
// append redirect_to straight after it.
const QString kIdTokenRoad = QStringLiteral("/_local/id-token?provider=google&");

// Opens a browser sign-in on one of the consent page's roads (a query that
// ends in "&") and gives the page's state.
QByteArray startConsentAt(const LocalBackend &backend, const QString &road)
{
    // The road gets the app callback as a percent-encoded redirect_to; the reply's Location leads
    // to the consent page, and its state query item is what is returned. Callers assert the result
    // is not empty before using it.
    const auto started = backend.send("GET", road + "redirect_to=" + QUrl::toPercentEncoding("io.solvane.app://auth-callback"),
                                      {}, {}, {{"apikey", ""}});
    return QUrlQuery(QUrl(QString::fromUtf8(started.header("Location")))).queryItemValue("state").toUtf8();
}

LocalBackend::Reply postConsentForm(const LocalBackend &backend, const QByteArray &state, const QByteArray &fields)
{
    // The state goes first and the caller's fields follow as already URL-encoded text, for example
    // "email=owner%40example.com&action=allow" or "code=123456&action=verify".
    return backend.send("POST", "/_local/google-consent", "state=" + state + "&" + fields, {}, kConsentForm);
}

QByteArray lastCodeFor(const LocalBackend &backend, const QString &address)
{
    // Mailbox entries run oldest first (the fifty-mail test checks this order), so the last entry
    // carries the newest code; an empty mailbox gives an empty QByteArray.
    const QJsonArray mails = backend.mailbox(address);
    return mails.isEmpty() ? QByteArray() : mails.last().toObject().value("code").toString().toUtf8();
}

QByteArray otherCodeThan(const QByteArray &code)
{
    // Gives a six-digit code that surely differs from the given one, so a guess built with it is
    // wrong whatever code the server drew.
    return code == "000000" ? "111111" : "000000";
}

class BackendAuth : public ::testing::Test {
protected:
    // Time on the server moves only when a test moves it.
    LocalBackend backend{{"--test-clock"}};
    // Asserting here stops the test before any request when the server did not start, and the
    // failure message carries the server's log.
    void SetUp() override { ASSERT_TRUE(backend.isRunning()) << backend.log().toStdString(); }
};

} // namespace

TEST_F(BackendAuth, SignUpMailboxCodeVerifySession)
{
    // The address is sent in mixed case; the reply shows it stored lower-cased, and every later
    // request uses the lower-case form.
    const auto signUp = post(backend, "/auth/v1/signup", {{"email", "Road@Example.com"}, {"password", "secret-123"}});
    ASSERT_EQ(signUp.status, 200);
    const auto user = body(signUp);
    // Until the address is confirmed, a sign-up returns only the user and no session.
    EXPECT_FALSE(user.contains("access_token"));
    EXPECT_TRUE(user.contains("confirmation_sent_at"));
    EXPECT_FALSE(user.contains("email_confirmed_at"));
    EXPECT_EQ(user["email"], "road@example.com");

    // A correct password is still refused while the address is unconfirmed, with its own error
    // code rather than invalid_credentials.
    const auto unconfirmed = post(backend, "/auth/v1/token?grant_type=password",
                                  {{"email", "road@example.com"}, {"password", "secret-123"}});
    EXPECT_EQ(unconfirmed.status, 400);
    EXPECT_EQ(errorCode(unconfirmed), "email_not_confirmed");

    const auto mails = backend.mailbox("road@example.com");
    ASSERT_EQ(mails.size(), 1);
    // The one mail carries a six-digit code and a link to the verify endpoint; this test confirms
    // with the code, the link is tested further on.
    const std::string code = mails[0].toObject().value("code").toString().toStdString();
    EXPECT_EQ(code.size(), 6u);
    EXPECT_TRUE(mails[0].toObject().value("link").toString().contains("/auth/v1/verify?token="));

    // A wrong code draws otp_expired, the same code a spent code gets below and an expired one
    // gets in the clock test, so the reply does not say which case it was.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const auto refused = post(backend, "/auth/v1/verify", {{"type", "email"}, {"email", "road@example.com"}, {"token", wrong}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorCode(refused), "otp_expired");

    const auto verified = post(backend, "/auth/v1/verify", {{"type", "email"}, {"email", "road@example.com"}, {"token", code}});
    ASSERT_EQ(verified.status, 200);
    const auto session = body(verified);
    EXPECT_EQ(session["token_type"], "bearer");
    // The session lasts 3600 seconds, and the claims must agree: exp minus iat is 3600, and
    // expires_at equals exp.
    EXPECT_EQ(session["expires_in"], 3600);
    EXPECT_TRUE(session["user"].contains("email_confirmed_at"));
    const auto claims = claimsOf(session["access_token"]);
    // sub is the user's id, and aud and role are both "authenticated"; session_id must be present
    // as a string, since refresh rotation keeps it.
    EXPECT_EQ(claims["sub"], session["user"]["id"]);
    EXPECT_EQ(claims["email"], "road@example.com");
    EXPECT_EQ(claims["aud"], "authenticated");
    EXPECT_EQ(claims["role"], "authenticated");
    EXPECT_TRUE(claims["session_id"].is_string());
    EXPECT_EQ(claims["exp"].get<long long>() - claims["iat"].get<long long>(), 3600);
    EXPECT_EQ(session["expires_at"], claims["exp"]);

    // Reusing the code that just confirmed the address is refused: each code is spent on its first
    // success.
    const auto again = post(backend, "/auth/v1/verify", {{"type", "email"}, {"email", "road@example.com"}, {"token", code}});
    EXPECT_EQ(errorCode(again), "otp_expired") << "a code works once";

    EXPECT_EQ(post(backend, "/auth/v1/token?grant_type=password", {{"email", "road@example.com"}, {"password", "secret-123"}})
                  .status,
              200);
    // A wrong password for a known address and any password for an unknown one must both answer
    // 400 invalid_credentials, so the reply does not reveal which addresses exist.
    for (const auto &[email, password] : std::vector<std::pair<std::string, std::string>>{
             {"road@example.com", "wrong-password"}, {"nobody@example.com", "secret-123"}}) {
        const auto reply = post(backend, "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
        EXPECT_EQ(reply.status, 400) << email;
        EXPECT_EQ(errorCode(reply), "invalid_credentials") << email;
    }
}

TEST_F(BackendAuth, SignUpRefusalsAndRepeatedAddresses)
{
    // One malformed sign-up body together with the status and error code it must draw.
    struct Case {
        std::string body;
        int status;
        std::string code;
    };
    // Bodies are raw text so that broken JSON can be sent. The cases are a non-address, a
    // five-character password, a missing password, an unsupported code_challenge_method and JSON
    // cut off mid-object; the address, method and JSON cases give 400, the password cases 422.
    const std::vector<Case> cases = {
        {R"({"email":"not-an-address","password":"secret-123"})", 400, "validation_failed"},
        {R"({"email":"short@example.com","password":"12345"})", 422, "weak_password"},
        {R"({"email":"nopass@example.com"})", 422, "validation_failed"},
        {R"({"email":"x@example.com","password":"secret-123","code_challenge":"abc","code_challenge_method":"md5"})", 400,
         "validation_failed"},
        {R"({"email": "broken@example.com",)", 400, "bad_json"},
    };
    for (const auto &c : cases) {
        // Sent through send with kVersioned so that errorCode reads the versioned error code of
        // each reply.
        const auto reply = backend.send("POST", "/auth/v1/signup", QByteArray::fromStdString(c.body), {}, kVersioned);
        EXPECT_EQ(reply.status, c.status) << c.body;
        EXPECT_EQ(errorCode(reply), c.code) << c.body;
    }
    // A five-character password fails on length alone, and the reply names that one reason in
    // weak_password.reasons.
    const auto weak = post(backend, "/auth/v1/signup", {{"email", "short@example.com"}, {"password", "12345"}});
    EXPECT_EQ(body(weak)["weak_password"]["reasons"], json::array({"length"}));

    // A confirmed address: a look-alike user without identities, and no mail.
    const auto user = backend.createConfirmedUser("taken@example.com");
    ASSERT_TRUE(user);
    // Signing up again on a confirmed address with another password still answers 200, so the
    // reply does not tell that the address is taken.
    const auto repeat = post(backend, "/auth/v1/signup", {{"email", "taken@example.com"}, {"password", "other-secret"}});
    EXPECT_EQ(repeat.status, 200);
    EXPECT_TRUE(body(repeat)["identities"].empty());
    // The returned id differs from the real user's and identities is empty: the reply looks like a
    // new user without showing the account.
    EXPECT_NE(body(repeat)["id"], user->id.toStdString());
    // The mailbox still holds the one mail it had; the repeated sign-up mails nothing.
    EXPECT_EQ(backend.mailbox("taken@example.com").size(), 1);
    EXPECT_EQ(post(backend, "/auth/v1/token?grant_type=password", {{"email", "taken@example.com"}, {"password", "other-secret"}})
                  .status,
              400)
        << "the repeated sign-up must not change the password";

    // An unconfirmed address: mail is spaced by a minute.
    ASSERT_EQ(post(backend, "/auth/v1/signup", {{"email", "wait@example.com"}, {"password", "secret-123"}}).status, 200);
    // Within the minute after the first sign-up mail, both a second sign-up and a resend for the
    // same address hit the mail spacing and get 429 over_email_send_rate_limit.
    for (const auto &[path, payload] : std::vector<std::pair<QString, json>>{
             {"/auth/v1/signup", {{"email", "wait@example.com"}, {"password", "secret-123"}}},
             {"/auth/v1/resend", {{"type", "signup"}, {"email", "wait@example.com"}}}}) {
        const auto reply = post(backend, path, payload);
        EXPECT_EQ(reply.status, 429) << path.toStdString();
        EXPECT_EQ(errorCode(reply), "over_email_send_rate_limit") << path.toStdString();
    }
    // Neither refused request mailed anything: the address still has only its first mail.
    EXPECT_EQ(backend.mailbox("wait@example.com").size(), 1);

    // Unknown addresses are not revealed.
    for (const QString path : {"/auth/v1/resend", "/auth/v1/recover"}) {
        // For an unknown address both endpoints answer 200 with an empty object and mail nothing,
        // so they cannot be used to probe for accounts.
        const auto reply = post(backend, path, {{"type", "signup"}, {"email", "ghost@example.com"}});
        EXPECT_EQ(reply.status, 200) << path.toStdString();
        EXPECT_EQ(body(reply), json::object());
    }
    EXPECT_TRUE(backend.mailbox("ghost@example.com").isEmpty());
}

TEST_F(BackendAuth, ErrorShapesAndKeys)
{
    const json credentials = {{"email", "nobody@example.com"}, {"password", "whatever-1"}};
    // The default post draws the versioned shape with code and message; the call with two extra
    // empty arguments is expected to draw the legacy shape, whose numeric code repeats the status
    // and whose error_code and msg carry the text.
    const auto versioned = body(post(backend, "/auth/v1/token?grant_type=password", credentials));
    EXPECT_EQ(versioned, json({{"code", "invalid_credentials"}, {"message", "Invalid login credentials"}}));
    const auto legacy = body(post(backend, "/auth/v1/token?grant_type=password", credentials, {}, {}));
    EXPECT_EQ(legacy, json({{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}}));
    // Every reply of the auth server names its API version, as the hosted
    // one does; clients read the versioned error code only with it.
    const auto signedUp = post(backend, "/auth/v1/signup", {{"email", "version@example.com"}, {"password", "secret-123"}});
    const auto unconfirmed = post(backend, "/auth/v1/token?grant_type=password",
                                  {{"email", "version@example.com"}, {"password", "secret-123"}});
    // Four kinds of reply are gathered: a sign-up success, a refused sign-in, a keyless settings
    // read and a logout with a malformed bearer.
    const auto settings = backend.send("GET", "/auth/v1/settings", {}, {}, {{"apikey", ""}});
    const auto noSession = backend.send("POST", "/auth/v1/logout", {}, "not-a-jwt", kVersioned);
    // Pointers to the replies are iterated so the list does not copy each Reply; every reply,
    // success or error, must carry the API version header with the same value.
    for (const auto *reply : {&signedUp, &unconfirmed, &settings, &noSession})
        EXPECT_EQ(reply->header("X-Supabase-Api-Version"), "2024-01-01") << reply->body.toStdString();
    EXPECT_EQ(errorCode(unconfirmed), "email_not_confirmed");

    // The REST and function endpoints check the key before anything else: an empty apikey gives
    // 401 "No API key found in request", a key of the right prefix but wrong value gives 401
    // "Invalid API key".
    const auto noKey = backend.send("GET", "/rest/v1/profiles", {}, {}, {{"apikey", ""}});
    EXPECT_EQ(noKey.status, 401);
    EXPECT_EQ(body(noKey)["message"], "No API key found in request");
    const auto badKey = backend.send("POST", "/functions/v1/ai-proxy", "{}", {}, {{"apikey", "sb_publishable_wrong"}});
    EXPECT_EQ(badKey.status, 401);
    EXPECT_EQ(body(badKey)["message"], "Invalid API key");

    // Bearer failures of the user endpoint.
    const auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    // The access token is copied so one character can be changed while the user's own token stays
    // intact.
    std::string forged = user->accessToken.toStdString();
    // A character inside the signature (the last one may carry only padding bits).
    char &flipped = forged[forged.size() - 5];
    flipped = flipped == 'A' ? 'B' : 'A';
    // No bearer gives 401 no_authorization, while a malformed token and a token with a broken
    // signature both give 403 bad_jwt.
    const std::vector<std::tuple<QString, int, std::string>> bearers = {
        {QString(), 401, "no_authorization"},
        {"not-a-jwt", 403, "bad_jwt"},
        {QString::fromStdString(forged), 403, "bad_jwt"},
    };
    for (const auto &[bearer, status, code] : bearers) {
        const auto reply = backend.send("GET", "/auth/v1/user", {}, bearer, kVersioned);
        EXPECT_EQ(reply.status, status) << bearer.toStdString();
        EXPECT_EQ(errorCode(reply), code) << bearer.toStdString();
    }
}

TEST_F(BackendAuth, RefreshTokensRotateAndReuseEndsTheSession)
{
    const auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    // Posts the refresh grant with the given refresh token; the reply carries a new token pair on
    // success.
    auto refresh = [&](const std::string &token) {
        return post(backend, "/auth/v1/token?grant_type=refresh_token", {{"refresh_token", token}});
    };
    const std::string original = user->refreshToken.toStdString();
    const auto first = refresh(original);
    ASSERT_EQ(first.status, 200);
    const auto rotated = body(first);
    // Each refresh rotates: the new refresh token differs from the one handed in, while session_id
    // in the access token stays that of the original sign-in.
    EXPECT_NE(rotated["refresh_token"], original);
    EXPECT_EQ(claimsOf(rotated["access_token"])["session_id"], claimsOf(user->accessToken.toStdString())["session_id"]);
    // A second rotation from the first rotated token; its refresh token is the session's current
    // one when the race below runs.
    const auto second = body(refresh(rotated["refresh_token"]));
    ASSERT_TRUE(second.contains("refresh_token"));

    // Two refreshes racing: the old token, back within the reuse interval,
    // gives the session's current token (two rotations on) and ends nothing.
    const auto raced = refresh(original);
    ASSERT_EQ(raced.status, 200) << raced.body.toStdString();
    // The raced reply hands back the token of the second rotation rather than minting a third, and
    // its access token works.
    EXPECT_EQ(body(raced)["refresh_token"], second["refresh_token"]);
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, QString::fromStdString(body(raced)["access_token"])).status, 200);

    // Later the same reuse looks like theft: the session ends.
    ASSERT_TRUE(backend.advanceClock(std::chrono::seconds(11)));
    // Eleven seconds later the same original token counts as reuse: it draws
    // refresh_token_already_used and the whole session ends.
    const auto reused = refresh(original);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(errorCode(reused), "refresh_token_already_used");
    // Ending the session voids every token it issued: the newest refresh token is refused with 400
    // and its access token with 403.
    EXPECT_EQ(refresh(second["refresh_token"]).status, 400) << "the newest token went with the session";
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, QString::fromStdString(second["access_token"]), kVersioned).status, 403);

    // A token that was never issued gets refresh_token_not_found, a code distinct from reuse.
    const auto unknown = refresh("no-such-token");
    EXPECT_EQ(errorCode(unknown), "refresh_token_not_found");
}

TEST_F(BackendAuth, GoogleSignInThroughConsentPageAndPkce)
{
    const std::string challenge = challengeFor(kVerifier);
    // Asks for a provider sign-in with the app callback and the S256 challenge; the method is sent
    // in lower case as s256.
    const QString authorizePath = "/auth/v1/authorize?provider=google&redirect_to="
        + QUrl::toPercentEncoding("io.solvane.app://auth-callback") + "&code_challenge="
        + QString::fromStdString(challenge) + "&code_challenge_method=s256";
    // The browser carries no key.
    const auto authorize = backend.send("GET", authorizePath, {}, {}, {{"apikey", ""}});
    ASSERT_EQ(authorize.status, 302);
    // The authorize reply redirects to the local consent page, whose state ties the later form
    // post and callback to this sign-in.
    const QUrl consent(location(authorize));
    EXPECT_EQ(consent.path(), "/_local/google-consent");
    const QString state = QUrlQuery(consent).queryItemValue("state");
    const auto page = backend.send("GET", consent.path() + "?" + consent.query());
    EXPECT_EQ(page.status, 200);
    // On first display the consent page asks for an address through an email input.
    EXPECT_TRUE(page.body.contains("type=\"email\""));

    // Consent is expected to answer 303 with a Location on the app callback whose code query item
    // is the PKCE auth code.
    const auto submitted = backend.consent(state, "g@example.com");
    ASSERT_EQ(submitted.status, 303);
    const QUrl callback(location(submitted));
    EXPECT_EQ(callback.scheme(), "io.solvane.app");
    EXPECT_EQ(callback.host(), "auth-callback");
    const std::string code = QUrlQuery(callback).queryItemValue("code").toStdString();
    ASSERT_FALSE(code.empty());

    // A verifier one character longer than the one behind the challenge is refused with
    // bad_code_verifier, and the code is not spent, since the right verifier then succeeds.
    const auto wrongVerifier = post(backend, "/auth/v1/token?grant_type=pkce",
                                    {{"auth_code", code}, {"code_verifier", kVerifier + "x"}});
    EXPECT_EQ(wrongVerifier.status, 400);
    EXPECT_EQ(errorCode(wrongVerifier), "bad_code_verifier");
    const auto exchanged = post(backend, "/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", kVerifier}});
    ASSERT_EQ(exchanged.status, 200);
    EXPECT_EQ(body(exchanged)["user"]["email"], "g@example.com");
    // The session belongs to the consented address, and app_metadata names the provider the
    // sign-in came through.
    EXPECT_EQ(body(exchanged)["user"]["app_metadata"]["provider"], "google");
    // An auth code is exchanged once; the second exchange finds no flow state and gets 404.
    const auto second = post(backend, "/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", kVerifier}});
    EXPECT_EQ(second.status, 404);
    EXPECT_EQ(errorCode(second), "flow_state_not_found");

    // A redirect outside the allowed ones falls back to the site page; the
    // consent page's cancel comes back with an error.
    const auto elsewhere = backend.send("GET", "/auth/v1/authorize?provider=google&redirect_to=https%3A%2F%2Fevil.example%2F");
    // The state of this second sign-in is read from the redirect to the consent page, as for the
    // first.
    const QString state2 = QUrlQuery(QUrl(location(elsewhere))).queryItemValue("state");
    const auto denied = backend.send("POST", "/_local/google-consent", "state=" + state2.toUtf8() + "&action=deny", {},
                                     {{"Content-Type", "application/x-www-form-urlencoded"}});
    // Denying consent redirects to the backend's own site URL with error=access_denied, since the
    // requested redirect was not an allowed one.
    EXPECT_TRUE(location(denied).startsWith(backend.url() + "/?error=access_denied")) << location(denied).toStdString();
    // A provider the server does not offer is refused at authorize with 400.
    EXPECT_EQ(backend.send("GET", "/auth/v1/authorize?provider=github").status, 400);
}

TEST_F(BackendAuth, ConsentPageSignsInOnlyWhoeverHoldsTheAddress)
{
    // An existing password user; somebody else types the address on the page.
    const auto owner = backend.createConfirmedUser("owner@example.com", "owner-secret");
    ASSERT_TRUE(owner);
    // Mail count before the loop, so the test can tell exactly how many codes its two sign-ins
    // sent.
    const auto mailsBefore = backend.mailbox("owner@example.com").size();
    // The provider road with a PKCE challenge, ending in '&' so startConsentAt can append
    // redirect_to.
    const QString googleRoad = "/auth/v1/authorize?provider=google&code_challenge="
        + QString::fromStdString(challengeFor(kVerifier)) + "&code_challenge_method=s256&";

    // The same checks run on both roads; SCOPED_TRACE puts the road in any failure message.
    for (const QString &road : {googleRoad, kIdTokenRoad}) {
        SCOPED_TRACE(road.toStdString());
        const QByteArray state = startConsentAt(backend, road);
        ASSERT_FALSE(state.isEmpty());
        // The address alone gives nothing but a code in its owner's mailbox.
        const auto chosen = postConsentForm(backend, state, "email=owner%40example.com&action=allow");
        // Allowing an existing address does not reach the callback: it redirects back to the
        // consent page with the same state.
        ASSERT_EQ(chosen.status, 303);
        EXPECT_TRUE(location(chosen).startsWith("/_local/google-consent?state=")) << location(chosen).toStdString();
        const auto page = backend.send("GET", "/_local/google-consent?state=" + state, {}, {}, {{"apikey", ""}});
        // The page now asks for a code through a field named code and no longer offers the email
        // input.
        EXPECT_TRUE(page.body.contains("name=\"code\"")) << page.body.toStdString();
        EXPECT_FALSE(page.body.contains("type=\"email\""));
        // The owner's newest mail holds the six-digit code this sign-in sent.
        const QByteArray code = lastCodeFor(backend, "owner@example.com");
        EXPECT_EQ(code.size(), 6);
        // Choosing another address now does not send another code.
        EXPECT_EQ(postConsentForm(backend, state, "email=intruder%40example.com&action=allow").status, 303);
        EXPECT_TRUE(backend.mailbox("intruder@example.com").isEmpty());

        // Four wrong codes are answered on the page; the fifth voids the
        // sign-in, and the right code comes too late.
        for (int i = 0; i < 4; ++i) {
            // Each wrong code redirects back to the page with error=code in the Location, so the
            // page shows the failure.
            const auto guess = postConsentForm(backend, state, "code=" + otherCodeThan(code) + "&action=verify");
            EXPECT_EQ(guess.status, 303);
            EXPECT_TRUE(location(guess).contains("error=code")) << location(guess).toStdString();
        }
        // The fifth wrong code is answered with 429 instead of a redirect.
        EXPECT_EQ(postConsentForm(backend, state, "code=" + otherCodeThan(code) + "&action=verify").status, 429);
        const auto late = postConsentForm(backend, state, "code=" + code + "&action=verify");
        // After that even the right code gets 400 with no Location: this sign-in is void.
        EXPECT_EQ(late.status, 400);
        EXPECT_TRUE(late.header("Location").isEmpty());
        // The address waits out its wrong codes before it is tried again.
        ASSERT_TRUE(backend.advanceClock(std::chrono::minutes(15)));
    }
    // Each of the two roads mailed the owner exactly one code, despite the other address and the
    // wrong guesses.
    EXPECT_EQ(backend.mailbox("owner@example.com").size(), mailsBefore + 2);

    // Whoever reads the mailbox goes on: the callback carries the sign-in.
    const QByteArray state = startConsentAt(backend, googleRoad);
    const auto done = backend.consent(QString::fromUtf8(state), "owner@example.com");
    ASSERT_EQ(done.status, 303);
    const std::string authCode = QUrlQuery(QUrl(location(done))).queryItemValue("code").toStdString();
    const auto session = post(backend, "/auth/v1/token?grant_type=pkce", {{"auth_code", authCode}, {"code_verifier", kVerifier}});
    ASSERT_EQ(session.status, 200);
    // The session's user is the existing password user, not a new account for the same address.
    EXPECT_EQ(body(session)["user"]["id"], owner->id.toStdString());
}

// Opening new sign-ins for one address gives no new guesses: codes, wrong
// codes and the wait are the address's, whichever sign-in names it.
TEST_F(BackendAuth, ConsentCodesAreLimitedPerAddressWhicheverSignInAsks)
{
    using std::chrono::seconds;
    const QString address = "held@example.com";
    ASSERT_TRUE(backend.createConfirmedUser(address, "owner-secret"));
    // Mail count at the start, so later counts measure only mails this test causes.
    const int mailsAtStart = backend.mailbox(address).size();
    // Allows the given, already percent-encoded address on a consent state; the default is the
    // held address.
    auto allow = [&](const QByteArray &state, const QByteArray &email = "held%40example.com") {
        return postConsentForm(backend, state, "email=" + email + "&action=allow");
    };
    // Submits a code on a consent state with the verify action.
    auto verify = [&](const QByteArray &state, const QByteArray &code) {
        return postConsentForm(backend, state, "code=" + code + "&action=verify");
    };

    // One code a minute for the address; a newer code voids the one before.
    const QByteArray first = startConsentAt(backend, kIdTokenRoad);
    // The first sign-in mails a code to the held address.
    ASSERT_EQ(allow(first).status, 303);
    const QByteArray firstCode = lastCodeFor(backend, address);
    const QByteArray second = startConsentAt(backend, kIdTokenRoad);
    // A second sign-in asking within the same minute gets 429, and nothing more is mailed.
    EXPECT_EQ(allow(second).status, 429);
    EXPECT_EQ(backend.mailbox(address).size(), mailsAtStart + 1);
    ASSERT_TRUE(backend.advanceClock(seconds(60)));
    // Sixty seconds later the second sign-in can get a code, and the mailbox grows to two new
    // mails.
    ASSERT_EQ(allow(second).status, 303);
    EXPECT_EQ(backend.mailbox(address).size(), mailsAtStart + 2);
    const QByteArray secondCode = lastCodeFor(backend, address);
    // The first code no longer works on its own sign-in: the newer code replaced it.
    EXPECT_EQ(verify(first, firstCode).status, 400) << "the first code is void";

    // Wrong codes count for the address across sign-ins: three on one, two
    // on the next, and the address is closed to every consent try.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(verify(second, otherCodeThan(secondCode)).status, 303);
    ASSERT_TRUE(backend.advanceClock(seconds(60)));
    // A third sign-in through authorize without PKCE or redirect_to; it still gets a code after
    // the mail spacing.
    const QByteArray third = startConsentAt(backend, "/auth/v1/authorize?provider=google&");
    ASSERT_EQ(allow(third).status, 303);
    const QByteArray thirdCode = lastCodeFor(backend, address);
    // The fourth wrong code overall is answered, the fifth gets 429, because the three wrong codes
    // on the second sign-in counted too.
    EXPECT_EQ(verify(third, otherCodeThan(thirdCode)).status, 303);
    EXPECT_EQ(verify(third, otherCodeThan(thirdCode)).status, 429);
    // With the address closed, the right code of the third sign-in does not lead on.
    EXPECT_NE(verify(third, thirdCode).status, 303) << "the right code comes too late";
    // Mail count at closing, compared later to show that nothing was mailed while the address was
    // closed.
    const int mailsWhenLocked = backend.mailbox(address).size();
    const QByteArray fourth = startConsentAt(backend, kIdTokenRoad);
    ASSERT_TRUE(backend.advanceClock(seconds(60)));
    // Even past the mail spacing, a fourth sign-in cannot get a code while the address is closed.
    EXPECT_EQ(allow(fourth).status, 429);
    // Another address is not touched.
    const QByteArray elsewhere = startConsentAt(backend, kIdTokenRoad);
    // A different address is open: it gets a code, and that code signs in.
    EXPECT_EQ(allow(elsewhere, "bystander%40example.com").status, 303);
    EXPECT_EQ(verify(elsewhere, lastCodeFor(backend, "bystander@example.com")).status, 303);

    // Fifteen minutes after the first of the five wrong codes (one minute
    // in), the address is open again.
    ASSERT_TRUE(backend.advanceClock(seconds(900 - 60 - 60 - 1)));
    const QByteArray last = startConsentAt(backend, kIdTokenRoad);
    // At 899 s the address is still closed and a new sign-in cannot get a code.
    EXPECT_EQ(allow(last).status, 429);
    EXPECT_EQ(backend.mailbox(address).size(), mailsWhenLocked) << "nothing mailed while closed";
    // One more second makes the full 900 s; the address opens and the whole sign-in goes through.
    ASSERT_TRUE(backend.advanceClock(seconds(1)));
    ASSERT_EQ(allow(last).status, 303);
    const auto signedIn = verify(last, lastCodeFor(backend, address));
    ASSERT_EQ(signedIn.status, 303);
    // A sign-in from the id-token road ends on a callback carrying an id token rather than an auth
    // code.
    EXPECT_TRUE(location(signedIn).contains("id_token=")) << location(signedIn).toStdString();
}

// The mailbox keeps the newest mails of an address, not every mail ever sent.
TEST_F(BackendAuth, MailboxKeepsTheLastFiftyMailsOfAnAddress)
{
    const QString address = "busy@example.com";
    QList<QByteArray> codes;
    // Fifty-five mails, each after a 60-second step so the one-mail-a-minute spacing never refuses
    // one; the codes are kept in sending order.
    for (int i = 0; i < 55; ++i) {
        ASSERT_TRUE(backend.advanceClock(std::chrono::seconds(60)));
        const QByteArray state = startConsentAt(backend, kIdTokenRoad);
        ASSERT_EQ(postConsentForm(backend, state, "email=busy%40example.com&action=allow").status, 303) << i;
        codes.push_back(lastCodeFor(backend, address));
    }
    const QJsonArray mails = backend.mailbox(address);
    ASSERT_EQ(mails.size(), 50);
    // The oldest five were dropped, so the kept mail at index i carries the code sent as number i
    // + 5.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(mails[i].toObject().value("code").toString().toUtf8(), codes[i + 5]) << i;
}

TEST_F(BackendAuth, EmailedLinkRedirectsWithPkceCode)
{
    // A sign-up with a redirect and a PKCE challenge; its mailed link should end on the app
    // callback with an auth code.
    const auto signUp = post(backend, "/auth/v1/signup?redirect_to=" + QUrl::toPercentEncoding("io.solvane.app://auth-callback"),
                             {{"email", "link@example.com"},
                              {"password", "secret-123"},
                              {"code_challenge", challengeFor(kVerifier)},
                              {"code_challenge_method", "s256"}});
    ASSERT_EQ(signUp.status, 200);
    const QUrl link(backend.mailbox("link@example.com")[0].toObject().value("link").toString());
    // The link's query is resent fully encoded so its percent-encoded redirect_to reaches the
    // server as it was mailed.
    const auto opened = backend.send("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {{"apikey", ""}});
    // Opening the link confirms the address and answers 303 to the app callback.
    ASSERT_EQ(opened.status, 303);
    const QUrl callback(location(opened));
    EXPECT_EQ(callback.scheme(), "io.solvane.app");
    const std::string code = QUrlQuery(callback).queryItemValue("code").toStdString();
    // The code from the link exchanges with the verifier for a session, just as a provider
    // sign-in's code does.
    EXPECT_EQ(post(backend, "/auth/v1/token?grant_type=pkce", {{"auth_code", code}, {"code_verifier", kVerifier}}).status, 200);

    // Reopening the spent link still redirects, with error_code otp_expired and a description in
    // the query instead of a code.
    const auto reopened = backend.send("GET", link.path() + "?" + link.query(QUrl::FullyEncoded));
    const QUrlQuery failure(QUrl(location(reopened)));
    EXPECT_EQ(failure.queryItemValue("error_code"), "otp_expired");
    EXPECT_FALSE(failure.queryItemValue("error_description").isEmpty());
}

TEST_F(BackendAuth, PasswordChangeRecoveryAndMetadata)
{
    const auto user = backend.createConfirmedUser("change@example.com", "first-secret");
    ASSERT_TRUE(user);
    // Refusals for a password change: the current password again gives same_password, a
    // three-character one weak_password, both 422.
    const std::vector<std::tuple<json, int, std::string>> refusals = {
        {{{"password", "first-secret"}}, 422, "same_password"},
        {{{"password", "123"}}, 422, "weak_password"},
    };
    for (const auto &[payload, status, code] : refusals) {
        // The session is fresh from createConfirmedUser, so the change needs no nonce here.
        const auto reply = backend.send("PUT", "/auth/v1/user", QByteArray::fromStdString(payload.dump()), user->accessToken, kVersioned);
        EXPECT_EQ(reply.status, status) << payload.dump();
        EXPECT_EQ(errorCode(reply), code) << payload.dump();
    }
    // A password and user metadata change together in one request.
    const auto changed = backend.send("PUT", "/auth/v1/user",
                                      R"({"password":"second-secret","data":{"full_name":"Ada Lovelace"}})",
                                      user->accessToken, kVersioned);
    ASSERT_EQ(changed.status, 200);
    EXPECT_EQ(body(changed)["user_metadata"]["full_name"], "Ada Lovelace");
    // After the change only the new password signs in.
    EXPECT_FALSE(backend.signIn("change@example.com", "first-secret"));
    EXPECT_TRUE(backend.signIn("change@example.com", "second-secret"));

    // Recovery with a redirect answers 200 and mails a reset message.
    ASSERT_EQ(post(backend, "/auth/v1/recover?redirect_to=" + QUrl::toPercentEncoding("io.solvane.app://auth-callback"),
                   {{"email", "change@example.com"}})
                  .status,
              200);
    const auto mail = backend.mailbox("change@example.com").last().toObject();
    EXPECT_EQ(mail.value("subject").toString(), "Reset Your Password");
    // The mailed link carries the redirect percent-encoded in its own query.
    EXPECT_TRUE(mail.value("link").toString().contains("redirect_to=io.solvane.app%3A%2F%2Fauth-callback"));
    // The mailed code verifies with type recovery and answers 200.
    const json verify = {{"type", "recovery"}, {"email", "change@example.com"}, {"token", mail.value("code").toString().toStdString()}};
    const auto recovered = post(backend, "/auth/v1/verify", verify);
    EXPECT_EQ(recovered.status, 200);
}

// A stolen access token cannot move the account to another address: the
// change needs the proof a password change needs, then a code from the
// current address and one from the new one.
TEST_F(BackendAuth, AddressChangeNeedsProofAndACodeFromEachAddress)
{
    using std::chrono::seconds;
    const auto owner = backend.createConfirmedUser("before@example.com", "owner-secret");
    ASSERT_TRUE(owner);
    // Sends a user update with the given bearer, in the versioned form so errorCode applies.
    auto put = [&](const QString &token, const json &payload) {
        return backend.send("PUT", "/auth/v1/user", QByteArray::fromStdString(payload.dump()), token, kVersioned);
    };
    // Reads the account's current address through the user endpoint.
    auto emailOf = [&](const QString &token) { return body(backend.send("GET", "/auth/v1/user", {}, token))["email"]; };
    // Verifies an email_change code for a given address.
    auto confirm = [&](const std::string &address, const QByteArray &code) {
        return post(backend, "/auth/v1/verify", {{"type", "email_change"}, {"email", address}, {"token", code.toStdString()}});
    };

    // The session is no longer fresh: neither nothing nor a guessed code will do.
    ASSERT_TRUE(backend.advanceClock(seconds(601)));
    // Without a nonce the stale session gets reauthentication_needed; a nonce that was never
    // mailed gets reauthentication_not_valid.
    const auto unproven = put(owner->accessToken, {{"email", "thief@example.com"}});
    EXPECT_EQ(unproven.status, 400);
    EXPECT_EQ(errorCode(unproven), "reauthentication_needed");
    const auto guessed = put(owner->accessToken, {{"email", "thief@example.com"}, {"nonce", "123456"}});
    EXPECT_EQ(guessed.status, 400);
    EXPECT_EQ(errorCode(guessed), "reauthentication_not_valid");
    // Neither refusal mailed the target address or left a pending new_email on the user.
    EXPECT_TRUE(backend.mailbox("thief@example.com").isEmpty());
    EXPECT_FALSE(body(backend.send("GET", "/auth/v1/user", {}, owner->accessToken)).contains("new_email"));

    // With the mailed reauthentication code the change starts, and each
    // address gets a code of its own.
    const int mailsBefore = backend.mailbox("before@example.com").size();
    // Asking for reauthentication mails a code to the current address; that code is the nonce of
    // the change.
    ASSERT_EQ(backend.send("GET", "/auth/v1/reauthenticate", {}, owner->accessToken).status, 200);
    const auto started = put(owner->accessToken, {{"email", "after@example.com"},
                                                  {"nonce", lastCodeFor(backend, "before@example.com").toStdString()}});
    ASSERT_EQ(started.status, 200) << started.body.toStdString();
    // The change is only pending: email is unchanged and new_email shows the target.
    EXPECT_EQ(body(started)["email"], "before@example.com");
    EXPECT_EQ(body(started)["new_email"], "after@example.com");
    const QJsonArray toCurrent = backend.mailbox("before@example.com");
    const QJsonArray toNew = backend.mailbox("after@example.com");
    // The current address got two mails, the reauthentication code and its change code; the new
    // address got one.
    ASSERT_EQ(toCurrent.size(), mailsBefore + 2);
    ASSERT_EQ(toNew.size(), 1);
    EXPECT_EQ(toCurrent.last().toObject().value("subject").toString(), "Confirm Email Change");
    EXPECT_EQ(toNew.last().toObject().value("subject").toString(), "Confirm Email Change");
    const QByteArray currentCode = lastCodeFor(backend, "before@example.com");
    const QByteArray newCode = lastCodeFor(backend, "after@example.com");

    // Each code goes with its own address; one alone changes nothing.
    if (currentCode != newCode) {
        EXPECT_EQ(errorCode(confirm("after@example.com", currentCode)), "otp_expired");
    }
    // The new address's code alone answers 200 without a session, and the address stays as it was.
    const auto half = confirm("after@example.com", newCode);
    EXPECT_EQ(half.status, 200);
    EXPECT_FALSE(body(half).contains("access_token")) << half.body.toStdString();
    // That code is spent by its first success.
    EXPECT_EQ(errorCode(confirm("after@example.com", newCode)), "otp_expired") << "a code works once";
    EXPECT_EQ(emailOf(owner->accessToken), "before@example.com");
    // The account cannot sign in under the new address while the change is half done.
    EXPECT_FALSE(backend.signIn("after@example.com", "owner-secret"));
    // The current address's code completes the change: a session comes back, the address is the
    // new one, and new_email is gone.
    const auto done = confirm("before@example.com", currentCode);
    ASSERT_EQ(done.status, 200) << done.body.toStdString();
    EXPECT_TRUE(body(done).contains("access_token"));
    EXPECT_EQ(body(done)["user"]["email"], "after@example.com");
    EXPECT_FALSE(body(done)["user"].contains("new_email"));
    EXPECT_EQ(emailOf(owner->accessToken), "after@example.com");
    // The old address no longer signs in.
    EXPECT_FALSE(backend.signIn("before@example.com", "owner-secret"));

    // A sign-in of the last minutes proves enough; the mailed links confirm
    // as the codes do, the current address's first this time.
    const auto fresh = backend.signIn("after@example.com", "owner-secret");
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(backend.advanceClock(seconds(60))); // the spacing of mails to one address
    ASSERT_EQ(put(fresh->accessToken, {{"email", "third@example.com"}}).status, 200);
    QStringList landed;
    // Links are opened current address first; only the link that completes the change carries a
    // session in its redirect.
    for (const QString address : {"after@example.com", "third@example.com"}) {
        const QUrl link(backend.mailbox(address).last().toObject().value("link").toString());
        const auto opened = backend.send("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {{"apikey", ""}});
        EXPECT_EQ(opened.status, 303) << address.toStdString();
        landed << location(opened);
    }
    ASSERT_EQ(landed.size(), 2);
    // The first link lands without an access token, the second with one, and the address is then
    // the third.
    EXPECT_FALSE(landed[0].contains("access_token")) << landed[0].toStdString();
    EXPECT_TRUE(landed[1].contains("access_token=")) << landed[1].toStdString();
    EXPECT_EQ(emailOf(fresh->accessToken), "third@example.com");

    // A taken address is refused before anything is mailed.
    ASSERT_TRUE(backend.createConfirmedUser("taken-address@example.com"));
    const int takenMails = backend.mailbox("taken-address@example.com").size();
    // Stepping a minute keeps the mail spacing out of the way, so the refusal below is for the
    // taken address alone.
    ASSERT_TRUE(backend.advanceClock(seconds(60)));
    const auto clash = put(fresh->accessToken, {{"email", "taken-address@example.com"}});
    EXPECT_EQ(clash.status, 422);
    EXPECT_EQ(errorCode(clash), "email_exists");
    // The taken address's mailbox is unchanged: the refusal comes before any mail.
    EXPECT_EQ(backend.mailbox("taken-address@example.com").size(), takenMails);
}

// What a thief holds stops working once the owner changes the password or
// completes a recovery; the session that does it stays.
TEST_F(BackendAuth, PasswordChangeAndRecoveryEndEveryOtherSession)
{
    const auto owner = backend.createConfirmedUser("sessions@example.com", "first-secret");
    ASSERT_TRUE(owner);
    // A second session of the same account, standing for the one a thief holds.
    const auto stolen = backend.signIn("sessions@example.com", "first-secret");
    ASSERT_TRUE(stolen);
    const auto otherUser = backend.createConfirmedUser();
    ASSERT_TRUE(otherUser);
    // A token counts as alive while the user endpoint answers 200 to it.
    auto alive = [&](const QString &token) { return backend.send("GET", "/auth/v1/user", {}, token).status == 200; };

    // The owner's session is fresh from creation, so the password change needs no nonce.
    ASSERT_EQ(backend.send("PUT", "/auth/v1/user", R"({"password":"second-secret"})", owner->accessToken, kVersioned).status, 200);
    EXPECT_TRUE(alive(owner->accessToken));
    EXPECT_FALSE(alive(stolen->accessToken));
    // The other session's access token is dead and its refresh token no longer rotates, while the
    // owner's does.
    EXPECT_FALSE(backend.refresh(*stolen)) << "nor does its refresh token rotate";
    EXPECT_TRUE(backend.refresh(*owner));
    // A session of another account is left alone.
    EXPECT_TRUE(alive(otherUser->accessToken)) << "other accounts keep their sessions";

    // A recovery completed by its code, or by its link, ends every session
    // made before it.
    for (const bool byLink : {false, true}) {
        SCOPED_TRACE(byLink ? "link" : "code");
        // A session made before this round's recovery, which the recovery must end.
        const auto before = backend.signIn("sessions@example.com", "second-secret");
        ASSERT_TRUE(before);
        // The previous round mailed this address, so a minute is stepped to pass the mail spacing.
        ASSERT_TRUE(backend.advanceClock(std::chrono::seconds(60)));
        ASSERT_EQ(post(backend, "/auth/v1/recover?redirect_to=" + QUrl::toPercentEncoding("io.solvane.app://auth-callback"),
                       {{"email", "sessions@example.com"}})
                      .status,
                  200);
        const auto mail = backend.mailbox("sessions@example.com").last().toObject();
        QString recoveredToken;
        if (byLink) {
            const QUrl link(mail.value("link").toString());
            const auto opened = backend.send("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {{"apikey", ""}});
            ASSERT_EQ(opened.status, 303);
            // The link's redirect carries the new session in the URL fragment, read here as a
            // query.
            recoveredToken = QUrlQuery(QUrl(location(opened)).fragment()).queryItemValue("access_token");
        } else {
            const auto verified = post(backend, "/auth/v1/verify", {{"type", "recovery"},
                                                                  {"email", "sessions@example.com"},
                                                                  {"token", mail.value("code").toString().toStdString()}});
            ASSERT_EQ(verified.status, 200);
            recoveredToken = QString::fromStdString(body(verified)["access_token"].get<std::string>());
        }
        ASSERT_FALSE(recoveredToken.isEmpty());
        // The session from before the recovery and the owner's first session both end, while the
        // recovered one works.
        EXPECT_FALSE(alive(before->accessToken));
        EXPECT_FALSE(alive(owner->accessToken));
        EXPECT_TRUE(alive(recoveredToken));
    }
    EXPECT_TRUE(alive(otherUser->accessToken));
}

// A password change proves who asks: a sign-in of the last ten minutes, or
// the mailed code, of which a few wrong ones void it.
TEST_F(BackendAuth, PasswordChangeNeedsARecentSignInOrTheMailedCode)
{
    using std::chrono::seconds;
    const auto user = backend.createConfirmedUser("proof@example.com", "secret-0");
    ASSERT_TRUE(user);
    // Builds the update body with the new password, adding nonce only when one is given.
    auto change = [&](const QString &token, const std::string &password, const QByteArray &nonce = {}) {
        json payload = {{"password", password}};
        if (!nonce.isEmpty())
            payload["nonce"] = nonce.toStdString();
        return backend.send("PUT", "/auth/v1/user", QByteArray::fromStdString(payload.dump()), token, kVersioned);
    };

    // Ten minutes after the sign-in the session still proves it; a second
    // later it does not, and a refresh does not make it new.
    ASSERT_TRUE(backend.advanceClock(seconds(600)));
    // At exactly 600 seconds after createConfirmedUser the session still proves the user, so the
    // limit is inclusive.
    EXPECT_EQ(change(user->accessToken, "secret-1").status, 200);
    const auto later = backend.signIn("proof@example.com", "secret-1");
    ASSERT_TRUE(later);
    // A new sign-in, then 601 seconds: its session is one second too old.
    ASSERT_TRUE(backend.advanceClock(seconds(601)));
    const auto stale = change(later->accessToken, "secret-2");
    EXPECT_EQ(stale.status, 400);
    EXPECT_EQ(errorCode(stale), "reauthentication_needed");
    // A refresh keeps the session's sign-in time, so the refreshed token is just as stale.
    const auto refreshed = backend.refresh(*later);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(errorCode(change(refreshed->accessToken, "secret-2")), "reauthentication_needed");

    // The mailed code: four wrong ones are answered and the right one still
    // works, once.
    auto mailCode = [&] {
        // Mails a reauthentication code to the address and returns it as the newest code.
        EXPECT_EQ(backend.send("GET", "/auth/v1/reauthenticate", {}, refreshed->accessToken).status, 200);
        return lastCodeFor(backend, "proof@example.com");
    };
    const QByteArray code = mailCode();
    // Four wrong codes are refused with reauthentication_not_valid and leave the code usable.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(errorCode(change(refreshed->accessToken, "secret-2", otherCodeThan(code))), "reauthentication_not_valid");
    // The right code then changes the password, once; a second use is refused.
    EXPECT_EQ(change(refreshed->accessToken, "secret-2", code).status, 200);
    EXPECT_TRUE(backend.signIn("proof@example.com", "secret-2"));
    EXPECT_EQ(errorCode(change(refreshed->accessToken, "secret-3", code)), "reauthentication_not_valid");

    // Five wrong ones void the code: the right one then gets 429, until a new
    // code is mailed, which starts the count afresh.
    ASSERT_TRUE(backend.advanceClock(seconds(60)));
    const QByteArray voided = mailCode();
    // Five wrong codes each draw reauthentication_not_valid; they void the code.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(errorCode(change(refreshed->accessToken, "secret-3", otherCodeThan(voided))), "reauthentication_not_valid") << i;
    const auto limited = change(refreshed->accessToken, "secret-3", voided);
    // The voided code gets 429 over_request_rate_limit, not the plain refusal.
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(errorCode(limited), "over_request_rate_limit");
    ASSERT_TRUE(backend.advanceClock(seconds(60)));
    // A newly mailed code starts the count afresh: one wrong guess is refused, then the right code
    // works.
    const QByteArray fresh = mailCode();
    EXPECT_EQ(errorCode(change(refreshed->accessToken, "secret-3", otherCodeThan(fresh))), "reauthentication_not_valid");
    EXPECT_EQ(change(refreshed->accessToken, "secret-3", fresh).status, 200);
    EXPECT_TRUE(backend.signIn("proof@example.com", "secret-3"));
}

TEST_F(BackendAuth, SignOutScopes)
{
    const auto user = backend.createConfirmedUser("scopes@example.com", "secret-123");
    ASSERT_TRUE(user);
    // Two more sessions of the same account, so each sign-out scope can be seen to touch only some
    // of them.
    const auto second = backend.signIn("scopes@example.com", "secret-123");
    const auto third = backend.signIn("scopes@example.com", "secret-123");
    ASSERT_TRUE(second && third);
    auto alive = [&](const QString &token) { return backend.send("GET", "/auth/v1/user", {}, token).status == 200; };

    // Local sign-out answers 204 with an empty body and ends only the calling session, refresh
    // token included.
    auto local = backend.send("POST", "/auth/v1/logout?scope=local", {}, user->accessToken);
    EXPECT_EQ(local.status, 204);
    EXPECT_TRUE(local.body.isEmpty());
    EXPECT_FALSE(alive(user->accessToken));
    EXPECT_FALSE(backend.refresh(*user)) << "the signed-out session cannot be refreshed";
    EXPECT_TRUE(alive(second->accessToken));
    const auto refreshed = backend.refresh(*second);
    ASSERT_TRUE(refreshed);
    EXPECT_TRUE(alive(refreshed->accessToken));

    // Scope others ends every other session of the account and keeps the caller's.
    EXPECT_EQ(backend.send("POST", "/auth/v1/logout?scope=others", {}, second->accessToken).status, 204);
    EXPECT_TRUE(alive(second->accessToken));
    EXPECT_FALSE(alive(third->accessToken));

    const auto fourth = backend.signIn("scopes@example.com", "secret-123");
    // Scope global ends every session, the caller's too, including one made just before.
    EXPECT_EQ(backend.send("POST", "/auth/v1/logout?scope=global", {}, second->accessToken).status, 204);
    EXPECT_FALSE(alive(second->accessToken));
    EXPECT_FALSE(alive(fourth->accessToken));
    // An unknown scope is refused with 403.
    EXPECT_EQ(backend.send("POST", "/auth/v1/logout?scope=everything", {}, second->accessToken).status, 403);
}

TEST_F(BackendAuth, GuessedCodesAndPasswordsRunIntoALimit)
{
    auto verify = [&](const std::string &type, const std::string &email, const std::string &code) {
        return post(backend, "/auth/v1/verify", {{"type", type}, {"email", email}, {"token", code}});
    };
    // Same rule as otherCodeThan, for std::string codes.
    auto wrongFor = [](const std::string &code) { return code == "000000" ? std::string("111111") : std::string("000000"); };

    // A recovery code for somebody else's address, guessed in parallel: five
    // wrong codes are answered, then the code is void and the address waits.
    const auto victim = backend.createConfirmedUser("takeover@example.com", "victim-secret");
    ASSERT_TRUE(victim);
    // Recovery for the victim's address mails a code; only the wrong guesses below are sent for
    // it.
    ASSERT_EQ(post(backend, "/auth/v1/recover", {{"email", "takeover@example.com"}}).status, 200);
    const std::string code = backend.mailbox("takeover@example.com").last().toObject().value("code").toString().toStdString();
    // Each thread writes only its own slot of a vector sized beforehand, and i is captured by
    // value so every thread keeps its own index.
    std::vector<int> statuses(20);
    std::vector<std::thread> guesses;
    for (int i = 0; i < 20; ++i)
        guesses.emplace_back([&, i] { statuses[i] = verify("recovery", "takeover@example.com", wrongFor(code)).status; });
    for (auto &guess : guesses)
        guess.join();
    // Under twenty parallel wrong guesses exactly five are answered with 403 and fifteen with 429,
    // so the count holds even when requests overlap.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 403), 5);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 15);
    // The right code is then also refused with 429 over_request_rate_limit: the code is void.
    const auto right = verify("recovery", "takeover@example.com", code);
    EXPECT_EQ(right.status, 429) << "the right code comes too late";
    EXPECT_EQ(errorCode(right), "over_request_rate_limit");

    // The limit is per address and type: a sign-up code of another address
    // still works after four wrong ones.
    ASSERT_EQ(post(backend, "/auth/v1/signup", {{"email", "typo@example.com"}, {"password", "secret-123"}}).status, 200);
    const std::string signUpCode = backend.mailbox("typo@example.com").last().toObject().value("code").toString().toStdString();
    // Four wrong sign-up codes stay under five, so the right code still works.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(errorCode(verify("email", "typo@example.com", wrongFor(signUpCode))), "otp_expired");
    EXPECT_EQ(verify("signup", "typo@example.com", signUpCode).status, 200);

    // Passwords: five failures lock the address for a while, known or not;
    // then even the right password waits. Other addresses are not touched.
    auto signIn = [&](const std::string &email, const std::string &password) {
        return post(backend, "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    };
    // The same lock-out applies to a known and an unknown address, so locking does not reveal
    // which addresses exist.
    for (const std::string email : {"takeover@example.com", "nobody-here@example.com"}) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(errorCode(signIn(email, "guess-" + std::to_string(i))), "invalid_credentials") << email;
        // After five failures even the right password is refused with 429.
        const auto locked = signIn(email, "victim-secret");
        EXPECT_EQ(locked.status, 429) << email;
        EXPECT_EQ(errorCode(locked), "over_request_rate_limit") << email;
    }
    // An address that had no failures signs in as usual.
    EXPECT_EQ(signIn("typo@example.com", "secret-123").status, 200);
    // A success clears the count: four failures, a sign-in, four more.
    for (int round = 0; round < 2; ++round) {
        // Four failures, then a success, each round; if a success did not clear the count, the
        // second round would reach a lock-out.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(errorCode(signIn("typo@example.com", "wrong")), "invalid_credentials");
        EXPECT_EQ(signIn("typo@example.com", "secret-123").status, 200) << round;
    }
}

TEST_F(BackendAuth, TimeLimitsRunOnTheServersClock)
{
    using std::chrono::seconds;
    // Password grant for an address and password, shared by the steps below.
    auto signIn = [&](const std::string &email, const std::string &password) {
        return post(backend, "/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
    };
    const auto user = backend.createConfirmedUser("clock@example.com", "clock-secret");
    ASSERT_TRUE(user);

    // Each pending thing is made now; each limit is then stepped up to and past.
    // A sign-up code (an hour), a mail spacing (a minute), a PKCE code (five
    // minutes), a password lock-out (a minute), the access token (an hour).
    ASSERT_EQ(post(backend, "/auth/v1/signup", {{"email", "late@example.com"}, {"password", "secret-123"}}).status, 200);
    // A second sign-up whose resend tests the mail spacing.
    ASSERT_EQ(post(backend, "/auth/v1/signup", {{"email", "spaced@example.com"}, {"password", "secret-123"}}).status, 200);
    const std::string lateCode = backend.mailbox("late@example.com").last().toObject().value("code").toString().toStdString();
    ASSERT_EQ(post(backend, "/auth/v1/signup?redirect_to=" + QUrl::toPercentEncoding("io.solvane.app://auth-callback"),
                   {{"email", "pkce@example.com"},
                    {"password", "secret-123"},
                    {"code_challenge", challengeFor(kVerifier)},
                    {"code_challenge_method", "s256"}})
                  .status,
              200);
    const QUrl link(backend.mailbox("pkce@example.com").last().toObject().value("link").toString());
    // Opening the emailed link gives the auth code whose five-minute life is checked below.
    const auto opened = backend.send("GET", link.path() + "?" + link.query(QUrl::FullyEncoded), {}, {}, {{"apikey", ""}});
    const std::string authCode = QUrlQuery(QUrl(location(opened))).queryItemValue("code").toStdString();
    ASSERT_FALSE(authCode.empty());
    // Five wrong passwords start the one-minute lock-out.
    for (int i = 0; i < 5; ++i)
        signIn("clock@example.com", "wrong");

    // At 59 seconds the lock-out and the mail spacing both still hold.
    ASSERT_TRUE(backend.advanceClock(seconds(59)));
    EXPECT_EQ(signIn("clock@example.com", "clock-secret").status, 429) << "still locked after 59 s";
    auto resend = [&] { return post(backend, "/auth/v1/resend", {{"type", "signup"}, {"email", "spaced@example.com"}}); };
    EXPECT_EQ(errorCode(resend()), "over_email_send_rate_limit");
    // Two more seconds make 61: the lock lapses, the resend goes out, and the mailbox holds two
    // mails.
    ASSERT_TRUE(backend.advanceClock(seconds(2)));
    EXPECT_EQ(signIn("clock@example.com", "clock-secret").status, 200) << "the lock lapsed";
    EXPECT_EQ(resend().status, 200);
    EXPECT_EQ(backend.mailbox("spaced@example.com").size(), 2);

    // 61 plus 240 makes 301 seconds since the link was opened, just past the five-minute life of
    // the auth code.
    ASSERT_TRUE(backend.advanceClock(seconds(240))); // 301 s after the link
    const auto pkce = post(backend, "/auth/v1/token?grant_type=pkce", {{"auth_code", authCode}, {"code_verifier", kVerifier}});
    EXPECT_EQ(pkce.status, 422);
    EXPECT_EQ(errorCode(pkce), "flow_state_expired");

    // The access token still works at 301 seconds.
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, user->accessToken, kVersioned).status, 200);
    // 301 plus 3300 makes 3601 seconds: the sign-up code and the access token are both one second
    // past their hour.
    ASSERT_TRUE(backend.advanceClock(seconds(3300))); // 3601 s after the sign-up code and the token
    const auto late = post(backend, "/auth/v1/verify", {{"type", "email"}, {"email", "late@example.com"}, {"token", lateCode}});
    EXPECT_EQ(late.status, 403);
    EXPECT_EQ(errorCode(late), "otp_expired");
    const auto expired = backend.send("GET", "/auth/v1/user", {}, user->accessToken, kVersioned);
    EXPECT_EQ(expired.status, 403);
    EXPECT_EQ(errorCode(expired), "bad_jwt");
}

TEST_F(BackendAuth, IdTokensOnlyFromTheConsentPage)
{
    // The consent page hands out an id token and its nonce on the callback.
    auto issue = [&](const std::string &provider, const std::string &email) {
        // Starts the id-token road for a provider, shows the consent page and consents for the
        // address; returns the callback's id_token and nonce.
        const auto start = backend.send("GET", QString::fromStdString("/_local/id-token?provider=" + provider + "&redirect_to=")
                                                   + QUrl::toPercentEncoding("io.solvane.app://auth-callback"),
                                        {}, {}, {{"apikey", ""}});
        const QUrl consent(location(start));
        const QString state = QUrlQuery(consent).queryItemValue("state");
        const auto page = backend.send("GET", consent.path() + "?" + consent.query());
        EXPECT_EQ(page.status, 200);
        const auto allowed = backend.consent(state, QString::fromStdString(email));
        EXPECT_EQ(allowed.status, 303);
        const QUrl callback(location(allowed));
        EXPECT_EQ(callback.scheme(), "io.solvane.app");
        return std::pair{QUrlQuery(callback).queryItemValue("id_token").toStdString(),
                         QUrlQuery(callback).queryItemValue("nonce").toStdString()};
    };
    // Posts an id_token grant with the given provider, token and optional nonce.
    auto grant = [&](const json &payload) { return post(backend, "/auth/v1/token?grant_type=id_token", payload); };

    // Without a nonce in the request, as the application sends it.
    const auto [appleToken, appleNonce] = issue("apple", "apple@example.com");
    ASSERT_FALSE(appleToken.empty());
    // The token is accepted without the nonce, and the user shows the address and the provider.
    const auto signedIn = grant({{"provider", "apple"}, {"id_token", appleToken}});
    ASSERT_EQ(signedIn.status, 200) << signedIn.body.toStdString();
    EXPECT_EQ(body(signedIn)["user"]["email"], "apple@example.com");
    EXPECT_EQ(body(signedIn)["user"]["app_metadata"]["provider"], "apple");
    // A spent id token is refused.
    EXPECT_EQ(grant({{"provider", "apple"}, {"id_token", appleToken}}).status, 400) << "a token is used once";
    // With the nonce.
    const auto [googleToken, googleNonce] = issue("google", "g-token@example.com");
    // Sent with its nonce the token is accepted too.
    EXPECT_EQ(grant({{"provider", "google"}, {"id_token", googleToken}, {"nonce", googleNonce}}).status, 200);

    // Forgeries, for an account that exists but is not confirmed yet.
    ASSERT_EQ(post(backend, "/auth/v1/signup", {{"email", "victim@example.com"}, {"password", "secret-123"}}).status, 200);
    // Base64url-encodes text without padding, for building a JWT part by hand.
    auto part = [](const std::string &text) {
        return QByteArray::fromStdString(text).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // The server's signing key, read from its data folder, lets the test sign tokens the server's
    // checks would pass.
    QFile keyFile(backend.dataDir() + "/jwt-secret");
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    // Signs claims with HS256 under the server key, so a refusal can only come from the claims
    // themselves.
    auto signWithServerKey = [&](const json &claims) {
        const QByteArray input = part(R"({"alg":"HS256","typ":"JWT"})") + "." + part(claims.dump());
        return (input + "." + QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            .toStdString();
    };
    // A genuine token for the victim's still unconfirmed address, and two copies of its claims
    // altered in nonce and audience.
    const auto [genuine, genuineNonce] = issue("google", "victim@example.com");
    auto claims = claimsOf(genuine);
    claims["nonce"] = "never-handed-out";
    auto otherAudience = claimsOf(genuine);
    otherAudience["aud"] = "someone-else";
    // The machine's time, used for the expiry of the two hand-made tokens signed without the
    // server key.
    const long long now = QDateTime::currentSecsSinceEpoch();
    // Each forgery is refused in the same form; a success would sign into the victim's unconfirmed
    // account.
    const std::vector<std::pair<std::string, json>> forged = {
        {"unsigned", {{"provider", "google"},
                      {"id_token", (part(R"({"alg":"none"})") + "." + part(json({{"email", "victim@example.com"}, {"exp", now + 600}}).dump()) + ".").toStdString()}}},
        {"foreign signature", {{"provider", "google"},
                               {"id_token", (part(R"({"alg":"RS256"})") + "." + part(json({{"email", "victim@example.com"}, {"exp", now + 600}}).dump()) + ".c2ln").toStdString()}}},
        {"nonce never handed out", {{"provider", "google"}, {"id_token", signWithServerKey(claims)}}},
        {"other audience", {{"provider", "google"}, {"id_token", signWithServerKey(otherAudience)}}},
        {"other provider", {{"provider", "apple"}, {"id_token", genuine}}},
        {"wrong nonce", {{"provider", "google"}, {"id_token", genuine}, {"nonce", "not-" + genuineNonce}}},
        {"access token", {{"provider", "google"}, {"id_token", body(signedIn)["access_token"]}}},
        {"unknown provider", {{"provider", "myspace"}, {"id_token", genuine}}},
        {"garbage", {{"provider", "google"}, {"id_token", "garbage"}}},
    };
    // Every refused grant answers 400 with error invalid_request and an error_description.
    for (const auto &[name, payload] : forged) {
        const auto reply = grant(payload);
        EXPECT_EQ(reply.status, 400) << name;
        EXPECT_EQ(body(reply)["error"], "invalid_request") << name;
        EXPECT_TRUE(body(reply).contains("error_description")) << name;
    }
    // None of the refused grants confirmed the victim's address.
    const auto stillUnconfirmed = post(backend, "/auth/v1/token?grant_type=password",
                                       {{"email", "victim@example.com"}, {"password", "secret-123"}});
    EXPECT_EQ(errorCode(stillUnconfirmed), "email_not_confirmed");
    // The genuine token was not spent by the refused attempts.
    EXPECT_EQ(grant({{"provider", "google"}, {"id_token", genuine}}).status, 200);
}

TEST_F(BackendAuth, ExpiredAccessTokenIsRefusedInEachApisOwnForm)
{
    const auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    // Re-sign the user's own claims with an expiry in the past, using the
    // server's key from its data folder.
    QFile keyFile(backend.dataDir() + "/jwt-secret");
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    auto claims = claimsOf(user->accessToken.toStdString());
    // The expiry is set ten seconds before the issue time, so the only change is that the token is
    // already expired.
    claims["exp"] = claims["iat"].get<long long>() - 10;
    const auto encode = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // Header and claims are joined as the JWT signing input, then HMAC-SHA256 with the server key
    // is appended.
    const QByteArray input = encode(R"({"alg":"HS256","typ":"JWT"})") + "." + encode(QByteArray::fromStdString(claims.dump()));
    const QString expired = QString::fromLatin1(
        input + "." + encode(QMessageAuthenticationCode::hash(input, key, QCryptographicHash::Sha256)));

    // The auth endpoint refuses the expired token with 403 bad_jwt.
    const auto authReply = backend.send("GET", "/auth/v1/user", {}, expired, kVersioned);
    EXPECT_EQ(authReply.status, 403);
    EXPECT_EQ(errorCode(authReply), "bad_jwt");
    // The REST endpoint answers 401 with code PGRST303 and "JWT expired".
    const auto restReply = backend.send("GET", "/rest/v1/profiles", {}, expired);
    EXPECT_EQ(restReply.status, 401);
    EXPECT_EQ(body(restReply)["code"], "PGRST303");
    EXPECT_EQ(body(restReply)["message"], "JWT expired");
    // The function endpoint answers 401 with a numeric code and "Invalid JWT".
    const auto functionReply = backend.send("POST", "/functions/v1/stripe-price", "{}", expired);
    EXPECT_EQ(functionReply.status, 401);
    EXPECT_EQ(body(functionReply), json({{"code", 401}, {"message", "Invalid JWT"}}));
    // The same claims, unexpired and signed the same way, are accepted: the
    // refusals above are about the expiry alone.
    EXPECT_EQ(backend.send("GET", "/auth/v1/user", {}, user->accessToken).status, 200);
}

TEST_F(BackendAuth, DataFolderIsPrivate)
{
    const QString data = backend.dataDir();
    // 0x0077 masks every group and other bit of Qt's permission flags, so the folder must give
    // them read, write and execute to no one.
    EXPECT_EQ(QFile::permissions(data) & 0x0077, 0) << "no group or other access to the folder";
    // Each data file must exist and must give group and others neither read nor write.
    for (const QString name : {"backend.sqlite3", "jwt-secret", "config.json", "admin-key"}) {
        EXPECT_TRUE(QFile::exists(data + "/" + name)) << name.toStdString();
        EXPECT_EQ(QFile::permissions(data + "/" + name) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  0)
            << name.toStdString();
    }
    QFile config(data + "/config.json");
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const auto object = json::parse(config.readAll().toStdString());
    // config.json records the URL and publishable key the running server uses.
    EXPECT_EQ(object["url"], backend.url().toStdString());
    EXPECT_EQ(object["publishable_key"], backend.publishableKey().toStdString());
    // The key is the sb_publishable_ prefix followed by 31 characters.
    EXPECT_EQ(backend.publishableKey().size(), QString("sb_publishable_").size() + 31);
}

TEST(BackendRestart, AccountsKeysAndSessionsSurviveARestart)
{
    // Both servers use this folder, and it is removed when the test ends.
    QTemporaryDir data;
    std::optional<LocalBackend::User> user;
    QString key;
    {
        // The inner scope ends this server before the second one starts on the same folder.
        LocalBackend first({"--data", data.path()});
        ASSERT_TRUE(first.isRunning()) << first.log().toStdString();
        user = first.createConfirmedUser("stays@example.com", "secret-123");
        ASSERT_TRUE(user);
        key = first.publishableKey();
    }
    LocalBackend second({"--data", data.path()});
    ASSERT_TRUE(second.isRunning()) << second.log().toStdString();
    EXPECT_EQ(second.publishableKey(), key);
    // The old access token still works, so the signing key was kept; the refresh token and
    // password were kept too.
    EXPECT_EQ(second.send("GET", "/auth/v1/user", {}, user->accessToken).status, 200) << "the signing key is kept";
    EXPECT_TRUE(second.refresh(*user));
    EXPECT_TRUE(second.signIn("stays@example.com", "secret-123"));
}

// Clients keep the URL they were given: a backend that goes away and comes
// back is found on the same port, with the same accounts and key.
TEST_F(BackendAuth, RestartComesBackOnItsFirstPortWithItsData)
{
    const auto user = backend.createConfirmedUser();
    ASSERT_TRUE(user);
    const int port = backend.port();
    const QString key = backend.publishableKey();
    // The server stops but its data stays; restart must start it again on the same data.
    backend.stop();
    EXPECT_FALSE(backend.isRunning());
    ASSERT_TRUE(backend.restart()) << backend.log().toStdString();
    // The restarted server is on the same port and URL, so a client holding the old URL finds it.
    EXPECT_EQ(backend.port(), port);
    EXPECT_EQ(backend.url(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(backend.publishableKey(), key);
    EXPECT_TRUE(backend.signIn(user->email, user->password));
}
