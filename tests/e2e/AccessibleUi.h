#pragma once

// Finds widgets of another process on the accessibility bus by role and
// name, for end-to-end tests that click and type as a user would. Blocking
// D-Bus calls: test code only.

#include "AccessibleTree.h"
#include "E2eSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QRect>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <optional>

namespace solvane::test {

class AccessibleUi
{
public:
    AccessibleUi()
    {
        QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"));
        const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
        if (address.isValid()) {
            m_bus = std::make_unique<QDBusConnection>(
                QDBusConnection::connectToBus(address.value(), QStringLiteral("e2e-a11y")));
            m_tree.emplace(*m_bus);
        }
    }
    ~AccessibleUi() { QDBusConnection::disconnectFromBus(QStringLiteral("e2e-a11y")); }

    bool isConnected() const { return m_bus && m_bus->isConnected(); }

    // The screen rectangle of the first showing element of `pid` whose name
    // is `name` (and whose role name contains `role`, when given).
    std::optional<QRect> find(qint64 pid, const QString &name, const QString &role = {})
    {
        const auto ref = findRef(pid, name, role);
        return ref ? m_tree->extents(*ref) : std::nullopt;
    }

    // The text the first showing such element holds (a field's contents).
    std::optional<QString> text(qint64 pid, const QString &name, const QString &role = {})
    {
        const auto ref = findRef(pid, name, role);
        if (!ref)
            return std::nullopt;
        QDBusInterface text(ref->service, ref->path, QStringLiteral("org.a11y.atspi.Text"), *m_bus);
        const QDBusReply<QString> reply = text.call(QStringLiteral("GetText"), 0, -1);
        return reply.isValid() ? std::optional<QString>(reply.value()) : std::nullopt;
    }

    // The name of the first showing element of `pid` whose whole name
    // matches `pattern` (texts that carry a figure, such as a count).
    std::optional<QString> nameMatching(qint64 pid, const QRegularExpression &pattern, const QString &role = {})
    {
        const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()), pattern.patternOptions());
        std::optional<QString> found;
        findRef(pid, [&](const QString &name) { return whole.match(name).hasMatch(); }, role, &found);
        return found;
    }

    // One child of a document: its text and the screen rectangle of its first character.
    struct TextBlock
    {
        QString text;
        QRect firstCharacter;
    };

    // The children of the first showing element of `pid` whose whole name
    // matches `pattern` and whose role name contains `role` (a word
    // processor's document and its paragraphs).
    std::optional<QList<TextBlock>> textBlocks(qint64 pid, const QRegularExpression &pattern, const QString &role)
    {
        const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()), pattern.patternOptions());
        const auto parent = findRef(pid, [&](const QString &name) { return whole.match(name).hasMatch(); }, role, nullptr);
        if (!parent)
            return std::nullopt;
        QList<TextBlock> blocks;
        for (const AccessibleRef &child : m_tree->children(*parent)) {
            QDBusInterface text(child.service, child.path, QStringLiteral("org.a11y.atspi.Text"), *m_bus);
            const QDBusReply<QString> content = text.call(QStringLiteral("GetText"), 0, -1);
            const QDBusMessage box = text.call(QStringLiteral("GetCharacterExtents"), 0, uint(0));
            const QVariantList a = box.arguments();
            blocks << TextBlock{content.isValid() ? content.value() : QString(),
                                a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect()};
        }
        return blocks;
    }

    // Waits until the element shows, then clicks its centre. An item a
    // list, table or tree holds outside its view (a long list, as a machine
    // with many applications installed has) is first brought into view with
    // the wheel, as a user would. One deadline for the whole.
    bool click(qint64 pid, const QString &name, const QString &role = {}, int timeoutMs = 10000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        std::optional<AccessibleRef> ref;
        waitUntil([&] { return (ref = findRef(pid, name, role)).has_value(); }, timeoutMs);
        if (!ref)
            return false;
        std::optional<QRect> rect;
        const int left = int(std::max<qint64>(0, timeoutMs - elapsed.elapsed()));
        waitUntil([&] { return (rect = scrolledIntoView(*ref)).has_value(); }, left);
        if (!rect)
            return false;
        const QPoint centre = rect->center();
        return xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                        QStringLiteral("click"), QStringLiteral("1")}) == 0;
    }

private:
    // Where `element` is, when its centre lies level with the view of the list,
    // table or tree holding it (or it is held by anything else); otherwise
    // empty, after one turn of the wheel over that view toward it.
    std::optional<QRect> scrolledIntoView(const AccessibleRef &element)
    {
        const auto rect = m_tree->extents(element);
        if (!rect)
            return std::nullopt;
        const QDBusMessage get = m_tree->call(element, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                              {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Parent")});
        if (get.type() != QDBusMessage::ReplyMessage || get.arguments().isEmpty())
            return rect;
        AccessibleRef holder;
        get.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>() >> holder;
        const QDBusMessage roleName =
            m_tree->call(holder, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        const QString holderRole = roleName.type() == QDBusMessage::ReplyMessage && !roleName.arguments().isEmpty()
                                       ? roleName.arguments().first().toString()
                                       : QString();
        if (!holderRole.contains(QStringLiteral("list")) && !holderRole.contains(QStringLiteral("table"))
            && !holderRole.contains(QStringLiteral("tree")))
            return rect;
        const auto view = m_tree->extents(holder);
        const int y = rect->center().y();
        if (!view || view->isEmpty() || (y >= view->top() && y <= view->bottom()))
            return rect;
        // Wheel button 5 scrolls down, 4 up; the list repaints before the next look.
        const bool below = y > view->bottom();
        xdotool({QStringLiteral("mousemove"), QString::number(view->center().x()), QString::number(view->center().y()),
                 QStringLiteral("click"), below ? QStringLiteral("5") : QStringLiteral("4")});
        spin(150);
        return std::nullopt;
    }

    std::optional<AccessibleRef> findRef(qint64 pid, const QString &name, const QString &role)
    {
        return findRef(pid, [&](const QString &elementName) { return elementName == name; }, role, nullptr);
    }

    std::optional<AccessibleRef> findRef(qint64 pid, const std::function<bool(const QString &)> &nameFits,
                                         const QString &role, std::optional<QString> *foundName)
    {
        if (!isConnected())
            return std::nullopt;
        return m_tree->find(pid, [&](const AccessibleRef &ref) {
            QDBusInterface accessible(ref.service, ref.path, QStringLiteral("org.a11y.atspi.Accessible"), *m_bus);
            const QString elementName = accessible.property("Name").toString();
            if (!nameFits(elementName))
                return false;
            const QDBusReply<QString> roleName = accessible.call(QStringLiteral("GetRoleName"));
            if (!role.isEmpty() && !(roleName.isValid() && roleName.value().contains(role)))
                return false;
            const auto rect = m_tree->extents(ref);
            if (!rect || rect->width() <= 0)
                return false;
            if (foundName)
                *foundName = elementName;
            return true;
        });
    }

    std::unique_ptr<QDBusConnection> m_bus;
    std::optional<AccessibleTree> m_tree;
};

} // namespace solvane::test
