#pragma once

// Tidying of the address side of an address record: street-type words and post-office
// prefixes of the first address line, compass and state words of the suburb (town), state and
// country from an Australian postcode, British postcodes, and the short names of the United
// Kingdom.
//
// All functions are pure. Comparisons are exact and case-sensitive: the enhancement run has
// already put the first line in proper case and upper-cased suburb, postcode, state and country
// before these rules see them. Callers cut results to their column widths.

#include "enhance/edition.h"

#include <QString>
#include <QStringView>

namespace vt {

// The five fields the address rules read and rewrite.
struct AddressFields {
    QString addressLine1, postcode, suburb, state, country;
};

// One ending (or start) of a text and what it becomes.
struct TextReplacement {
    QStringView from;
    QStringView to;
};

// Street-type abbreviations in their capitalised spelling. Each is also known all in capitals
// and all in small letters, with its replacement in the same casing. Two-letter abbreviations
// carry the space before them; a three-letter one counts only as a word of its own.
inline constexpr TextReplacement kStreetWords[] = {
    {u" St", u" Street"}, {u" Rd", u" Road"},  {u"Ave", u"Avenue"},   {u"Cls", u"Close"},
    {u"Gve", u"Grove"},   {u"Crt", u"Court"},  {u"Hwy", u"Highway"},  {u"Pde", u"Parade"},
    {u" Cl", u" Close"},  {u" Gr", u" Grove"}, {u"Crs", u"Crescent"}, {u" Pk", u" Park"},
    {u"Tce", u"Terrace"}, {u" Pl", u" Place"}, {u"Plc", u"Place"},    {u" Dr", u" Drive"},
    {u"Drv", u"Drive"},   {u" Ct", u" Court"}, {u" Wy", u" Way"},     {u"Esp", u"Esplanade"},
};

// Longer street endings, tried one after the other; they have no small-letter forms.
inline constexpr TextReplacement kLongStreetEndings[] = {
    {u" Cres", u" Crescent"},
    {u" CRES", u" CRESCENT"},
    {u" Qdrnt", u" Quadrant"},
    {u" QDRNT", u" QUADRANT"},
};

// Post-office box prefixes at the start of the first line, tried one after the other.
inline constexpr TextReplacement kPostOfficePrefixes[] = {
    {u"Po ", u"PO "},
    {u"P O ", u"PO "},
    {u"Gpo ", u"GPO "},
};

// Australian state words recognised at the end of the suburb, with the spaces around them.
// The three-letter words are tried first; a two-letter word found afterwards wins.
inline constexpr QStringView kSuburbStateEndings[] = {u" VIC ", u" NSW ", u" QLD ", u" ACT ",
                                                      u" TAS "};
inline constexpr QStringView kSuburbShortStateEndings[] = {u" SA ", u" NT ", u" WA "};

// Australian states by the start of the postcode, tried in order (edition "AUST"); a
// postcode that starts with none of them names no state.
inline constexpr TextReplacement kAustralianPostcodeStates[] = {
    {u"26", u"ACT"}, {u"2", u"NSW"}, {u"3", u"VIC"}, {u"4", u"QLD"},
    {u"5", u"SA"},   {u"6", u"WA"},  {u"7", u"TAS"}, {u"0", u"NT"},
};

// Country texts that all mean the United Kingdom; besides these, any country that starts
// with "ENGL".
inline constexpr QStringView kUnitedKingdomNames[] = {u"UK", u"GB", u"GREAT BRITAIN", u"BRITAIN"};

// British outward-code shapes, "X" a letter and "9" a digit, in the order they are tried; and
// the inward-code shape.
inline constexpr QStringView kOutwardCodeShapes[] = {u"XX9",  u"X99", u"XX99",
                                                     u"XX9X", u"X9",  u"X9X"};
inline constexpr QStringView kInwardCodeShape = u"9XX";

// Tidies the five address fields of one record and returns them. The edition ("UK", "AUST",
// "USA") selects the postcode rules: "UK" upper-cases the postcode and, when it is a British
// one and the country is empty, sets the country to "United Kingdom"; "AUST" sets state and
// country from the postcode; other editions have no postcode rule.
AddressFields Normalise_Address(AddressFields fields, const QString& edition = kEditionCountry);

// True when the postcode has the shape of a British one: an outward code of one of
// kOutwardCodeShapes, a space, and an inward code of kInwardCodeShape (extra spaces before
// or after the inward code are allowed, and so is an outward code with only spaces after it).
// Without a space there is no outward code, and the postcode is not recognised.
bool Find_Postcode(const QString& postcode);

// True when the value has exactly the shape's length and each character fits its position:
// an ASCII letter at an "X", an ASCII digit at a "9", itself anywhere else.
bool Postcode_Shape(QStringView value, QStringView shape);

}  // namespace vt
