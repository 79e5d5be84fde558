#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "station_fixture.h"

namespace vt::test {

// A database just made in a folder of its own (extra fields as `form` gives them), with one
// station of tag `tag` open on it and the pointer back to normal, as after start-up.
struct OpenOffice {
    explicit OpenOffice(const QString& tag, const Ui::CreateFormText& form = {},
                        StoreKind kind = StoreKind::File)
        : folder(kind) {
        CreateDatabase(folder, form);
        st = std::make_unique<TestStation>(folder, tag);
        EXPECT_TRUE(st->Open());
        st->ui.SetBusy(false);  // the start-up leaves that to the window
    }
    Station& s() { return st->station; }
    ScriptedUi& ui() { return st->ui; }
    SharedFolder folder;
    std::unique_ptr<TestStation> st;
};

}  // namespace vt::test
