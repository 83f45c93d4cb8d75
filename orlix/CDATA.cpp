/*
 * Keeps text plain inside and converts at the edges: escaped input such as &lt; is stored as < and
 * written out as &lt; again.
 */
#include <orlix/CDATA.h>

#include <orlix/XMLAccumulator.h>
#include <orlix/detail/XMLAccumulatorEscape.h>

namespace orlix {

CDATA::CDATA(const char* data, std::size_t len, bool escaped) : Node("#CDATA", ntCDATA) { setText(data, len, escaped); }

void CDATA::setText(const char* data, std::size_t len, bool escaped) {
    if (escaped)
        unescape(data, len, text, false);
    else
        text.assign(data, len);
}

void CDATA::appendText(const char* data, std::size_t len, bool escaped) {
    // The last argument, true, makes unescape add to text, where setText passes false to replace
    // it.
    if (escaped)
        unescape(data, len, text, true);
    else
        text.append(data, len);
}

std::string CDATA::toString() const { return escape(text); }

void CDATA::accumulate(XMLAccumulator& acc) const { detail::appendEscaped(acc.target, text); }

}  // namespace orlix
