#pragma once

#include "Platform/Pasteboard/PasteboardContent.h"

#include <QString>
#include <atomic>

namespace solvane {

// Text offered on the selection and not handed over until a reader asks for
// it. Records whether the intended reader asked for the text itself (a query
// of the offered types does not count, nor a read of another type such as a
// secret mark, nor a read by any other client such as a clipboard manager).
// Read from any thread.
class PasteOffer
{
public:
    // `content`: the text in its text types, and any marks that go with it.
    explicit PasteOffer(PasteboardContent content)
        : m_content(std::move(content))
    {
        for (const QString &type : PasteboardContent::textTypes()) {
            if (const QByteArray *data = m_content.data(type)) {
                m_text = type == QLatin1String("STRING") ? QString::fromLatin1(*data) : QString::fromUtf8(*data);
                break;
            }
        }
    }

    const QString &text() const { return m_text; }
    const PasteboardContent &content() const { return m_content; }
    bool isConsumed() const { return m_consumed.load(); }
    // Whether the intended reader was handed the list of types offered,
    // and the server has passed the answer on before anything we send
    // after this reads true. An application that enables its paste only
    // once it knows what the clipboard holds asks for that list at each
    // change of owner, and drops a paste chord that comes before it.
    bool typesServed() const { return m_typesServed.load(); }
    // Data requests by other clients, which did not count.
    int ignoredRequests() const { return m_ignored.load(); }

    void markConsumed() { m_consumed.store(true); }
    void markTypesServed() { m_typesServed.store(true); }
    void noteIgnoredRequest() { m_ignored.fetch_add(1); }

private:
    const PasteboardContent m_content;
    QString m_text;
    std::atomic<bool> m_consumed{false};
    std::atomic<bool> m_typesServed{false};
    std::atomic<int> m_ignored{0};
};

} // namespace solvane
