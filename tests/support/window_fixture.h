#pragma once

#include "Main.h"
#include "dumpwin/Workbench.h"
#include "seam_dialogs.h"
#include "toolkit/Edit.h"
#include "toolkit_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

// The tests' read-only view of the window's private state.
struct TfMainProbe {
    static std::int32_t Value(const TfMain& w) { return w.Value; }
    static const QWidget* ActiveEdit(const TfMain& w) { return w.ActiveEdit; }
    static std::int32_t StartByte(const TfMain& w) { return w.StartByte; }
    static std::int32_t ByteCount(const TfMain& w) { return w.ByteCount; }
    static std::uint8_t CheckSum(const TfMain& w) { return w.CheckSum; }
};

namespace kavrel::testing {

// A fresh window, shown and active, as the program starts it, with the dump windows of its
// own workbench; errors are recorded instead of shown in a box. Typing goes through real key
// events.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LastHexMSB = 0; // a fresh program starts with nothing remembered
        LastHexLSB = 0;
        auto dialogs = std::make_unique<SeamDialogs>();
        seamDialogs = dialogs.get();
        bench = std::make_unique<dumpwin::Workbench>(std::move(dialogs));
        w = std::make_unique<TfMain>();
        bench->AttachMain(w.get(), w.get());
        ASSERT_TRUE(tk::testing::ShowActive(w.get()));
    }
    void TearDown() override {
        w.reset();
        bench.reset();
    }

    // Focuses the field with the mouse (which selects nothing) and types at the caret.
    void Type(tk::Edit* e, const QString& keys) {
        if (!e->hasFocus())
            QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 3, e->height() / 2));
        QTest::keyClicks(e, keys);
    }
    // Replaces the field's text by typing over a selection.
    void Retype(tk::Edit* e, const QString& keys) {
        Type(e, {});
        e->selectAll();
        QTest::keyClicks(e, keys);
    }
    // Replaces the field's text with Ctrl+V.
    void Paste(tk::Edit* e, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
    }

    // The window's state, through the probe.
    std::int32_t Value() const { return TfMainProbe::Value(*w); }
    const QWidget* ActiveEdit() const { return TfMainProbe::ActiveEdit(*w); }
    std::int32_t StartByte() const { return TfMainProbe::StartByte(*w); }
    std::int32_t ByteCount() const { return TfMainProbe::ByteCount(*w); }
    std::uint8_t CheckSum() const { return TfMainProbe::CheckSum(*w); }

    tk::testing::ErrorLog errors;
    std::unique_ptr<dumpwin::Workbench> bench;
    SeamDialogs* seamDialogs = nullptr; // owned by bench
    std::unique_ptr<TfMain> w;
};

} // namespace kavrel::testing
