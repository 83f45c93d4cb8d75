#pragma once

#include <vastel/Api.h>

namespace orlix {

class CDATA;
class Element;

/// Receives what an ElementStream reads. Every node passed in is owned by the
/// listener from the moment of the call.
class CORVANE_API ElementStreamEventListener {
public:
    virtual ~ElementStreamEventListener() = default;

    /// The stream root (name and attributes, no children), as soon as its
    /// start tag has been read.
    virtual void onDocumentStart(Element* root) = 0;
    /// A complete child of the root with all its descendants.
    virtual void onElement(Element* element) = 0;
    /// A piece of text directly inside the root; the default deletes it.
    virtual void onCDATA(CDATA* text);
    /// The root's end tag has been read.
    virtual void onDocumentEnd() = 0;
};

}  // namespace orlix
