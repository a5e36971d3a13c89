#include "LocalPages.h"

#include "HttpReply.h"

#include <httplib.h>

namespace backend {

namespace {

constexpr std::int64_t kBillingPageLifetime = 3600;

const char *const kSuccessLink = "io.solvane.app://billing/success";
const char *const kCancelLink = "io.solvane.app://billing/cancel";

} // namespace

LocalPages::LocalPages(BackendContext &context)
    : m_context(context)
{
}

void LocalPages::install(httplib::Server &server)
{
    server.Get("/", [](const httplib::Request &, httplib::Response &res) {
        reply::html(res, 200, "Solvane local backend",
                    "<h1>Solvane local backend</h1><p>You can close this window and return to Solvane.</p>");
    });

    server.Get("/_local/mailbox", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string email = req.get_param_value("email");
        if (email.empty())
            return reply::json(res, 400, {{"code", "validation_failed"}, {"message", "email is required"}});
        nlohmann::json mails = nlohmann::json::array();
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

    server.Get("/_local/ai-proxy/requests", [this](const httplib::Request &req, httplib::Response &res) {
        const std::string email = req.get_param_value("email");
        if (email.empty())
            return reply::json(res, 400, {{"code", "validation_failed"}, {"message", "email is required"}});
        reply::json(res, 200, m_context.proxyRequests(email));
    });

    // Checkout and portal: one page each, reached through the link the
    // matching edge function handed out; the buttons change the stored plan.
    auto pageOwner = [this](const std::string &id, const std::string &kind) -> std::string {
        const auto rows = m_context.store().query("SELECT user_id, created_at FROM billing_pages WHERE id = ? AND kind = ?",
                                                  {id, kind});
        if (rows.empty() || BackendContext::now() - rows.front()["created_at"].get<std::int64_t>() > kBillingPageLifetime)
            return {};
        return rows.front()["user_id"];
    };
    auto expired = [](httplib::Response &res) {
        reply::html(res, 404, "Link expired", "<h1>This link has expired</h1><p>Start again from Solvane.</p>");
    };

    server.Get("/_local/checkout", [=, this](const httplib::Request &req, httplib::Response &res) {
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
    server.Post("/_local/checkout", [=, this](const httplib::Request &req, httplib::Response &res) {
        const auto form = reply::formParams(req);
        if (!form)
            return reply::html(res, 400, "Invalid text", "<h1>The form holds text that is not valid UTF-8</h1>");
        const auto &params = *form;
        const std::string id = reply::param(params, "session");
        const std::string userId = pageOwner(id, "checkout");
        if (userId.empty())
            return expired(res);
        m_context.store().exec("DELETE FROM billing_pages WHERE id = ?", {id});
        if (reply::param(params, "action") != "pay")
            return reply::redirect(res, kCancelLink);
        m_context.store().exec(
            "INSERT INTO subscriptions (user_id, plan_id, status, current_period_end) VALUES (?, 'pro', 'active', ?) "
            "ON CONFLICT (user_id) DO UPDATE SET plan_id = 'pro', status = 'active', "
            "current_period_end = excluded.current_period_end",
            {userId, BackendContext::rfc3339(BackendContext::now() + 30 * 86400)});
        reply::redirect(res, kSuccessLink);
    });

    server.Get("/_local/portal", [=, this](const httplib::Request &req, httplib::Response &res) {
        const std::string id = req.get_param_value("session");
        const std::string userId = pageOwner(id, "portal");
        if (userId.empty())
            return expired(res);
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
    server.Post("/_local/portal", [=, this](const httplib::Request &req, httplib::Response &res) {
        const auto form = reply::formParams(req);
        if (!form)
            return reply::html(res, 400, "Invalid text", "<h1>The form holds text that is not valid UTF-8</h1>");
        const auto &params = *form;
        const std::string id = reply::param(params, "session");
        const std::string userId = pageOwner(id, "portal");
        if (userId.empty())
            return expired(res);
        m_context.store().exec("DELETE FROM billing_pages WHERE id = ?", {id});
        if (reply::param(params, "action") != "cancel-plan")
            return reply::redirect(res, kCancelLink);
        m_context.store().exec("UPDATE subscriptions SET status = 'canceled' WHERE user_id = ?", {userId});
        reply::redirect(res, kSuccessLink);
    });
}

} // namespace backend
