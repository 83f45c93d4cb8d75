#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>

namespace vastel {

/// Walks an ordered map and yields only the mapped values. MapIterator is the
/// map's iterator or const_iterator; Value is its mapped type, const-qualified
/// for a read-only walk. The adaptor holds the map iterator and nothing else.
template <typename MapIterator, typename Value>
class ValueIterator {
public:
    ///@{
    /// The iterator traits of a bidirectional iterator over Value.
    typedef std::bidirectional_iterator_tag iterator_category;
    typedef std::remove_cv_t<Value> value_type;
    typedef std::ptrdiff_t difference_type;
    typedef Value* pointer;
    typedef Value& reference;
    ///@}

    /// A singular iterator, as a default-constructed map iterator is.
    ValueIterator() = default;
    /// Stands at where.
    explicit ValueIterator(MapIterator where) : position(where) {}
    /// A mutable walk converts to a read-only one, as map iterators do.
    template <typename OtherIterator, typename OtherValue,
              typename = std::enable_if_t<std::is_convertible_v<OtherIterator, MapIterator> &&
                                          std::is_convertible_v<OtherValue*, Value*>>>
    ValueIterator(const ValueIterator<OtherIterator, OtherValue>& other) : position(other.base()) {}

    ///@{
    /// The mapped value at the current position; the map keeps owning it.
    reference operator*() const { return position->second; }
    pointer operator->() const { return &position->second; }
    ///@}

    ///@{
    /// Moves to the next or previous entry, as the map iterator does.
    ValueIterator& operator++() {
        ++position;
        return *this;
    }
    ValueIterator operator++(int) { return ValueIterator(position++); }
    ValueIterator& operator--() {
        --position;
        return *this;
    }
    ValueIterator operator--(int) { return ValueIterator(position--); }
    ///@}

    ///@{
    /// Whether both stand at the same entry.
    friend bool operator==(const ValueIterator& a, const ValueIterator& b) { return a.position == b.position; }
    friend bool operator!=(const ValueIterator& a, const ValueIterator& b) { return a.position != b.position; }
    ///@}

    /// The wrapped map iterator, which also gives the key.
    MapIterator base() const { return position; }

private:
    MapIterator position;
};

}  // namespace vastel
