// A form at rest costs nothing: a sync that finds the widgets in line with the model changes
// none of them and schedules no repaint, so the loop that syncs before every sleep sleeps. A
// change still reaches its widget at the next sync.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <map>
#include <set>

#include "platform/forms/controls.h"
#include "platform/forms_qt/deferred_deletion.h"
#include "platform/forms_qt/testing/form_snapshots.h"
#include "platform/window/window.h"

namespace platform::forms_qt {
namespace {

using namespace platform::forms;

// What a handler draws on an item after its default drawing: a frame round it.
std::vector<CanvasCall> framed(Rect bounds) {
    // Only the recorded calls are returned, so the look carries a list to replay, not pixels. The
    // same bounds always give an equal list, which keeps a form at rest drawing the same look on
    // every sync.
    Canvas canvas;
    canvas.Brush.Color = clBlue;
    canvas.FrameRect(bounds);
    return canvas.calls();
}

// A tree and a list that draw their items themselves, as the shell controls do.
class LookedTree : public TreeView {
  public:
    // Returning true marks the tree as drawing its own items, so node_look below supplies each
    // node's look. It also has to stay the same from one sync to the next at rest.
    bool draws_items() override { return true; }
    ItemLook node_look(TreeNode*, Rect bounds) override {
        ItemLook look;
        look.text = clRed;
        look.drawing = framed(bounds);
        return look;
    }
};

// The list counterpart of LookedTree: it sets a background where the tree sets a text colour, so
// both parts of ItemLook are covered.
class LookedList : public ListView {
  public:
    bool draws_items() override { return true; }
    ItemLook item_look(int, Rect bounds) override {
        ItemLook look;
        look.background = clYellow;
        look.drawing = framed(bounds);
        return look;
    }
};

// Every kind of control a form of this system shows.
class Everything : public Form {
  public:
    // Each control gets state away from its defaults: a bold coloured label, a hint, a disabled
    // edit, a default button, checked and selected items, an expanded tree with a selection, a
    // progress position, a painting box and a simple status bar. That way a sync at rest has every
    // kind of property it could needlessly apply again.
    Everything() : Form("Teverything") {
        Caption = "At rest";
        ClientWidth = 420;
        ClientHeight = 400;
        label = add<Label>("label");
        label->SetBounds(8, 8, 100, 13);
        label->Caption = "&Volume:";
        label->Font.Color = clBlue;
        label->Font.bold = true;
        auto* edit = add<Edit>("edit");
        edit->SetBounds(8, 24, 100, 21);
        edit->Text = "10";
        edit->Hint = "Volume|The volume to draw";
        edit->ShowHint = true;
        auto* off = add<Edit>("off");
        off->SetBounds(8, 48, 100, 21);
        off->Enabled = false;
        auto* memo = add<Memo>("memo");
        memo->SetBounds(8, 72, 100, 40);
        memo->Lines.add("first");
        auto* combo = add<ComboBox>("combo");
        combo->SetBounds(8, 116, 100, 21);
        combo->Style = ComboStyle::drop_down_list;
        combo->Items.add("Tray1");
        // Left without items or text, to cover an empty combo next to the filled one above.
        auto* empty_combo = add<ComboBox>("empty_combo");
        empty_combo->SetBounds(8, 140, 100, 21);
        auto* button = add<Button>("button");
        button->SetBounds(8, 164, 75, 25);
        button->Caption = "OK";
        button->Default = true;
        auto* bit = add<BitBtn>("bit");
        bit->SetBounds(88, 164, 75, 25);
        bit->Kind = BitBtnKind::cancel;
        bit->Caption = "Cancel";
        speed = add<SpeedButton>("speed");
        speed->SetBounds(168, 164, 25, 25);
        speed->Glyph = "kwbm_newfolder16_8bpp";
        speed->Flat = true;
        auto* check = add<CheckBox>("check");
        check->SetBounds(8, 192, 90, 17);
        check->Caption = "Rinse";
        check->Checked = true;
        auto* radio = add<RadioButton>("radio");
        radio->SetBounds(100, 192, 90, 17);
        radio->Caption = "Once";
        auto* group = add<RadioGroup>("group");
        group->SetBounds(8, 212, 120, 60);
        group->Caption = "Mode";
        group->Items.add("Fast");
        group->Items.add("Slow");
        group->ItemIndex = 1;
        auto* list = add<ListBox>("list");
        list->SetBounds(132, 8, 120, 60);
        list->Items.add("Wash");
        list->Items.add("Inject");
        list->ItemIndex = 1;
        auto* view = add<LookedList>("view");
        view->SetBounds(132, 72, 120, 60);
        for (const char* text : {"a", "b", "c"}) view->add(text);
        tree = add<LookedTree>("tree");
        tree->SetBounds(256, 8, 150, 120);
        TreeNode* root = tree->add(nullptr, "root");
        root->Expanded = true;
        for (const char* text : {"one", "two", "three"}) tree->add(root, text);
        tree->Selected = root;
        auto* panel = add<Panel>("panel");
        panel->SetBounds(256, 132, 150, 40);
        panel->Caption = "Panel";
        panel->Color = clWhite;
        auto* box = add<GroupBox>("box");
        box->SetBounds(256, 176, 150, 60);
        box->Caption = "Group";
        auto* scroll = add<ScrollBox>("scroll");
        scroll->SetBounds(256, 240, 150, 60);
        // The label is 200 by 100 inside a 150 by 60 scroll box, so the box holds content larger
        // than its view.
        auto* inside = add<Label>("inside", scroll);
        inside->SetBounds(4, 4, 200, 100);
        inside->Caption = "Inside";
        auto* bevel = add<Bevel>("bevel");
        bevel->SetBounds(132, 140, 120, 2);
        auto* progress = add<ProgressBar>("progress");
        progress->SetBounds(132, 150, 120, 16);
        progress->Position = 40;
        paint = add<PaintBox>("paint");
        paint->SetBounds(132, 280, 100, 50);
        // The handler issues the same three calls on every paint. The change test replaces it to
        // see that the next paint runs the new one.
        paint->OnPaint = [this](Component&) {
            paint->Canvas.Brush.Color = clGreen;
            paint->Canvas.FillRect({0, 0, 100, 50});
            paint->Canvas.TextOut(4, 4, "drawn");
        };
        auto* status = add<StatusBar>("status");
        status->SimplePanel = true;
        status->SimpleText = "Ready";
    }
    // Kept as fields so the change test can reach these four controls after the constructor.
    Label* label;
    SpeedButton* speed;
    LookedTree* tree;
    PaintBox* paint;
};

// Counts what reaches the widgets of a window: property changes and repaints.
class ChangeCounter : public QObject {
  public:
    // The filter goes on the application rather than the window, so events sent to any child
    // widget pass through it. The destructor removes it again before the counter dies.
    explicit ChangeCounter(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~ChangeCounter() override { qApp->removeEventFilter(this); }
    std::map<QEvent::Type, int> seen;
    int total() const {
        int n = 0;
        for (const auto& [type, count] : seen) n += count;
        return n;
    }

  protected:
    // Only widget events of the listed kinds that land on the window or a descendant are counted.
    // Returning false lets every event go on to its widget, so counting never alters what the
    // widgets do.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // These are the kinds through which a property change or a scheduled repaint reaches a
        // widget. Paint alone would miss updates that were requested but not yet delivered.
        static const std::set<QEvent::Type> changes{QEvent::Paint,         QEvent::UpdateRequest,
                                                    QEvent::UpdateLater,   QEvent::FontChange,
                                                    QEvent::PaletteChange, QEvent::ToolTipChange,
                                                    QEvent::EnabledChange, QEvent::StyleChange,
                                                    QEvent::LayoutRequest, QEvent::Resize,
                                                    QEvent::Move,          QEvent::Show,
                                                    QEvent::Hide,          QEvent::ShowToParent,
                                                    QEvent::HideToParent,  QEvent::ApplicationFontChange,
                                                    QEvent::ReadOnlyChange};
        if (watched->isWidgetType() && changes.count(event->type())) {
            auto* w = static_cast<QWidget*>(watched);
            // Other top-level widgets, such as another form's window, are left out, so only this
            // form's widgets count.
            if (w == &window_ || window_.isAncestorOf(w)) ++seen[event->type()];
        }
        return false;
    }

  private:
    QWidget& window_;
};

class IdleSyncTest : public ::testing::Test {
  protected:
    // qt_session returns one session shared by the tests, which is why TearDown has to clear what
    // each test leaves behind.
    void SetUp() override {
        session = &testing::qt_session();
        // A blinking caret repaints by itself; here only the sync may.
        QApplication::setCursorFlashTime(0);
    }
    void TearDown() override {
        // The forms state is reset first, and idle objects are deleted after it, so widgets whose
        // deletion that reset deferred are freed before the next test.
        reset_forms_state_for_tests();
        delete_idle_objects();
    }
    // Shows the form and lets every first paint and layout happen.
    QWidget& show(Form& form) {
        // Sync and event handling are repeated because work started in one round can finish only
        // in the next. Five rounds is a margin: the idle tests need nothing from showing left over
        // when counting begins.
        form.Show();
        for (int i = 0; i < 5; ++i) {
            session->backend().sync();
            QApplication::processEvents();
        }
        // The backend's widget for the form, dereferenced on the grounds that showing and syncing
        // above created it.
        return *session->backend().widget_of(form);
    }
    QtSession* session = nullptr;
};

TEST_F(IdleSyncTest, ASyncOfAFormAtRestChangesNoWidgetAndSchedulesNoRepaint) {
    auto form = make_form<Everything>();
    QWidget& window = show(*form);
    // The counter is installed only after the form has settled, so its first paints and layouts
    // are not counted.
    ChangeCounter counter(window);
    // Three rounds, so a change made by one sync that only the next would apply still shows up.
    for (int i = 0; i < 3; ++i) {
        session->backend().sync();
        QApplication::processEvents();
    }
    // Each leaked event kind is reported on its own, so a failure names what changed, not only the
    // total below.
    for (const auto& [type, count] : counter.seen)
        ADD_FAILURE() << "event " << type << " reached widgets " << count << " times";
    EXPECT_EQ(counter.total(), 0);
}

TEST_F(IdleSyncTest, AFormAtRestLetsTheLoopSleep) {
    auto form = make_form<Everything>();
    show(*form);
    // waits() counts how often the session's waiter went to sleep. Only the difference across the
    // loop below is judged.
    const std::uint64_t before = session->waiter().waits();
    // The condition never holds, so the nested loop runs for its whole 500 of the call's time
    // limit.
    platform::window::run_nested_loop_for([] { return false; }, 500);
    // A wait or two for the loop's own deadline; a loop woken by its own repaints waits
    // thousands of times in that while.
    EXPECT_LT(session->waiter().waits() - before, 20u);
}

TEST_F(IdleSyncTest, AWaitForPriorityDataSleepsWhilePlainDataCanBeRead) {
    // A file with data always ready to read, watched only for priority data (as the mount
    // table is): the loop sleeps, and plain data wakes nobody.
    int ends[2];
    // The one byte written makes the read end readable as plain data at once. Nothing makes
    // priority data pending.
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    int woken = 0;
    // The callback counts wake-ups. With POLLPRI as the only event asked for, the pending plain
    // byte must not call it.
    const platform::window::WatchId watch =
        platform::window::add_fd_watch(ends[0], POLLPRI, [&](short) { ++woken; });
    const std::uint64_t before = session->waiter().waits();
    platform::window::run_nested_loop_for([] { return false; }, 500);
    const std::uint64_t waits = session->waiter().waits() - before;
    // The watch is removed before both ends are closed, so the loop never polls a closed
    // descriptor.
    platform::window::remove_fd_watch(watch);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_LT(waits, 20u);
    EXPECT_EQ(woken, 0);
}

TEST_F(IdleSyncTest, AChangeStillReachesItsWidgetAtTheNextSync) {
    auto form = make_form<Everything>();
    QWidget& window = show(*form);
    // The counter is installed before the changes, so the repaint they cause is counted.
    ChangeCounter counter(window);
    // Four model changes are made with no sync between them: a font colour, a glyph, a tree
    // selection and a paint handler. The single sync below must carry all of them.
    form->label->Font.Color = clRed;
    form->speed->Glyph = "kwbm_delete16_8bpp";
    // roots().front() is "root", and its last child is "three", the text checked on the widget
    // below.
    form->tree->Selected = form->tree->roots().front()->children().back().get();
    bool drawn_again = false;
    // drawn_again becomes true only if the box is painted after this point, which shows the new
    // handler was run.
    form->paint->OnPaint = [&](Component&) {
        drawn_again = true;
        form->paint->Canvas.Brush.Color = clBlue;
        form->paint->Canvas.FillRect({0, 0, 100, 50});
    };
    session->backend().sync();
    QApplication::processEvents();
    auto* label = qobject_cast<QLabel*>(session->backend().widget_of(*form->label));
    // clRed comes through as pure red in the label palette's window-text role.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    auto* tree = qobject_cast<QTreeWidget*>(session->backend().widget_of(*form->tree));
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("three"));
    EXPECT_TRUE(drawn_again);
    // At least one Paint reached the form's widgets, where the idle test above allowed none.
    EXPECT_GT(counter.seen[QEvent::Paint], 0);
}

}  // namespace
}  // namespace platform::forms_qt
