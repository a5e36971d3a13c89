#pragma once

// What the accessibility bus shows of an application's focused element, read
// straight off the bus with plain D-Bus calls, not through the code under
// test: for a test to wait until an application it started has published its
// focus (and the selection the test made) before it asks the product once.
// Blocking calls: test code only.

#include "AccessibleTree.h"
#include "TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QRect>
#include <optional>

namespace solvane::test {

class BusFocus
{
public:
    struct Focus
    {
        QString role;    // the role's name, as the bus gives it ("text", "entry", "password text")
        int selections;  // selected ranges of text, as the element reports them
        QRect extents;   // on the screen
        AccessibleRef element;
    };

    BusFocus()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call);
        if (address.isValid())
            m_tree.emplace(QDBusConnection::connectToBus(address.value(), connectionName()), 2000);
    }
    ~BusFocus() { QDBusConnection::disconnectFromBus(connectionName()); }
    BusFocus(const BusFocus &) = delete;
    BusFocus &operator=(const BusFocus &) = delete;

    bool isConnected() const { return m_tree && m_tree->isConnected(); }

    // How much of an application's tree `of` looks through.
    enum class Reach {
        everything,
        // Only what shows on the screen, and none of the children of an
        // element that manages its descendants: those are made on demand
        // (a spreadsheet's table lists its million cells for minutes,
        // answering nothing else meanwhile).
        shown,
    };

    // The element of application `pid` whose state says it has the focus
    // (and whose role is `role`, when given: toolkits mark a current tab or
    // list item focused too), looked for breadth-first through the
    // application's tree; none when the application has not published one
    // (yet).
    std::optional<Focus> of(qint64 pid, const QString &role = {}, Reach reach = Reach::everything)
    {
        if (!isConnected())
            return std::nullopt;
        QString roleName;
        const auto element = m_tree->walk(pid, [&](const AccessibleRef &element) {
            const quint32 state = stateOf(element);
            if (reach == Reach::shown && !(state & showing) && !AccessibleTree::isApplication(element))
                return AccessibleTree::Step::past;
            if (state & focused) {
                roleName = m_tree->call(element, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"))
                               .arguments()
                               .value(0)
                               .toString();
                if (role.isEmpty() || roleName == role)
                    return AccessibleTree::Step::take;
            }
            if (reach == Reach::shown && (state & managesDescendants))
                return AccessibleTree::Step::past;
            return AccessibleTree::Step::into;
        });
        if (!element)
            return std::nullopt;
        const QDBusMessage selections =
            m_tree->call(*element, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetNSelections"));
        return Focus{roleName, selections.type() == QDBusMessage::ReplyMessage ? selections.arguments().value(0).toInt() : 0,
                     m_tree->extents(*element).value_or(QRect()), *element};
    }

    // The text `focus` holds, whole; empty when it holds none.
    QString text(const Focus &focus)
    {
        const QDBusMessage reply = m_tree->call(focus.element, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"),
                                                {QVariant::fromValue(0), QVariant::fromValue(-1)});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString() : QString();
    }

    // The name a screen reader reads of `focus`; empty when it has none.
    QString name(const Focus &focus)
    {
        const QDBusMessage reply = m_tree->call(focus.element, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("Get"),
                                                {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        return reply.type() == QDBusMessage::ReplyMessage
                   ? reply.arguments().value(0).value<QDBusVariant>().variant().toString()
                   : QString();
    }

    // Where the caret of `focus` is, in characters from the start of its text; -1 when unknown.
    int caretOffset(const Focus &focus)
    {
        const QDBusMessage reply = m_tree->call(focus.element, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                QStringLiteral("Get"),
                                                {QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CaretOffset")});
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).value<QDBusVariant>().variant().toInt() : -1;
    }

private:
    // Bits of the first word of an element's state (AtspiStateType).
    static constexpr quint32 focused = 1u << 12;
    static constexpr quint32 showing = 1u << 25;
    static constexpr quint32 managesDescendants = 1u << 31;

    QString connectionName() const { return QStringLiteral("test-bus-focus-%1").arg(quintptr(this)); }

    // The first word of the element's state; none set when it does not answer.
    quint32 stateOf(const AccessibleRef &element)
    {
        const QDBusMessage reply = m_tree->call(element, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        QList<uint> words;
        reply.arguments().first().value<QDBusArgument>() >> words;
        return words.isEmpty() ? 0 : words.first();
    }

    std::optional<AccessibleTree> m_tree;
};

} // namespace solvane::test
