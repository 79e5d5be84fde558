/*
 * Turns the edit buffer's boxes into a flat list of styled print lines and picks the font family
 * to print them in; nothing is drawn here. The listing is built in a fixed order with blank boxes
 * left out. Headings and spacer lines go in regardless, so an empty buffer still yields seven
 * lines and the list's size does not tell whether there is anything to print.
 */
#include "output/print_record.h"

#include "store/record_table.h"
#include "store/station.h"

namespace vt {

namespace {

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

PrintLine valueLine(const QString& label, const QString& value) {
    PrintLine line;
    line.label = label;
    line.value = value;
    line.italic = true;
    line.column = kValueColumn;
    return line;
}

PrintLine titleLine(const QString& text) {
    PrintLine line;
    line.label = text;
    line.underline = true;
    return line;
}

}  // namespace

std::vector<PrintLine> recordListing(const EditBuffer& buffer) {
    const auto& t = buffer.text;
    std::vector<PrintLine> lines;
    auto labelled = [&](const QString& label, const QString& value, bool shown) {
        if (shown) lines.push_back(valueLine(label, value));
    };
    // A null label gives a continuation line: the value still starts at column 25, with nothing in
    // front of it.
    auto box = [&](const char* label, int index) {
        const QString& value = t[size_t(index)];
        labelled(label ? QString::fromLatin1(label) : QString(), value, !blank(value));
    };

    lines.emplace_back();
    lines.push_back(titleLine(QStringLiteral("VANTROPE RECORD LISTING")));
    lines.emplace_back();
    const QString name = t[kTitleBox] + u' ' + t[kForenameBox] + u' ' + t[kSurnameBox];
    // The joined text holds at least two spaces, so only blank() can tell that all three boxes are
    // empty.
    labelled(QStringLiteral("Name"), name, !blank(name));
    labelled(QStringLiteral("Company Name"), t[kCompanyNameBox] + u' ', !blank(t[kCompanyNameBox]));
    auto boxOf = [](Column c) { return boxIndex(columnName(c)); };
    box("Address", boxOf(Column::AddressLine1));  // the lines below it carry no label
    // Relies on the boxes from AddressLine2 to Country having consecutive indexes.
    for (int i = boxOf(Column::AddressLine2); i <= boxOf(Column::Country); ++i) box(nullptr, i);
    lines.emplace_back();
    box("Telephone", boxOf(Column::Telephone));
    box("Fax", boxOf(Column::Fax));
    box("Mobile_Telephone", boxOf(Column::MobileTelephone));
    box("Company Telephone", boxOf(Column::CompanyTelephone));
    lines.emplace_back();
    lines.push_back(titleLine(QStringLiteral("Comments")));
    lines.emplace_back();
    if (!blank(t[kCommentsBox])) {
        // Not built by valueLine, so column keeps its default of 1 and the text starts at the
        // left.
        PrintLine comments;
        comments.value = t[kCommentsBox];
        comments.italic = true;
        comments.pointSize = 10;
        lines.push_back(comments);
    }
    return lines;
}

QString choosePrintFamily(const QStringList& families) {
    // front() below needs at least one entry.
    if (families.isEmpty()) return {};
    QString chosen;
    for (const QString& family : families)
        if (family.startsWith(QLatin1String("Arial"))) chosen = family;
    if (!chosen.isEmpty()) return chosen;
    // Without Arial the first family is often a serif or symbol face; Liberation Sans has
    // Arial's widths, so the listing keeps its layout.
    const QString standIn = QStringLiteral("Liberation Sans");
    return families.contains(standIn) ? standIn : families.front();
}

}  // namespace vt
