/*
 * Checks two parts of the print output: recordListing, which turns an EditBuffer into a list of
 * styled lines, and choosePrintFamily, which picks one font family from a list. Expected listings
 * are built from small line helpers and wrapped by framed, which adds the headings and blank
 * lines. The listing tests compare whole vectors, so a change in line order, spacing, style, size
 * or column makes them fail.
 */
#include <gtest/gtest.h>

#include "output/print_record.h"
#include "qstring_printer.h"
#include "store/station.h"

namespace vt {
// Lets GoogleTest show listing lines in failure messages.
inline void PrintTo(const PrintLine& l, std::ostream* os) {
    *os << "{label \"" << l.label.toStdString() << "\", value \"" << l.value.toStdString()
        << "\", italic " << l.italic << ", underline " << l.underline << ", " << l.pointSize
        << " pt, column " << l.column << "}";
}
}  // namespace vt

using namespace vt;

namespace {

// A line as the listing holds it, written compactly: label, value, italic, underline, size,
// column.
PrintLine blank() {
    // A spacer line must equal a value-initialised PrintLine, so any default changed in that
    // struct changes what the tests expect here.
    return {};
}
PrintLine heading(const char* text) {
    // Headings carry their text in the label and leave the value empty; they are underlined, not
    // italic.
    return {QString::fromLatin1(text), {}, false, true, 12, kLabelColumn};
}
PrintLine value(const char* label, const char* text) {
    // An empty label marks a continuation line, such as the second line of an address. It compares
    // equal to a null QString, because Qt treats null and empty strings as equal.
    return {QString::fromLatin1(label), QString::fromLatin1(text), true, false, 12, kValueColumn};
}

// Boxes not named in the list keep whatever a new EditBuffer holds. The number is used directly as
// an index into text, so it must be a valid one.
std::vector<PrintLine> listingOf(std::initializer_list<std::pair<int, const char*>> boxes) {
    EditBuffer buffer;
    for (const auto& [box, text] : boxes) buffer.text[size_t(box)] = QString::fromUtf8(text);
    return recordListing(buffer);
}

// The lines every listing has around the fields.
std::vector<PrintLine> framed(std::vector<PrintLine> names, std::vector<PrintLine> phones,
                              std::vector<PrintLine> comments = {}) {
    // The blank lines stay even when a group is empty: with no names and no phones, three blanks
    // in a row separate the title from Comments.
    std::vector<PrintLine> out = {blank(), heading("VANTROPE RECORD LISTING"), blank()};
    out.insert(out.end(), names.begin(), names.end());
    out.push_back(blank());
    out.insert(out.end(), phones.begin(), phones.end());
    out.insert(out.end(), {blank(), heading("Comments"), blank()});
    out.insert(out.end(), comments.begin(), comments.end());
    return out;
}

TEST(RecordListing, EveryFieldInTheListingsOrderWithTheExtraFieldsLeftOut) {
    // The listing does not follow box order. Boxes 0, 1 and 2 join into one Name line, and box 15
    // prints straight after it, ahead of the address from boxes 4 to 10. Boxes 3, 17 and 26 are
    // filled only to show that they do not appear.
    const auto lines = listingOf({{0, "Mr"},
                                  {1, "John"},
                                  {2, "Smith"},
                                  {3, "J"},
                                  {4, "1 High Street"},
                                  {5, "Little Village"},
                                  {6, "Near the Green"},
                                  {7, "Oxford"},
                                  {8, "Oxfordshire"},
                                  {9, "OX1 2AB"},
                                  {10, "England"},
                                  {11, "01865 1"},
                                  {12, "01865 2"},
                                  {13, "07700 3"},
                                  {14, "01865 4"},
                                  {15, "Acme Ltd"},
                                  {16, "Met at the fair.\nLikes tea."},
                                  {17, "1970-01-01"},
                                  {26, "tenth"}});
    // Comments stay a single PrintLine with the line break kept inside the value; the listing does
    // not split them.
    const PrintLine comments{
        {}, QStringLiteral("Met at the fair.\nLikes tea."), true, false, 10, kLabelColumn};
    EXPECT_EQ(lines,
              framed({value("Name", "Mr John Smith"), value("Company Name", "Acme Ltd "),
                      value("Address", "1 High Street"), value("", "Little Village"),
                      value("", "Near the Green"), value("", "Oxford"), value("", "Oxfordshire"),
                      value("", "OX1 2AB"), value("", "England")},
                     {value("Telephone", "01865 1"), value("Fax", "01865 2"),
                      value("Mobile_Telephone", "07700 3"), value("Company Telephone", "01865 4")},
                     {comments}));
}

// The comments member has a default so that cases without comments can stop after the phones.
struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> boxes;
    std::vector<PrintLine> names, phones, comments = {};
};

TEST(RecordListing, EmptyFieldsAndTheirLabelsAreLeftOut) {
    // Name is title, space, forename, space, surname with nothing trimmed, so "Dr" alone gives
    // "Dr" plus two spaces and "Smith" alone gets two in front. The Address label belongs to box
    // 4, so box 5 on its own prints without it.
    const std::vector<Case> cases = {
        {"company only: the frame, the company and Comments with nothing under it",
         {{15, "Acme"}},
         {value("Company Name", "Acme ")},
         {}},
        {"Address Line 2 without Line 1: no Address label",
         {{2, "Smith"}, {5, "Little Village"}},
         {value("Name", "  Smith"), value("", "Little Village")},
         {}},
        {"spaces only count as empty, other text is printed as typed",
         {{0, " "}, {1, "  "}, {4, "   "}, {11, " 01865 "}, {16, "  "}},
         {},
         {value("Telephone", " 01865 ")}},
        {"a name of title only still prints the spaces after it",
         {{0, "Dr"}},
         {value("Name", "Dr  ")},
         {}},
        {"the initials are not part of the printed name",
         {{3, "J"}, {2, "Smith"}},
         {value("Name", "  Smith")},
         {}},
        {"only the extra fields: the frame and nothing else", {{17, "x"}, {20, "y"}}, {}, {}},
        {"comments alone, at ten points from column 1",
         {{16, "hello"}},
         {},
         {},
         {PrintLine{{}, QStringLiteral("hello"), true, false, 10, kLabelColumn}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new buffer for each case keeps text from one case out of the next.
        EditBuffer buffer;
        for (const auto& [box, text] : c.boxes) buffer.text[size_t(box)] = QString::fromUtf8(text);
        EXPECT_EQ(recordListing(buffer), framed(c.names, c.phones, c.comments));
    }
}

TEST(PrintFamily, TheLastArialFamilyWinsElseLiberationSansElseTheFirst) {
    // Position decides between Arial families, not the closest name: "Arial Narrow", "Arial
    // Black", "Arial" gives "Arial" because it comes last. Liberation Sans has to match as a whole
    // name, and counts only when no family starts with "Arial".
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{"Arial", "Arial Black", "Arial Narrow"}, "Arial Narrow"},
        {{"Arial Narrow", "Arial Black", "Arial"}, "Arial"},
        {{"Times", "Arial", "Courier"}, "Arial"},
        {{"Times", "Courier"}, "Times"},
        {{"arial", "ARIAL Black", "Helvetica"}, "arial"},  // case counts: no Arial here
        {{"Aria", "Arialic"}, "Arialic"},                  // the first five characters
        {{" Arial", "Courier"}, " Arial"},                 // no Arial: the first
        {{"C059", "DejaVu Sans", "Liberation Sans"}, "Liberation Sans"},
        {{"Liberation Sans", "Arial"}, "Arial"},
        {{"C059", "Liberation Sans Narrow", "liberation sans"}, "C059"},
        {{}, ""},
    };
    for (const auto& [families, expected] : cases) {
        SCOPED_TRACE(families.join(u',').toStdString());
        EXPECT_EQ(choosePrintFamily(families), expected);
    }
}

}  // namespace
