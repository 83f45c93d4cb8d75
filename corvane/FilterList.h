#pragma once

#include <list>
#include <string>

#include <corvane/Filter.h>
#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// A "jabber:iq:filter" rule list: an ordinary list of rules that can be read
/// from a server's query element and written back for a "set" request.
class CORVANE_API FilterList : public std::list<Filter> {
public:
    /// The ordinary list constructors, so that a list can also be built from
    /// scratch.
    using std::list<Filter>::list;

    /// Appends every child element named "rule" of query, in document order,
    /// when query's "xmlns" is exactly "jabber:iq:filter"; stays empty for any
    /// other namespace or none.
    explicit FilterList(const orlix::Element& query);

    /// "<query xmlns='jabber:iq:filter'>" with every rule, "</query>"; the
    /// query closed with "/>" when the list is empty.
    std::string toXML() const;
};

}  // namespace corvane
