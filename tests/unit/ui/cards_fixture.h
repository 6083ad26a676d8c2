/*
 * Connects the callbacks of a page environment to plain members, so that a test reads a page's
 * effects from lists and counters. Messages and questions both land in boxes_ as "title/text", and
 * questions are answered with answer_, which a test sets beforehand. Saves are only counted, and
 * the overlay is driven by calling its mouse handlers.
 */
#pragma once
// A page environment for the group pages' tests: a model, a hand-pumped dispatcher, boxes and
// log lines recorded, a region overlay over two monitors (the second left of the primary).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "config/settings_model.h"
#include "core/clock.h"
#include "core/dispatcher.h"
#include "ui/pages/group_cards.h"
#include "ui/overlays/region_overlay.h"

namespace zerivo::ui::page_test {

class PageFixture : public ::testing::Test {
protected:
    // log_ and boxes_ are declared after selector_, so the selector's callbacks may run only once
    // construction is over.
    PageFixture()
        : dispatcher_(clock_),
          model_(dispatcher_),
          selector_({[this](const std::string& s) { log_.push_back(s); },
                     [this](const std::string& t, const std::string& m) {
                         boxes_.push_back(t + "/" + m);
                     },
                     [] { return monitors(); }}) {
        env_.model = &model_;
        env_.dispatcher = &dispatcher_;
        env_.clock = &clock_;
        env_.log = [this](const std::string& s) { log_.push_back(s); };
        env_.message = [this](const std::string& t, const std::string& m) {
            boxes_.push_back(t + "/" + m);
        };
        env_.ask = [this](const std::string& t, const std::string& m) {
            boxes_.push_back(t + "/" + m);
            return answer_;
        };
        env_.defer_save = [this] { ++deferred_saves_; };
        env_.save_now = [this] { ++immediate_saves_; };
        env_.selector = &selector_;
        env_.monitors = [] { return monitors(); };
    }
    ~PageFixture() override {
        // A derived fixture's page is already gone here. An open overlay is closed and pending
        // widget deletions are delivered while the model and the dispatcher still exist.
        selector_.cancel_selection();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static std::vector<platform::Monitor> monitors() {
        return {{0, 0, 1920, 1080, true}, {-1920, 0, 1920, 1080, false}};
    }

    // A drag on the open overlay, in absolute screen coordinates.
    void drag(QPoint from, QPoint to) {
        selector_.on_mouse_down(from);
        selector_.on_mouse_drag(to);
        selector_.on_mouse_up(to);
    }

    static QString field_text(QWidget* card, const char* name) {
        auto* f = card->findChild<QLineEdit*>(QString::fromLatin1(name));
        // A missing field gives a text naming it, so the comparison fails readably instead of
        // dereferencing null.
        return f ? f->text() : QStringLiteral("<missing %1>").arg(QString::fromLatin1(name));
    }

    VirtualClock clock_;
    ManualDispatcher dispatcher_;
    SettingsModel model_;
    RegionSelector selector_;
    PageEnv env_;
    std::vector<std::string> log_;
    std::vector<std::string> boxes_;
    bool answer_ = true;
    int deferred_saves_ = 0;
    int immediate_saves_ = 0;
};

}  // namespace zerivo::ui::page_test
