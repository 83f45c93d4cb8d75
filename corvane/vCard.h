#pragma once

#include <map>
#include <string>

#include <sigc++/sigc++.h>

#include <orlix/Element.h>
#include <vastel/Api.h>

namespace corvane {

/// Field-by-field access to a vcard-temp `<vCard/>` element. The card works on
/// its own deep copy of the element; a field it lacks is created, with the
/// elements on its path, when it is first asked for, and toString() writes the
/// changed values back.
class CORVANE_API vCard : public sigc::trackable {
public:
    /// The paths below are relative to a card element named "vCard".
    enum Field : int {
        Given = 0,       ///< N/GIVEN
        Middle = 1,      ///< N/MIDDLE
        Family = 2,      ///< N/FAMILY
        FullName = 3,    ///< FN
        Nickname = 4,    ///< NICKNAME
        Email = 5,       ///< EMAIL (the first one)
        Birthday = 6,    ///< BDAY
        Telephone = 7,   ///< TEL
        URL = 8,         ///< URL
        Description = 9  ///< DESC
    };

    /// One field of the card.
    class CORVANE_API Entry {
    public:
        /// value starts as the text of field ("" when it has none).
        explicit Entry(orlix::Element* field) : element(field), value(field->getCDATA()) {}

        /// The element that holds the field; owned by the card's tree.
        orlix::Element* element;
        /// The field's text, plain (unescaped); read and change it freely, and
        /// call vCard::toString() to write it back.
        std::string value;
    };

    /// Works on a deep copy of element.
    explicit vCard(const orlix::Element& element);
    vCard(const vCard&) = delete;
    vCard& operator=(const vCard&) = delete;
    /// Destroys the card's copy; elements handed out in entries go with it.
    virtual ~vCard();

    /// The entry for field, made on first use: the first element the field's
    /// path selects, created with the missing elements of the path (appended
    /// at the end of their parents) when there is none. Later calls return
    /// the same entry. A value outside the enumeration stands for the card
    /// element itself.
    Entry& operator[](Field field);

    /// Writes every entry's value back into its element (the element's first
    /// text is removed and the value appended as text after its other
    /// content) and returns the serialised card. Fields never asked for are left as they
    /// were; the card stays changed.
    std::string toString();

private:
    orlix::Element* locate(Field field);

    orlix::Element card;
    std::map<Field, Entry> entries;
    std::map<Field, std::string> paths;
};

}  // namespace corvane
