/*
 * Sorts accessibility-bus roles into the sets by which focus is judged, and names roles for the
 * log. Each test is a plain switch or comparison with no state. The sets overlap: list, table and
 * tree parts are both never-input and list parts, a scroll bar is both never-input and a part that
 * tells nothing below, and the web document is both never-input and the web area. Which answer
 * counts is therefore up to the order in which a caller asks.
 */
#include "TextBridge/FocusRoles.h"

namespace solvane::FocusRoles {

using R = AccessibleRole;

bool isTextRole(AccessibleRole role)
{
    // Only these four roles qualify, and only the role is asked, so a combo box counts whether or
    // not it is editable. A password field's role is not here; isSecureRole is a separate
    // question.
    switch (role) {
    case R::text:
    case R::entry:
    case R::comboBox:
    case R::editBar:
        return true;
    default:
        return false;
    }
}

bool isNonInputRole(AccessibleRole role)
{
    // Items, rows and cells of lists, tables and trees are here too, so an item edited in place
    // reads as taking no text by its role alone. A role in neither this set nor isTextRole, such
    // as a panel, a filler or a paragraph, stays undecided by both.
    switch (role) {
    case R::pushButton:
    case R::toggleButton:
    case R::pushButtonMenu:
    case R::checkBox:
    case R::radioButton:
    case R::menuItem:
    case R::checkMenuItem:
    case R::radioMenuItem:
    case R::menu:
    case R::image:
    case R::label:
    case R::staticText:
    case R::list:
    case R::listBox:
    case R::table:
    case R::treeTable:
    case R::tree:
    case R::link:
    case R::slider:
    case R::scrollBar:
    case R::documentWeb:
    case R::tableRow:
    case R::listItem:
    case R::treeItem:
    case R::tableCell:
        return true;
    default:
        return false;
    }
}

bool isWebTextCapableRole(AccessibleRole role)
{
    // A spin button joins the four text roles only in this set; isTextRole still answers false for
    // it.
    return isTextRole(role) || role == R::spinButton;
}

bool isWindowLikeRole(AccessibleRole role)
{
    // Exactly these three roles; a page tab list or an application element is not window-like
    // here.
    return role == R::window || role == R::frame || role == R::dialog;
}

bool isGroupRole(AccessibleRole role)
{
    // Five roles only; a paragraph, a document frame or an embedded element is not a group by this
    // test.
    switch (role) {
    case R::panel:
    case R::section:
    case R::grouping:
    case R::filler:
    case R::form:
        return true;
    default:
        return false;
    }
}

bool isScrollAreaRole(AccessibleRole role)
{
    return role == R::scrollPane || role == R::viewport;
}

bool tellsNothingBelow(AccessibleRole role)
{
    // A scroll bar sits both here and in isNonInputRole. Found below a focused element it tells
    // nothing, while focused itself it reads as taking no text.
    return isGroupRole(role) || isScrollAreaRole(role) || role == R::scrollBar;
}

bool isListPartRole(AccessibleRole role)
{
    // These nine roles are exactly the list, table and tree members of isNonInputRole. A list box
    // is included; a combo box is not.
    switch (role) {
    case R::list:
    case R::listBox:
    case R::listItem:
    case R::table:
    case R::tableRow:
    case R::tableCell:
    case R::tree:
    case R::treeTable:
    case R::treeItem:
        return true;
    default:
        return false;
    }
}

bool isWebArea(AccessibleRole role)
{
    return role == R::documentWeb;
}

bool isSecureRole(AccessibleRole role)
{
    return role == R::passwordText;
}

bool isToolbar(AccessibleRole role)
{
    return role == R::toolBar;
}

bool statesSayEditable(const AccessibleStates &states)
{
    // Read-only wins over editable: a set holding both reads as not writable, and so does a set
    // holding neither.
    return states.has(AccessibleState::editable) && !states.has(AccessibleState::readOnly);
}

bool tellsItsSelection(AccessibleRole role)
{
    // The default is true, so every role not listed counts as telling its selection.
    // selectionState turns an empty range from one of these three roles into unknown rather than
    // no selection.
    switch (role) {
    case R::tableCell: // a spreadsheet's cell being edited
    case R::paragraph: // the paragraph of a spreadsheet's cell editor
    case R::terminal:  // a terminal reports a stray character, or nothing
        return false;
    default:
        return true;
    }
}

QString roleName(AccessibleRole role)
{
    // Each name is a literal spelled as the bus spells the role; two differ from their
    // enumerators, editBar as "editbar" and staticText as "static".
    switch (role) {
    case R::invalid: return QStringLiteral("invalid");
    case R::checkBox: return QStringLiteral("check box");
    case R::checkMenuItem: return QStringLiteral("check menu item");
    case R::comboBox: return QStringLiteral("combo box");
    case R::dialog: return QStringLiteral("dialog");
    case R::filler: return QStringLiteral("filler");
    case R::frame: return QStringLiteral("frame");
    case R::image: return QStringLiteral("image");
    case R::label: return QStringLiteral("label");
    case R::list: return QStringLiteral("list");
    case R::listItem: return QStringLiteral("list item");
    case R::menu: return QStringLiteral("menu");
    case R::menuBar: return QStringLiteral("menu bar");
    case R::menuItem: return QStringLiteral("menu item");
    case R::pageTab: return QStringLiteral("page tab");
    case R::pageTabList: return QStringLiteral("page tab list");
    case R::panel: return QStringLiteral("panel");
    case R::passwordText: return QStringLiteral("password text");
    case R::popupMenu: return QStringLiteral("popup menu");
    case R::pushButton: return QStringLiteral("push button");
    case R::radioButton: return QStringLiteral("radio button");
    case R::radioMenuItem: return QStringLiteral("radio menu item");
    case R::scrollBar: return QStringLiteral("scroll bar");
    case R::scrollPane: return QStringLiteral("scroll pane");
    case R::separator: return QStringLiteral("separator");
    case R::slider: return QStringLiteral("slider");
    case R::spinButton: return QStringLiteral("spin button");
    case R::splitPane: return QStringLiteral("split pane");
    case R::statusBar: return QStringLiteral("status bar");
    case R::table: return QStringLiteral("table");
    case R::tableCell: return QStringLiteral("table cell");
    case R::terminal: return QStringLiteral("terminal");
    case R::text: return QStringLiteral("text");
    case R::toggleButton: return QStringLiteral("toggle button");
    case R::toolBar: return QStringLiteral("tool bar");
    case R::toolTip: return QStringLiteral("tool tip");
    case R::tree: return QStringLiteral("tree");
    case R::treeTable: return QStringLiteral("tree table");
    case R::unknown: return QStringLiteral("unknown");
    case R::viewport: return QStringLiteral("viewport");
    case R::window: return QStringLiteral("window");
    case R::paragraph: return QStringLiteral("paragraph");
    case R::application: return QStringLiteral("application");
    case R::autocomplete: return QStringLiteral("autocomplete");
    case R::editBar: return QStringLiteral("editbar");
    case R::embedded: return QStringLiteral("embedded");
    case R::entry: return QStringLiteral("entry");
    case R::documentFrame: return QStringLiteral("document frame");
    case R::heading: return QStringLiteral("heading");
    case R::section: return QStringLiteral("section");
    case R::form: return QStringLiteral("form");
    case R::link: return QStringLiteral("link");
    case R::tableRow: return QStringLiteral("table row");
    case R::treeItem: return QStringLiteral("tree item");
    case R::documentText: return QStringLiteral("document text");
    case R::documentWeb: return QStringLiteral("document web");
    case R::documentEmail: return QStringLiteral("document email");
    case R::listBox: return QStringLiteral("list box");
    case R::grouping: return QStringLiteral("grouping");
    case R::article: return QStringLiteral("article");
    case R::landmark: return QStringLiteral("landmark");
    case R::staticText: return QStringLiteral("static");
    case R::pushButtonMenu: return QStringLiteral("push button menu");
    }
    // Reached for any value the switch has no case for, such as an int cast to AccessibleRole
    // outside the listed enumerators. The number printed is that integer value, so 250 prints
    // "role#250".
    return QStringLiteral("role#%1").arg(int(role));
}

} // namespace solvane::FocusRoles
