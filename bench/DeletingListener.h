#pragma once

#include <cstddef>

#include <orlix/Element.h>
#include <orlix/ElementStreamEventListener.h>

namespace bench {

// Deletes every element, as the cheapest possible application would, and
// counts the stanzas.
class DeletingListener : public orlix::ElementStreamEventListener {
public:
    void onDocumentStart(orlix::Element* root) override { delete root; }
    void onElement(orlix::Element* element) override {
        ++elements;
        delete element;
    }
    void onDocumentEnd() override {}

    std::size_t elements = 0;
};

}  // namespace bench
