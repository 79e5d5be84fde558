#pragma once

// Tidying of the name side of an address record: capitalisation of words, the company-name
// repairs, and splitting a full name into title, forename and surname.
//
// All functions are pure. Case is changed one character at a time with the simple Unicode
// mapping, so a result never changes length because of case ("ß" stays "ß"); characters
// without case pass unchanged. Callers cut results to their column widths.

#include <QString>

namespace vt {

// The three parts a full name is split into. `initials` is always empty: importers assign it
// to their working initials so that a full-name field blanks initials taken from an earlier
// field of the same source record.
struct NameParts {
    QString title, forename, surname, initials;
};

// Upper case, one character at a time (same length as the input).
QString upperCase(const QString& text);

// Capitalises the first character and every character that follows a word delimiter
// (- space / ( { [ ' ) ] }); every other character is put in lower case. A delimiter at the
// start of the text starts a word too ("(Abc"). The result has exactly the length of the input.
QString Proper_Case(const QString& text);

// Proper_Case for company names, with two repairs: a two-letter word just before the first
// " & " gets both letters in upper case ("AB & Co"), and a single letter after an apostrophe
// that ends a word is put in lower case ("Joe's"). Leading and trailing spaces are removed.
QString Proper_Case_Name(const QString& text);

// Splits a full name: the surname is the last word; the first word, when its first three
// characters (upper-cased) are a known title key, becomes the title; what lies between becomes
// the forename. A first word that is no title is kept, upper-cased, at the head of the
// forename. Every part is trimmed of spaces.
NameParts Normalise_Title(const QString& fullName);

}  // namespace vt
