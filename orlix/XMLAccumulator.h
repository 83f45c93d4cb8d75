#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include <vastel/Api.h>

namespace orlix {

class Node;

/// Appends XML text to a text it does not own; used by every serialisation.
class CORVANE_API XMLAccumulator {
public:
    /// Appends to out, which must outlive the accumulator.
    explicit XMLAccumulator(std::string& out) : target(out) {}

    /// Appends the node's XML form (through its virtual accumulate).
    void operator()(const Node* node);
    /// Appends " name='value'" with the value escaped (orlix::escape) and the
    /// name written as element names are (see Element).
    void operator()(const std::pair<const std::string, std::string>& attribute);

    /// The text written to.
    std::string& target;
};

/// The text as it may stand in XML 1.0 character data or a quoted attribute
/// value. Every serialisation of the library writes texts and attribute
/// values this way.
///
/// The five markup bytes " & ' < > are written as entity references. What
/// XML 1.0 does not allow in a document is written as U+FFFD (the three
/// bytes EF BF BD), so that no text the library emits is malformed or cut
/// short:
/// - the C0 control characters other than tab, line feed and carriage
///   return (these three stay), NUL included;
/// - U+FFFE and U+FFFF;
/// - bytes that are not UTF-8: a stray continuation byte, a lead byte that
///   begins no sequence (C0, C1, F5 to FF), an overlong form, a UTF-16
///   surrogate, a value above U+10FFFF, a sequence cut short. Each maximal
///   ill-formed subsequence becomes one U+FFFD, as Unicode recommends: the
///   three bytes of an encoded surrogate give three, a sequence that breaks
///   off after two of its bytes gives one.
///
/// Every other byte is copied as it is: printable ASCII and well-formed
/// multi-byte UTF-8, DEL and the C1 controls (which XML 1.0 allows) included.
CORVANE_API std::string escape(const std::string& s);

/// Appends (append true) or writes (append false) to dest the len bytes at src
/// with the references &amp; &quot; &apos; &lt; &gt; replaced by their
/// characters. Any other reference, numeric ones included, stays as it is.
CORVANE_API void unescape(const char* src, std::size_t len, std::string& dest, bool append);

}  // namespace orlix
