/*
 * Registers the local routes, each with an access level: an open landing page, admin-key views of
 * the mailbox table and of the AI proxy log, optional test hooks switched on by options, and the
 * checkout and portal pages. A billing page is a billing_pages row with id, kind, owner and
 * creation time. Its GET renders a form that posts the session id back to the same path. Its POST
 * checks the row again, deletes it, applies the chosen action to subscriptions and redirects to an
 * app link. pageOwner and expired are shared by the four billing handlers.
 */
#include "LocalPages.h"

#include "HttpReply.h"

#include <httplib.h>

#include <memory>
#include <vector>

namespace backend {

namespace {

// This is compared with differences of m_context.now(), which the 30 * 86400 period below treats
// as seconds, so a page lasts one hour.
constexpr std::int64_t kBillingPageLifetime = 3600;

// The POST handlers redirect here: to success after a plan change, and to cancel for any other
// action.
const char *const kSuccessLink = "io.solvane.app://billing/success";
const char *const kCancelLink = "io.solvane.app://billing/cancel";

} // namespace

LocalPages::LocalPages(BackendContext &context)
    : m_context(context)
{
}

void LocalPages::install(Routes &routes)
{
    routes.Get("/", Access::Open, [](const httplib::Request &, httplib::Response &res) {
        reply::html(res, 200, "Solvane local backend",
                    "<h1>Solvane local backend</h1><p>You can close this window and return to Solvane.</p>");
    });

    routes.Get("/_local/mailbox", Access::AdminKey, [this](const httplib::Request &req, httplib::Response &res) {
        const std::string email = req.get_param_value("email");
        if (email.empty())
            return reply::json(res, 400, {{"code", "validation_failed"}, {"message", "email is required"}});
        nlohmann::json mails = nlohmann::json::array();
        // Mails are returned in insertion order by id, with sent_at turned into RFC 3339 text. An
        // address with no mail gives [].
        for (const auto &row : m_context.store().query(
                 "SELECT to_address, subject, code, link, sent_at FROM mailbox WHERE to_address = ? ORDER BY id", {email})) {
            mails.push_back({{"to", row["to_address"]},
                             {"subject", row["subject"]},
                             {"code", row["code"]},
                             {"link", row["link"]},
                             {"sent_at", BackendContext::rfc3339(row["sent_at"].get<std::int64_t>())}});
        }
        reply::json(res, 200, mails);
    });

    // Test failures: the next request of a user to a path gets a status.
    if (m_context.options().testFailureForms) {
        // Fields that are missing or of the wrong type read as empty or 0 and fail the check
        // below, so status must be an integer from 400 to 599.
        routes.Post("/_local/fail-next", Access::AdminKey, [this](const httplib::Request &req, httplib::Response &res) {
            const auto body = reply::parseBody(req);
            auto text = [&](const char *key) {
                return body && body->is_object() && body->contains(key) && (*body)[key].is_string()
                    ? (*body)[key].get<std::string>()
                    : std::string();
            };
            const std::string email = text("email");
            const std::string path = text("path");
            const bool statusGiven = body && body->is_object() && body->contains("status") && (*body)["status"].is_number_integer();
            const std::int64_t status = statusGiven ? (*body)["status"].get<std::int64_t>() : 0;
            if (email.empty() || path.empty() || path[0] != '/' || status < 400 || status > 599)
                return reply::json(res, 400, {{"code", "validation_failed"},
                                              {"message", "email, path (from /) and status (400-599) are required"}});
            // The query is cut off, so "/rest/v1/x?y=1" is stored as "/rest/v1/x" and matched on
            // the path alone.
            m_context.failNext(email, path.substr(0, path.find('?')), static_cast<int>(status));
            reply::json(res, 200, nlohmann::json::object());
        });
    }

    // The tests' clock: moves the server's time forward (admin key only).
    if (m_context.options().testClock) {
        routes.Post("/_local/clock", Access::AdminKey, [this](const httplib::Request &req, httplib::Response &res) {
            const auto body = reply::parseBody(req);
            // Non-integer and negative amounts are refused. The reply gives the clock's new time.
            if (!body || !body->is_object() || !body->contains("advance_ms") || !(*body)["advance_ms"].is_number_integer()
                || (*body)["advance_ms"].get<std::int64_t>() < 0)
                return reply::json(res, 400, {{"code", "validation_failed"}, {"message", "advance_ms must be a whole number >= 0"}});
            m_context.options().testClock->advance(std::chrono::milliseconds((*body)["advance_ms"].get<std::int64_t>()));
            reply::json(res, 200, {{"now", m_context.now()}});
        });
    }

    routes.Get("/_local/ai-proxy/requests", Access::AdminKey, [this](const httplib::Request &req, httplib::Response &res) {
        const std::string email = req.get_param_value("email");
        if (email.empty())
            return reply::json(res, 400, {{"code", "validation_failed"}, {"message", "email is required"}});
        // The log keeps each account's requests under its id, so they follow
        // it through an address change. Written entry by entry from the log's
        // own copies: a read costs no more memory than what it sends.
        auto entries = std::make_shared<std::vector<std::shared_ptr<const std::string>>>();
        // An unknown email leaves the list empty, which is sent as "[]" rather than as an error.
        if (const auto user = m_context.userByEmail(email))
            *entries = m_context.proxyLog().entries((*user)["id"].get<std::string>());
        // The provider is copied and runs after the handler returns, so its state lives in
        // shared_ptrs. `next` counts the calls.
        auto next = std::make_shared<std::size_t>(0);
        res.status = 200;
        res.set_chunked_content_provider("application/json", [entries, next](size_t, httplib::DataSink &sink) {
            // Trace with two entries: call 0 writes "[" and e0, call 1 writes "," and e1, call 2
            // writes "]", and call 3 ends the body. With no entries, call 0 writes "[]" and call 1
            // ends it.
            const std::size_t at = (*next)++;
            if (at > entries->size()) {
                sink.done();
                return true;
            }
            if (at == entries->size()) {
                const std::string end = entries->empty() ? "[]" : "]";
                return sink.write(end.data(), end.size());
            }
            // Let go of each entry once it is sent.
            const auto entry = std::move((*entries)[at]);
            return sink.write(at == 0 ? "[" : ",", 1) && sink.write(entry->data(), entry->size());
        });
    });

    // Checkout and portal: one page each, reached through the link the
    // matching edge function handed out; the buttons change the stored plan.
    auto pageOwner = [this](const std::string &id, const std::string &kind) -> std::string {
        const auto rows = m_context.store().query("SELECT user_id, created_at FROM billing_pages WHERE id = ? AND kind = ?",
                                                  {id, kind});
        if (rows.empty() || m_context.now() - rows.front()["created_at"].get<std::int64_t>() > kBillingPageLifetime)
            return {};
        return rows.front()["user_id"];
    };
    auto expired = [](httplib::Response &res) {
        reply::html(res, 404, "Link expired", "<h1>This link has expired</h1><p>Start again from Solvane.</p>");
    };

    // [=, this] copies pageOwner and expired into each handler. A GET leaves the row in place, so
    // the page can be reloaded.
    routes.Get("/_local/checkout", Access::Open, [=, this](const httplib::Request &req, httplib::Response &res) {
        const std::string id = req.get_param_value("session");
        if (pageOwner(id, "checkout").empty())
            return expired(res);
        reply::html(res, 200, "Solvane Pro checkout",
                    "<h1>Upgrade to Solvane Pro</h1><p>US$12.00 per month. Local stand-in: no payment is taken.</p>"
                    "<form method=\"post\" action=\"/_local/checkout\"><input type=\"hidden\" name=\"session\" value=\""
                        + reply::htmlEscape(id)
                        + "\"><button name=\"action\" value=\"pay\">Subscribe</button>"
                          "<button name=\"action\" value=\"cancel\">Cancel</button></form>");
    });
    routes.Post("/_local/checkout", Access::Open, [=, this](const httplib::Request &req, httplib::Response &res) {
        const auto form = reply::formParams(req);
        // Text that is not valid UTF-8 is refused before any lookup or write.
        if (!form)
            return reply::html(res, 400, "Invalid text", "<h1>The form holds text that is not valid UTF-8</h1>");
        const auto &params = *form;
        const std::string id = reply::param(params, "session");
        const std::string userId = pageOwner(id, "checkout");
        if (userId.empty())
            return expired(res);
        // The row is deleted before the action is read, so Cancel also uses up the link, and a
        // second POST gets the expired page.
        m_context.store().exec("DELETE FROM billing_pages WHERE id = ?", {id});
        if (reply::param(params, "action") != "pay")
            return reply::redirect(res, kCancelLink);
        // This inserts a subscription or updates the one the user has, with the period ending 30
        // days from now, stored as RFC 3339 text.
        m_context.store().exec(
            "INSERT INTO subscriptions (user_id, plan_id, status, current_period_end) VALUES (?, 'pro', 'active', ?) "
            "ON CONFLICT (user_id) DO UPDATE SET plan_id = 'pro', status = 'active', "
            "current_period_end = excluded.current_period_end",
            {userId, BackendContext::rfc3339(m_context.now() + 30 * 86400)});
        reply::redirect(res, kSuccessLink);
    });

    routes.Get("/_local/portal", Access::Open, [=, this](const httplib::Request &req, httplib::Response &res) {
        const std::string id = req.get_param_value("session");
        const std::string userId = pageOwner(id, "portal");
        if (userId.empty())
            return expired(res);
        // A user with no subscription row is shown as free and active.
        const auto rows = m_context.store().query("SELECT plan_id, status FROM subscriptions WHERE user_id = ?", {userId});
        const std::string plan = rows.empty() ? "free" : rows.front()["plan_id"].get<std::string>();
        const std::string status = rows.empty() ? "active" : rows.front()["status"].get<std::string>();
        reply::html(res, 200, "Solvane billing",
                    "<h1>Your plan</h1><p>Plan: " + reply::htmlEscape(plan) + " (" + reply::htmlEscape(status)
                        + ")</p><form method=\"post\" action=\"/_local/portal\"><input type=\"hidden\" name=\"session\" "
                          "value=\""
                        + reply::htmlEscape(id)
                        + "\"><button name=\"action\" value=\"cancel-plan\">Cancel subscription</button>"
                          "<button name=\"action\" value=\"back\">Return to Solvane</button></form>");
    });
    routes.Post("/_local/portal", Access::Open, [=, this](const httplib::Request &req, httplib::Response &res) {
        const auto form = reply::formParams(req);
        if (!form)
            return reply::html(res, 400, "Invalid text", "<h1>The form holds text that is not valid UTF-8</h1>");
        const auto &params = *form;
        const std::string id = reply::param(params, "session");
        const std::string userId = pageOwner(id, "portal");
        if (userId.empty())
            return expired(res);
        m_context.store().exec("DELETE FROM billing_pages WHERE id = ?", {id});
        // Any action other than cancel-plan, "back" included, leads to the cancel link with no
        // change.
        if (reply::param(params, "action") != "cancel-plan")
            return reply::redirect(res, kCancelLink);
        // Only the status changes; plan_id and current_period_end stay. With no row this updates
        // nothing, yet the user is still sent to the success link.
        m_context.store().exec("UPDATE subscriptions SET status = 'canceled' WHERE user_id = ?", {userId});
        reply::redirect(res, kSuccessLink);
    });
}

} // namespace backend
