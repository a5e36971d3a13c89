#pragma once

#include "Foundation/AsyncStream.h"
#include "Foundation/Clock.h"
#include "Foundation/Result.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <optional>

#include <QCoro/QCoroTask>

namespace solvane {

// One object of another application's accessibility tree: the bus name of its
// owner and its object path. A plain value; it may outlive the object.
struct AccessibleElement
{
    QString service;
    QString path;

    bool isNull() const { return service.isEmpty() || path.isEmpty(); }
    bool operator==(const AccessibleElement &) const = default;
};

inline size_t qHash(const AccessibleElement &element, size_t seed = 0)
{
    return qHashMulti(seed, element.service, element.path);
}

// Roles as the accessibility bus numbers them. Only the roles this program
// tells apart are named; any other number is still a valid value.
enum class AccessibleRole : int {
    invalid = 0,
    checkBox = 7,
    checkMenuItem = 8,
    comboBox = 11,
    dialog = 16,
    filler = 20,
    frame = 23,
    image = 27,
    label = 29,
    list = 31,
    listItem = 32,
    menu = 33,
    menuBar = 34,
    menuItem = 35,
    pageTab = 37,
    pageTabList = 38,
    panel = 39,
    passwordText = 40,
    popupMenu = 41,
    pushButton = 43,
    radioButton = 44,
    radioMenuItem = 45,
    scrollBar = 48,
    scrollPane = 49,
    separator = 50,
    slider = 51,
    spinButton = 52,
    splitPane = 53,
    statusBar = 54,
    table = 55,
    tableCell = 56,
    terminal = 60,
    text = 61,
    toggleButton = 62,
    toolBar = 63,
    toolTip = 64,
    tree = 65,
    treeTable = 66,
    unknown = 67,
    viewport = 68,
    window = 69,
    paragraph = 73,
    application = 75,
    autocomplete = 76,
    editBar = 77,
    embedded = 78,
    entry = 79,
    documentFrame = 82,
    heading = 83,
    section = 85,
    form = 87,
    link = 88,
    tableRow = 90,
    treeItem = 91,
    documentText = 94,
    documentWeb = 95,
    documentEmail = 96,
    listBox = 98,
    grouping = 99,
    article = 109,
    landmark = 110,
    staticText = 116,
    pushButtonMenu = 129,
};

// States as the accessibility bus numbers them (bit positions of its state set).
enum class AccessibleState : int {
    active = 1,
    defunct = 6,
    editable = 7,
    enabled = 8,
    focusable = 11,
    focused = 12,
    iconified = 15,
    modal = 16,
    multiLine = 17,
    selectable = 22,
    selected = 23,
    sensitive = 24,
    showing = 25,
    singleLine = 26,
    visible = 30,
    selectableText = 38,
    readOnly = 43,
};

class AccessibleStates
{
public:
    AccessibleStates() = default;
    explicit AccessibleStates(quint64 bits) : m_bits(bits) {}
    AccessibleStates(std::initializer_list<AccessibleState> states)
    {
        for (auto state : states)
            set(state);
    }

    bool has(AccessibleState state) const { return (m_bits >> int(state)) & 1u; }
    void set(AccessibleState state, bool on = true)
    {
        if (on)
            m_bits |= quint64(1) << int(state);
        else
            m_bits &= ~(quint64(1) << int(state));
    }
    quint64 bits() const { return m_bits; }
    bool operator==(const AccessibleStates &) const = default;

private:
    quint64 m_bits = 0;
};

// Why an accessibility call gave no answer.
enum class AccessibilityError {
    notEnabled,       // the accessibility bus is off or unreachable
    timedOut,         // the application did not answer in time (it may not be ready yet)
    invalidElement,   // the object or its application is gone
    notSupported,     // the object does not offer that attribute or interface
    failed,           // any other failure
};

// Stable small number for log lines.
int accessibilityErrorCode(AccessibilityError error);
QString accessibilityErrorName(AccessibilityError error);

template<typename T>
using AxResult = Result<T, AccessibilityError>;

// A range of characters, [start, end).
struct TextRange
{
    int start = 0;
    int end = 0;
    int length() const { return end - start; }
    bool operator==(const TextRange &) const = default;
};

// The toolkit an application is built with, as its root object names it:
// "GTK" with "4.8.3", "Qt" with "6.4.2", "Chromium", "Gecko"... The case of
// the name varies between a toolkit's versions.
struct AccessibleToolkit
{
    QString name;
    QString version;
    bool operator==(const AccessibleToolkit &) const = default;
};

// Other applications' user interface, read through the accessibility bus.
//
// Every call is asynchronous and bounded by its timeout: an application that
// hangs costs at most that long and gives `timedOut`, never a frozen caller.
// "No answer" (no focused element, no parent) is an empty optional; an error
// means the question itself failed. Rectangles are in screen pixels, origin at
// the top-left corner of the screen.
class Accessibility
{
public:
    // Bound for calls whose caller names none.
    static constexpr Duration defaultTimeout = std::chrono::milliseconds(500);

    virtual ~Accessibility() = default;

    // Whether this process can use the accessibility bus: it is switched on
    // and reachable. Cheap and callable from any thread; never prompts.
    virtual bool isTrusted() const = 0;

    // Switches the session's accessibility support on (the setting
    // org.a11y.Status.IsEnabled; toolkits and web engines that build their
    // tree only on demand open it then). With `pid`, also checks that the
    // application answers and reads its attributes, which opens the tree of
    // web engines that wait for an assistive technology to do so: `timedOut`
    // while it has not yet joined the bus or that read has not been answered.
    virtual QCoro::Task<AxResult<Unit>> enableAccessibility(std::optional<qint32> pid, Duration timeout = defaultTimeout) = 0;

    // The root object of the application with that process id.
    virtual QCoro::Task<AxResult<AccessibleElement>> applicationElement(qint32 pid, Duration timeout = defaultTimeout) = 0;

    // The toolkit of the application with that root object; `notSupported`
    // when it does not say.
    virtual QCoro::Task<AxResult<AccessibleToolkit>> toolkit(const AccessibleElement &application, Duration timeout = defaultTimeout) = 0;

    // The process id of the application that owns `element`.
    virtual QCoro::Task<AxResult<qint32>> processId(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;

    // The element that has the keyboard focus on the desktop, as followed
    // from focus events (the bus has no query for it). Empty when nothing
    // holds the focus or it was lost.
    virtual QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedElement(Duration timeout = defaultTimeout) = 0;

    // The focused element inside one application (given by its root object).
    virtual QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedElement(const AccessibleElement &application,
                                                                                  Duration timeout = defaultTimeout) = 0;

    // The application's active top-level window.
    virtual QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedWindow(const AccessibleElement &application,
                                                                                 Duration timeout = defaultTimeout) = 0;

    // The application's top-level windows.
    virtual QCoro::Task<AxResult<QList<AccessibleElement>>> windows(const AccessibleElement &application,
                                                                    Duration timeout = defaultTimeout) = 0;

    virtual QCoro::Task<AxResult<AccessibleRole>> role(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;
    // The toolkit's own name of the role ("entry", "text", "password text"...), for logs.
    virtual QCoro::Task<AxResult<QString>> roleName(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;
    // Editable text is always either singleLine or multiLine.
    virtual QCoro::Task<AxResult<AccessibleStates>> states(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;

    virtual QCoro::Task<AxResult<std::optional<AccessibleElement>>> parent(const AccessibleElement &element,
                                                                          Duration timeout = defaultTimeout) = 0;
    virtual QCoro::Task<AxResult<QList<AccessibleElement>>> children(const AccessibleElement &element,
                                                                     Duration timeout = defaultTimeout) = 0;

    // Position and size on the screen.
    virtual QCoro::Task<AxResult<QRect>> frame(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;

    // The selected text; empty when nothing is selected. `notSupported` for
    // objects without text. Never asked of password fields by callers.
    virtual QCoro::Task<AxResult<QString>> selectedText(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;

    // The first selection; without one, an empty range at the caret;
    // `notSupported` when the element holds neither.
    virtual QCoro::Task<AxResult<TextRange>> selectedTextRange(const AccessibleElement &element,
                                                               Duration timeout = defaultTimeout) = 0;

    // The screen rectangle covering `range` (an empty range gives the caret).
    virtual QCoro::Task<AxResult<QRect>> boundsForRange(const AccessibleElement &element, TextRange range,
                                                        Duration timeout = defaultTimeout) = 0;

    // Whether the element's text can be written (editable text, not read-only).
    virtual QCoro::Task<AxResult<bool>> isValueSettable(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;

    // Whether the element offers its text for editing and is not read-only,
    // whatever its states say of being editable (an item or a cell edited
    // in place may show none).
    virtual QCoro::Task<AxResult<bool>> offersEditableText(const AccessibleElement &element,
                                                           Duration timeout = defaultTimeout) = 0;

    // The element's whole text.
    virtual QCoro::Task<AxResult<QString>> text(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;

    // The first line of the element's text as the application draws it: a
    // field that hides what is typed gives its mask characters here, what
    // ever its role says and whatever text() gives. `notSupported` for
    // objects without text.
    virtual QCoro::Task<AxResult<QString>> shownText(const AccessibleElement &element, Duration timeout = defaultTimeout) = 0;

    // Breadth-first search below `root` (itself included) for the element
    // holding the focus, visiting at most `maxVisited` elements. Used for web
    // documents, whose focused field sits deep inside the page.
    virtual QCoro::Task<AxResult<std::optional<AccessibleElement>>> focusedDescendant(const AccessibleElement &root, int maxVisited,
                                                                                     Duration timeout = defaultTimeout) = 0;

    // Focus changes on the desktop, one stream per subscriber.
    virtual AsyncStream<AccessibleElement> focusChanges() = 0;
};

} // namespace solvane
