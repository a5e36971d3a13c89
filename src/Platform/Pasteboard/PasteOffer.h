#pragma once

#include <QString>
#include <atomic>

namespace solvane {

// Text offered on the selection and not handed over until a reader asks for
// it. Records whether the intended reader asked for the data itself (a query
// of the offered types does not count, nor a read by any other client such as
// a clipboard manager). Read from any thread.
class PasteOffer
{
public:
    explicit PasteOffer(QString text) : m_text(std::move(text)) {}

    const QString &text() const { return m_text; }
    bool isConsumed() const { return m_consumed.load(); }
    // Data requests by other clients, which did not count.
    int ignoredRequests() const { return m_ignored.load(); }

    void markConsumed() { m_consumed.store(true); }
    void noteIgnoredRequest() { m_ignored.fetch_add(1); }

private:
    const QString m_text;
    std::atomic<bool> m_consumed{false};
    std::atomic<int> m_ignored{0};
};

} // namespace solvane
