/*
 * Tests that drive the export and mail-merge writers against a real database in a shared folder,
 * with a scripted user interface in place of a person. A test stores records through the same
 * buffer and save routine that the record window uses, reopens the station so that the run sees
 * them, queues answers for expected questions, runs a writer and then compares the bytes of the
 * output file and the messages said. Queued answers and the message list belong to the station and
 * carry over between runs in a test, so loops clear or drain them. The last test checks the
 * encoding, width and file-name helpers without a station.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <map>

#include "platform/engine.h"
#include "station_fixture.h"
#include "transfer/encoding.h"
#include "transfer/export.h"
#include "transfer/mmerge.h"
#include "transfer/output_file.h"

using namespace vt;
using namespace vt::test;

namespace {

using Values = std::map<QString, QString>;  // column -> value

// A file that cannot be opened yields a marker, not an empty array, so a missing output never
// compares equal to an expected empty or unchanged file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// ASSERT_TRUE returns from this helper only, so after a failed open the calling test goes on and
// fails later at its own checks.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives each test a fresh folder, database and station. GoogleTest builds a new fixture object per
// test, so no record, setting or queued answer passes from one test to the next.
class Transfer : public ::testing::Test {
  protected:
    // The database must exist before the station opens it. The one extra field set up here, "Birth
    // Day" of length 10, is what other tests rely on when they store Extra_Field_1 and choose it
    // by its caption.
    void SetUp() override {
        Database::SetBusyTimeout(300);
        Ui::CreateFormText form;
        form.descriptions[0] = QStringLiteral("Birth Day");
        form.lengths[0] = QStringLiteral("10");
        CreateDatabase(folder, form);
        ASSERT_TRUE(a.Open());
    }
    // Stores one record by filling the text boxes as a user would and returns label22 after the
    // save, which the tests use as the Record_Number to find the record again. Without a station
    // argument it works on ALICE. Column names must be ones that boxIndex knows, because the
    // result is used as an index.
    QString add(const Values& values, TestStation* s = nullptr) {
        TestStation& st = s ? *s : a;
        // Starting from a new record makes the save add a row instead of changing the one on show,
        // and leaves the boxes not named in values blank.
        New_Record(st.station);
        for (const auto& [column, value] : values) {
            const int box = boxIndex(column);
            EXPECT_GE(box, 0) << column.toStdString();
            st->buffer.text[size_t(box)] = value;
        }
        Save_Record(st.station);
        return st->buffer.label22;
    }
    // Reopens the cursor and header so that a run sees every record stored so far.
    void reopen() { ASSERT_TRUE(a.Open()); }
    // The writers take numbered entries such as "Field 01 - Title", not bare labels, so the list
    // is built with the same function that the dialog's list format comes from.
    QStringList chosen(const QStringList& labels) {
        QStringList entries;
        addChosen(entries, labels);
        return entries;
    }
    QString out(const QString& name = QStringLiteral("out.txt")) const { return folder.path(name); }
    QStringList exportLines(const QStringList& labels) {
        reopen();
        const TransferOutcome o = exportRecords(a.station, out(), chosen(labels), false);
        EXPECT_EQ(o.result, TransferOutcome::Result::Written) << a.ui.LastText().toStdString();
        QStringList lines = QString::fromUtf8(readAll(out())).split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines.back(), QString());
        lines.removeLast();
        QFile::remove(out());
        return lines;
    }
    // Declared before the station because members are built in this order and destroyed in
    // reverse: the station needs the folder when it is built and must be gone before the folder
    // is.
    SharedFolder folder;
    TestStation a{folder, QStringLiteral("ALICE")};
};

// The delimited layout, one record at a time: which value each label reads, trimming, comma
// removal and the composed full name.
TEST_F(Transfer, DelimitedValues) {
    struct Case {
        const char* what;
        Values record;
        QStringList labels;
        QString line;
    };
    // In the trimming case " ,12 High St ," loses only its leading space at first, as a comma
    // stands at the other end. Removing the commas then uncovers the space after "St", which
    // stays. The opposite order would give "12 High St" without it.
    const Case cases[] = {
        {"an empty first value keeps its place",
         {{"Surname", "Smith"}},
         {"Title", "Surname"},
         ",Smith"},
        {"a comma is removed and the space kept",
         {{"Surname", "X"}, {"Company_Name", "Smith, Jones & Co"}},
         {"Company Name"},
         "Smith Jones & Co"},
        {"trimmed first, then the commas go",
         {{"Surname", "X"}, {"Address_Line_1", " ,12 High St ,"}},
         {"Address Line 1"},
         "12 High St "},
        {"full name: title, forename, surname, never initials",
         {{"Title", "Dr"}, {"First_Name", "Ann"}, {"Initials", "AB"}, {"Surname", "Lee"}},
         {"Fullname"},
         "Dr Ann Lee"},
        {"full name with only a surname", {{"Surname", "Lee"}}, {"Fullname"}, "Lee"},
        {"full name with only a forename", {{"First_Name", "Ann"}}, {"Fullname"}, "Ann"},
        {"full name of a company", {{"Company_Name", "Acme, Ltd"}}, {"Fullname"}, "Acme Ltd"},
        {"an extra field by its caption with a space",
         {{"Surname", "X"}, {"Extra_Field_1", "1970-01-02"}},
         {"Birth Day", "Surname"},
         "1970-01-02,X"},
        {"several standard columns in the chosen order",
         {{"Surname", "Ng"}, {"Mobile_Telephone", "07700"}, {"Postcode", "LS1"}},
         {"Postcode", "Mobile Telephone", "Surname"},
         "LS1,07700,Ng"},
    };
    // Each case gets a database of its own, so its file holds exactly one record and can be
    // compared whole. That also means the "Birth Day" field has to be set up again here, since the
    // fixture's form belongs to another folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder other;
        Ui::CreateFormText form;
        form.descriptions[0] = QStringLiteral("Birth Day");
        form.lengths[0] = QStringLiteral("10");
        CreateDatabase(other, form);
        TestStation s{other, QStringLiteral("ALICE")};
        ASSERT_TRUE(s.Open());
        add(c.record, &s);
        // The first Open came before the record was stored; opening again brings it into the set
        // that the export walks.
        ASSERT_TRUE(s.Open());
        const QString path = other.path(QStringLiteral("x.txt"));
        exportRecords(s.station, path, chosen(c.labels), false);
        // Comparing the whole file also proves that there is no header line and that the single
        // record ends in exactly one CR LF.
        EXPECT_EQ(QString::fromUtf8(readAll(path)), c.line + QStringLiteral("\r\n"));
    }
}

// Fixed length: every value fitted to its width, commas kept, records back to back, and a
// character without a Windows-1252 byte written as one "?".
TEST_F(Transfer, FixedLengthRecords) {
    add({{"Title", "Professor"},
         {"First_Name", "Bartholomew-Augustus"},
         {"Surname", "Smith-Huntingdon, Jr"},
         {"Company_Name", QString(35, u'C')},
         {"Extra_Field_1", "1970-01-02"}});
    // The surname mixes four kinds of character: one in Latin-1, one that only the Windows-1252
    // range adds (the euro sign), one that has no byte there (omega), and an emoji that takes two
    // UTF-16 units in a QString.
    add({{"Surname", QStringLiteral("Z\u00fcrich\u20ac\u03a9") + QString::fromUcs4(U"\U0001F600")},
         {"Company_Name", "Acme"}});
    reopen();
    const QStringList labels = {"Title", "Surname", "Fullname", "Company Name", "Birth Day"};
    // The widths of the chosen labels in order, 140 in total. A record therefore starts at byte 0
    // and the next at byte 140, and the offsets 10, 40, 80 and 130 below are running sums of these
    // widths.
    const int width = 10 + 30 + 40 + 50 + 10;
    // 5000 bytes is far more than the 280 that two records need, so writing over the start of the
    // old file without shortening it would fail the size check.
    writeFile(out(), QByteArray(5000, 'x'));  // a longer old file leaves nothing behind
    a.ui.SetNextAnswers({Answer::Yes});
    const TransferOutcome o = exportRecords(a.station, out(), chosen(labels), true);
    ASSERT_EQ(o.result, TransferOutcome::Result::Written);
    const QByteArray bytes = readAll(out());
    ASSERT_EQ(bytes.size(), 2 * width);
    const QByteArray smith = bytes.mid(0, width);  // "Smith" sorts before "Zürich"
    EXPECT_EQ(smith.mid(0, 10), QByteArray("Professor "));
    EXPECT_EQ(smith.mid(10, 30), QByteArray("Smith-Huntingdon, Jr").leftJustified(30, ' '));
    // The composed name (51 characters) keeps its first 40.
    EXPECT_EQ(smith.mid(40, 40), QByteArray("Professor Bartholomew-Augustus Smith-Hun"));
    // No comma or line end is added between values, so 35 letters are followed by 15 spaces and
    // the date starts directly at 130.
    EXPECT_EQ(smith.mid(80, 50), QByteArray(35, 'C') + QByteArray(15, ' '));
    EXPECT_EQ(smith.mid(130, 10), QByteArray("1970-01-02"));
    const QByteArray zurich = bytes.mid(width);
    EXPECT_EQ(zurich.mid(0, 10), QByteArray(10, ' '));
    // Nine bytes of text and 21 spaces. Omega gives one "?" and the emoji one more; converting
    // each UTF-16 unit separately would give three marks and shift the padding.
    EXPECT_EQ(zurich.mid(10, 30), QByteArray("Z\xfcrich\x80??").leftJustified(30, ' '));
}

// The fixed-length layout in the encoding chosen: UTF-8 keeps every character (widths count
// characters), Windows-1252 says how many values it had to change.
TEST_F(Transfer, FixedLengthEncodings) {
    // Nine characters but ten UTF-16 units, because the emoji is a surrogate pair. The expected
    // values below depend on that difference.
    const QString zurich =
        QStringLiteral("Z\u00fcrich\u20ac\u03a9") + QString::fromUcs4(U"\U0001F600");
    add({{"Surname", zurich}, {"Title", QStringLiteral("\u0141ord")}});
    // Stored second but written first, as "Adams" sorts before the other surname. Its record is
    // plain ASCII, so it takes 40 bytes in each encoding and the other record starts at byte 40.
    add({{"Surname", QStringLiteral("Adams")}, {"Title", QStringLiteral("Mr")}});
    reopen();
    const QStringList labels = {"Title", "Surname"};
    struct Case {
        const char* encoding;
        QByteArray second;  // the second record, as written
        const char* note;
    };
    // leftJustified counts UTF-16 units, so 31 units are needed to get 30 characters: ten units of
    // text plus 21 spaces. The note counts values, not characters: in IBM866 one character of the
    // title and four of the surname become "?", yet it says 2.
    const Case cases[] = {
        {"UTF-8",
         (QStringLiteral("\u0141ord").leftJustified(10) + zurich.leftJustified(31)).toUtf8(), ""},
        {"Windows-1252", QByteArray("?ord      Z\xfcrich\x80??").leftJustified(40, ' '),
         "; 2 Values Changed, Characters Not In Windows-1252"},
        {"IBM866", QByteArray("?ord      Z?rich???").leftJustified(40, ' '),
         "; 2 Values Changed, Characters Not In IBM866"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        // With the previous case's file gone there is no overwrite question, so no answer has to
        // be queued.
        QFile::remove(out());
        const TransferOutcome o = exportRecords(a.station, out(), chosen(labels), true, {},
                                                TextEncoding::byName(QLatin1String(c.encoding)));
        ASSERT_EQ(o.result, TransferOutcome::Result::Written);
        const QByteArray bytes = readAll(out());
        EXPECT_EQ(bytes.left(40), QByteArray("Mr        Adams").leftJustified(40, ' '));
        EXPECT_EQ(bytes.mid(40), c.second);
        // UTF-8 can hold every character, so its message ends after the file name with no note.
        EXPECT_EQ(a.ui.LastText(),
                  QStringLiteral("2 Records Written To OUT.TXT") + QString::fromUtf8(c.note));
    }
}

TEST_F(Transfer, ChosenFieldList) {
    QStringList list;
    addChosen(list, {"Title", "Surname"});
    addChosen(list, {"Title", "Fax"});  // already chosen: nothing happens for it
    // The repeated "Title" takes up no number, so "Fax" gets 03 and not 04.
    EXPECT_EQ(list, (QStringList{"Field 01 - Title", "Field 02 - Surname", "Field 03 - Fax"}));
    // Indexes count from 0, so 1 is "Surname". The entries after it are renumbered, which turns
    // "Field 03 - Fax" into "Field 02 - Fax".
    removeChosen(list, {1});
    EXPECT_EQ(list, (QStringList{"Field 01 - Title", "Field 02 - Fax"}));
    EXPECT_EQ(chosenLabel(list[1]), QStringLiteral("Fax"));
    // The extra field in use follows the standard fields; unused ones are not listed.
    const std::vector<ExportField> fields = exportFields(a.station);
    // Seventeen standard fields and the one extra field that the fixture describes. A change to
    // the standard fields changes this number.
    ASSERT_EQ(fields.size(), 18u);
    EXPECT_EQ(fields[4].label, QStringLiteral("Fullname"));
    EXPECT_EQ(fields[4].width, 40);
    EXPECT_EQ(fields.back().label, QStringLiteral("Birth Day"));
    EXPECT_EQ(fields.back().width, 10);
}

// What OK refuses before anything is written: the dialog stays open and no file changes.
TEST_F(Transfer, PathRefusals) {
    add({{"Surname", "Smith"}});
    reopen();
    // The directory serves three cases: with a trailing slash the path has no file name, without
    // one it names something that is not a file, and "sub/.." is a detour back to the database.
    QDir(folder.folder()).mkdir(QStringLiteral("sub"));
    // A symbolic link to the database under another name. Comparing path text alone would not
    // recognise it, so the refusal has to look at the file the path leads to.
    QFile::link(folder.path(), folder.path(QStringLiteral("link.mdb")));
    struct Case {
        QString path;
        QString message;
        TransferOutcome::Focus focus;
    };
    const QString noName = kNoOutputFilenameMessage, unable = kUnableToOpenFileMessage;
    const Case cases[] = {
        {QString(), noName, TransferOutcome::Focus::Path},
        {folder.path(QStringLiteral("sub/")), noName, TransferOutcome::Focus::Path},
        {folder.path(QStringLiteral("sub")), unable, TransferOutcome::Focus::Path},
        {folder.path(QStringLiteral("nowhere/out.txt")), unable, TransferOutcome::Focus::Path},
        // The open database and its journal, however the path names them.
        {folder.path(), unable, TransferOutcome::Focus::Path},
        {folder.path(QStringLiteral("sub/../VANTROPE.MDB")), unable, TransferOutcome::Focus::Path},
        {folder.path(QStringLiteral("link.mdb")), unable, TransferOutcome::Focus::Path},
        {folder.path(QStringLiteral("VANTROPE.MDB-journal")), unable, TransferOutcome::Focus::Path},
    };
    const QByteArray database = readAll(folder.path());
    for (const Case& c : cases) {
        // Both writers have to refuse the same paths in the same way, so every case runs through
        // each of them.
        for (bool mailMerge : {false, true}) {
            SCOPED_TRACE(c.path.toStdString() + (mailMerge ? " mailmerge" : " export"));
            a.ui.said.clear();
            // The answer should stay unused. If a writer did ask, Yes would carry it on to the
            // write and the checks below would fail. The loop at the end uses up the leftover
            // answer with dummy questions so that it cannot reach the next case.
            a.ui.SetNextAnswers({Answer::Yes});  // an overwrite question would be answered Yes
            const TransferOutcome o =
                mailMerge ? writeMergeFile(a.station, c.path, MergeFlavour::WordForWindows)
                          : exportRecords(a.station, c.path, chosen({"Surname"}), false);
            EXPECT_EQ(o.result, TransferOutcome::Result::Refused);
            EXPECT_EQ(o.focus, c.focus);
            // Exactly one message means that the refusal came without an overwrite question before
            // it.
            ASSERT_EQ(a.ui.said.size(), 1u);
            EXPECT_EQ(a.ui.said[0].text, c.message);
            EXPECT_EQ(a.ui.said[0].icon, Icon::Exclamation);
            EXPECT_FALSE(a.ui.Busy());
            while (a.ui.PendingAnswers() > 0) a.ui.Message({}, Buttons::YesNo, Icon::Question);
        }
    }
    // Byte equality with the copy taken before the loop shows that no refused run touched the
    // database; the next two checks show that none created a journal or a missing directory.
    EXPECT_EQ(readAll(folder.path()), database);
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("VANTROPE.MDB-journal"))));
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("nowhere"))));
}

// Something that is not a plain file (a device here) is no place for an export: refused
// before the overwrite question, so it can never be replaced.
TEST_F(Transfer, DeviceIsRefused) {
    add({{"Surname", "Smith"}});
    reopen();
    for (bool mailMerge : {false, true}) {
        a.ui.said.clear();
        // No is queued here so that even a run that wrongly asked would leave the device alone.
        // Such a run would also end as Refused with one message, so it is the message text that
        // tells the two apart.
        a.ui.SetNextAnswers({Answer::No});
        const QString device = QStringLiteral("/dev/null");
        const TransferOutcome o =
            mailMerge ? writeMergeFile(a.station, device, MergeFlavour::WordForWindows)
                      : exportRecords(a.station, device, chosen({"Surname"}), false);
        EXPECT_EQ(o.result, TransferOutcome::Result::Refused);
        ASSERT_EQ(a.ui.said.size(), 1u);
        EXPECT_EQ(a.ui.said[0].text, kUnableToOpenFileMessage);
        while (a.ui.PendingAnswers() > 0) a.ui.Message({}, Buttons::YesNo, Icon::Question);
    }
}

// The overwrite question: No leaves the old file and the dialog open; the field check comes
// only after it; Yes replaces the old file whole.
TEST_F(Transfer, OverwriteQuestion) {
    add({{"Surname", "Smith"}});
    reopen();
    const QString path = out(QStringLiteral("old.txt"));
    writeFile(path, "old content that is longer than the new file\r\n");
    a.ui.SetNextAnswers({Answer::No});
    // The field list is empty on purpose. Being sent to the path and not to the fields shows that
    // the question is asked before the fields are checked.
    TransferOutcome o = exportRecords(a.station, path, {}, false);
    EXPECT_EQ(o.result, TransferOutcome::Result::Refused);
    EXPECT_EQ(o.focus, TransferOutcome::Focus::Path);
    ASSERT_EQ(a.ui.said.size(), 1u);
    EXPECT_EQ(a.ui.said[0].text, path + QStringLiteral(" Already Exists.\nDo You Wish To "
                                                       "Overwrite This File"));
    EXPECT_EQ(a.ui.said[0].buttons, Buttons::YesNo);
    EXPECT_EQ(a.ui.said[0].defaultButton, Answer::No);  // Enter keeps the old file

    a.ui.SetNextAnswers({Answer::Yes});
    o = exportRecords(a.station, path, {}, false);
    // The same empty list after a Yes now fails on the fields. Agreeing to overwrite has not
    // touched the old file yet, as the comparison below shows.
    EXPECT_EQ(o.focus, TransferOutcome::Focus::Fields);
    EXPECT_EQ(a.ui.LastText(), kNoFieldsMessage);
    EXPECT_EQ(readAll(path), QByteArray("old content that is longer than the new file\r\n"));

    a.ui.SetNextAnswers({Answer::No});
    o = writeMergeFile(a.station, path, MergeFlavour::WordPerfect);
    EXPECT_EQ(o.result, TransferOutcome::Result::Refused);
    // A refused merge must not leave a transaction open on the shared database.
    EXPECT_FALSE(a->db->InTransaction());
    EXPECT_EQ(readAll(path), QByteArray("old content that is longer than the new file\r\n"));

    a.ui.SetNextAnswers({Answer::Yes});
    o = exportRecords(a.station, path, chosen({"Surname"}), false);
    EXPECT_EQ(o.result, TransferOutcome::Result::Written);
    EXPECT_EQ(readAll(path), QByteArray("Smith\r\n"));
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("1 Records Written To OLD.TXT"));
    EXPECT_EQ(a.ui.said.back().icon, Icon::Information);
    // A hidden file named after the target with a leading dot would be a leftover of the write.
    // QDir::Hidden is needed, as dot files are not listed without it.
    EXPECT_TRUE(QDir(folder.folder())
                    .entryList({QStringLiteral(".old.txt*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

// The completion count is the record count the window shows; the name part is upper-cased
// for the message only, the file keeps the name as typed; the record on show comes back.
TEST_F(Transfer, CompletionAndRecordOnShow) {
    add({{"Surname", "Adams"}});
    const QString second = add({{"Surname", "Brown"}});
    add({{"Surname", "Clark"}});
    reopen();
    // Puts the middle record on show, so that a run ending on the first or last record without
    // restoring it would be noticed.
    a->Records().FindFirst(QStringLiteral("Record_Number = ") + second);
    Display_Record(a.station);
    const QString path = out(QStringLiteral("Mixed.Case.txt"));
    std::vector<std::pair<long long, long long>> bar;
    std::vector<bool> enabled;
    TransferHooks hooks;
    hooks.progress = [&](long long done, long long total) { bar.emplace_back(done, total); };
    hooks.setEnabled = [&](bool on) { enabled.push_back(on); };
    exportRecords(a.station, path, chosen({"Surname"}), false, hooks);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("3 Records Written To MIXED.CASE.TXT"));
    EXPECT_EQ(a->buffer.label22, second);
    EXPECT_EQ(a->buffer.text[kSurnameBox], QStringLiteral("Brown"));
    // Exactly one switch off and one switch on, in that order: the controls are usable again when
    // the run returns.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    ASSERT_FALSE(bar.empty());
    // The bar has to finish full, at 3 of 3, whatever steps were reported before.
    EXPECT_EQ(bar.back(), std::make_pair(3LL, 3LL));

    // A new record on show: afterwards a blank new record.
    New_Record(a.station);
    // The first run left its file at this path, so this run asks before replacing it.
    a.ui.SetNextAnswers({Answer::Yes});
    exportRecords(a.station, path, chosen({"Surname"}), false);
    EXPECT_EQ(a->buffer.label22, QString());
}

// A failure part-way (here the file-size limit) is reported as the routine's own failure and
// leaves the old file under the chosen name, with no part of the new one anywhere.
TEST_F(Transfer, FailurePartWayLeavesNoHalfFile) {
    // The export writes 30 + 50 = 80 characters a record, 24,000 bytes for 300 records. The merge
    // lines hold at least the 50 letters of the company, 15,000 bytes. Both go well past the
    // 4096-byte limit set below, so the write fails part-way.
    for (int i = 0; i < 300; ++i)
        add({{"Surname", QStringLiteral("Name%1").arg(i)}, {"Company_Name", QString(50, u'c')}});
    reopen();
    const QString path = out();
    writeFile(path, "previous export\r\n");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write return an error that the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    for (bool mailMerge : {false, true}) {
        SCOPED_TRACE(mailMerge ? "mailmerge" : "export");
        rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again without special rights.
        small.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        a.ui.said.clear();
        a.ui.SetNextAnswers({Answer::Yes});
        const TransferOutcome o =
            mailMerge ? writeMergeFile(a.station, path, MergeFlavour::WordForWindows)
                      : exportRecords(a.station, path, chosen({"Surname", "Company Name"}), true);
        // Restored before any check, so that the test's own output and the next pass are not held
        // to 4096 bytes.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(o.result, TransferOutcome::Result::Failed);
        // The overwrite question comes first and the failure second, which is why the routine name
        // is looked for in said[1].
        ASSERT_EQ(a.ui.said.size(), 2u);
        EXPECT_TRUE(a.ui.said[1].text.contains(mailMerge ? QStringLiteral("Routine : MMerge")
                                                         : QStringLiteral("Routine : Export")))
            << a.ui.said[1].text.toStdString();
        EXPECT_FALSE(a.ui.Busy());
        EXPECT_EQ(readAll(path), QByteArray("previous export\r\n"));
        // Listing with and without hidden files gives the same count only if no hidden temporary
        // file is left.
        EXPECT_EQ(QDir(folder.folder()).entryList(QDir::Files | QDir::Hidden).size(),
                  QDir(folder.folder()).entryList(QDir::Files).size());
    }
}

// The address format decides the columns: seven for 1110, six for 2000, seven for 3000 and eight
// for 9100. The space before Address_Line_3 is part of the expected text and must be kept exactly.
TEST_F(Transfer, MergeHeaderLines) {
    EXPECT_EQ(mergeHeaderLine(QStringLiteral("1110")),
              QStringLiteral("Name,Company_Name,Address_Line_1,Address_Line_2, "
                             "Address_Line_3,Address_Line_4,Country"));
    EXPECT_EQ(mergeHeaderLine(QStringLiteral("2000")),
              QStringLiteral("Name,Address_Line_1,Address_Line_2, Address_Line_3,"
                             "Address_Line_4,Address_Line_5"));
    EXPECT_EQ(mergeHeaderLine(QStringLiteral("3000")),
              QStringLiteral("Name,Address_Line_1,Address_Line_2, Address_Line_3,"
                             "Address_Line_4,Address_Line_5,Address_Line_6"));
    EXPECT_EQ(mergeHeaderLine(QStringLiteral("9100")),
              QStringLiteral("Name,Address_Line_1,Address_Line_2, Address_Line_3,"
                             "Address_Line_4,Address_Line_5,Address_Line_6,Country"));
}

TEST_F(Transfer, MergeFileLines) {
    // This record has an address part for each place the layouts use. Unlike the exported
    // "Fullname", the merge name includes the initials: "Mr John J Adams".
    add({{"Title", "Mr"},
         {"First_Name", "John"},
         {"Initials", "J"},
         {"Surname", "Adams"},
         {"Address_Line_1", "1 High St"},
         {"Suburb", "Leeds"},
         {"State", "West Yorks"},
         {"Postcode", "LS1 1AA"},
         {"Country", "United Kingdom"}});
    add({{"Company_Name", "Smith, Jones, & Co"}, {"Country", "France"}});
    reopen();
    const QString path = out(QStringLiteral("mm.txt"));
    writeMergeFile(a.station, path, MergeFlavour::WordForWindows);
    // Each line has seven values to match the header. Town, county and postcode share
    // Address_Line_2, "United Kingdom" is written as an empty country while "France" is kept, and
    // the commas inside the company name are removed so that they cannot split it.
    EXPECT_EQ(QString::fromUtf8(readAll(path)),
              QStringLiteral("Name,Company_Name,Address_Line_1,Address_Line_2, Address_Line_3,"
                             "Address_Line_4,Country\r\n"
                             ",Smith Jones & Co,,,,,France\r\n"
                             "Mr John J Adams,,1 High St,Leeds West Yorks LS1 1AA,,,\r\n"));
    EXPECT_EQ(a.ui.LastText(), QStringLiteral("2 Records Written To MM.TXT"));
    EXPECT_FALSE(a->db->InTransaction());

    a->settings.addressFormat = QStringLiteral("3000");
    a.ui.SetNextAnswers({Answer::Yes});
    writeMergeFile(a.station, path, MergeFlavour::WordPerfect);
    // There is no header line for WordPerfect. Format 3000 has neither a company nor a country
    // column, so the company record becomes seven empty values, six commas, and is still written.
    // The other address parts now get a column each.
    EXPECT_EQ(QString::fromUtf8(readAll(path)),
              QStringLiteral(",,,,,,\r\n"
                             "Mr John J Adams,1 High St,Leeds,West Yorks,LS1 1AA,,\r\n"));
}

// Another station keeps saving and deleting while a run writes its file: its saves are not
// held up, the file shows each record as it stands when it is written, and a record deleted
// meanwhile is left out.
TEST_F(Transfer, OtherStationsWorkDuringARun) {
    TestStation b{folder, QStringLiteral("BOB")};
    ASSERT_TRUE(b.Open());
    std::vector<QString> numbers;
    // Padding to two digits makes the names sort in the order they were stored, N00 to N39, so an
    // index in numbers is also the record's place in the run.
    for (int i = 0; i < 40; ++i)
        numbers.push_back(add({{"Surname", QStringLiteral("N%1").arg(i, 2, 10, QChar(u'0'))}}));
    for (bool mailMerge : {false, true}) {
        SCOPED_TRACE(mailMerge ? "mailmerge" : "export");
        reopen();
        ASSERT_TRUE(b.Open());
        int step = 0;
        bool saved = false;
        // The run calls this while it is writing, which lets the second station act in the middle
        // of it on one thread. The counter makes it act once, on the fifth call.
        a.ui.onProcessEvents = [&] {
            if (++step != 5) return;
            // Record 31 changes, record 36 goes: both are still ahead of the run.
            b->Records().FindFirst(QStringLiteral("Record_Number = ") + numbers[31]);
            Display_Record(b.station);
            b->buffer.text[kSurnameBox] = QStringLiteral("N31 changed");
            Save_Record(b.station);
            // True only if the save kept the same record and let go of its lock; a save that was
            // held up would not end this way.
            saved = b->buffer.label22 == numbers[31] && !b->recordLocked;
            b->Records().FindFirst(QStringLiteral("Record_Number = ") + numbers[36]);
            Display_Record(b.station);
            Delete_Record(b.station);
        };
        // The second pass finds the file of the first and needs the Yes.
        a.ui.SetNextAnswers({Answer::Yes});
        const QString path = out();
        const TransferOutcome o = mailMerge
                                      ? writeMergeFile(a.station, path, MergeFlavour::WordPerfect)
                                      : exportRecords(a.station, path, chosen({"Surname"}), false);
        // The lambda refers to variables of this loop pass, so it must not stay installed after
        // the pass.
        a.ui.onProcessEvents = nullptr;
        EXPECT_EQ(o.result, TransferOutcome::Result::Written) << a.ui.LastText().toStdString();
        EXPECT_TRUE(saved);
        EXPECT_TRUE(b.ui.said.empty()) << b.ui.LastText().toStdString();
        const QString text = QString::fromUtf8(readAll(path));
        // Including the separator that follows makes sure the whole value was written: a comma
        // before the next merge column, a line end in the one-column export.
        EXPECT_TRUE(text.contains(mailMerge ? QStringLiteral("N31 changed,")
                                            : QStringLiteral("N31 changed\r\n")));
        EXPECT_FALSE(text.contains(QStringLiteral("N36")));
        // Forty records less the one deleted during the run. The count is of records written, not
        // of records there at the start.
        EXPECT_EQ(o.written, 39);
        // Put the records back as they were for the next run.
        numbers.erase(numbers.begin() + 36);
        // The record stored again has its own number, so it takes the old one's place at index 36
        // and the next pass finds it there.
        numbers.insert(numbers.begin() + 36, add({{"Surname", "N36"}}));
    }
}

// Characters outside Windows-1252 become one "?" each, including an emoji of two UTF-16 units.
// Widths count characters too: the emoji and "a" fill a width of 2 although they take three units,
// so a cut never splits a surrogate pair. A width of 0 gives an empty text.
TEST(OutputEncoding, Windows1252AndWidths) {
    EXPECT_EQ(toWindows1252(QStringLiteral("a\u00e9\u20ac\u2122\u0100")),
              QByteArray("a\xe9\x80\x99?"));
    EXPECT_EQ(toWindows1252(QString::fromUcs4(U"\U0001F600x")), QByteArray("?x"));
    EXPECT_EQ(fitToWidth(QString::fromUcs4(U"\U0001F600ab"), 2), QString::fromUcs4(U"\U0001F600a"));
    EXPECT_EQ(fitToWidth(QStringLiteral("ab"), 4), QStringLiteral("ab  "));
    EXPECT_EQ(fitToWidth(QStringLiteral("abcdef"), 0), QString());
    EXPECT_EQ(fileNamePart(QStringLiteral("/tmp/x/out.txt")), QStringLiteral("out.txt"));
    EXPECT_EQ(fileNamePart(QStringLiteral("out.txt")), QStringLiteral("out.txt"));
}

}  // namespace
