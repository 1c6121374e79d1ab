#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The system's accessibility interface: other applications' windows as a tree
    of elements that can be read and acted on. On macOS this is AXUIElement; on
    other systems there is none, and a simulator can be installed in its place.

    Every call may block for up to the element's messaging time-out, so none is
    made on the message thread. Any other thread. */
class Accessibility
{
public:
    class Element;
    using ElementPtr = std::shared_ptr<Element>;
    using Elements = std::vector<ElementPtr>;

    /** One element of another application's interface. Two pointers name the same
        element when they point at the same object. */
    class Element
    {
    public:
        virtual ~Element() = default;

        /** An attribute's value: text, a number, a boolean, or for "AXPosition" and
            "AXSize" an array of two numbers; void when it cannot be read. */
        virtual juce::var attribute (const juce::String& name) = 0;

        /** An attribute whose value is one element ("AXParent", "AXCloseButton",
            "AXFocusedUIElement"); nullptr when there is none or it cannot be read. */
        virtual ElementPtr elementAttribute (const juce::String& name) = 0;

        /** "AXChildren" and other element arrays; false when it is not an array. */
        virtual bool elementsAttribute (const juce::String& name, Elements& out) = 0;

        /** Performs "AXPress", "AXPick", "AXRaise"...: 0 on success, else the error code. */
        virtual int performAction (const juce::String& action) = 0;

        /** How long a call to this element may wait for its application. */
        virtual void setMessagingTimeout (float seconds) = 0;

        /** The process the element belongs to; 0 when it cannot be told. */
        virtual int processId() = 0;
    };

    /** The error code of a call the application did not answer in time. */
    static constexpr int cannotComplete = -25204;

    virtual ~Accessibility() = default;

    /** Whether this process may use the interface; with prompt, asks the system
        to show the user where to allow it. */
    virtual bool isTrusted (bool prompt) = 0;

    /** The top element of a running application; nullptr when there is none. */
    virtual ElementPtr application (int processId) = 0;

    /** The element that answers for the whole system ("AXFocusedUIElement"). */
    virtual ElementPtr systemWide() = 0;

    /** The process-wide interface: this system's own unless one was installed. */
    static std::shared_ptr<Accessibility> current();
    /** Installs an interface for the whole process; nullptr puts this system's own back. */
    static void install (std::shared_ptr<Accessibility>);
};
