#pragma once

#include <QList>
#include <QUrl>
#include <functional>

namespace solvane {

// Receives the io.solvane.app:// links opened in the application and holds
// them until the application is ready to route them, in arrival order.
// One per process, made by main(). Main thread.
class DeepLinkRouter
{
public:
    void handle(const QUrl &url);
    // A new handler first receives every link that waited for one.
    void setHandler(std::function<void(const QUrl &)> handler);
    int pendingCount() const { return int(m_pending.size()); }

private:
    QList<QUrl> m_pending;
    std::function<void(const QUrl &)> m_handler;
};

// The product web site's pages behind the menu's support and feedback items.
namespace SupportLinks {
QUrl support();
QUrl feedback();
} // namespace SupportLinks

} // namespace solvane
