/*
 * Queues links until a handler is set and then forwards each one directly. Setting a non-empty
 * handler delivers the queue in arrival order and empties it.
 */
#include "Solvane/DeepLinkRouter.h"

namespace solvane {

void DeepLinkRouter::handle(const QUrl &url)
{
    if (m_handler)
        m_handler(url);
    else
        m_pending.append(url);
}

void DeepLinkRouter::setHandler(std::function<void(const QUrl &)> handler)
{
    m_handler = std::move(handler);
    if (!m_handler)
        return;
    const QList<QUrl> waiting = std::exchange(m_pending, {});
    for (const QUrl &url : waiting)
        m_handler(url);
}

namespace SupportLinks {

QUrl support()
{
    return QUrl(QStringLiteral("https://solvane.app"));
}

QUrl feedback()
{
    return support();
}

} // namespace SupportLinks

} // namespace solvane
