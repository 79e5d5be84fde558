/*
 * Tests the text and path logic of a file chooser without opening a window. A request is split
 * into filters, folder and title; the filters fill a combo whose descriptions hold the patterns
 * for the file list; the folder is placed on a volume or replaced by a fallback; and folder and
 * typed name are joined into the reply. Folder checks are passed in as functions, so the
 * start-folder tests need no disk, while the last test builds a real temporary folder.
 */
#include "app/filedlg_logic.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "qstring_printer.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// --- the request ----------------------------------------------------------------------

TEST(FileRequest, SplitsFiltersFolderAndTitleAtTheTabs) {
    struct Case {
        const char* request;
        const char* filters;
        const char* folder;
        const char* title;
    };
    const Case cases[] = {
        {"Vantrope Database(VANTROPE.MDB)\t/data/\tSet Vantrope Database Location",
         "Vantrope Database(VANTROPE.MDB)", "/data/", "Set Vantrope Database Location"},
        // No filters: the request starts with its first tab.
        {"\t/home/ann\tImport Data To Vantrope", "", "/home/ann", "Import Data To Vantrope"},
        // Spaces around the folder and the title go; the filter list is kept as it is.
        {" A(*.a) \t  /data  \t  Export Data  ", " A(*.a) ", "/data", "Export Data"},
        // An empty folder must not let the title take its place.
        {"\t\tExport Data", "", "", "Export Data"},
        {"\t  \tSelect Mailmerge File", "", "", "Select Mailmerge File"},
        // A truncated request leaves the missing parts empty.
        {"A(*.a)", "A(*.a)", "", ""},
        {"A(*.a)\t/data", "A(*.a)", "/data", ""},
    };
    for (const Case& c : cases) {
        // EXPECT failures do not stop the loop, so the trace is what tells which row went wrong.
        SCOPED_TRACE(c.request);
        const FileRequest r = parseFileRequest(S(c.request));
        EXPECT_EQ(r.filters, S(c.filters));
        EXPECT_EQ(r.folder, S(c.folder));
        EXPECT_EQ(r.title, S(c.title));
    }
}

// Here the parts arrive already separated, so no tab is involved, but the folder and the title are
// still trimmed: "  /data/ " becomes "/data/" and keeps its final separator.
TEST(FileRequest, SeparatePartsFollowTheSameRules) {
    const FileRequest r = makeFileRequest(S(""), S("  /data/ "), S(" Import Data To Vantrope "));
    EXPECT_EQ(r.filters, S(""));
    EXPECT_EQ(r.folder, S("/data/"));
    EXPECT_EQ(r.title, S("Import Data To Vantrope"));
    EXPECT_EQ(makeFileRequest(S(""), S(""), S("T")).folder, S(""));
}

// --- the filter combo -----------------------------------------------------------------

TEST(FilterCombo, ItemsEndWithAllFilesAndTheFirstDescriptionShows) {
    struct Case {
        const char* filters;
        const char* text;
        QStringList items;
    };
    const Case cases[] = {
        {"", "All Files(*.*)", {S("All Files(*.*)")}},
        {"Vantrope Database(VANTROPE.MDB)",
         "Vantrope Database(VANTROPE.MDB)",
         {S("Vantrope Database(VANTROPE.MDB)"), S("All Files(*.*)")}},
        {"A(*.a)|B(*.b)", "A(*.a)", {S("A(*.a)"), S("B(*.b)"), S("All Files(*.*)")}},
        // Parsing stops at an empty description.
        {"A(*.a)||B(*.b)", "A(*.a)", {S("A(*.a)"), S("All Files(*.*)")}},
        {"|A(*.a)", "All Files(*.*)", {S("All Files(*.*)")}},
        {"A(*.a)|", "A(*.a)", {S("A(*.a)"), S("All Files(*.*)")}},
        // Trailing spaces go from what follows a bar.
        {"A(*.a)|B(*.b)   ", "A(*.a)", {S("A(*.a)"), S("B(*.b)"), S("All Files(*.*)")}},
        // A list that names All Files itself still gets it last.
        {"All Files(*.*)", "All Files(*.*)", {S("All Files(*.*)"), S("All Files(*.*)")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters);
        const FilterCombo combo = filterComboItems(S(c.filters));
        EXPECT_EQ(combo.text, S(c.text));
        EXPECT_EQ(combo.items, c.items);
    }
}

// The pattern runs from the first opening bracket to the first closing one, with no nesting:
// "Odd(a(b)c)" gives "a(b". Missing or reversed brackets give an empty pattern, which by the next
// test matches no file.
TEST(FilterCombo, PatternIsBetweenTheFirstBrackets) {
    const std::pair<const char*, const char*> cases[] = {
        {"All Files(*.*)", "*.*"},
        {"Vantrope Database(VANTROPE.MDB)", "VANTROPE.MDB"},
        {"Text(*.txt;*.csv)", "*.txt;*.csv"},
        {"(a)(b)", "a"},
        {"Odd(a(b)c)", "a(b"},
        {"Empty()", ""},
        {"No brackets", ""},
        {"Open(only", ""},
        {"Close)only", ""},
        {"Wrong)way(round", ""},
        {"", ""},
    };
    for (const auto& [description, pattern] : cases) {
        SCOPED_TRACE(description);
        EXPECT_EQ(patternOf(S(description)), S(pattern));
    }
}

// A pattern has to cover the whole name, and semicolons separate alternatives. Case is ignored
// once a wildcard is present, so "*.MDB" takes "vantrope.mdb", but a plain name has to match
// exactly. The ".*" of "a*.*" also accepts a name without a dot, such as "abc".
TEST(FilterCombo, PatternsMatchFileNamesAsFileListsDo) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.*", "ADDR.TXT", true},
        {"*.*", "README", true},  // every file, with or without an extension
        {"*.txt", "addr.txt", true},
        {"*.txt", "ADDR.TXT", true},
        {"*.txt", "addr.txt.bak", false},
        {"*.txt", "txt", false},
        {"VANTROPE.MDB", "VANTROPE.MDB", true},
        // A name without wildcards is the one name the program opens, letter for letter.
        {"VANTROPE.MDB", "vantrope.mdb", false},
        {"VANTROPE.MDB", "Vantrope.MDB", false},
        {"*.MDB", "vantrope.mdb", true},
        {"VANTROPE.*", "vantrope.mdb", true},
        {"VANTROPE.MDB", "VANTROPE.MDB.OLD", false},
        {"VANTROPE.MDB", "OLDVANTROPE.MDB", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"a*.*", "abc", true},
        {"*b*", "aXbY", true},
        {"*.txt;*.csv", "list.csv", true},
        {"*.txt; *.csv", "list.csv", true},
        {"*.txt;*.csv", "list.dbf", false},
        {"", "anything", false},
        {";", "anything", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(patternMatches(S(c.pattern), S(c.name)), c.matches);
    }
}

// --- the reply ------------------------------------------------------------------------

TEST(FileReply, FolderSeparatorThenTheNameBoxUnchanged) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/data/", "ADDR.TXT", "/data/ADDR.TXT"},
        {"/data", "ADDR.TXT", "/data/ADDR.TXT"},
        {"/", "ADDR.TXT", "/ADDR.TXT"},  // no doubled separator at the root
        {"/data", "", "/data/"},         // nothing typed: just the folder
        {"/data", " my file ", "/data/ my file "},
        {"/data", "../elsewhere/x.txt", "/data/../elsewhere/x.txt"},
    };
    for (const auto& [folder, name, reply] : cases) {
        SCOPED_TRACE(folder);
        // The reply is joined text and not a cleaned path: spaces in the name and a ".." survive,
        // and only a missing separator is added.
        EXPECT_EQ(fileReply(S(folder), S(name)), S(reply));
    }
}

// --- volumes and folders --------------------------------------------------------------

TEST(Volumes, RootComesFirstAndEachMountOnce) {
    // "/home" and "/home/" are the same mount once the final separator is gone, so one entry
    // stays, and it carries the label HOMES although the first of the two had none. Entries that
    // are not absolute paths are dropped, which takes six inputs down to three.
    const std::vector<Volume> list = volumeList({{S("/media/usb"), S("STICK")},
                                                 {S("/home"), {}},
                                                 {S("/"), S("system")},
                                                 {S("/home/"), S("HOMES")},
                                                 {S("relative"), {}},
                                                 {S(""), {}}});
    const std::vector<Volume> expected{
        {S("/"), S("system")}, {S("/home"), S("HOMES")}, {S("/media/usb"), S("STICK")}};
    EXPECT_EQ(list, expected);
    // Without any reported mount the root is still listed, so there is a volume to open.
    EXPECT_EQ(volumeList({}), (std::vector<Volume>{{S("/"), {}}}));
}

TEST(Volumes, TextNamesTheLabelInBrackets) {
    EXPECT_EQ(volumeText({S("/media/usb"), S("STICK")}), S("/media/usb [STICK]"));
    EXPECT_EQ(volumeText({S("/"), {}}), S("/"));
}

// The result is an index into the given list, or -1 for a path that is not absolute. Mounts match
// on whole path parts, so "/homework" falls to "/" (0) and not to "/home" (1), and the path is
// cleaned first, so "/etc/../home/ann" counts as "/home/ann" (1).
TEST(Volumes, AFolderBelongsToTheDeepestMountHoldingIt) {
    const std::vector<Volume> volumes{{S("/"), {}}, {S("/home"), {}}, {S("/media/usb"), {}}};
    const std::pair<const char*, int> cases[] = {
        {"/home/ann", 1},      {"/home", 1},       {"/home/", 1}, {"/homework", 0},
        {"/media/usb/x", 2},   {"/media/usb2", 0}, {"/", 0},      {"/etc/../home/ann", 1},
        {"relative/path", -1}, {"C:\\DATA", -1},   {"", -1},
    };
    for (const auto& [folder, volume] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(volumeOf(volumes, S(folder)), volume);
    }
}

// Each entry is a full path, not a bare folder name, and the first is the volume's root, which
// need not be "/": for "/media/usb" the chain does not list "/media". A final separator adds no
// entry.
TEST(Volumes, FolderChainRunsFromTheVolumeRootDown) {
    struct Case {
        const char* root;
        const char* folder;
        QStringList chain;
    };
    const Case cases[] = {
        {"/", "/home/ann", {S("/"), S("/home"), S("/home/ann")}},
        {"/", "/home/ann/", {S("/"), S("/home"), S("/home/ann")}},
        {"/", "/", {S("/")}},
        {"/media/usb", "/media/usb/a/b", {S("/media/usb"), S("/media/usb/a"), S("/media/usb/a/b")}},
        {"/home", "/etc", {S("/home")}},  // not inside: just the root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(folderChain(S(c.root), S(c.folder)), c.chain);
    }
}

// --- where the chooser opens ----------------------------------------------------------

TEST(StartFolder, FallsBackToHomeThenToTheRoot) {
    const std::vector<Volume> volumes{{S("/"), {}}, {S("/home"), {}}, {S("/media/usb"), {}}};
    struct Case {
        const char* name;
        const char* folder;
        QSet<QString> readable;
        bool ok;
        const char* opens;  // or, when !ok, the folder named in the message
        int volume;
    };
    const QSet<QString> all{S("/"),     S("/home"),      S("/home/ann"),
                            S("/data"), S("/media/usb"), S("/media/usb/x")};
    // Only the mount is removed and the folder below it stays readable, so its row shows that the
    // mount is checked too.
    QSet<QString> usbUnreadable = all;
    usbUnreadable.remove(S("/media/usb"));
    // Which fallback applies depends on the cause. A path on no volume or on an unreadable mount
    // leads to home, and if home fails as well the search ends there, even with "/" readable. A
    // missing folder on a readable mount leads to "/" instead, not to its own mount: "/home/gone"
    // fails naming "/" although "/home" can be read.
    const Case cases[] = {
        {"readable folder", "/data/", all, true, "/data", 0},
        {"folder on another mount", "/home/ann", all, true, "/home/ann", 1},
        {"folder written for another system", "C:\\DATA", all, true, "/home/ann", 1},
        {"no folder at all", "", all, true, "/home/ann", 1},
        {"folder that cannot be read", "/data/gone", all, true, "/", 0},
        {"folder on an unreadable mount", "/media/usb/x", usbUnreadable, true, "/home/ann", 1},
        {"home unreadable too", "relative", {S("/")}, false, "/home/ann", -1},
        {"root unreadable after a missing folder",
         "/home/gone",
         {S("/home"), S("/home/ann")},
         false,
         "/",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sets hold paths without a final separator, so "/data/" and the home "/home/ann/" are
        // found only if they are cleaned before the function is asked.
        const StartFolder s =
            resolveStartFolder(S(c.folder), volumes, S("/home/ann/"),
                               [&](const QString& f) { return c.readable.contains(f); });
        EXPECT_EQ(s.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(s.folder, S(c.opens));
            EXPECT_EQ(s.volume, c.volume);
        } else {
            EXPECT_EQ(s.unreadable, S(c.opens));
        }
    }
}

// enterVolume checks the volume first and asks only when that fails; Retry checks again and Cancel
// returns false.
TEST(StartFolder, AnUnreadableVolumeAsksRetryOrCancel) {
    {
        ScriptedUi ui;
        EXPECT_TRUE(enterVolume(ui, S("/media/usb"), [](const QString&) { return true; }));
        EXPECT_TRUE(ui.said.empty());
    }
    {
        ScriptedUi ui;
        ui.SetNextAnswers({Answer::Cancel});
        EXPECT_FALSE(enterVolume(ui, S("/media/floppy"), [](const QString&) { return false; }));
        ASSERT_EQ(ui.said.size(), 1u);
        EXPECT_EQ(ui.said[0].text, S("Drive Not Ready Or Invalid Drive"));
        EXPECT_EQ(ui.said[0].buttons, Buttons::RetryCancel);
        EXPECT_EQ(ui.said[0].icon, Icon::Critical);
    }
    {
        // The disk becomes ready after two retries.
        ScriptedUi ui;
        ui.SetNextAnswers({Answer::Retry, Answer::Retry});
        int tries = 0;
        EXPECT_TRUE(
            enterVolume(ui, S("/media/floppy"), [&](const QString&) { return ++tries == 3; }));
        // Checks one and two fail and each brings a message answered by Retry; the third succeeds,
        // so there are two messages for three checks.
        EXPECT_EQ(ui.said.size(), 2u);
    }
}

// --- the lists ------------------------------------------------------------------------

TEST(FileLists, ShowMatchingFilesAndVisibleSubFoldersInNameOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Names in mixed case show that the order ignores case: by character code README would come
    // first. The f of each pass is closed by its destructor.
    for (const char* name : {"b.TXT", "a.txt", "c.csv", ".hidden.txt", "README"}) {
        QFile f(dir.filePath(S(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkpath(S("Zeta/inner")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(S("alpha")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(S(".cache")));
    // This folder's name fits "*.txt", so it must appear among the folders and not among the
    // files.
    ASSERT_TRUE(QDir(dir.path()).mkpath(S("folder.txt")));

    EXPECT_EQ(matchingFiles(dir.path(), S("*.txt")), (QStringList{S("a.txt"), S("b.TXT")}));
    EXPECT_EQ(matchingFiles(dir.path(), S("*.*")),
              (QStringList{S("a.txt"), S("b.TXT"), S("c.csv"), S("README")}));
    EXPECT_EQ(subFolders(dir.path()), (QStringList{S("alpha"), S("folder.txt"), S("Zeta")}));
    EXPECT_TRUE(folderReadable(dir.path()));
    EXPECT_FALSE(folderReadable(dir.filePath(S("missing"))));
    EXPECT_FALSE(folderReadable(dir.filePath(S("a.txt"))));
    // QDir reads an empty path as the working directory, so the refusal needs its own rule.
    EXPECT_FALSE(folderReadable(S("")));
}

}  // namespace
}  // namespace vt
