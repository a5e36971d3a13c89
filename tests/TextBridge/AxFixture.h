/*
 * Builds a fake accessibility tree for tests: one application under a given process id, with a
 * frame-role window set as its window, and helpers that hang further elements under any parent.
 * Each AxApp owns its own FakeAccessibility through a shared pointer, so a classifier built from
 * `ax` reads and sees changes to the same tree.
 */
#pragma once

#include "Platform/Accessibility/FakeAccessibility.h"

#include <memory>

namespace solvane::test {

// One application with a focused window, for building focus scenarios.
struct AxApp
{
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    qint32 pid = 4100;
    AccessibleElement app;
    AccessibleElement window;

    explicit AxApp(qint32 processId = 4100, QRect windowFrame = QRect(0, 0, 1000, 800))
        : pid(processId)
    {
        app = ax->addApplication(pid, QStringLiteral("app"));
        FakeAccessibility::Node frame;
        frame.role = AccessibleRole::frame;
        frame.frame = windowFrame;
        window = ax->addElement(app, frame);
        ax->setWindow(window, true);
    }

    AccessibleElement add(const AccessibleElement &parent, AccessibleRole role, std::optional<QRect> frame = std::nullopt)
    {
        FakeAccessibility::Node node;
        node.role = role;
        node.frame = frame;
        return ax->addElement(parent, node);
    }

    AccessibleElement addText(const AccessibleElement &parent, AccessibleRole role, QRect frame, QString text,
                              std::optional<TextRange> selection = TextRange{0, 0})
    {
        FakeAccessibility::Node node;
        node.role = role;
        node.frame = frame;
        node.text = std::move(text);
        node.selection = selection;
        node.settable = true;
        node.states = AccessibleStates{AccessibleState::editable, AccessibleState::focusable};
        // The range bound sits just inside the frame, 4 to the right and 2 down: a frame at (10,
        // 20) gives a one-wide, 16-high box at (14, 22).
        node.rangeBounds = QRect(frame.x() + 4, frame.y() + 2, 1, 16);
        return ax->addElement(parent, node);
    }
};

} // namespace solvane::test
